// The effect in the configuration of the combined VST and RTAS deliverable
// (warm-up off): the model starts from its constructed state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Effect.h"
#include "NorthernTubeSelect.h"

namespace {

VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

const float kDefaults[6] = {0.5f, 0.75f, 0.4f, 1.0f, 0.9f, 1.0f};

std::vector<float> runModel(bool warmUp, const std::vector<float>& in)
{
    NorthernTubeSelect model;
    model.SetFs(44100.0f);
    double x = 1e-10;
    for (int n = 0; warmUp && n < Effect::kWarmUpSamples; ++n, x = -x) model.Output(x);
    for (int i = 0; i < 6; ++i) model.SetParameter(i, static_cast<double>(kDefaults[i]));
    std::vector<float> out(in.size());
    for (size_t n = 0; n < in.size(); ++n)
        out[n] = static_cast<float>(model.Output(static_cast<double>(in[n])).left);
    return out;
}

TEST(EffectNoWarmUpTest, ModelRunsFromItsConstructedState)
{
    EXPECT_FALSE(kEffectWarmUp);
    EXPECT_TRUE(kEditorIdlesWhileDragging);
    std::vector<float> in(4096);
    for (size_t n = 0; n < in.size(); ++n) in[n] = 1e-4f * std::sin(0.01f * static_cast<float>(n));
    std::vector<float> out(in.size());
    Effect effect(silentHost);
    float* inputs[2] = {in.data(), nullptr};
    float* outputs[2] = {out.data(), nullptr};
    effect.processReplacing(inputs, outputs, static_cast<VstInt32>(in.size()));
    EXPECT_EQ(out, runModel(false, in));
    // The warm-up leaves a state of its own, so the two configurations differ.
    EXPECT_NE(out, runModel(true, in));
}

}  // namespace
