// The groups that drive the VST 2.4 entry: lifecycle, dispatcher, audio and
// the VST road of the state and allocation groups.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "Hooks.h"
#include "Validator.h"
#include "XParent.h"

namespace validate {

namespace {

// Both values compile as ordinary code, so the memory check in groupLifecycle can branch on this
// constant at run time and the skipped branch still has to build.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// Counts directory entries, not descriptors. The total includes "." and ".." and the descriptor
// that opendir itself holds, so it is a few too high by the same amount at each call. That is
// enough for a before and after comparison, but not for an absolute figure. The result is 0 where
// /proc cannot be opened.
long openFileDescriptors()
{
    long n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++n;
        closedir(dir);
    }
    return n;
}

// The second field of statm is the resident set in pages, so the page size turns it into bytes.
// With 4096-byte pages, 25600 resident pages give 100 MiB. A file that cannot be opened or parsed
// yields 0.
double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE))
           / (1024.0 * 1024.0);
}

// A short block of the test signal; true when every output sample is finite.
bool renderFinite(Vst& v, int frames = 256)
{
    const std::vector<float> in = testSignal(frames, 44100.0);
    std::vector<float> l(static_cast<std::size_t>(frames)), r(l.size());
    // The same buffer feeds both inputs, and both outputs are judged, so a NaN in the right
    // channel alone also fails.
    v.render(in.data(), in.data(), l.data(), r.data(), frames);
    return allFinite(l.data(), l.size()) && allFinite(r.data(), r.size());
}

// The host's usual life of one instance.
void hostLife(Plugin& plugin, Report& report)
{
    Vst v(plugin);
    report.check(v.ok(), "VSTPluginMain returned no effect record");
    if (!v.ok()) return;
    // Rate and block size are sent before mains on, the order in which a VST host configures a
    // suspended plugin. The 64 frames rendered below stay well under the announced 1024.
    v.d(effOpen);
    v.d(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    v.d(effSetBlockSize, 0, 1024);
    v.d(effMainsChanged, 0, 1);
    report.check(renderFinite(v, 64), "non-finite output in an instance's first block");
    v.d(effMainsChanged, 0, 0);
    v.close();
}

}  // namespace

bool groupLifecycle(Plugin& plugin, const Options& options, Report& report)
{
    const int inRow = options.quick ? 200 : 1000;
    const int threads = 8;
    const int perThread = options.quick ? 25 : 125;

    step("lifecycle: first instances (baseline)");
    // These warm-up instances come before the baseline is read, so memory and descriptors that a
    // first use sets up once are not counted as growth later.
    for (int i = 0; i < 20; ++i) hostLife(plugin, report);
    const long fdsBefore = openFileDescriptors();
    const double rssBefore = residentMiB();

    step(format("lifecycle: %d instances in a row", inRow));
    for (int i = 0; i < inRow; ++i) hostLife(plugin, report);

    step(format("lifecycle: %d threads x %d instances at once", threads, perThread));
    {
        std::vector<std::thread> pool;
        // The lambda holds references to the plugin, the report and perThread. They stay valid
        // because the pool is joined inside this block, before the function goes on.
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = 0; i < perThread; ++i) hostLife(plugin, report);
            });
        // A std::thread destroyed while still joinable ends the process, so the join must come
        // before the pool leaves scope.
        for (std::thread& t : pool) t.join();
    }

    // Orders real hosts use, and careless ones.
    struct Order {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. An order
        // that needs outside data would not convert to it and would have to get that data through
        // the Vst.
        void (*run)(Vst&);
    };
    const Order orders[] = {
        {"closed straight after creation", [](Vst&) {}},
        {"open twice", [](Vst& v) { v.d(effOpen), v.d(effOpen); }},
        {"mains on twice, off twice, on",
         [](Vst& v) {
             v.d(effMainsChanged, 0, 1), v.d(effMainsChanged, 0, 1);
             v.d(effMainsChanged, 0, 0), v.d(effMainsChanged, 0, 0);
             v.d(effMainsChanged, 0, 1);
         }},
        {"mains off before any on", [](Vst& v) { v.d(effMainsChanged, 0, 0); }},
        {"suspend and resume around every block",
         [](Vst& v) {
             for (int i = 0; i < 10; ++i) {
                 v.d(effMainsChanged, 0, 0);
                 v.d(effMainsChanged, 0, 1);
                 // The result is dropped on purpose within an order. The loop over the orders
                 // renders one more block afterwards, and that block decides whether the order
                 // passed.
                 renderFinite(v, 32);
             }
         }},
        {"rate and block size changed while resumed",
         [](Vst& v) {
             v.d(effMainsChanged, 0, 1);
             renderFinite(v, 64);
             v.d(effSetSampleRate, 0, 0, nullptr, 96000.0f);
             // The announced maximum grows to 8192 without a suspend in between, so the next block
             // runs on whatever the plugin did with the change while active.
             v.d(effSetBlockSize, 0, 8192);
             renderFinite(v, 64);
         }},
        {"rendered before effOpen", [](Vst& v) { renderFinite(v, 64), v.d(effOpen); }},
        {"editor idle and close without open",
         [](Vst& v) { v.d(effEditIdle), v.d(effEditClose), v.d(effEditIdle); }},
        {"closed while resumed", [](Vst& v) { v.d(effOpen), v.d(effMainsChanged, 0, 1); }},
    };
    for (const Order& order : orders) {
        step(std::string("lifecycle: ") + order.name);
        // A new instance for each order keeps the state left by one sequence from hiding or
        // causing a failure in the next.
        Vst v(plugin);
        if (!v.ok()) {
            report.fail(std::string("no effect for order: ") + order.name);
            continue;
        }
        order.run(v);
        // This block is rendered for every order, also for those that sent no effOpen or left the
        // mains off, so finite output is required in those states too.
        report.check(renderFinite(v), std::string("non-finite output after: ") + order.name);
    }

    if (options.haveX) {
        step("lifecycle: closed with the editor open");
        for (int i = 0; i < 10; ++i) {
            // The parent is declared before the effect, so it is destroyed after it. The window
            // the editor was attached to therefore outlives the plugin instance in each pass.
            XParent parent;
            Vst v(plugin);
            if (!parent.ok() || !v.ok()) {
                report.fail("no parent window or no effect for the editor-open close");
                break;
            }
            v.d(effOpen);
            v.d(effEditOpen, 0, 0, parent.id());
            v.d(effEditIdle);
            v.close();  // no effEditClose first
            parent.pump();
            // There is no value to compare here. Reaching this line after the close and the pump
            // is the result, and the call records it.
            report.check(true, "");
        }
    } else {
        report.note("close with the editor open not run: no X server");
    }

    step("lifecycle: descriptors and memory afterwards");
    // The same 20 instances as before the baseline, so both readings are taken right after the
    // same kind of work.
    for (int i = 0; i < 20; ++i) hostLife(plugin, report);
    const long fdsAfter = openFileDescriptors();
    // Fewer descriptors than at the baseline also pass; only growth is an error. Both readings
    // carry the same overhead from openFileDescriptors, so it cancels out.
    report.check(fdsAfter <= fdsBefore,
                 format("open file descriptors grew from %ld to %ld", fdsBefore, fdsAfter));
    const double rssAfter = residentMiB();
    if (kSanitized) {
        report.note("resident memory not judged: the sanitizer keeps freed memory");
    } else {
        // The limit is for the whole run, not per instance. In a full run 1000 + 8 * 125 = 2000
        // instances share 24 MiB, about 12 KiB each, so even a small leak per instance crosses it.
        // A quick run has 400 instances and so tolerates about 61 KiB each.
        report.check(rssAfter - rssBefore < 24.0,
                     format("resident memory grew by %.1f MiB over %d instances",
                            rssAfter - rssBefore, inRow + threads * perThread));
    }
    // The extra 40 are the two sets of 20 instances created around the readings.
    report.note(format("%d instances, fds %ld -> %ld, resident %.1f -> %.1f MiB",
                       inRow + threads * perThread + 40, fdsBefore, fdsAfter, rssBefore, rssAfter));
    return true;
}

// ------------------------------------------------------------ dispatcher

namespace {

struct TextQuery {
    VstInt32 opcode;
    std::size_t size;      // the interface's buffer: characters + terminator
    const char* expected;  // for every file of this product
};

// Used twice by groupDispatcher: the opcode sweep takes the buffer sizes from here, and the
// exact-text step takes sizes and expected strings.
const TextQuery kTexts[] = {
    {effGetEffectName, kVstMaxEffectNameLen + 1, "Northern Tube Select"},
    {effGetVendorString, kVstMaxVendorStrLen + 1, "Tarrow Circuitworks, PLLC"},
    {effGetProductString, kVstMaxProductStrLen + 1, "Lantern Fold NTS"},
};

const char* const kNames[kNumParams] = {"Gain", "Bass", "Mids", "Treble", "Presence", "Drive"};
// Each text is eight characters long, so the number of decimals follows the size of the value:
// 50.00000 has five and 100.0000 has four.
const char* const kDefaultDisplays[kNumParams] = {"50.00000", "75.00000", "40.00000",
                                                  "100.0000", "90.00000", "100.0000"};

std::string display(Vst& v, VstInt32 index)
{
    Guarded text(kVstMaxParamStrLen + 1);
    v.d(effGetParamDisplay, index, 0, text.data());
    // The marker matches no expected display, so a write past the buffer or a lost terminator
    // fails the caller's comparison without the caller checking for it. It also keeps an
    // unterminated buffer from being read as a string.
    if (!text.guardsIntact() || !text.terminated()) return "<overrun>";
    return text.data();
}

// What the dispatcher must answer for an opcode (the interface's or 0).
bool expectedAnswer(VstInt32 opcode, VstInt32 index, VstIntPtr& answer)
{
    // Returning false means that no answer is prescribed, and the caller must then ignore the
    // output argument. The parameter range matters only to the opcodes that take a parameter
    // index.
    const bool param = index >= 0 && index < kNumParams;
    switch (opcode) {
    case effIdentify: answer = vstFourCC('N', 'v', 'E', 'f'); return true;
    case effEditGetRect: return false;  // checked on its own
    case effCanBeAutomated: answer = param ? 1 : 0; return true;
    // The sweep puts "0.5" in the buffer for this opcode, a text that parses, so the answer
    // depends on the index alone.
    case effString2Parameter: answer = param ? 1 : 0; return true;
    case effGetProgramNameIndexed: answer = index == 0 ? 1 : 0; return true;
    case effGetPlugCategory: answer = 1; return true;
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString: answer = 1; return true;
    case effGetVendorVersion: answer = 1; return true;
    case effGetVstVersion: answer = kVstVersion; return true;
    // Opcodes without a case of their own must answer 0, including numbers outside the interface
    // such as -1 or INT_MAX. effCanDo also lands here, because the sweep asks it about "0.5",
    // which is no capability.
    default: answer = 0; return true;
    }
}

}  // namespace

bool groupDispatcher(Plugin& plugin, const Options& options, Report& report)
{
    step("dispatcher: the effect record");
    Vst v(plugin);
    if (!v.ok()) {
        report.fail("VSTPluginMain returned no effect record");
        return true;
    }
    AEffect* e = v.effect;
    // In generic mode the checks tied to this product's texts, counts and answers are skipped. The
    // sweep still runs and still checks for writes outside the buffers and for parameter texts.
    const bool product = !options.generic;
    const VstInt32 count = e->numParams;
    if (product) {
        report.check(e->numPrograms == 1 && e->numParams == 6 && e->numInputs == 2
                         && e->numOutputs == 2,
                     format("record counts %d programs %d params %d in %d out", e->numPrograms,
                            e->numParams, e->numInputs, e->numOutputs));
        report.check(e->uniqueID == 0x36363631, format("unique id 0x%08x", e->uniqueID));
        // The program chunk flag has to be clear. A host then saves the plugin as single parameter
        // values, which is the road groupState follows.
        report.check((e->flags & effFlagsCanReplacing) && (e->flags & effFlagsHasEditor)
                         && !(e->flags & effFlagsProgramChunks),
                     format("record flags 0x%x", e->flags));
    }
    v.d(effOpen);

    step("dispatcher: every opcode with hostile indices and values");
    // These are the edges of the valid range, their outer neighbours and the integer extremes. For
    // six parameters the first four are -1, 0, 5 and 6.
    const VstInt32 indices[] = {-1, 0, count - 1, count, INT_MAX, INT_MIN};
    // The last value is far beyond 32 bits on a 64-bit build, so code that narrows the argument to
    // an int sees a different number.
    const VstIntPtr values[] = {0, 1, -1, static_cast<VstIntPtr>(INTPTR_MAX / 3)};
    std::vector<VstInt32> opcodes;
    for (VstInt32 op = 0; op <= 80; ++op) opcodes.push_back(op);
    // Opcodes 0 to 80 and these six make 87. Two are skipped below, and 85 opcodes with six
    // indices and four values give 2040 calls, all on the same instance, so state set by one call
    // carries into the next.
    for (VstInt32 op : {-1, 81, 127, 1000, INT_MAX, INT_MIN}) opcodes.push_back(op);
    // Indexed by opcode. The four zeros only fill the places of opcodes 0 to 3, and the range test
    // where the table is read keeps them from being used as a size.
    const std::size_t textSize[] = {0,
                                    0,
                                    0,
                                    0,
                                    kVstMaxProgNameLen + 1,
                                    kVstMaxProgNameLen + 1,
                                    kVstMaxParamStrLen + 1,
                                    kVstMaxParamStrLen + 1,
                                    kVstMaxParamStrLen + 1};
    for (VstInt32 op : opcodes) {
        if (op == effClose || op == effEditOpen) continue;  // their own steps
        for (VstInt32 index : indices)
            for (VstIntPtr value : values) {
                step(format("dispatcher: opcode %d index %d value %lld", op, index,
                            static_cast<long long>(value)));
                // The interface's buffer for the opcode, else a structure's room.
                std::size_t size = 256;
                if (op >= 4 && op <= 8) size = textSize[op];
                if (op == effGetProgramNameIndexed) size = kVstMaxProgNameLen + 1;
                // For these two opcodes the plugin stores a pointer in the buffer, so the room is
                // exactly one pointer and a larger write reaches the guards.
                if (op == effEditGetRect || op == effGetChunk) size = sizeof(void*);
                for (const TextQuery& t : kTexts)
                    if (op == t.opcode) size = t.size;
                // The fill byte is not zero, so a text the plugin did not write cannot pass for a
                // terminated one.
                Guarded buffer(size, 0x5A);
                if (op == effSetProgramName) {
                    // The longest name the interface allows: every character but the last is 'n',
                    // and the terminator takes the final byte.
                    std::memset(buffer.data(), 'n', size - 1);
                    buffer.data()[size - 1] = '\0';
                }
                if (op == effString2Parameter || op == effCanDo) std::strcpy(buffer.data(), "0.5");
                // These opcodes read or fill structures and pointers, and the fill pattern would
                // look like a huge count or a wild address. Zeroed, the event list is empty and
                // the pointer slots start as null.
                if (op == effProcessEvents || op == effVendorSpecific || op == effEditGetRect
                    || op == effGetChunk || op == effSetSpeakerArrangement)
                    std::memset(buffer.data(), 0, size);
                Guarded second(256, 0);
                VstIntPtr passed = value;
                // In this opcode the value argument is itself a pointer to a speaker arrangement,
                // so the plain integers of the sweep would be dereferenced. It gets a second
                // guarded, zeroed block instead, while the messages still show the original value.
                if (op == effSetSpeakerArrangement)
                    passed = reinterpret_cast<VstIntPtr>(second.data());
                const VstIntPtr answer = v.d(op, index, passed, buffer.data(), 0.0f);
                const std::string where = format("opcode %d index %d value %lld", op, index,
                                                 static_cast<long long>(value));
                report.check(buffer.guardsIntact() && second.guardsIntact(),
                             "write outside the host's buffer: " + where);
                VstIntPtr expected = 0;
                if (product && expectedAnswer(op, index, expected))
                    report.check(answer == expected, format("answer %lld, expected %lld: ",
                                                            static_cast<long long>(answer),
                                                            static_cast<long long>(expected))
                                                         + where);
                // Uses the count from the record and not kNumParams, so the text checks also hold
                // for a generic plugin with another number of parameters.
                const bool param = index >= 0 && index < count;
                // Relies on the label, display and name opcodes having consecutive numbers. A
                // valid index must produce a non-empty text, and a bad one must leave the host's
                // buffer as it was.
                if (op >= effGetParamLabel && op <= effGetParamName) {
                    if (param)
                        report.check(buffer.terminated() && buffer.data()[0] != '\0',
                                     "no terminated text: " + where);
                    else
                        report.check(buffer.untouched(),
                                     "buffer changed for a bad index: " + where);
                }
                if (op == effGetProgramNameIndexed && index != 0)
                    report.check(buffer.untouched(), "buffer changed for a bad index: " + where);
                if (product && op == effEditGetRect && answer == 1) {
                    ERect* rect = nullptr;
                    // The buffer holds the address of a rectangle, not the rectangle. memcpy takes
                    // the pointer out without assuming the character buffer is aligned for one.
                    // The slot was zeroed before the call, so the null check catches an answer of
                    // 1 with nothing stored.
                    std::memcpy(&rect, buffer.data(), sizeof rect);
                    report.check(rect != nullptr && rect->top == 0 && rect->left == 0
                                     && rect->bottom == 111 && rect->right == 614,
                                 "editor rectangle is not 0, 0, 111, 614");
                }
            }
    }
    if (!product) return true;
    // Back to a known state after the sweep.
    v.d(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    // The sweep has overwritten the program name and sent a sample rate of 0, so both are put
    // back. Parameter values changed by it stay changed.
    char name[] = "Northern Tube Select";
    v.d(effSetProgramName, 0, 0, name);

    step("dispatcher: texts of the interface's exact size");
    for (const TextQuery& t : kTexts) {
        Guarded text(t.size);
        v.d(t.opcode, 0, 0, text.data());
        // The order of the conditions matters: strcmp runs only once the text is known to be
        // terminated. The message makes the same distinction before it prints the buffer.
        report.check(text.guardsIntact() && text.terminated()
                         && std::strcmp(text.data(), t.expected) == 0,
                     format("opcode %d answers \"%.64s\", expected \"%s\"", t.opcode,
                            text.terminated() ? text.data() : "<unterminated>", t.expected));
    }
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        Guarded text(kVstMaxParamStrLen + 1);
        v.d(effGetParamName, i, 0, text.data());
        report.check(text.guardsIntact() && std::strcmp(text.data(), kNames[i]) == 0,
                     format("parameter %d name", i));
        Guarded label(kVstMaxParamStrLen + 1);
        v.d(effGetParamLabel, i, 0, label.data());
        report.check(label.guardsIntact() && std::strcmp(label.data(), "amount") == 0,
                     format("parameter %d label", i));
    }
    {
        Guarded text(kVstMaxProgNameLen + 1);
        // The text has 30 characters and the limit is 24, so what must come back is "A program
        // name of thirty".
        char longName[] = "A program name of thirty chars";
        v.d(effSetProgramName, 0, 0, longName);
        v.d(effGetProgramName, 0, 0, text.data());
        report.check(text.guardsIntact() && std::strlen(text.data()) == kVstMaxProgNameLen
                         && std::strncmp(text.data(), longName, kVstMaxProgNameLen) == 0,
                     "a 30-character program name is not kept as its first 24");
        v.d(effSetProgramName, 0, 0, name);
    }

    step("dispatcher: displays");
    // The default displays need an untouched instance, because the sweep has set parameters of the
    // first one to 0.5 through effString2Parameter.
    Vst fresh(plugin);
    for (VstInt32 i = 0; fresh.ok() && i < kNumParams; ++i)
        report.check(display(fresh, i) == kDefaultDisplays[i],
                     format("default display of %d is \"%s\", expected \"%s\"", i,
                            display(fresh, i).c_str(), kDefaultDisplays[i]));
    const struct {
        float value;
        const char* text;
    } displays[] = {{0.0f, "0.000000"},
                    {0.123456f, "12.34560"},
                    {0.001f, "0.100000"},
                    {0.5f, "50.00000"},
                    {1.0f, "100.0000"}};
    for (const auto& row : displays) {
        // The value goes in through the record's setParameter and comes out as text through the
        // dispatcher, so both must work on the same stored value. 0.123456 becomes 12.3456 percent
        // and is padded to "12.34560".
        e->setParameter(e, 1, row.value);
        report.check(display(v, 1) == row.text, format("display of %g is \"%s\", expected \"%s\"",
                                                       row.value, display(v, 1).c_str(), row.text));
    }

    step("dispatcher: capabilities");
    for (const char* yes : {"plugAsChannelInsert", "plugAsSend", "1in1out", "1in2out", "2in1out",
                            "2in2out", "bypass"}) {
        // The dispatcher takes a writable pointer, so the literal is copied into a string first.
        std::string text = yes;
        report.check(v.d(effCanDo, 0, 0, &text[0]) == 1,
                     std::string("canDo(\"") + yes + "\") not 1");
    }
    // "bypas" and "bypassX" are one letter short of and one letter longer than a supported name,
    // so a comparison of prefixes alone would wrongly accept one of them.
    for (const char* no : {"receiveVstEvents", "midiProgramNames", "", "bypas", "bypassX"}) {
        std::string text = no;
        report.check(v.d(effCanDo, 0, 0, &text[0]) == 0,
                     std::string("canDo(\"") + no + "\") not 0");
    }

    step("dispatcher: parameters out of range");
    // 0.25 is exact in a float, so the later comparison can use ==. The bad indices write 0.75,
    // which makes a stray write into any parameter visible.
    for (VstInt32 i = 0; i < kNumParams; ++i) e->setParameter(e, i, 0.25f);
    for (VstInt32 bad : {-1, kNumParams, kNumParams + 1, INT_MAX, INT_MIN}) {
        e->setParameter(e, bad, 0.75f);
        report.check(e->getParameter(e, bad) == 0.0f, format("getParameter(%d) is not 0", bad));
    }
    for (VstInt32 i = 0; i < kNumParams; ++i)
        report.check(e->getParameter(e, i) == 0.25f,
                     format("a set of a bad index changed parameter %d", i));

    step("dispatcher: string2parameter");
    // The start at 0.6 differs from all expected results, so a call that stores nothing is
    // noticed. Numbers outside 0 to 1 are clamped: "1.7" gives 1 and "-3" gives 0. "abc" counts as
    // 0 and is accepted, while "nan" is refused with answer 0 and leaves 0.6 in place.
    const struct {
        const char* text;
        VstIntPtr answer;
        float value;  // after a start at 0.6; NAN: unchanged
    } parses[] = {
        {"0.25", 1, 0.25f},   {"abc", 1, 0.0f},  {"1.7", 1, 1.0f},    {"-3", 1, 0.0f},
        {"inf", 1, 1.0f},     {"-inf", 1, 0.0f}, {"1e-400", 1, 0.0f}, {"1e39", 1, 1.0f},
        {"  0.75", 1, 0.75f}, {"nan", 0, NAN},
    };
    for (const auto& row : parses) {
        e->setParameter(e, 2, 0.6f);
        std::string text = row.text;
        const VstIntPtr answer = v.d(effString2Parameter, 2, 0, &text[0]);
        const float got = e->getParameter(e, 2);
        // NaN equals nothing, not even itself, so the marker in the table has to be replaced by
        // the start value before the comparison.
        const float want = std::isnan(row.value) ? 0.6f : row.value;
        report.check(answer == row.answer && got == want,
                     format("string2parameter(\"%s\") answers %lld and stores %g, expected %lld "
                            "and %g",
                            row.text, static_cast<long long>(answer), got,
                            static_cast<long long>(row.answer), want));
    }
    {
        e->setParameter(e, 2, 0.6f);
        // A hundred zeros and ".5" make 102 characters. A parser that first copied the text into a
        // short buffer would see only zeros and store 0.
        std::string text = std::string(100, '0') + ".5";
        const VstIntPtr answer = v.d(effString2Parameter, 2, 0, &text[0]);
        report.check(answer == 1 && e->getParameter(e, 2) == 0.5f,
                     format("a 102-character text \"000...0.5\" stores %g, expected 0.5 (read "
                            "whole)",
                            e->getParameter(e, 2)));
        report.check(v.d(effString2Parameter, 2, 0, nullptr) == 1,
                     "string2parameter with a null text does not answer 1");
    }

    step("dispatcher: texts under a comma-decimal LC_NUMERIC");
    const char* comma = nullptr;
    for (const char* locale : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_NUMERIC, locale) != nullptr) {
            comma = locale;
            break;
        }
    if (comma == nullptr) {
        report.note("comma-decimal checks not run: no such locale installed (locales-all)");
    } else {
        e->setParameter(e, 0, 0.5f);
        const std::string shown = display(v, 0);
        std::string text = "0.25";
        v.d(effString2Parameter, 1, 0, &text[0]);
        const float parsed = e->getParameter(e, 1);
        // All results are collected before this line and judged after it. The locale must be back
        // to "C" first, because the messages print numbers too and later groups would otherwise
        // run with a decimal comma.
        std::setlocale(LC_NUMERIC, "C");
        report.check(shown == "50.00000", format("under LC_NUMERIC=%s the display of 0.5 is \"%s\"",
                                                 comma, shown.c_str()));
        report.check(
            parsed == 0.25f,
            format("under LC_NUMERIC=%s string2parameter(\"0.25\") stores %g", comma, parsed));
    }
    return true;
}

// ------------------------------------------------------------------ audio

namespace {

// Far outside the range of an audio signal and exact in a float, so a frame that still holds it
// was not written.
constexpr float kSentinel = 12345.0f;
constexpr double kSilenceLimit = 3.1622776e-5;  // -90 dBFS

// Renders `input` through a fresh instance at `rate` in blocks; mono input
// copied to both inputs unless `mono`.
std::vector<float> renderAll(Vst& v, const std::vector<float>& input, int block,
                             bool* finite = nullptr)
{
    std::vector<float> out(input.size()), right(input.size());
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(block, input.size() - at));
        // The input goes to the first input only; the second is null. The instance keeps its state
        // between blocks, and the last block may be short: 8192 samples in blocks of 333 end with
        // one of 200.
        v.render(input.data() + at, nullptr, out.data() + at, right.data() + at, n);
    }
    if (finite != nullptr)
        *finite = allFinite(out.data(), out.size()) && allFinite(right.data(), right.size());
    // Only the left channel is returned. The right one counts solely towards the finite flag, so a
    // caller that wants it judged must pass that pointer.
    return out;
}

std::vector<float> tail(const std::vector<float>& x, std::size_t n)
{
    // The minimum keeps the start iterator inside the vector: when fewer than n samples exist, all
    // of them are returned.
    return std::vector<float>(x.end() - static_cast<long>(std::min(n, x.size())), x.end());
}

}  // namespace

bool groupAudio(Plugin& plugin, const Options& options, Report& report)
{
    const double rate = 44100.0;
    const int settle = options.quick ? 44100 : 88200;  // samples until a disturbance is forgotten
    const double tolerance = 1e-3;

    step("audio: a fresh instance on silence");
    // 0 stands for sending no rate at all, which exercises the rate the plugin starts with.
    for (float r : {0.0f, 48000.0f}) {
        Vst v(plugin);
        if (r > 0) v.d(effSetSampleRate, 0, 0, nullptr, r);
        v.d(effMainsChanged, 0, 1);
        const std::vector<float> silence(44100, 0.0f);
        bool finite = false;
        const std::vector<float> out = renderAll(v, silence, 512, &finite);
        double peak = 0.0;
        std::size_t at = 0;
        // The search begins at the first sample, so a start-up thump counts as well. A NaN fails
        // every comparison and would not raise the peak, which is why the finite flag is checked
        // separately.
        for (std::size_t n = 0; n < out.size(); ++n)
            if (std::fabs(out[n]) > peak) peak = std::fabs(out[n]), at = n;
        // The tiny addend keeps log10 away from zero; perfect silence prints as -600 dBFS.
        report.check(finite && peak < kSilenceLimit,
                     format("a fresh instance%s on silence peaks at %.1f dBFS (sample %zu), above "
                            "-90",
                            r > 0 ? " at 48000 Hz" : "", 20 * std::log10(peak + 1e-30), at));
    }

    step("audio: frame counts");
    for (int frames : {0, 1, 2, 3, 31, 64, 4096, 8192, -1, -64}) {
        Vst v(plugin);
        // A negative frame count must act like 0. For -64 the buffers hold just the 16 spare
        // frames, and all of them must still contain the sentinel afterwards.
        const int n = std::max(frames, 0);
        const std::vector<float> in = testSignal(n + 16, rate);
        std::vector<float> l(static_cast<std::size_t>(n) + 16, kSentinel), r(l);
        v.render(in.data(), in.data(), l.data(), r.data(), frames);
        bool ok = true;
        // Both inputs carry the same signal, so the two outputs must agree exactly, sample by
        // sample.
        for (int i = 0; i < n; ++i) ok = ok && std::isfinite(l[i]) && l[i] == r[i];
        for (std::size_t i = static_cast<std::size_t>(n); i < l.size(); ++i)
            ok = ok && l[i] == kSentinel && r[i] == kSentinel;
        report.check(ok, format("a block of %d frames: non-finite, unequal channels or a write "
                                "outside the frames",
                                frames));
    }

    step("audio: in-place, null second input, null second output");
    {
        const int n = 4096;
        const std::vector<float> in = testSignal(n, rate), zeros(n, 0.0f);
        // Four new instances start from the same state, so their outputs can be compared for exact
        // equality. One shared instance would carry its history from one variant into the next.
        Vst a(plugin), b(plugin), c(plugin), d(plugin);
        std::vector<float> la(n), ra(n), lc(n), ld(n), rd(n);
        a.render(in.data(), zeros.data(), la.data(), ra.data(), n);
        std::vector<float> l = in, r = zeros;  // in place: outputs over the inputs
        b.render(l.data(), r.data(), l.data(), r.data(), n);
        report.check(l == la && r == la, "in-place output differs from separate buffers");
        c.render(in.data(), nullptr, lc.data(), nullptr, n);
        report.check(lc == la, "a null second input or output changes channel 0");
        d.render(in.data(), nullptr, ld.data(), rd.data(), n);
        report.check(ld == la && rd == la, "a null second input differs from a silent one");
        std::vector<float> acc(n, 0.0f), accR(n, 0.0f);
        float* ins[2] = {const_cast<float*>(in.data()), nullptr};
        float* outs[2] = {acc.data(), accR.data()};
        // The accumulating entry adds to what the buffers hold, so they start at zero. This
        // instance has already rendered a signal, so only finiteness is checked here and not
        // equality with the earlier output.
        a.effect->process(a.effect, ins, outs, n);
        report.check(allFinite(acc.data(), n), "the accumulating entry writes non-finite output");
    }

    step("audio: sample rates between blocks");
    {
        Vst v(plugin);
        const float rates[] = {8000,   11025,  22050,  32000, 44100, 48000, 88200, 96000,    176400,
                               192000, 352800, 384000, 0,     -1,    NAN,   1e9f,  INFINITY, 44100};
        int block = 0;
        for (float r : rates) {
            step(format("audio: rate %g Hz", r));
            v.d(effSetSampleRate, 0, 0, nullptr, r);
            // The block size changes along with the rate, from 64 up to 64 + 37 * 17 = 693 frames,
            // and the block rendered next has exactly the announced size.
            v.d(effSetBlockSize, 0, 64 + 37 * block);
            const std::vector<float> in = testSignal(64 + 37 * block, 44100.0, 1000 * block);
            std::vector<float> l(in.size()), rr(in.size());
            v.render(in.data(), nullptr, l.data(), rr.data(), static_cast<int>(in.size()));
            std::size_t bad = 0;
            report.check(allFinite(l.data(), l.size(), &bad) && allFinite(rr.data(), rr.size()),
                         format("non-finite output at %g Hz", r));
            ++block;
        }
        // Recovery: after the nonsense rates and back at 44100 it sounds as a fresh one.
        Vst fresh(plugin);
        fresh.d(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        const std::vector<float> in = testSignal(settle, rate);
        const std::vector<float> a = renderAll(v, in, 512), b = renderAll(fresh, in, 512);
        // The first instance still carries history from the earlier rates, so only the last 4096
        // samples are compared, and with a tolerance. A state that stays damaged, such as a stuck
        // NaN or a wrong coefficient, still shows there.
        const double diff = maxDifference(tail(a, 4096), tail(b, 4096));
        report.check(diff < tolerance,
                     format("after nonsense rates and back at 44100 Hz the output stays %g away "
                            "from a fresh instance's",
                            diff));
    }

    step("audio: hostile input samples");
    const struct {
        const char* name;
        float value;
        bool alternate;   // sign flips every sample
        bool bothInputs;  // the same value on both inputs (their float sum)
    } hostile[] = {
        {"full scale", 1.0f, true, false},
        {"DC 1.0", 1.0f, false, false},
        {"1e30", 1e30f, true, false},
        {"-1e30", -1e30f, false, false},
        {"subnormal 1e-40", 1e-40f, true, false},
        {"NaN", NAN, false, false},
        {"+inf", INFINITY, false, false},
        {"-inf", -INFINITY, false, false},
        {"3e38 on both inputs (the sum overflows)", 3e38f, false, true},
    };
    for (const auto& h : hostile) {
        // A single sample and a run of 512. The run starts at sample 1000, inside the second block
        // of 512, and so crosses into the third.
        for (int length : {1, 512}) {
            step(format("audio: %d samples of %s", length, h.name));
            Vst a(plugin), b(plugin);
            std::vector<float> in = testSignal(settle + 4096, rate), clean = in;
            std::vector<float> second(in.size(), 0.0f);
            for (int n = 0; n < length; ++n) {
                // Even samples keep the sign and odd ones flip it when alternate is set; otherwise
                // the run is constant, like DC.
                const float x = h.alternate && (n % 2) ? -h.value : h.value;
                in[1000 + static_cast<std::size_t>(n)] = x;
                // Only the last row fills the second input. 3e38 + 3e38 is beyond the largest
                // float, about 3.4e38, so the sum becomes infinite although each input is finite.
                if (h.bothInputs) second[1000 + static_cast<std::size_t>(n)] = x;
            }
            std::vector<float> la(in.size()), ra(in.size()), lb(in.size()), rb(in.size());
            for (std::size_t at = 0; at < in.size(); at += 512) {
                const int n = static_cast<int>(std::min<std::size_t>(512, in.size() - at));
                a.render(in.data() + at, second.data() + at, la.data() + at, ra.data() + at, n);
                b.render(clean.data() + at, nullptr, lb.data() + at, rb.data() + at, n);
            }
            std::size_t bad = 0;
            const bool finite = allFinite(la.data(), la.size(), &bad);
            report.check(finite && allFinite(ra.data(), ra.size()),
                         format("%d samples of %s: non-finite output from sample %zu on", length,
                                h.name, bad));
            // The disturbance ends at sample 1511 at the latest and the tail starts at sample
            // settle, which leaves nearly two seconds to recover in a full run and nearly one in a
            // quick run.
            const double diff = maxDifference(tail(la, 4096), tail(lb, 4096));
            report.check(diff < tolerance,
                         format("%d samples of %s: output %g away from the clean signal's %.1f s "
                                "later",
                                length, h.name, diff, settle / rate));
        }
    }
    return true;
}

// ------------------------------------------------------------------ state

bool groupState(Plugin& plugin, const Options& options, Report& report)
{
    // The fixed seed repeats the same knob values on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int rounds = options.quick ? 4 : 12;
    step("state: VST knob values saved and restored");
    for (int round = 0; round < rounds; ++round) {
        Vst saved(plugin), restored(plugin);
        if (!saved.ok() || !restored.ok()) {
            report.fail("VSTPluginMain returned no effect record");
            break;
        }
        // Limits a nonsense count from the record, so it can neither turn into a huge vector size
        // nor keep the loops below running for ages.
        const VstInt32 count = std::clamp(saved.effect->numParams, 0, 4096);
        std::vector<float> values(static_cast<std::size_t>(count));
        for (VstInt32 i = 0; i < count; ++i) {
            saved.effect->setParameter(saved.effect, i, unit(random));
            // The value is read back because the plugin may store something other than what it was
            // given; a host saves what it reads.
            values[i] = saved.effect->getParameter(saved.effect, i);  // what the host stores
        }
        for (VstInt32 i = 0; i < count; ++i)
            restored.effect->setParameter(restored.effect, i, values[i]);
        bool same = true;
        for (VstInt32 i = 0; i < count; ++i)
            same = same
                   && restored.effect->getParameter(restored.effect, i)
                          == saved.effect->getParameter(saved.effect, i);
        report.check(same, format("round %d: restored knob values differ", round));
        const std::vector<float> in = testSignal(8192, 44100.0);
        // Both instances get the same input in the same block sizes, so a difference in the audio
        // can only come from their state.
        const std::vector<float> a = renderAll(saved, in, 333), b = renderAll(restored, in, 333);
        report.check(a == b, format("round %d: audio after a restore is not bit-identical", round));
    }
    stateAudioUnit(plugin, options, report);
    stateRtas(plugin, options, report);
    return true;
}

// ------------------------------------------------------------- allocation

bool groupAllocation(Plugin& plugin, const Options& options, Report& report)
{
    if (!hooks::available()) {
        report.note("not measured in this build: a sanitizer owns malloc; the plain build "
                    "measures it");
        return true;
    }
    step("allocation: the hook sees allocations and locks");
    {
        hooks::Counts seen;
        std::mutex probe;
        hooks::count(seen, [&] {
            // Makes a known amount of work: one allocation for the vector object and one for its
            // 4096 bytes, both freed below, and one lock.
            std::vector<char>* heap = new std::vector<char>(4096, 'x');
            std::lock_guard<std::mutex> hold(probe);
            delete heap;
        });
        // Without this proof the zero counts required below would mean nothing, since a hook that
        // sees nothing also reports zero. The test uses "at least" so that extra library activity
        // does not fail it.
        report.check(seen.allocations >= 2 && seen.frees >= 2 && seen.locks >= 1,
                     format("the hook itself is blind (%zu allocations, %zu frees, %zu locks seen "
                            "of a known 2, 2, 1)",
                            seen.allocations, seen.frees, seen.locks));
    }
    step("allocation: VST processReplacing");
    Vst v(plugin);
    if (!v.ok()) {
        report.fail("VSTPluginMain returned no effect record");
        return true;
    }
    v.d(effMainsChanged, 0, 1);
    // The buffers are allocated at the largest frame count used, and before counting starts, so
    // the measured blocks need no memory of their own.
    std::vector<float> in = testSignal(8192, 44100.0), l(8192), r(8192);
    hooks::Counts total;
    int calls = 0;
    auto block = [&](int frames, const float* second) {
        // Only the render call is counted. Parameter and rate changes between blocks may allocate
        // or lock, but work they put off until the next block is caught here.
        hooks::count(total, [&] { v.render(in.data(), second, l.data(), r.data(), frames); });
        ++calls;
    };
    for (int frames : {1, 64, 512, 4096, 8192, 0}) block(frames, in.data());
    for (int i = 0; i < 50; ++i) {
        // The maximum with 1 avoids a division by zero when the record has no parameters. With
        // six, the index repeats every 6 calls and the value every 7, so the pairing keeps
        // shifting.
        v.effect->setParameter(v.effect, i % std::max(v.effect->numParams, 1),
                               static_cast<float>(i % 7) / 7.0f);
        block(256, i % 2 ? nullptr : in.data());
    }
    v.d(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    // The first block after the rate change, where a plugin that rebuilds its buffers late would
    // allocate. It brings the number of measured calls to 6 + 50 + 1 = 57.
    block(1024, in.data());
    report.check(total.allocations == 0 && total.frees == 0 && total.locks == 0,
                 format("VST processReplacing: %zu allocations, %zu frees, %zu locks in %d calls",
                        total.allocations, total.frees, total.locks, calls));
    allocationAudioUnit(plugin, options, report);
    allocationRtas(plugin, options, report);
    return true;
}

}  // namespace validate
