// Every deliverable this build makes, loaded as a host loads it (dlopen,
// VSTPluginMain, the record's dispatcher and processReplacing): a fresh
// instance fed silence stays below -90 dBFS from its first sample on, at the
// rates hosts commonly run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "VstInterface.h"

namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Deliverable {
    const char* name;
    const char* path;
};

const Deliverable kDeliverables[] = {
#ifdef NTS_VST64_PLUGIN
    {"vst-64", NTS_VST64_PLUGIN},
#endif
#ifdef NTS_AU64_PLUGIN
    {"au-64", NTS_AU64_PLUGIN},
#endif
#ifdef NTS_VST_RTAS_PLUGIN
    {"vst-rtas", NTS_VST_RTAS_PLUGIN},
#endif
};

// -90 dBFS.
const double kQuiet = std::pow(10.0, -90.0 / 20.0);

struct Peak {
    double value = 0.0;
    long at = -1;
};

// A fresh instance at `rate`, opened and resumed as hosts do, fed `frames`
// of silence in host blocks of `block`: the largest output magnitude of
// either channel and where it fell.
Peak SilencePeak(const char* path, float rate, int block, long frames)
{
    Peak peak;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    if (library == nullptr) return peak;
    auto main = reinterpret_cast<PluginMain>(dlsym(library, "VSTPluginMain"));
    AEffect* effect = main ? main(host) : nullptr;
    EXPECT_NE(effect, nullptr);
    if (effect != nullptr) {
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
        effect->dispatcher(effect, effSetBlockSize, 0, block, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        std::vector<float> in(block, 0.0f), left(block), right(block);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        for (long done = 0; done < frames; done += block) {
            effect->processReplacing(effect, inputs, outputs, block);
            for (int n = 0; n < block; ++n) {
                const double m = std::max(std::fabs(left[n]), std::fabs(right[n]));
                if (!(m <= peak.value)) peak = {m, done + n};
            }
        }
        effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    dlclose(library);
    return peak;
}

TEST(DeliverableColdStartTest, FreshInstancesAreQuietOnSilenceFromTheFirstSample)
{
    ASSERT_GT(sizeof(kDeliverables), 0u);
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    for (const Deliverable& d : kDeliverables) {
        for (float rate : rates) {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(static_cast<int>(rate)));
            const Peak peak = SilencePeak(d.path, rate, 256, static_cast<long>(rate / 2));
            EXPECT_LT(peak.value, kQuiet) << "peak at sample " << peak.at;
        }
    }
}

}  // namespace
