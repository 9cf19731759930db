/*
 * Checks the sample-by-sample building blocks for fades, level envelopes and gating against
 * hand-derived numbers. A fresh object starts from its default settings, and its output calls
 * advance its state by one sample, so the order and the count of calls in a test are part of what
 * is checked. The expected values often repeat the same arithmetic in the same order, which allows
 * exact comparison of doubles; tolerances appear where rounding accumulates. The clamp and the
 * noise suppressor are built on the envelope follower and are partly checked through it. The last
 * tests count allocations and run a setter thread against a thread that pulls samples.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "Envelopes.h"
#include "Measure.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The coefficient is exp(-1 / (44100 * 0.03)) = exp(-1 / 1323), the factor by which the outgoing
// weight shrinks per call.
TEST(SoftSwitch, StartsOnTheSecondInputAndFadesWithA30msTimeConstant)
{
    SoftSwitch sw;
    EXPECT_EQ(sw.FadeCoefficient(), 0.9992444276899072);
    EXPECT_EQ(sw.Output(3.0, -2.0), -2.0);

    sw.SetState(0.0);
    // The first call after the change still uses the old weights.
    EXPECT_EQ(sw.Output(3.0, -2.0), -2.0);
    // From then on the second input's weight is c^n after n calls in all.
    const double c = sw.FadeCoefficient();
    // One call has already been made since the change, so the weight to expect now is c and not 1.
    // The loop then brings the total to 1323 calls, one full time constant.
    double w2 = c;
    for (int n = 2; n <= 1323; ++n) {
        // The output is formed from the weights before they advance, so w2 is multiplied only
        // after this check. Repeated multiplication, rather than a power, keeps the rounding equal
        // to that of the switch.
        ASSERT_EQ(sw.Output(1.0, 0.0), 1.0 - w2) << n;
        w2 *= c;
        ASSERT_EQ(sw.Weight2(), w2);
        ASSERT_EQ(sw.Weight1(), 1.0 - w2);
    }
    // 30 ms at 44100 Hz: the outgoing weight is down to 1/e.
    EXPECT_NEAR(sw.Weight2(), std::exp(-1.0), 1e-9);
}

TEST(SoftSwitch, SetFsSetsTheTimeConstantAtTheNewRate)
{
    SoftSwitch sw;
    sw.SetFs(96000.0);
    EXPECT_EQ(sw.FadeCoefficient(), std::exp(-1.0 / (96000.0 * 0.03)));
    // A new switch already rests on its second input, so the first must be selected to have a fade
    // to measure. 96000 * 0.03 = 2880 calls make one time constant.
    sw.SetState(0);
    for (int n = 0; n < 2880; ++n) sw.Output(0.0, 0.0);
    EXPECT_NEAR(sw.Weight2(), std::exp(-1.0), 1e-9);
}

// A double is compared with one half, whereas an integer is stored unchanged, so the argument's
// type decides what Selected returns.
TEST(SoftSwitch, StateSetters)
{
    struct Case {
        const char* what;
        double x;
        int selected;
    } cases[] = {
        {"one half selects the second", 0.5, 1},
        {"just below one half selects the first", 0.4999, 0},
        {"zero", 0.0, 0},
        {"negative", -3.0, 0},
        {"minus infinity", -kInf, 0},
        {"large", 1e300, 1},
        {"not a number selects the second", kNaN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoftSwitch sw;
        sw.SetState(c.x);
        EXPECT_EQ(sw.Selected(), c.selected);
    }

    SoftSwitch sw;
    // The integer setter keeps 7 as it is. Toggling only tells zero from non-zero, so it goes from
    // 7 to 0 and then to 1, and the 7 does not come back.
    sw.SetState(7);
    EXPECT_EQ(sw.Selected(), 7);
    EXPECT_EQ(sw.Output(1.0, 2.0), 2.0);  // any non-zero value: the second input
    sw.ToggleState();
    EXPECT_EQ(sw.Selected(), 0);
    sw.ToggleState();
    EXPECT_EQ(sw.Selected(), 1);
}

TEST(SoftSwitch, ChangeMidFadeContinuesFromTheCurrentWeights)
{
    SoftSwitch sw;
    sw.SetState(0);
    // After 500 calls the second weight is exp(-500 / 1323), about 0.685, which leaves about 0.315
    // for the first: well inside the fade on both sides.
    for (int n = 0; n < 500; ++n) sw.Output(0.0, 0.0);
    const double w1 = sw.Weight1();
    ASSERT_GT(w1, 0.2);
    ASSERT_LT(w1, 0.8);
    sw.SetState(1);
    const double y = sw.Output(1.0, 0.0);
    EXPECT_EQ(y, w1);  // no jump at the change
    // After the reversal the first input is the outgoing one, so its weight is now the one
    // multiplied by the coefficient, and the second becomes the complement. The sum of the two
    // stays 1 in either direction.
    EXPECT_EQ(sw.Weight1(), w1 * sw.FadeCoefficient());
    EXPECT_EQ(sw.Weight2(), 1.0 - sw.Weight1());
}

TEST(SoftSwitch, StereoUsesOneWeightPairAndAdvancesOncePerCall)
{
    SoftSwitch mono;
    SoftSwitch stereo;
    mono.SetState(0);
    stereo.SetState(0);
    for (int n = 0; n < 100; ++n) {
        const StereoSample a(1.0, -0.5);
        const StereoSample b(0.25, 2.0);
        // The weights are read before the mono call because that call advances them; the stereo
        // call below must use this same pair for both channels and then advance once, not once per
        // channel.
        const double w1 = mono.Weight1();
        const double w2 = mono.Weight2();
        mono.Output(0.0, 0.0);
        const StereoSample y = stereo.Output(a, b);
        ASSERT_EQ(y.left, w1 * a.left + w2 * b.left);
        ASSERT_EQ(y.right, w1 * a.right + w2 * b.right);
        ASSERT_EQ(stereo.Weight1(), mono.Weight1());
    }
}

TEST(CrossFader, MixesWithoutClamping)
{
    struct Case {
        double mix, mix1, mix2;
    } cases[] = {
        {0.5, 0.5, 0.5}, {1.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {1.5, 1.5, -0.5}, {-0.25, -0.25, 1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mix);
        CrossFader fader;
        // The 0.5 row leaves the setter out, so it checks the default mix.
        if (c.mix != 0.5) fader.SetMix(c.mix);
        EXPECT_EQ(fader.Mix1(), c.mix1);
        EXPECT_EQ(fader.Mix2(), c.mix2);
        // Mixes outside 0 to 1 extrapolate: 1.5 gives weights 1.5 and -0.5, so inputs 3 and 5
        // yield 4.5 - 2.5 = 2.
        EXPECT_EQ(fader.Output(3.0, 5.0), 3.0 * c.mix1 + 5.0 * c.mix2);
        const StereoSample y = fader.Output(StereoSample(3.0, -1.0), StereoSample(5.0, 7.0));
        EXPECT_EQ(y.left, c.mix1 * 3.0 + c.mix2 * 5.0);
        EXPECT_EQ(y.right, c.mix1 * -1.0 + c.mix2 * 7.0);
    }
    CrossFader fader;
    fader.SetMix(1.0);
    EXPECT_EQ(fader.Output(0.3, 100.0), 0.3);
}

// The coefficient is 0.5^(1 / (release * fs)); for 0.05 s at 44100 Hz that is 0.5^(1 / 2205). When
// the product is zero the coefficient is 0, meaning no hold at all.
TEST(EnvelopeFollower, ReleaseCoefficientIsTheHalfLifeFactor)
{
    struct Case {
        double release, fs, coefficient;
    } cases[] = {
        {0.05, 44100.0, 0.9996856969407196},
        {0.012, 44100.0, 0.9986910554876609},
        {0.015, 44100.0, 0.9989527072514529},
        {0.0, 44100.0, 0.0},
        {-0.0, 44100.0, 0.0},  // not 0.5^-inf = inf, which would make the envelope NaN
        {0.05, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        EnvelopeFollower follower;
        follower.SetFs(c.fs);
        follower.SetRelease(c.release);
        EXPECT_EQ(follower.ReleaseCoefficient(), c.coefficient);
    }
    EXPECT_EQ(EnvelopeFollower().ReleaseCoefficient(), 0.9996856969407196);
}

TEST(EnvelopeFollower, InstantAttackAndHalvesInTheReleaseTime)
{
    EnvelopeFollower follower;
    EXPECT_EQ(follower.Output(1.0), 1.0);
    // These are 2204 decaying calls; the checked call after them is number 2205, which completes
    // the half-life.
    for (int n = 1; n < 2205; ++n) follower.Output(0.0);
    EXPECT_NEAR(follower.Output(0.0), 0.5, 1e-12);
    EXPECT_NEAR(follower.Output(), 0.5, 1e-12);  // reading does not advance

    follower.SetFs(48000.0);
    follower.SetRelease(0.01);
    EXPECT_EQ(follower.Output(-0.8), 0.8);  // the magnitude of a negative peak
    // The input of 0.1 stays below the envelope, which falls from 0.8 to 0.4 over 480 samples, so
    // it must not alter the decay.
    for (int n = 1; n < 480; ++n) follower.Output(0.1);
    EXPECT_NEAR(follower.Output(0.1), 0.4, 1e-12);
    // A sample above the decayed envelope takes over at once.
    EXPECT_EQ(follower.Output(0.9), 0.9);
}

TEST(EnvelopeFollower, SamplesThatAreNotFiniteLeaveTheDecayedEnvelope)
{
    for (double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        EnvelopeFollower follower;
        follower.Output(1.0);
        const double c = follower.ReleaseCoefficient();
        // The bad sample is ignored as a level but still counts as a step in time: the envelope
        // decays from 1 to c.
        EXPECT_EQ(follower.Output(bad), filtering::flush(c));

        // Without hold an infinite peak would turn into inf * 0 = NaN.
        EnvelopeFollower instant;
        instant.SetRelease(0.0);
        EXPECT_EQ(instant.Output(bad), 0.0);
        EXPECT_EQ(instant.Output(0.25), 0.25);
        EXPECT_EQ(instant.Output(-0.125), 0.125);
    }
}

// The flush rounds the decaying envelope to multiples of the spacing of
// doubles near 1e-10: it settles below about 2e-23 (or at 0), never subnormal.
TEST(EnvelopeFollower, DecayStopsShortOfSubnormals)
{
    // At 0.0001 s the envelope halves every 4.41 samples, about 45000 times in this run, which
    // would pass through the subnormals without the flush. At 0.05 s it halves about 90 times,
    // enough to reach the level where rounding stops the decay.
    for (double release : {0.0001, 0.05}) {
        SCOPED_TRACE(release);
        EnvelopeFollower follower;
        follower.SetRelease(release);
        follower.Output(1.0);
        for (int n = 0; n < 200000; ++n) {
            const double e = follower.Output(0.0);
            ASSERT_NE(std::fpclassify(e), FP_SUBNORMAL) << n;
        }
        EXPECT_LT(follower.Output(), 1e-22);
    }
}

TEST(LinearEnvelope, RisesByTheAttackStepUntilWithinOneStep)
{
    LinearEnvelope env;
    EXPECT_EQ(env.AttackStep(), 0.18484288354898337);
    EXPECT_EQ(env.ReleaseStep(), 0.00045330915684496827);
    double expected = 0.0;
    // The distance to 1 exceeds one step for five calls, ending at about 0.924. The remaining
    // 0.076 is less than a step, so the sixth call lands on the input exactly instead of
    // overshooting.
    for (int n = 1; n <= 5; ++n) {
        expected += 0.18484288354898337;
        EXPECT_EQ(env.Output(1.0), expected) << n;
    }
    EXPECT_EQ(expected, 0.9242144177449169);
    EXPECT_EQ(env.Output(1.0), 1.0);
    EXPECT_EQ(env.Output(), 1.0);
}

TEST(LinearEnvelope, FallsLinearlyToZeroInReleaseTimeSamples)
{
    LinearEnvelope env;
    for (int n = 0; n < 10; ++n) env.Output(-1.0);  // rectified
    ASSERT_EQ(env.Output(), 1.0);
    const double step = env.ReleaseStep();
    int n = 0;
    // The condition advances the envelope, while the call without an argument in the body only
    // reads it. The call that reaches zero is not counted in n, hence n + 1 below.
    while (env.Output(0.0) > 0.0) {
        ++n;
        ASSERT_NEAR(env.Output(), 1.0 - n * step, 1e-12);
    }
    // 1 / step = 0.05 * 44100 + 1 = 2206 steps from 1 to 0, give or take
    // the rounding of the last one.
    EXPECT_GE(n + 1, 2206);
    EXPECT_LE(n + 1, 2207);
    EXPECT_EQ(env.Output(0.0), 0.0);
}

// A level within one step is taken over exactly, without a cap. From 0.95 to 1.1 is 0.15, less
// than the attack step of about 0.185, so 1.1 stands; from 0.9 to 5 the step would give 1.085,
// which is capped at 1.
TEST(LinearEnvelope, CapsOnlyAStepLimitedRise)
{
    struct Case {
        const char* what;
        double start, x, expected;
    } cases[] = {
        {"step-limited rise is capped at 1", 0.9, 5.0, 1.0},
        {"within one step above the level, even above 1", 0.95, 1.1, 1.1},
        {"within one step below", 0.5, 0.4998, 0.4998},
        {"step-limited fall", 0.5, 0.0, 0.5 - 0.00045330915684496827},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinearEnvelope env;
        for (int n = 0; n < 10; ++n) env.Output(c.start);
        ASSERT_EQ(env.Output(), c.start);
        EXPECT_EQ(env.Output(c.x), c.expected);
    }
}

TEST(LinearEnvelope, SettersRecomputeBothSteps)
{
    LinearEnvelope env;
    env.SetAttack(0.001);
    EXPECT_EQ(env.AttackStep(), 1.0 / (0.001 * 44100.0 + 1.0));
    EXPECT_EQ(env.ReleaseStep(), 1.0 / (0.05 * 44100.0 + 1.0));
    // The attack time set before must survive the rate change, so both steps are derived again
    // from the stored times.
    env.SetFs(48000.0);
    EXPECT_EQ(env.AttackStep(), 1.0 / (0.001 * 48000.0 + 1.0));
    EXPECT_EQ(env.ReleaseStep(), 1.0 / (0.05 * 48000.0 + 1.0));
    env.SetRelease(0.0);
    EXPECT_EQ(env.ReleaseStep(), 1.0);
    // A NaN sample gives NaN once; the next sample is followed again.
    env.Output(kNaN);
    EXPECT_EQ(env.Output(0.5), 0.5);
}

// The output is x - amount * envelope, and the envelope is rectified. With amount 0.5 both peaks
// are therefore shifted down: 1 becomes 0.5 and -1 becomes -1.5.
TEST(Clamp, SubtractsAShareOfTheEnvelope)
{
    Clamp clamp;
    EXPECT_EQ(clamp.Follower().ReleaseCoefficient(), 0.0);
    EXPECT_EQ(clamp.Output(0.7), 0.7);  // default amount 0
    clamp.SetClamp(0.5);
    EXPECT_EQ(clamp.Output(1.0), 0.5);
    EXPECT_EQ(clamp.Output(-1.0), -1.5);
    EXPECT_EQ(clamp.Output(0.0), 0.0);  // no hold after the peak

    // With a release the offset holds after a peak and decays.
    clamp.SetRelease(0.05);
    clamp.Output(1.0);
    const double c = clamp.Follower().ReleaseCoefficient();
    EXPECT_EQ(clamp.Output(0.0), -0.5 * filtering::flush(c));
    clamp.SetFs(88200.0);
    EXPECT_EQ(clamp.Follower().ReleaseCoefficient(), std::pow(0.5, 1.0 / (0.05 * 88200.0)));
}

// The closing level is gating * threshold. Between the two levels the gain is slope * envelope +
// offset, with slope 1 / (0.0001 - 0.00005) = 20000 and offset -0.00005 * 20000 = -1.
TEST(NoiseSuppressor, DefaultsAndDerivedValues)
{
    const NoiseSuppressor gate;
    EXPECT_EQ(gate.Threshold(), 0.0001);
    EXPECT_EQ(gate.Gating(), 0.5);
    EXPECT_EQ(gate.CloseThreshold(), 0.00005);
    EXPECT_EQ(gate.Slope(), 20000.0);
    EXPECT_EQ(gate.Offset(), -1.0);
    EXPECT_EQ(gate.Follower().ReleaseCoefficient(), 0.9986910554876609);

    NoiseSuppressor g;
    g.SetGating(1.0);
    // Gating is held below 1 because equal opening and closing levels would leave the ramp no
    // width and its slope would divide by zero.
    EXPECT_EQ(g.Gating(), 0.999);
    g.SetGating(0.25);
    EXPECT_EQ(g.CloseThreshold(), 0.25 * 0.0001);
    g.SetThreshold(1e-30);  // flushed
    EXPECT_EQ(g.Threshold(), 0.0);
}

// On the ramp, 0.000075 gives 20000 * 0.000075 - 1 = 0.5 and 0.00009 gives 0.8. The sign of the
// input does not matter to the gain, since the follower takes magnitudes.
TEST(NoiseSuppressor, GainOfSettledConstantInputs)
{
    struct Case {
        double level, gain;
    } cases[] = {
        {0.0002, 1.0},    {0.00003, 0.0}, {0.000075, 0.5},
        {-0.000075, 0.5}, {0.0001, 1.0},  // at the opening level
        {0.00005, 0.0},                   // at the closing level the ramp starts from 0
        {0.00009, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        NoiseSuppressor gate;
        double y = 0.0;
        for (int n = 0; n < 100; ++n) y = gate.Output(c.level);
        EXPECT_NEAR(y, c.gain * c.level, 1e-15 * std::fabs(c.level));
    }
}

TEST(NoiseSuppressor, OpensAtOnceAndClosesWithTheRelease)
{
    NoiseSuppressor gate;
    EXPECT_EQ(gate.Gain(0.0), 0.0);  // starts closed
    EXPECT_EQ(gate.Output(0.5), 0.5);
    // The envelope of the peak halves every 0.012 s; the gate is fully open
    // while it is above 1e-4 and closed once it is below 5e-5.
    const double c = gate.Follower().ReleaseCoefficient();
    // The envelope needs about 6502 samples to fall from 0.5 to 1e-4 and one more half-life, about
    // 529 samples, to reach 5e-5. The 2 added to the second count makes up for truncation and
    // leaves a margin.
    const int open = static_cast<int>(std::log(1e-4 / 0.5) / std::log(c));
    const int closed = static_cast<int>(std::log(5e-5 / 0.5) / std::log(c)) + 2;
    for (int n = 1; n < open; ++n) ASSERT_EQ(gate.Gain(0.0), 1.0) << n;
    for (int n = open; n < closed; ++n) {
        const double g = gate.Gain(0.0);
        ASSERT_GE(g, 0.0);
        ASSERT_LE(g, 1.0);
    }
    EXPECT_EQ(gate.Gain(0.0), 0.0);
}

// Calling both for one sample makes the envelope decay twice, so a caller should use just one of
// them per sample. The flush is applied after each step, hence the nested form of the last
// expectation.
TEST(NoiseSuppressor, GainAndOutputEachAdvanceTheEnvelope)
{
    NoiseSuppressor once;
    NoiseSuppressor twice;
    once.Output(1.0);
    twice.Output(1.0);
    once.Output(0.0);
    twice.Gain(0.0);
    twice.Output(0.0);
    const double c = once.Follower().ReleaseCoefficient();
    EXPECT_EQ(once.Follower().Output(), filtering::flush(c));
    EXPECT_EQ(twice.Follower().Output(), filtering::flush(filtering::flush(c) * c));
}

// With both levels at zero the ramp formula would multiply an infinite slope by a zero envelope.
// An envelope equal to the threshold counts as open, so silence gets gain 1.
TEST(NoiseSuppressor, ZeroThresholdPassesSilenceWithoutNaN)
{
    NoiseSuppressor gate;
    gate.SetThreshold(0.0);
    EXPECT_EQ(gate.Output(0.0), 0.0);
    EXPECT_EQ(gate.Gain(0.0), 1.0);
    EXPECT_EQ(gate.Output(1e-9), 1e-9);
}

TEST(EnvelopeBlocks, PerSampleCallsDoNotAllocate)
{
    SoftSwitch sw;
    CrossFader fader;
    EnvelopeFollower follower;
    LinearEnvelope env;
    Clamp clamp;
    NoiseSuppressor gate;
    double sink = 0.0;
    // Created after the blocks, so that only the calls in the loop are measured. Summing into sink
    // uses every result and lets one check at the end catch a value that is not finite.
    measure::AllocationCounter counter;
    for (int n = 0; n < 1000; ++n) {
        const double x = std::sin(0.01 * n);
        sink += sw.Output(x, -x) + fader.Output(x, 0.5) + follower.Output(x) + env.Output(x)
                + clamp.Output(x) + gate.Output(x) + gate.Gain(x);
        sink += sw.Output(StereoSample(x), StereoSample(-x)).left
                + fader.Output(StereoSample(x), StereoSample(0.0)).right;
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

// The switch position is flipped on a settings thread while the audio thread
// fades: the weights must stay a complementary pair and the output between
// the inputs.
TEST(SoftSwitchThreads, StateSettersAgainstAudioThread)
{
    SoftSwitch sw;
    sw.SetFs(1000.0);  // fast fades, so that both directions are exercised
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 100000; ++i) {
            if (i % 3 == 0) {
                sw.ToggleState();
            } else {
                sw.SetState((i & 1) ? 0.75 : 0.25);
            }
        }
        done.store(true);
    });
    int bad = 0;
    long runs = 0;
    // At least 1000 samples are drawn even if the setter finishes first.
    while (!done.load() || runs < 1000) {
        const double y = sw.Output(1.0, -1.0);
        // With inputs 1 and -1 the output is the difference of the weights, which leaves this
        // range if the pair stops being complementary. The negated form also counts NaN as bad.
        if (!(y >= -1.0 && y <= 1.0)) ++bad;
        ++runs;
    }
    setter.join();
    EXPECT_EQ(bad, 0);
    // Set after the join, so no other change can follow. 1000 samples are about 33 time constants
    // of 30 samples, enough to bring the other weight far below the tolerance.
    sw.SetState(0);
    for (int n = 0; n < 1000; ++n) sw.Output(0.0, 0.0);
    EXPECT_NEAR(sw.Output(1.0, -1.0), 1.0, 1e-12);
}

TEST(CrossFaderThreads, MixSetterAgainstAudioThread)
{
    CrossFader fader;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 200000; ++i) fader.SetMix((i & 1) ? 0.25 : 0.75);
        done.store(true);
    });
    int bad = 0;
    long runs = 0;
    while (!done.load() || runs < 1000) {
        // Each weight is one of the values written; a pair read across a
        // change may mix two settings for that sample.
        const double y = fader.Output(1.0, 0.0);
        // With inputs 1 and 0 only the first weight is visible. The value 0.5 is the default, seen
        // until the setter thread's first store.
        if (y != 0.25 && y != 0.75 && y != 0.5) ++bad;
        ++runs;
    }
    setter.join();
    EXPECT_EQ(bad, 0);
    fader.SetMix(0.25);
    EXPECT_EQ(fader.Output(4.0, 8.0), 7.0);
}

}  // namespace
