// Host threads against the audio thread: automation and program changes on
// one thread, queries on another, processReplacing on a third. Under
// ThreadSanitizer this must be race-free; the stored values end on the last
// change.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Effect.h"

namespace {

VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(EffectThreads, AutomationAndQueriesAgainstProcessing)
{
    Effect effect(silentHost);
    std::atomic<bool> done{false};
    constexpr int kFrames = 64;

    std::thread audio([&] {
        std::vector<float> in(kFrames, 0.25f), left(kFrames), right(kFrames);
        float* inputs[2] = {in.data(), nullptr};
        float* outputs[2] = {left.data(), right.data()};
        do {  // at least once, however late the thread starts
            effect.processReplacing(inputs, outputs, kFrames);
            ASSERT_TRUE(std::isfinite(left[kFrames - 1]));
        } while (!done.load(std::memory_order_acquire));
    });
    std::thread queries([&] {
        char text[kVstMaxParamStrLen + 1];
        do {
            for (VstInt32 i = 0; i < Effect::kNumParams; ++i) {
                const float v = effect.getParameter(i);
                ASSERT_GE(v, 0.0f);
                ASSERT_LE(v, 1.0f);
                effect.getParameterDisplay(i, text);
            }
        } while (!done.load(std::memory_order_acquire));
    });
    for (int n = 0; n < 2000; ++n) {
        const float v = static_cast<float>(n % 101) / 100.0f;
        effect.setParameter(n % Effect::kNumParams, v);
        if (n % 500 == 0) effect.setProgram(0);
    }
    for (VstInt32 i = 0; i < Effect::kNumParams; ++i) effect.setParameter(i, 0.3f);
    done.store(true, std::memory_order_release);
    audio.join();
    queries.join();

    for (VstInt32 i = 0; i < Effect::kNumParams; ++i) EXPECT_EQ(effect.getParameter(i), 0.3f);
}

}  // namespace
