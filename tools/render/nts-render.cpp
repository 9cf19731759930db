// nts-render: renders a sound file through a VST 2.4 plug-in.
//
//   nts-render IN OUT [Name=value ...] [--rate R] [--block N] [--plugin SO]
//
// The plug-in is loaded with dlopen and created through VSTPluginMain. Name
// is a parameter name as the plug-in reports it (case does not matter),
// value a normalised 0..1 setting. The plug-in runs at the input's rate
// unless --rate says otherwise (the samples are not resampled; the output is
// labelled with that rate). One or two input channels are used; the output
// is stereo 32-bit float WAV.
#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "VstInterface.h"

#ifndef NTS_DEFAULT_PLUGIN
#define NTS_DEFAULT_PLUGIN ""
#endif

namespace {

constexpr int kMaxBlock = 65536;
constexpr double kMaxRate = 768000.0;
// Files longer than this many seconds show a progress line.
constexpr double kProgressSeconds = 10.0;

// Filled once in main before the plug-in is loaded, because the plug-in can query these values
// through hostCallback as early as its VSTPluginMain call.
struct HostState {
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 512;
};
HostState host;

// Answers from the global host state and ignores the effect pointer, so it also works while
// VSTPluginMain is still running and Plugin::record is not yet set. An opcode not listed gets 0.
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    // The integer return drops any fraction of the rate; the exact float goes to the plug-in later
    // with effSetSampleRate.
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(host.sampleRate);
    case audioMasterGetBlockSize: return host.blockSize;
    default: return 0;
    }
}

void usage()
{
    std::fprintf(stderr,
                 "usage: nts-render IN OUT [Name=value ...] [--rate R] [--block N] [--plugin SO]\n"
                 "  Name=value  set a parameter by name to a normalised value 0..1\n"
                 "  --rate R    run the plug-in at R Hz (default: the input's rate)\n"
                 "  --block N   frames per processing call, 1..%d (default 512)\n"
                 "  --plugin SO the VST 2.4 plug-in (default: %s)\n",
                 kMaxBlock, *NTS_DEFAULT_PLUGIN ? NTS_DEFAULT_PLUGIN : "none built");
}

// Accepts text only if strtod consumes all of it: "0.5" passes, while "0.5x", an empty string,
// "nan" and an out-of-range "1e999" fail. On failure out keeps its old value.
bool parseNumber(const char* text, double& out)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Held by name until the plug-in is loaded, since only then can the name be turned into a
// parameter index.
struct Setting {
    std::string name;
    float value;
};

// Owns the library handle and the effect record made from it. Every return from main after
// construction runs the destructor, so the error paths there close only the sound files.
class Plugin {
public:
    ~Plugin()
    {
        // effClose runs code inside the library, so it must come before dlclose.
        if (record) dispatch(effClose);
        if (library) dlclose(library);
    }
    bool load(const std::string& path)
    {
        // RTLD_NOW makes an unresolved symbol fail here with a message instead of in the middle of
        // a render; RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries
        // loaded later.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "nts-render: cannot load %s: %s\n", path.c_str(), dlerror());
            return false;
        }
        using Main = AEffect* (*)(audioMasterCallback);
        auto main = reinterpret_cast<Main>(dlsym(library, "VSTPluginMain"));
        if (!main) {
            std::fprintf(stderr, "nts-render: %s has no VSTPluginMain\n", path.c_str());
            return false;
        }
        record = main(hostCallback);
        if (!record || record->magic != kEffectMagic) {
            std::fprintf(stderr, "nts-render: %s refused to start\n", path.c_str());
            // Cleared so that the destructor does not dispatch effClose through a record that
            // lacks the expected magic.
            record = nullptr;
            return false;
        }
        // The render loop calls only processReplacing and reads at least one output. On this
        // failure record stays set, so the destructor still sends effClose.
        if (!(record->flags & effFlagsCanReplacing) || record->numOutputs < 1) {
            std::fprintf(stderr, "nts-render: %s cannot render replacing output\n", path.c_str());
            return false;
        }
        return true;
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    std::string text(VstInt32 opcode, VstInt32 index = 0)
    {
        // Zero-filled, so an opcode the plug-in leaves unanswered yields an empty string.
        char buffer[256] = {};  // larger than any limit of the interface
        dispatch(opcode, index, 0, buffer);
        buffer[sizeof buffer - 1] = '\0';
        return buffer;
    }
    // Returns the first index whose reported name matches, ignoring case, or -1; if two parameters
    // share a name, the later one cannot be reached.
    int findParameter(const std::string& name)
    {
        for (VstInt32 i = 0; i < record->numParams; ++i)
            if (strcasecmp(text(effGetParamName, i).c_str(), name.c_str()) == 0) return i;
        return -1;
    }
    void listParameters()
    {
        for (VstInt32 i = 0; i < record->numParams; ++i)
            std::fprintf(stderr, "  %s\n", text(effGetParamName, i).c_str());
    }

    void* library = nullptr;
    AEffect* record = nullptr;
};

class Progress {
public:
    // The duration is taken at the input's own rate, so --rate does not affect whether progress is
    // shown.
    Progress(sf_count_t frames, double seconds)
        : total(frames), shown(seconds > kProgressSeconds), tty(isatty(STDERR_FILENO) != 0)
    {
    }
    void update(sf_count_t done)
    {
        if (!shown || total <= 0) return;
        const int percent = static_cast<int>(100 * done / total);
        const int step = tty ? 1 : 10;
        // Prints only when a new step is reached. On a terminal the step is 1%, so the initial
        // last of -1 lets 0% through. Otherwise it is 10%: -1 / 10 truncates to 0, so nothing
        // appears below 10%, and after 10% the next line comes at 20% or above.
        if (percent / step == last / step) return;
        last = percent;
        std::fprintf(stderr, tty ? "\rrendering: %3d%%" : "rendering: %3d%%\n", percent);
        if (tty && percent == 100) std::fputc('\n', stderr);
    }

private:
    sf_count_t total;
    bool shown;
    bool tty;
    int last = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    std::vector<Setting> settings;
    std::string pluginPath = NTS_DEFAULT_PLUGIN;
    // Zero means --rate was not given; accepted rates start at 1, so the two cannot be confused.
    double rate = 0.0;
    double block = 512;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        }
        if (arg == "--rate" || arg == "--block" || arg == "--plugin") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "nts-render: %s needs a value\n", arg.c_str());
                return 2;
            }
            const char* value = argv[++i];
            if (arg == "--plugin") {
                pluginPath = value;
            } else if (arg == "--rate") {
                if (!parseNumber(value, rate) || rate < 1.0 || rate > kMaxRate) {
                    std::fprintf(stderr, "nts-render: bad rate '%s' (1..%g Hz)\n", value, kMaxRate);
                    return 2;
                }
            } else if (!parseNumber(value, block) || block < 1 || block > kMaxBlock
                       || block != std::floor(block)) {
                std::fprintf(stderr, "nts-render: bad block size '%s' (1..%d)\n", value, kMaxBlock);
                return 2;
            }
            continue;
        }
        // Splits at the first '='. This test precedes the file case, so a file name containing '='
        // after its first character is taken as a setting; "./" in front does not change that.
        const size_t eq = arg.find('=');
        if (eq != std::string::npos && eq > 0) {
            double v = 0.0;
            if (!parseNumber(arg.c_str() + eq + 1, v) || v < 0.0 || v > 1.0) {
                std::fprintf(stderr, "nts-render: bad value in '%s' (0..1)\n", arg.c_str());
                return 2;
            }
            settings.push_back({arg.substr(0, eq), static_cast<float>(v)});
            continue;
        }
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "nts-render: unknown option '%s'\n", arg.c_str());
            usage();
            return 2;
        }
        files.push_back(arg);
    }
    if (files.size() != 2 || pluginPath.empty()) {
        usage();
        return 2;
    }

    // libsndfile expects a zeroed format field when opening a file for reading.
    SF_INFO inInfo{};
    SNDFILE* in = sf_open(files[0].c_str(), SFM_READ, &inInfo);
    if (!in) {
        std::fprintf(stderr, "nts-render: cannot read %s: %s\n", files[0].c_str(),
                     sf_strerror(nullptr));
        return 1;
    }
    if (inInfo.channels < 1 || inInfo.samplerate < 1) {
        std::fprintf(stderr, "nts-render: %s has no audio\n", files[0].c_str());
        sf_close(in);
        return 1;
    }
    if (inInfo.channels > 2)
        std::fprintf(stderr, "nts-render: using the first 2 of %d channels\n", inInfo.channels);
    // Must precede plugin.load, which can already trigger hostCallback.
    host.sampleRate = static_cast<float>(rate > 0.0 ? rate : inInfo.samplerate);
    host.blockSize = static_cast<VstInt32>(block);

    Plugin plugin;
    if (!plugin.load(pluginPath)) {
        sf_close(in);
        return 1;
    }
    // Names are resolved before the output is opened, so a misspelt parameter leaves an existing
    // output file untouched.
    for (const Setting& s : settings) {
        const int index = plugin.findParameter(s.name);
        if (index < 0) {
            std::fprintf(stderr, "nts-render: no parameter '%s'; the plug-in has:\n",
                         s.name.c_str());
            plugin.listParameters();
            sf_close(in);
            return 2;
        }
        plugin.record->setParameter(plugin.record, index, s.value);
    }

    SF_INFO outInfo{};
    // Only the label changes with --rate: a 44100 Hz input run at 88200 keeps its frame count and
    // plays in half the time.
    outInfo.samplerate = static_cast<int>(std::lround(host.sampleRate));
    outInfo.channels = 2;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(files[1].c_str(), SFM_WRITE, &outInfo);
    if (!out) {
        std::fprintf(stderr, "nts-render: cannot write %s: %s\n", files[1].c_str(),
                     sf_strerror(nullptr));
        sf_close(in);
        return 1;
    }

    // Rate and block size are set while the plug-in is still suspended; effMainsChanged with 1
    // then switches it on, and processing starts last.
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, host.sampleRate);
    plugin.dispatch(effSetBlockSize, 0, host.blockSize);
    plugin.dispatch(effMainsChanged, 0, 1);
    plugin.dispatch(effStartProcess);

    const int n = host.blockSize;
    const int channels = inInfo.channels;
    std::vector<float> interleaved(static_cast<size_t>(n) * channels);
    std::vector<float> in0(n), in1(n), out0(n), out1(n), frames(static_cast<size_t>(n) * 2);
    // These arrays point into the vectors, which therefore must not be resized during the loop. A
    // mono input leaves the second pointer null.
    float* inputs[2] = {in0.data(), channels > 1 ? in1.data() : nullptr};
    float* outputs[2] = {out0.data(), plugin.record->numOutputs > 1 ? out1.data() : nullptr};
    Progress progress(inInfo.frames, static_cast<double>(inInfo.frames) / inInfo.samplerate);
    sf_count_t done = 0;
    bool ok = true;
    for (;;) {
        // The last block may be short: 1200 frames at block size 512 arrive as 512, 512 and 176,
        // and the count is passed on as read.
        const sf_count_t got = sf_readf_float(in, interleaved.data(), n);
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) {
            // Picks two channels from each interleaved frame; with 6 channels, frame 2 is read at
            // indices 12 and 13.
            in0[f] = interleaved[f * channels];
            if (channels > 1) in1[f] = interleaved[f * channels + 1];
        }
        plugin.record->processReplacing(plugin.record, inputs, outputs, static_cast<VstInt32>(got));
        for (sf_count_t f = 0; f < got; ++f) {
            frames[2 * f] = out0[f];
            // A plug-in with a single output is copied to both sides.
            frames[2 * f + 1] = outputs[1] ? out1[f] : out0[f];
        }
        if (sf_writef_float(out, frames.data(), got) != got) {
            std::fprintf(stderr, "nts-render: write failed: %s\n", sf_strerror(out));
            ok = false;
            // Leaves only the loop, so the plug-in is still stopped and both files are closed
            // before main returns 1.
            break;
        }
        done += got;
        progress.update(done);
    }
    plugin.dispatch(effStopProcess);
    plugin.dispatch(effMainsChanged, 0, 0);
    sf_close(in);
    // Closing finishes the file on disk, so an error here also counts as a failed render.
    if (sf_close(out) != 0) ok = false;
    if (!ok) return 1;
    std::printf("%s: %lld frames at %d Hz through %s\n", files[1].c_str(),
                static_cast<long long>(done), outInfo.samplerate,
                plugin.text(effGetEffectName).c_str());
    return 0;
}
