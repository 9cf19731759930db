// nts-validate: loads built plug-in files as hosts do and drives them through
// their exported entries. Each group runs in a child process of its own, so a
// crash or a process exit inside the plug-in is reported against the step
// that was running, and the other groups still run.
#pragma once

#include "VstInterface.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace validate {

struct Options {
    bool quick = false;        // fewer rounds, for emulated or slow builds
    bool generic = false;      // any VST 2.4 effect: none of this product's own answers
    double raceSeconds = 3.0;  // how long each thread race runs
    bool haveX = false;        // an X server of our own is running
    std::string displayName;   // its DISPLAY
};

// Counts and named failures of one group; safe from several threads.
class Report {
public:
    void check(bool ok, const std::string& what)
    {
        checks.fetch_add(1, std::memory_order_relaxed);
        if (!ok) fail(what);
    }
    void fail(const std::string& what);
    void note(const std::string& what);  // shown after the counts, not a failure
    long checkCount() const { return checks.load(); }
    std::vector<std::string> failureTexts() const;
    long failureCount() const;
    std::string summary() const;

private:
    std::atomic<long> checks{0};
    mutable std::mutex lock;
    long failures = 0;
    std::vector<std::string> failed;  // distinct texts, first ones kept
    std::vector<long> repeats;
    std::vector<std::string> notes;
};

// The step running now, kept where the parent can read it after a crash.
void step(const std::string& what);

// Runs `body` in a child process of its own, so that a step that crashes or
// ends the process fails by its name and the group goes on. The child's
// checks and failures are added to `report`.
void isolated(const std::string& name, Report& report, const std::function<void(Report&)>& body,
              int timeoutSeconds = 300);

// A child process's stderr kept in a file of its own; afterwards the parent
// relays it to its own stderr and names what ended the child (a sanitizer's
// summary, an X error) from it.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    void redirectHere();           // in the child
    std::string relayAndReason();  // in the parent, after the child ended

private:
    int fd = -1;
};

// The loaded file and the entries it exports.
struct Plugin {
    std::string path;
    void* handle = nullptr;
    AEffect* (*vstMain)(audioMasterCallback) = nullptr;
    void* auEntry = nullptr;    // AUPlugEntry
    void* rtasOpen = nullptr;   // NewMachOPlugIn
    void* rtasClose = nullptr;  // CloseMachOPlugIn
    std::string error;
    bool load();
};

// What the host callback has heard (all instances, all threads).
struct HostLog {
    std::atomic<long> calls{0};
    std::atomic<long> automate{0};
    std::atomic<long> badIndex{0};  // automate or edit calls with an index outside 0..5
};
extern HostLog g_hostLog;
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt);

// A VST instance made through VSTPluginMain; closed by close() or the destructor.
class Vst {
public:
    explicit Vst(Plugin& plugin);
    ~Vst() { close(); }
    Vst(const Vst&) = delete;
    Vst& operator=(const Vst&) = delete;
    bool ok() const { return effect != nullptr; }
    VstIntPtr d(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void close();
    // One block through processReplacing: mono or stereo input, stereo output.
    void render(const float* in0, const float* in1, float* out0, float* out1, int frames);
    AEffect* effect = nullptr;
};

constexpr int kNumParams = 6;
constexpr float kDefaults[kNumParams] = {0.5f, 0.75f, 0.4f, 1.0f, 0.9f, 1.0f};

// A test signal: two sines, 0.3 and 0.1, at 220 and 1375 Hz.
std::vector<float> testSignal(int frames, double rate, int offset = 0);
// Largest |a - b| over the samples, infinity on a size mismatch or non-finite.
double maxDifference(const std::vector<float>& a, const std::vector<float>& b);
bool allFinite(const float* x, std::size_t n, std::size_t* firstBad = nullptr);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A buffer of `size` bytes between guard bytes, to see writes outside it.
class Guarded {
public:
    explicit Guarded(std::size_t size, unsigned char fill = 0);
    char* data() { return reinterpret_cast<char*>(bytes.data() + kGuard); }
    std::size_t size() const { return size_; }
    bool guardsIntact() const;
    bool untouched() const;   // every byte still the fill
    bool terminated() const;  // a 0 byte inside the buffer

private:
    static constexpr std::size_t kGuard = 64;
    static constexpr unsigned char kGuardByte = 0xA5;
    std::vector<unsigned char> bytes;
    std::size_t size_;
    unsigned char fill_;
};

// Groups. Each answers false when it does not apply to the file.
bool groupLifecycle(Plugin&, const Options&, Report&);
bool groupDispatcher(Plugin&, const Options&, Report&);
bool groupAudio(Plugin&, const Options&, Report&);
bool groupThreads(Plugin&, const Options&, Report&);
bool groupEditor(Plugin&, const Options&, Report&);
bool groupState(Plugin&, const Options&, Report&);
bool groupAllocation(Plugin&, const Options&, Report&);
bool groupAudioUnit(Plugin&, const Options&, Report&);
bool groupRtas(Plugin&, const Options&, Report&);

// The Audio Unit and RTAS roads of the state and allocation groups; false
// when the file has no such entry (or the validator was built without it).
bool stateAudioUnit(Plugin&, const Options&, Report&);
bool stateRtas(Plugin&, const Options&, Report&);
bool allocationAudioUnit(Plugin&, const Options&, Report&);
bool allocationRtas(Plugin&, const Options&, Report&);

}  // namespace validate
