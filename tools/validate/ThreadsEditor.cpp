// The thread race and the editor groups: the editor in real X windows on an
// X server of the validator's own, opened, idled and closed the ways hosts
// do, including the careless ones.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "Validator.h"
#include "XParent.h"
#include "Xvfb.h"

namespace validate {

// Runs audio, automation, text queries and, with an X server, the editor against one effect
// instance until the time is up. The threads share the effect, the stop flag and the report by
// reference, so all are joined before the effect closes. A failed start still returns true,
// because false means the group does not apply.
bool groupThreads(Plugin& plugin, const Options& options, Report& report)
{
    step("threads: render, automation, text queries and the editor at once");
    Vst v(plugin);
    if (!v.ok()) {
        report.fail("VSTPluginMain returned no effect record");
        return true;
    }
    v.d(effOpen);
    v.d(effMainsChanged, 0, 1);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, sets{0}, texts{0}, editorCycles{0};
    AEffect* e = v.effect;
    // With 6 parameters span is 8, and random() % 8 - 1 gives -1 to 6: one index below the range
    // and one past it. The clamp keeps a negative numParams from yielding a zero or wrapped
    // divisor.
    const unsigned span =
        static_cast<unsigned>(std::clamp(e->numParams, 0, 4096)) + 2;  // -1..count

    std::thread audio([&] {
        const std::vector<float> in = testSignal(256, 44100.0);
        std::vector<float> l(256), r(256);
        while (!stop.load()) {
            v.render(in.data(), in.data(), l.data(), r.data(), 256);
            std::size_t bad = 0;
            report.check(allFinite(l.data(), 256, &bad) && allFinite(r.data(), 256),
                         "non-finite output while parameters change from other threads");
            blocks.fetch_add(1);
        }
    });
    std::thread automation([&] {
        // A fixed seed repeats the same draws on each run; only the interleaving with the other
        // threads varies.
        std::mt19937 random(7);
        const float odd[] = {NAN, INFINITY, -INFINITY, -1.0f, 2.0f, 1e30f, -0.0f, 1.0f};
        while (!stop.load()) {
            const VstInt32 index = static_cast<VstInt32>(random() % span) - 1;
            // About one write in four takes an odd value; the others spread over 0 to 1, both ends
            // included.
            const float value = random() % 4 == 0 ? odd[random() % 8]
                                                  : static_cast<float>(random() % 10000) / 9999.0f;
            e->setParameter(e, index, value);
            // Whatever was written, even NaN or to an index out of range, must read back finite.
            const float got = e->getParameter(e, index);
            report.check(std::isfinite(got), format("getParameter(%d) answers a non-finite value "
                                                    "after automation",
                                                    index));
            sets.fetch_add(1);
        }
    });
    // Reads only: a second writer of the same knob is no host's pattern.
    std::thread queries([&] {
        std::mt19937 random(11);
        while (!stop.load()) {
            const VstInt32 index = static_cast<VstInt32>(random() % span) - 1;
            for (VstInt32 op : {effGetParamDisplay, effGetParamName, effGetParamLabel}) {
                // Room for kVstMaxParamStrLen characters and the terminator; a longer text lands
                // in the guard bytes.
                Guarded text(kVstMaxParamStrLen + 1);
                v.d(op, index, 0, text.data());
                report.check(
                    text.guardsIntact(),
                    format("opcode %d writes outside its buffer while other threads run", op));
            }
            Guarded name(kVstMaxProgNameLen + 1);
            v.d(effGetProgramName, 0, 0, name.data());
            report.check(name.guardsIntact() && name.terminated(),
                         "program name overruns while other threads run");
            texts.fetch_add(1);
        }
    });
    std::thread editor;
    if (options.haveX) {
        editor = std::thread([&] {
            XParent parent;
            if (!parent.ok()) {
                report.fail("no parent window for the editor thread");
                return;
            }
            while (!stop.load()) {
                v.d(effEditOpen, 0, 0, parent.id());
                for (int i = 0; i < 3; ++i) v.d(effEditIdle);
                v.d(effEditClose);
                parent.pump();
                editorCycles.fetch_add(1);
            }
        });
    } else {
        report.note("no editor thread: no X server");
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<long>(options.raceSeconds * 1000)));
    // Each loop tests the flag once per round, so a join waits for the round in progress. The
    // editor thread is joinable only if it was started.
    stop.store(true);
    audio.join();
    automation.join();
    queries.join();
    if (editor.joinable()) editor.join();
    report.note(format("%.1f s: %ld blocks, %ld parameter sets, %ld text rounds, %ld editor cycles",
                       options.raceSeconds, blocks.load(), sets.load(), texts.load(),
                       editorCycles.load()));
    report.check(blocks.load() > 0 && sets.load() > 0, "a thread made no progress");
    v.close();
    return true;
}

namespace {

// One editor open, some idles and a close; answers the open's result.
VstIntPtr cycle(Vst& v, void* parent, int idles)
{
    // The close is sent whatever the open answered, so a refused open gets idles and a close as
    // well.
    const VstIntPtr opened = v.d(effEditOpen, 0, 0, parent);
    for (int i = 0; i < idles; ++i) v.d(effEditIdle);
    v.d(effEditClose);
    return opened;
}

}  // namespace

// Each scenario runs in its own child through isolated(), so a crash fails that scenario by name
// and the next still runs. A missing X server counts as a failure here, not as a group that does
// not apply.
bool groupEditor(Plugin& plugin, const Options& options, Report& report)
{
    if (!options.haveX) {
        report.fail("no X server: the editor group needs Xvfb (install xvfb) or a DISPLAY");
        return true;
    }
    isolated("editor: the rectangle and 100 open/idle/close cycles", report, [&](Report& r) {
        // Declared before the effect and so destroyed after it: the window outlives the instance
        // that used it.
        XParent parent;
        Vst v(plugin);
        if (!parent.ok() || !v.ok()) {
            r.fail("no parent window or no effect");
            return;
        }
        v.d(effOpen);
        ERect* rect = nullptr;
        r.check(v.d(effEditGetRect, 0, 0, &rect) == 1 && rect != nullptr && rect->bottom == 111
                    && rect->right == 614,
                "effEditGetRect does not answer 0, 0, 111, 614");
        int opened = 0;
        for (int i = 0; i < 100; ++i) {
            // The comparison binds tighter than +=, so each cycle adds 1 only when its open
            // answered exactly 1.
            opened += cycle(v, parent.id(), 5) == 1;
            parent.pump();
        }
        r.check(opened == 100,
                format("effEditOpen on a real parent answered 1 only %d of 100 times", opened));
    });
    isolated("editor: the host destroys its parent window before effEditClose", report,
             [&](Report& r) {
                 Vst v(plugin);
                 for (int i = 0; i < 5 && v.ok(); ++i) {
                     XParent parent;
                     v.d(effEditOpen, 0, 0, parent.id());
                     v.d(effEditIdle);
                     // The window goes while the editor is open; the three idles and the close
                     // then run without it.
                     parent.destroy();
                     for (int k = 0; k < 3; ++k) v.d(effEditIdle);
                     v.d(effEditClose);
                     // Getting here is the test: a crash ends the child before this check is
                     // counted.
                     r.check(true, "");
                 }
                 // The editor opens again in a new window afterwards.
                 XParent again;
                 r.check(cycle(v, again.id(), 2) == 1,
                         "the editor does not open again after its parent was destroyed");
             });
    isolated("editor: a bogus parent window id", report, [&](Report& r) {
        Vst v(plugin);
        for (unsigned long bogus : {0x3ffffffUL, 0x1UL, 0xfffffffUL}) {
            // The pointer argument carries the window id as its value. The answer is ignored,
            // since only surviving these parents matters.
            cycle(v, reinterpret_cast<void*>(bogus), 2);
            r.check(true, "");
        }
        cycle(v, nullptr, 1);
        XParent parent;
        r.check(cycle(v, parent.id(), 2) == 1,
                "the editor does not open in a real window after a bogus parent");
    });
    isolated("editor: no display at all", report, [&](Report& r) {
        const std::string display = options.displayName;
        XParent parent;  // a real id, but the editor cannot reach any server
        // Only after the parent exists, which needs the display. The change stays within this
        // child process.
        unsetenv("DISPLAY");
        Vst v(plugin);
        cycle(v, parent.id(), 3);
        r.check(true, "");
        setenv("DISPLAY", display.c_str(), 1);
    });
    isolated("editor: the X server goes away while the editor is open", report, [&](Report& r) {
        const std::string display = options.displayName;
        auto* own = new xvfb::Server();  // left to the process: its server will be gone
        own->start("800x300x24");
        if (!own->running()) {
            r.fail("no second X server to stop: " + own->error());
            return;
        }
        // Never deleted, so its destructor does not run once the server has gone.
        auto* parent = new XParent();
        Vst v(plugin);
        v.d(effEditOpen, 0, 0, parent->id());
        v.d(effEditIdle);
        parent->abandoned = true;
        // The server stops between one idle and three more, so the open editor meets the loss in
        // its idle and close calls.
        own->stop();
        // DISPLAY names the validator's server again before the second parent is made.
        setenv("DISPLAY", display.c_str(), 1);
        for (int i = 0; i < 3; ++i) v.d(effEditIdle);
        v.d(effEditClose);
        r.check(true, "");
        // Another open may fail or work; it must not end the process.
        XParent live;
        cycle(v, live.id(), 2);
    });
    return true;
}

}  // namespace validate
