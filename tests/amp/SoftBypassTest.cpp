// SoftBypass: state thresholds, fade timing and reversal, dry-copy handling
// when block lengths change, block-size independence and the allocation-free
// steady path; MonoBuffer: length handling and the element-wise operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Measure.h"
#include "SoftBypass.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One sample through the owner's protocol: dry copy, "processed" value, mix.
double Step(SoftBypass& b, double processed, double dry)
{
    // The dry copy must be taken first, because process overwrites the block in place.
    b.senddry(&dry, 1);
    b.process(&processed, 1);
    return processed;
}

// Ends the construction fade: on, at rest.
void Settle(SoftBypass& b) { Step(b, 1.0, 0.0); }

// The step is 1/882, the reciprocal of 44100 samples per second times 0.02 s. A new object is on
// but still counts as fading; the first processed sample clears that and already passes at full
// level, so 0.25 comes out with nothing of the dry -1.0.
TEST(SoftBypass, StartsOnAndTheFirstSampleEndsTheConstructionFade)
{
    SoftBypass b;
    EXPECT_TRUE(b.Active());
    EXPECT_EQ(b.Engaged(), 1);
    EXPECT_TRUE(b.Fading());
    EXPECT_EQ(b.FadeStep(), 0.0011337868480725624);
    EXPECT_EQ(b.Dry1().Length(), 1);
    EXPECT_EQ(Step(b, 0.25, -1.0), 0.25);
    EXPECT_FALSE(b.Fading());
    EXPECT_TRUE(b.Active());
    EXPECT_EQ(b.FadePosition(), 1.0);
}

TEST(SoftBypass, StateThresholds)
{
    // The state is off only when x is below 0.5, so NaN, for which that comparison is false,
    // counts as on. SetState hands back its argument as given, 7.0 for 7.0, while GetState reports
    // 1.0 or 0.0.
    struct Case {
        double x;
        int engaged;
    } cases[] = {{0.5, 1}, {0.49, 0}, {1.0, 1}, {0.0, 0}, {-3.0, 0}, {7.0, 1}, {kNaN, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x);
        SoftBypass b;
        Settle(b);
        const double back = b.SetState(c.x);
        EXPECT_TRUE(back == c.x || (std::isnan(back) && std::isnan(c.x)));
        EXPECT_EQ(b.Engaged(), c.engaged);
        EXPECT_EQ(b.GetState(), c.engaged != 0 ? 1.0 : 0.0);
        // Only a change of state starts a fade.
        EXPECT_EQ(b.Fading(), c.engaged == 0);
    }
}

TEST(SoftBypass, FadeOutIsLinearOver882SamplesAndEndsOnThe883rd)
{
    SoftBypass b;
    Settle(b);
    b.SetState(0.0);
    b.SetState(0.0);  // the same state again changes nothing
    // Processed 1, dry 0: the output is the position itself.
    for (int i = 1; i <= 882; ++i) {
        // The position moves before the sample is mixed: sample 1 gives 1 - 1/882 and sample 441
        // gives 0.5. After 882 steps it is 0 to rounding, but the fade is not over until one more
        // step brings it to exactly 0.
        SCOPED_TRACE(i);
        const double out = Step(b, 1.0, 0.0);
        ASSERT_NEAR(out, 1.0 - i / 882.0, 1e-12);
        ASSERT_TRUE(b.Active());
    }
    EXPECT_EQ(Step(b, 1.0, 0.0), 0.0);
    EXPECT_FALSE(b.Active());
    EXPECT_FALSE(b.Fading());
    // Off at rest: a caller that still mixes gets the dry block.
    EXPECT_EQ(Step(b, 1.0, 0.375), 0.375);
}

TEST(SoftBypass, ReversalTurnsBackFromTheCurrentPosition)
{
    SoftBypass b;
    Settle(b);
    b.SetState(0.0);
    double out = 0.0;
    for (int i = 0; i < 300; ++i) out = Step(b, 1.0, 0.0);
    b.SetState(1.0);
    EXPECT_TRUE(b.Fading());
    const double next = Step(b, 1.0, 0.0);
    EXPECT_NEAR(next, out + b.FadeStep(), 1e-15);
    // Back up to 1 takes as many samples as went down, plus the crossing one.
    int n = 1;
    // The step checked above counts as the first, so n starts at 1; 300 steps lead back to 1 and
    // the 301st ends the fade. The limit of 1000 keeps an endless fade from hanging the test.
    while (b.Fading() && n < 1000) {
        Step(b, 1.0, 0.0);
        ++n;
    }
    EXPECT_EQ(n, 301);
    EXPECT_TRUE(b.Active());
    EXPECT_EQ(b.FadePosition(), 1.0);
}

TEST(SoftBypass, FadeInFromOffRestoresTheProcessedSignal)
{
    SoftBypass b;
    Settle(b);
    b.SetState(0.0);
    // 900 samples outlast the 883 of a whole fade. Switching on makes Active() true before a
    // sample has run, so an owner that skips an inactive bypass takes up processing again, and the
    // first sample holds 1/882 of the processed value.
    for (int i = 0; i < 900; ++i) Step(b, 1.0, 0.0);
    ASSERT_FALSE(b.Active());
    b.SetState(1.0);
    EXPECT_TRUE(b.Active());
    EXPECT_NEAR(Step(b, 1.0, 0.0), b.FadeStep(), 1e-15);
}

TEST(SoftBypass, OnAtRestLeavesTheBlockUntouched)
{
    SoftBypass b;
    Settle(b);
    std::vector<double> dry = {9.0, 9.0, 9.0};
    std::vector<double> block = {0.1, -0.2, 0.3};
    const std::vector<double> before = block;
    b.senddry(dry.data(), 3);
    b.process(block.data(), 3);
    EXPECT_EQ(block, before);
}

TEST(SoftBypass, ProcessWithAnotherCountThanTheDryCopyMixesSilence)
{
    SoftBypass b;
    Settle(b);
    b.SetState(0.0);
    std::vector<double> dry(4, 5.0);
    std::vector<double> block(8, 1.0);
    // process meets 8 samples with a dry copy of 4 and gives the copy the new length, which zeroes
    // it. Had the 5.0 been mixed in, the first sample would rise above 1 instead of falling to
    // about 0.9989.
    b.senddry(dry.data(), 4);
    b.process(block.data(), 8);
    ASSERT_EQ(b.Dry1().Length(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(block[i], 1.0 - (i + 1) / 882.0, 1e-12);  // dry part is 0
    }
}

TEST(SoftBypass, TwoChannelsShareOnePosition)
{
    SoftBypass b;
    Settle(b);
    b.SetState(0.0);
    std::vector<double> l(1000, 1.0), r(1000, -2.0), dl(1000, 0.0), dr(1000, 4.0);
    b.senddry(dl.data(), dr.data(), 1000);
    b.process(l.data(), r.data(), 1000);
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        // Left is 1 processed and 0 dry, so it shows the position itself, and right must be mixed
        // with that same value. Were the position moved once per channel, the two would differ.
        const double p = l[i];
        EXPECT_EQ(r[i], p * -2.0 + (1.0 - p) * 4.0);
    }
    EXPECT_EQ(l[999], 0.0);
    EXPECT_EQ(r[999], 4.0);
    EXPECT_FALSE(b.Active());
}

TEST(SoftBypass, OutputDoesNotDependOnTheBlockLength)
{
    const int total = 2000;
    std::vector<double> processed(total), dry(total);
    for (int i = 0; i < total; ++i) {
        processed[i] = std::sin(0.01 * i);
        dry[i] = std::cos(0.03 * i);
    }
    auto run = [&](int blockLength) {
        SoftBypass b;
        Settle(b);
        b.SetState(0.0);
        std::vector<double> out = processed;
        for (int start = 0; start < total; start += blockLength) {
            const int n = std::min(blockLength, total - start);
            // Every block length used divides 1000, so the state changes at the same sample in
            // each run. The fade out ends at sample 883 and the fade in from 1000 ends before
            // 2000, so both are covered whole.
            if (start == 1000) b.SetState(1.0);
            b.senddry(dry.data() + start, n);
            b.process(out.data() + start, n);
        }
        return out;
    };
    const std::vector<double> single = run(1);
    for (int blockLength : {8, 100, 500, 1000}) {
        SCOPED_TRACE(blockLength);
        EXPECT_EQ(run(blockLength), single);
    }
}

TEST(SoftBypass, RateChanges)
{
    // The step is 1 / (0.02 fs), so 48000 gives 1/960. A negative, NaN or infinite rate leaves the
    // old one in force. Zero is accepted and makes the step infinite; -0.0 has to become +0.0
    // first, since 1 / -0.0 is minus infinity.
    struct Case {
        double fs;
        double rate;  // expected sampleRate after the call
        double step;
    } cases[] = {
        {48000.0, 48000.0, 1.0 / (48000.0 * 0.02)},
        {44100.0, 44100.0, 0.0011337868480725624},  // same rate: ignored
        {-1.0, 44100.0, 0.0011337868480725624},
        {kNaN, 44100.0, 0.0011337868480725624},
        {kInf, 44100.0, 0.0011337868480725624},  // would never end a fade
        {0.0, 0.0, kInf},
        {-0.0, 0.0, kInf},  // not -infinity
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fs=" << c.fs);
        SoftBypass b;
        Settle(b);
        b.SetFs(c.fs);
        EXPECT_EQ(b.SampleRate(), c.rate);
        EXPECT_EQ(b.FadeStep(), c.step);
    }
    // A zero rate completes a state change on the first sample.
    SoftBypass b;
    Settle(b);
    b.SetFs(0.0);
    b.SetState(0.0);
    EXPECT_EQ(Step(b, 1.0, 0.5), 0.5);
    EXPECT_FALSE(b.Active());
}

TEST(SoftBypass, SteadyBlockLengthAllocatesNothing)
{
    SoftBypass b;
    std::vector<double> l(256, 0.5), r(256, 0.25), dl(256, 0.0), dr(256, 0.0);
    // This first block brings both dry copies to 256 samples, so it has to run before the counter
    // exists. The state changes at k = 0, 5, 10 and 15, and the 2560 samples between two changes
    // are enough for a whole fade.
    b.senddry(dl.data(), dr.data(), 256);
    b.process(l.data(), r.data(), 256);
    measure::AllocationCounter counter;
    for (int k = 0; k < 20; ++k) {
        if (k % 5 == 0) b.SetState(k % 10 == 0 ? 0.0 : 1.0);
        b.senddry(dl.data(), dr.data(), 256);
        b.process(l.data(), r.data(), 256);
        b.senddry(dl.data(), 256);
        b.process(l.data(), 256);
    }
    EXPECT_EQ(counter.Count(), 0u);
}

TEST(SoftBypass, NullAndNegativeBlocksAreHarmless)
{
    SoftBypass b;
    Settle(b);
    b.SetState(0.0);
    double x = 1.0;
    b.senddry(nullptr, 4);
    b.process(nullptr, 4);
    b.process(&x, nullptr, 1);
    b.senddry(&x, -5);
    EXPECT_EQ(b.Dry1().Length(), 0);
    b.process(&x, -5);
    EXPECT_EQ(x, 1.0);
}

TEST(MonoBuffer, CheckBufferKeepsContentsOnlyAtTheSameLength)
{
    MonoBuffer m;
    EXPECT_EQ(m.Length(), 1);
    EXPECT_EQ(m.At(0), 0.0);
    const double p[3] = {1.0, 2.0, 3.0};
    m.Set(p, 3);
    m.CheckBuffer(3);
    EXPECT_EQ(m.At(2), 3.0);
    // Another length zeroes everything, even when shrinking, and a negative one counts as 0. At()
    // returns 0 for an index past the end.
    m.Resize(2);
    EXPECT_EQ(m.Length(), 2);
    EXPECT_EQ(m.At(0), 0.0);
    EXPECT_EQ(m.At(1), 0.0);
    EXPECT_EQ(m.At(2), 0.0);  // outside the array
    m.CheckBuffer(-1);
    EXPECT_EQ(m.Length(), 0);
}

// A failed allocation leaves the buffer empty and every operation in bounds;
// a later length is allocated afresh. A long length is no failure.
TEST(MonoBuffer, FailedAllocationLeavesItEmptyAndUsable)
{
    MonoBuffer m;
    const double p[3] = {1.0, 2.0, 3.0};
    m.Set(p, 3);
    {
        // Allocation fails only inside these braces. The old three values are given up as well, so
        // the length is 0 and not 3, and the later calls without a count, which run over the
        // current length, touch nothing.
        measure::FailingAllocations failing;
        m.CheckBuffer(4);
    }
    EXPECT_EQ(m.Length(), 0);
    EXPECT_EQ(m.Data(), nullptr);
    m.Set(p);  // nothing to write into
    m.Scale(2.0);
    double out[3] = {7.0, 7.0, 7.0};
    m.Get(out);
    EXPECT_EQ(out[0], 7.0);
    m.Set(p, 3);
    ASSERT_EQ(m.Length(), 3);
    EXPECT_EQ(m.At(2), 3.0);

    const int kLong = (1 << 24) + 1;
    m.Clear(kLong);
    ASSERT_EQ(m.Length(), kLong);
    EXPECT_EQ(m.At(kLong - 1), 0.0);
}

// A SoftBypass whose dry copy cannot be had mixes silence in for the dry part.
TEST(SoftBypass, DryCopyThatCannotBeHadMixesInSilence)
{
    SoftBypass bypass;
    Settle(bypass);
    bypass.SetState(0.0);
    std::vector<double> block(32, 1.0);
    {
        measure::FailingAllocations failing;
        // The dry input is 1.0, like the block, so a real dry copy would hold the output at 1.0;
        // its fall shows that silence was mixed.
        bypass.senddry(block.data(), 32);
    }
    EXPECT_EQ(bypass.Dry1().Length(), 0);
    bypass.process(block.data(), 32);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(block[i], 1.0 - (i + 1) / 882.0, 1e-12);  // dry part is 0
    }
}

TEST(MonoBuffer, ElementWiseOperations)
{
    const double p[3] = {2.0, -4.0, 0.0};
    struct Case {
        const char* name;
        std::function<void(MonoBuffer&)> op;
        std::vector<double> expected;
    } cases[] = {
        {"Clear", [](MonoBuffer& m) { m.Clear(); }, {0.0, 0.0, 0.0}},
        {"Set", [&](MonoBuffer& m) { m.Set(p); }, {2.0, -4.0, 0.0}},
        {"SetInverted", [&](MonoBuffer& m) { m.SetInverted(p); }, {-2.0, 4.0, -0.0}},
        {"Add", [&](MonoBuffer& m) { m.Add(p); }, {3.0, -2.0, 3.0}},
        {"Subtract", [&](MonoBuffer& m) { m.Subtract(p); }, {-1.0, 6.0, 3.0}},
        {"Multiply", [&](MonoBuffer& m) { m.Multiply(p); }, {2.0, -8.0, 0.0}},
        {"Scale", [](MonoBuffer& m) { m.Scale(-0.5); }, {-0.5, -1.0, -1.5}},
        {"Shift", [](MonoBuffer& m) { m.Shift(0.25); }, {1.25, 2.25, 3.25}},
    };
    const double start[3] = {1.0, 2.0, 3.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonoBuffer m;
        m.Set(start, 3);
        c.op(m);
        ASSERT_EQ(m.Length(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.At(i), c.expected[i]);
            // -0.0 equals 0.0, so the sign is compared apart: SetInverted turns 0.0 into -0.0.
            EXPECT_EQ(std::signbit(m.At(i)), std::signbit(c.expected[i]));
        }
    }
    MonoBuffer m;
    m.Set(start, 3);
    double out[3] = {};
    m.Get(out);
    EXPECT_EQ(out[1], 2.0);
    m.GetInverted(out);
    EXPECT_EQ(out[1], -2.0);
}

TEST(MonoBuffer, OperationsWithANewLengthWorkOnZeros)
{
    const double p[4] = {1.5, -2.5, 3.5, 0.0};
    MonoBuffer m;
    // A call whose count differs from the length first turns the buffer into that many zeros:
    // Get(out, 4) on two values yields 0.0 and not 1.5, and Add on four zeros gives p itself.
    m.Set(p, 2);
    double out[4] = {9.0, 9.0, 9.0, 9.0};
    m.Get(out, 4);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[3], 0.0);

    m.Set(p, 2);
    m.Multiply(p, 3);
    EXPECT_EQ(m.At(0), 0.0);
    EXPECT_EQ(m.At(2), 0.0);

    m.Set(p, 2);
    m.Add(p, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.At(i), p[i]);

    m.SetInverted(p, 4);
    EXPECT_TRUE(std::signbit(m.At(3)));  // -0.0
    m.GetInverted(out, 4);
    EXPECT_EQ(out[1], -2.5);
    m.Clear(2);
    EXPECT_EQ(m.Length(), 2);
    // Scale changes the length to 5 and leaves zeros, Shift finds 5 already there and adds 1.0,
    // and Subtract with 4 starts from zeros again: 0 - (-2.5) is 2.5, where a kept 1.0 would give
    // 3.5.
    m.Scale(3.0, 5);
    m.Shift(1.0, 5);
    EXPECT_EQ(m.At(4), 1.0);
    m.Subtract(p, 4);
    EXPECT_EQ(m.At(1), 2.5);
}

}  // namespace
