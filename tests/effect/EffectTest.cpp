// The effect object linked statically, in the 64-bit configuration (warm-up
// on): construction against a model driven directly, the audio path's
// allocations, and the parameter road into the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Effect.h"
#include "EffectEditor.h"
#include "Measure.h"
#include "NorthernTubeSelect.h"

namespace {

// Answers the version query with 2400 and gives 0 to any other opcode, ignoring the remaining
// arguments, so no host state can influence a result.
VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Indexed by parameter number. The values are both set on the reference model and expected on the
// editor's knobs, so a changed default in the effect has to be changed here too.
const float kDefaults[6] = {0.5f, 0.75f, 0.4f, 1.0f, 0.9f, 1.0f};

// The model as the effect builds it, driven directly.
void buildLikeTheEffect(NorthernTubeSelect& model, bool warmUp)
{
    // The order matters for bit equality: the warm-up runs at 44100 Hz on the parameters the model
    // was constructed with, and kDefaults are applied only to the state it leaves behind.
    model.SetFs(44100.0f);
    if (warmUp) {
        // The warm-up input alternates in sign, 1e-10, -1e-10, 1e-10 and so on, so it is tiny but
        // never exactly zero.
        double x = 1e-10;
        for (int n = 0; n < Effect::kWarmUpSamples; ++n) {
            model.Output(x);
            x = -x;
        }
    }
    for (int i = 0; i < 6; ++i) model.SetParameter(i, static_cast<double>(kDefaults[i]));
}

// A sine within plus or minus level that starts at phase zero on each call. Frames 0, 50, 100 and
// so on are zeroed, so 512 frames hold 11 such zeros and a one-frame block is nothing but a zero.
std::vector<float> testSignal(int frames, float level, float step)
{
    std::vector<float> x(frames);
    for (int n = 0; n < frames; ++n) x[n] = level * std::sin(step * static_cast<float>(n));
    for (int n = 0; n < frames; n += 50) x[n] = 0.0f;  // exact zeros take the noise road
    return x;
}

// Effect and model both live through a whole row, so their states must stay in step across block
// boundaries. The comparison is exact, without tolerance, and stops at the first differing frame.
TEST(EffectTest, ProcessReplacingIsBitIdenticalToTheModelDrivenDirectly)
{
    struct Row {
        float rate;  // 0: the construction rate
        int frames;
        int blocks;
    };
    const Row rows[] = {{0.0f, 512, 8},      {48000.0f, 333, 5},  {96000.0f, 1, 700},
                        {0.0f, 4096, 2},     {44100.0f, 7, 300},  {192000.0f, 64, 40},
                        {61234.5f, 129, 20}, {88200.0f, 2000, 2}, {176400.0f, 127, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        AudioEffect* effect = createEffectInstance(silentHost);
        NorthernTubeSelect model;
        buildLikeTheEffect(model, true);
        // The new rate reaches both sides after construction, so these rows also cover a rate
        // change on a model already warmed up at 44100 Hz. Rate 0 skips the call and leaves the
        // construction rate.
        if (row.rate > 0.0f) {
            effect->setSampleRate(row.rate);
            model.SetFs(row.rate);
        }
        for (int b = 0; b < row.blocks; ++b) {
            // The step grows with the block, 0.01 for block 0 and 0.02 for block 1; without the +
            // 1 the first block would be a sine of zero step, hence silent.
            std::vector<float> in0 =
                testSignal(row.frames, 0.3f, 0.01f * static_cast<float>(b + 1));
            std::vector<float> in1 = testSignal(row.frames, 0.2f, 0.013f);
            std::vector<float> out0(row.frames), out1(row.frames);
            float* inputs[2] = {in0.data(), in1.data()};
            float* outputs[2] = {out0.data(), out1.data()};
            effect->processReplacing(inputs, outputs, row.frames);
            for (int n = 0; n < row.frames; ++n) {
                // The channels are summed in float and only then widened. A sum taken in double
                // could round differently and break the exact comparison.
                const float m = in0[n] + in1[n];
                // One call per frame supplies both sides, because a second call would advance the
                // model's state.
                const StereoSample s = model.Output(static_cast<double>(m));
                ASSERT_EQ(out0[n], static_cast<float>(s.left)) << "block " << b << " frame " << n;
                ASSERT_EQ(out1[n], static_cast<float>(s.right)) << "block " << b << " frame " << n;
            }
        }
        delete effect;
    }
}

// One host block through the record's replacing or accumulating entry; the
// accumulating one starts from silent outputs.
void processThroughRecord(AudioEffect* effect, bool accumulate, std::vector<float>& in0,
                          std::vector<float>& in1, std::vector<float>& out0,
                          std::vector<float>& out1)
{
    // Goes through the function pointers of the C record instead of the C++ methods, which is the
    // way a host calls.
    AEffect* record = effect->getAeffect();
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    const VstInt32 frames = static_cast<VstInt32>(in0.size());
    if (accumulate) {
        // The accumulating entry adds to what the buffers hold, so clearing them makes the
        // expected result 0.0f + y.
        std::fill(out0.begin(), out0.end(), 0.0f);
        std::fill(out1.begin(), out1.end(), 0.0f);
        record->process(record, inputs, outputs, frames);
    } else {
        record->processReplacing(record, inputs, outputs, frames);
    }
}

// The effect against the model driven with `modelInput` of each frame's two
// samples, over `blocks` blocks of `frames`; `corrupt` spoils the host input
// of block 0 after the reference has read it.
template <class ModelInput, class Corrupt>
void expectModelFedWith(ModelInput modelInput, Corrupt corrupt, int frames, int blocks)
{
    // Both entries get a fresh effect and a fresh model, so the second pass does not inherit state
    // from the first.
    for (bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate ? "process" : "processReplacing");
        AudioEffect* effect = createEffectInstance(silentHost);
        NorthernTubeSelect model;
        buildLikeTheEffect(model, true);
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> in0 = testSignal(frames, 0.3f, 0.011f * static_cast<float>(b + 1));
            std::vector<float> in1 = testSignal(frames, 0.2f, 0.017f);
            // The changed samples go to the effect as they are and to the model through
            // modelInput, which therefore defines the expected treatment. The later blocks are
            // left intact and show whether block 0 disturbed the state that carries on.
            if (b == 0) corrupt(in0, in1);
            std::vector<float> out0(frames), out1(frames);
            processThroughRecord(effect, accumulate, in0, in1, out0, out1);
            for (int n = 0; n < frames; ++n) {
                const float y = static_cast<float>(model.Output(modelInput(in0[n], in1[n])).left);
                // Checked apart from equality, since two equal infinities would pass the
                // comparison below.
                ASSERT_TRUE(std::isfinite(out0[n])) << "block " << b << " frame " << n;
                ASSERT_EQ(out0[n], accumulate ? 0.0f + y : y) << "block " << b << " frame " << n;
                // The two outputs are expected to be identical here, so the model's left side
                // serves as reference for both.
                ASSERT_EQ(out1[n], out0[n]) << "block " << b << " frame " << n;
            }
        }
        delete effect;
    }
}

TEST(EffectTest, NonFiniteHostSamplesCountAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* what;
        // Zero works as the "no change" mark because NaN compares unequal to 0.0f and so is still
        // written.
        float first;  // 0: left as it is
        float second;
    };
    const Row rows[] = {{"NaN on the first channel", nan, 0.0f},
                        {"infinity on the first channel", inf, 0.0f},
                        {"minus infinity on the second channel", 0.0f, -inf},
                        {"NaN and infinity together", nan, inf}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Samples are replaced one by one before the sum: with NaN on the first channel, the model
        // still gets the second channel's sample. Testing the sum instead would silence both.
        auto silent = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        auto modelInput = [&](float a, float b) {
            return static_cast<double>(silent(a) + silent(b));
        };
        auto corrupt = [&](std::vector<float>& in0, std::vector<float>& in1) {
            // One isolated frame and two neighbouring ones; frame 100 is also one of the zeros
            // testSignal puts in.
            for (int n : {3, 100, 101}) {
                if (row.first != 0.0f) in0[n] = row.first;
                if (row.second != 0.0f) in1[n] = row.second;
            }
        };
        expectModelFedWith(modelInput, corrupt, 512, 3);
    }
}

TEST(EffectTest, OverflowingChannelSumReachesTheModelAsItsDoubleSum)
{
    const float big = std::numeric_limits<float>::max();
    struct Row {
        const char* what;
        float first;
        float second;
        // At most 448, as the run starts at frame 64 of a 512-frame block; a longer one would
        // write past the vectors.
        int frames;  // from frame 64 on
    };
    const Row rows[] = {{"2e38 on both, one frame", 2e38f, 2e38f, 1},
                        {"a block of the largest float", big, big, 448},
                        {"negative overflow", -big, -3e38f, 17},
                        {"large but finite sum", big, -2e38f, 64}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto modelInput = [](float a, float b) {
            // Overflow is judged on the float sum: 2e38 + 2e38 exceeds the float maximum of about
            // 3.4e38 and becomes infinite, so the model gets 4e38 summed in double. In the last
            // row about 3.4e38 - 2e38 = 1.4e38 still fits, and the float sum is used.
            const float m = a + b;
            return std::isfinite(m) ? static_cast<double>(m)
                                    : static_cast<double>(a) + static_cast<double>(b);
        };
        auto corrupt = [&](std::vector<float>& in0, std::vector<float>& in1) {
            for (int n = 64; n < 64 + row.frames; ++n) {
                in0[n] = row.first;
                in1[n] = row.second;
            }
        };
        expectModelFedWith(modelInput, corrupt, 512, 3);
    }
}

TEST(EffectTest, ParameterChangesReachTheModelThroughItsLaws)
{
    Effect effect(silentHost);
    NorthernTubeSelect model;
    buildLikeTheEffect(model, true);
    struct Row {
        VstInt32 index;
        float value;
    };
    // In-range, out-of-range (not clamped) and ignored indices.
    const Row rows[] = {{0, 0.8f},  {1, 0.1f}, {2, 1.3f},  {3, -0.2f}, {4, 0.0f},
                        {5, 0.25f}, {6, 0.7f}, {-1, 0.9f}, {0, 0.3f}};
    std::vector<float> in = testSignal(256, 0.25f, 0.02f);
    std::vector<float> out0(256), out1(256);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        // Both sides get the same index and value, even for 6 and -1, so an ignored index must
        // leave the two outputs equal. State and earlier settings carry over from row to row.
        effect.setParameter(row.index, row.value);
        model.SetParameter(row.index, static_cast<double>(row.value));
        // With a null second channel the model is fed the first one alone.
        float* inputs[2] = {in.data(), nullptr};
        float* outputs[2] = {out0.data(), out1.data()};
        effect.processReplacing(inputs, outputs, 256);
        for (int n = 0; n < 256; ++n)
            ASSERT_EQ(out0[n], static_cast<float>(model.Output(static_cast<double>(in[n])).left))
                << n;
    }
    // Index 0 was set twice and reports the later value; 1.3 and -0.2 come back as they were
    // given, outside 0 to 1.
    EXPECT_EQ(effect.getParameter(0), 0.3f);
    EXPECT_EQ(effect.getParameter(2), 1.3f);
    EXPECT_EQ(effect.getParameter(3), -0.2f);
}

TEST(EffectTest, ProcessReplacingAllocatesNothing)
{
    Effect effect(silentHost);
    effect.setSampleRate(48000.0f);
    std::vector<float> in0 = testSignal(1024, 0.5f, 0.03f), in1 = in0;
    std::vector<float> out0(1024), out1(1024);
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    // Created after the effect and the buffers, whose own allocations would otherwise fall within
    // the counted stretch.
    measure::AllocationCounter counter;
    for (int b = 0; b < 16; ++b) {
        effect.processReplacing(inputs, outputs, 1024);
        effect.getAeffect()->processReplacing(effect.getAeffect(), inputs, outputs, 1024);
        effect.getAeffect()->process(effect.getAeffect(), inputs, outputs, 1024);
        // Parameter changes are counted along with the audio calls; 16 rounds with b % 6 reach
        // each index at least twice.
        effect.setParameter(b % 6, 0.5f);
    }
    EXPECT_EQ(counter.Count(), 0u);
}

TEST(EffectTest, ParameterChangesMoveTheOpenEditorsKnob)
{
    Effect effect(silentHost);
    // The cast is unchecked and relies on the effect having created an EffectEditor.
    auto* editor = static_cast<EffectEditor*>(effect.getEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, effFlagsHasEditor);
    // The editor is opened on the address of this local, so the test needs no real window.
    int window = 0;
    ASSERT_TRUE(editor->open(&window));
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(editor->getKnob(i), nullptr);
        EXPECT_EQ(editor->getKnob(i)->getValue(), kDefaults[i]);
    }
    // A knob moves at the editor's next idle, on the user-interface thread.
    effect.setParameter(4, 0.2f);
    // Still the old 0.9, as setParameter alone must not touch the knob.
    EXPECT_EQ(editor->getKnob(4)->getValue(), kDefaults[4]);
    editor->idle();
    EXPECT_EQ(editor->getKnob(4)->getValue(), 0.2f);
    char text[] = "0.75";
    EXPECT_TRUE(effect.string2parameter(1, text));
    editor->idle();
    EXPECT_EQ(editor->getKnob(1)->getValue(), 0.75f);
    // Selecting program 0 must not bring the defaults back: knob 4 keeps 0.2 and does not return
    // to 0.9.
    effect.setProgram(0);
    editor->idle();
    EXPECT_EQ(editor->getKnob(4)->getValue(), 0.2f);
    editor->close();
    // The effect, destroyed with its editor still open, closes it first.
    ASSERT_TRUE(editor->open(&window));
}

}  // namespace
