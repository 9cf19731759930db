/*
 * Tests a gain stage whose clipped output feeds back through a one-state low-pass, stepped with
 * the trapezoidal rule. Each step is implicit, since the new output depends on the new state and
 * the reverse. The stage solves it in closed form; SolveStep finds the same root by bisection as
 * an independent check. MakeStage and MakeCurve build a stage and its bare curve from one Settings
 * row, so the two can be compared. Gain is kept as a magnitude with a separate sign, and the curve
 * and the feedback work on the unsigned output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "SignalPrimitives.h"
#include "GainStages.h"
#include "Measure.h"
#include "TrapezoidalGainStage.h"

namespace {

const double kPi = filtering::Pi();

struct Settings {
    const char* what;
    double gain, offset, clipping, symmetry, lowGainDb, frequencyHz, fsHz;
    double drive;  // input scale that reaches both branches and the linear region
};

// The rows vary bias, knee positions, gain sign, rate and corner frequency. A softer curve needs a
// larger drive to get past both knees.
const Settings kSettings[] = {
    {"default with clipping 0.9", -50.0, 0.0, 0.9, 0.0, -12.0, 1000.0, 176400.0, 1.0},
    {"biased, positive gain", 53.7, -0.31625, 0.9, 0.0, -6.0, 700.0, 96000.0, 1.0},
    {"off-centre soft curve", -20.0, 0.2, 0.5, 0.4, -18.0, 2500.0, 88200.0, 5.0},
    {"operating point on the lower branch", 30.0, -0.95, 0.8, 0.0, -3.0, 150.0, 44100.0, 1.0},
    {"operating point on the upper branch", -80.0, 0.9, 0.3, -0.5, -24.0, 5000.0, 192000.0, 10.0},
};

TrapezoidalGainStage MakeStage(const Settings& s)
{
    TrapezoidalGainStage stage;
    stage.SetFs(s.fsHz);
    stage.SetFrequency(s.frequencyHz);
    stage.SetLowGain(s.lowGainDb);
    stage.SetClipping(s.clipping);
    stage.SetSymmetry(s.symmetry);
    stage.SetOffset(s.offset);
    stage.SetGain(s.gain);
    return stage;
}

// The bare curve knows no gain: callers multiply by the stage's Gain first and apply its Sign
// afterwards.
DistortionCurve MakeCurve(const Settings& s)
{
    DistortionCurve curve;
    curve.SetClipping(s.clipping);
    curve.SetSymmetry(s.symmetry);
    curve.SetBias(s.offset);
    return curve;
}

// The next state of the trapezoidal step, found by bisection:
// h(v) = v - P - blend y(v) rises with v, and y is bounded by 1 + |b|.
double SolveStep(const TrapezoidalGainStage& stage, const DistortionCurve& curve, double x)
{
    // P is the part of the new state already known from the last step; only blend times the new
    // output is left to find.
    const double P = stage.Decay() * stage.State() + stage.Output() * stage.Blend();
    const double k = stage.Feedback();
    const double G = stage.Gain();
    const double c1 = stage.Blend();
    // With |b| below 1 the output stays within 2, so the root lies within 2 c1 of P and this
    // bracket holds it with room to spare.
    double lo = P - 4.0 * c1 - 1.0;
    double hi = P + 4.0 * c1 + 1.0;
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double v = 0.5 * (lo + hi);
        // Once lo and hi are neighbouring doubles the midpoint rounds to one of them and no
        // further progress is possible.
        if (v == lo || v == hi) break;
        // h rises with v, so a positive value puts the root below v and moves hi; otherwise lo
        // moves.
        const double h = v - P - c1 * curve.Output((x - k * v) * G);
        (h > 0.0 ? hi : lo) = v;
    }
    return 0.5 * (lo + hi);
}

// A drive that sweeps the curve through its linear region and deep into both
// branches, slowly and with fast jumps.
double Drive(int n)
{
    const double slow = 0.08 * std::sin(2.0 * kPi * n / 4000.0);
    const double fast = 0.02 * std::sin(2.0 * kPi * n / 37.0);
    // Integer division makes this a square pulse: n from 1500 to 2999 lowers the drive by 0.05
    // within one sample, and the pattern repeats every 4500 samples.
    const double jump = (n / 1500) % 3 == 1 ? 0.05 : 0.0;
    return slow + fast - jump;
}

TEST(TrapezoidalGainStage, DefaultsAndSettledSmallSignalGain)
{
    TrapezoidalGainStage stage;
    EXPECT_EQ(stage.Gain(), 50.0);
    EXPECT_EQ(stage.Sign(), -1.0);
    EXPECT_EQ(stage.LowGain(), -12.0);
    EXPECT_EQ(stage.Frequency(), 1000.0);
    EXPECT_EQ(stage.Fs(), 176400.0);
    EXPECT_EQ(stage.State(), 0.0);
    EXPECT_EQ(stage.Output(), 0.0);
    // With a = pi f / fs = 0.01781, decay is about 0.9650 and blend about 0.0175. Decay + 2 blend
    // = 1, which is why a steady state must equal the steady output.
    const double a = kPi * 1000.0 / 176400.0;
    EXPECT_NEAR(stage.Decay(), (1.0 - a) / (1.0 + a), 1e-16);
    EXPECT_NEAR(stage.Blend(), a / (1.0 + a), 1e-16);

    stage.SetClipping(0.9);
    double y = 0.0;
    for (int n = 0; n < 2000; ++n) y = stage.DynamicOutput(1e-4);
    // At DC the loop divides the gain by 1 + k G = 10^(12/20) = 3.98, so 50 becomes about 12.56.
    // The curve does not appear because 50 * 1e-4 stays in its linear region.
    const double want = -50.0 * std::pow(10.0, -12.0 / 20.0) * 1e-4;
    EXPECT_NEAR(y, want, 1e-13 * std::fabs(want));
    // At rest the state equals the output.
    EXPECT_NEAR(stage.State(), stage.Output(), 1e-16);
}

TEST(TrapezoidalGainStage, SmallSignalResponseIsTheBilinearShelf)
{
    // The trapezoidal rule is the bilinear transform without prewarping:
    // the response at f is the analog one at 2 fs tan(pi f / fs).
    struct Case {
        double frequencyHz;
        int period;
    };
    for (const auto& s : kSettings) {
        SCOPED_TRACE(s.what);
        const DistortionCurve curve = MakeCurve(s);
        // Without both knees around 0 the operating point sits on a curved branch, where the slope
        // is not 1 and the shelf formula below does not apply.
        if (!(curve.LowerKnee() < 0.0 && curve.UpperKnee() > 0.0))
            continue;  // slope 1 at rest only
        // Each frequency is the sample rate over a whole period, so the 50 periods measured are
        // complete cycles.
        for (const Case& c : {Case{s.fsHz / 400.0, 400}, Case{s.fsHz / 40.0, 40},
                              Case{s.fsHz / 10.0, 10}, Case{s.fsHz / 4.0, 4}}) {
            SCOPED_TRACE(c.frequencyHz);
            TrapezoidalGainStage stage = MakeStage(s);
            const auto got = measure::SineGain([&](double x) { return stage.DynamicOutput(x); },
                                               c.frequencyHz, s.fsHz, 4000, 50 * c.period, 1e-7);
            const double w = 2.0 * kPi * s.frequencyHz;
            // At fs = 176400 and period 4 the tangent is 1, which gives 352800 rad/s against 2 pi
            // f = 277088, so the warping matters here.
            const std::complex<double> jW(0.0,
                                          2.0 * s.fsHz * std::tan(kPi * c.frequencyHz / s.fsHz));
            // Far above the corner the gain is s.gain; at DC it is s.gain times 10^(lowGainDb /
            // 20). The sign of s.gain carries the stage's inversion.
            const std::complex<double> want =
                s.gain * (jW + w) / (jW + w * std::pow(10.0, -s.lowGainDb / 20.0));
            EXPECT_NEAR(std::abs(got - want), 0.0, 1e-6 * std::abs(want));
        }
    }
}

TEST(TrapezoidalGainStage, ClosedFormSolvesTheImplicitStepInEveryRegion)
{
    for (const auto& s : kSettings) {
        SCOPED_TRACE(s.what);
        TrapezoidalGainStage stage = MakeStage(s);
        const DistortionCurve curve = MakeCurve(s);
        int lower = 0;
        int upper = 0;
        int linear = 0;
        double worst = 0.0;
        for (int n = 0; n < 12000; ++n) {
            const double x = s.drive * Drive(n);
            // Solved first, while the stage still holds the previous state and output.
            const double want = SolveStep(stage, curve, x);
            const double y = stage.DynamicOutput(x);
            ASSERT_NEAR(stage.State(), want, 1e-11 * (1.0 + std::fabs(want))) << n;
            // The rule itself, with y' computed from v'.
            ASSERT_NEAR(stage.State(),
                        stage.Decay() * stage.PreviousState()
                            + stage.Blend() * (stage.PreviousOutput() + stage.Output()),
                        1e-12)
                << n;
            ASSERT_EQ(y, stage.Sign() * stage.Output());
            // The curve's input as the finished step sees it, built from the new state. It must
            // reproduce the output, and it tells which region the root fell in.
            const double u = (x - stage.Feedback() * stage.State()) * stage.Gain();
            ASSERT_NEAR(stage.Output(), curve.Output(u), 1e-12) << n;
            if (u < stage.Shape().lowerKnee) {
                ++lower;
            } else if (u > stage.Shape().upperKnee) {
                ++upper;
            } else {
                ++linear;
            }
            worst = std::max(worst, std::fabs(stage.State() - want));
        }
        // Guards the test itself: a drive that missed a region would leave that branch of the
        // closed form unchecked.
        EXPECT_GT(lower, 100);
        EXPECT_GT(upper, 100);
        EXPECT_GT(linear, 100);
        RecordProperty(s.what, std::to_string(worst));
    }
}

TEST(TrapezoidalGainStage, StateIsContinuousAcrossTheKnees)
{
    // A slow ramp through both knees: a wrong root or region would jump.
    for (const auto& s : kSettings) {
        SCOPED_TRACE(s.what);
        TrapezoidalGainStage stage = MakeStage(s);
        const int steps = 40000;
        const double span = 0.1 * s.drive;
        // Settles at the ramp's first input, so the ramp begins without a transient that could
        // trip the jump limit.
        for (int n = 0; n < 4000; ++n) stage.DynamicOutput(-span);
        const double start = (-span - stage.Feedback() * stage.State()) * stage.Gain();
        EXPECT_LT(start, stage.Shape().lowerKnee);  // the ramp starts below the lower knee
        double previous = stage.State();
        for (int n = 0; n <= steps; ++n) {
            // Steps of 5e-6 times the drive, reaching +span exactly at the last n. The input moves
            // so little per sample that a large change of state can only come from the solver.
            const double x = -span + 2.0 * span * n / steps;
            stage.DynamicOutput(x);
            ASSERT_LT(std::fabs(stage.State() - previous), 1e-3) << n;
            previous = stage.State();
        }
        const double u = (span - stage.Feedback() * stage.State()) * stage.Gain();
        EXPECT_GT(u, stage.Shape().upperKnee);  // the ramp did pass the upper knee
    }
}

TEST(TrapezoidalGainStage, StaticOutputIsTheCurveAndLeavesTheState)
{
    for (const auto& s : kSettings) {
        SCOPED_TRACE(s.what);
        TrapezoidalGainStage stage = MakeStage(s);
        const DistortionCurve curve = MakeCurve(s);
        // Gives the stage a nonzero state, so that a StaticOutput that cleared or advanced it
        // would be noticed.
        for (int n = 0; n < 50; ++n) stage.DynamicOutput(0.01);
        const double state = stage.State();
        const double output = stage.Output();
        EXPECT_NEAR(stage.StaticOutput(0.0), 0.0, 1e-15);
        for (double x : {-1.0, -0.03, -0.001, 0.0, 0.002, 0.04, 1.0}) {
            EXPECT_NEAR(stage.StaticOutput(x), stage.Sign() * curve.Output(stage.Gain() * x), 1e-15)
                << x;
        }
        EXPECT_EQ(stage.State(), state);
        EXPECT_EQ(stage.Output(), output);
    }
    // The curve's value at the operating point is taken off, so zero input gives zero output
    // whatever the offset.
    for (double offset : {-0.99, -0.5, -0.1, 0.0, 0.3, 0.7, 0.99}) {
        TrapezoidalGainStage stage;
        stage.SetOffset(offset);
        EXPECT_NEAR(stage.StaticOutput(0.0), 0.0, 1e-15) << offset;
    }
}

TEST(TrapezoidalGainStage, SetGainSplitsSignAndMagnitude)
{
    struct Case {
        double g, sign, gain;
    } cases[] = {
        {-20.0, -1.0, 20.0},
        {20.0, 1.0, 20.0},
        {0.0, 1.0, 0.0},
        {1e-30, 1.0, 1e-30},  // not flushed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.g);
        TrapezoidalGainStage stage;
        stage.SetGain(c.g);
        EXPECT_EQ(stage.Sign(), c.sign);
        EXPECT_EQ(stage.Gain(), c.gain);
    }
    TrapezoidalGainStage stage;
    stage.SetGain(std::numeric_limits<double>::quiet_NaN());
    // NaN compares false with everything, so the sign must be -1 only for a value found to be
    // below 0, and +1 otherwise.
    EXPECT_EQ(stage.Sign(), 1.0);
}

TEST(TrapezoidalGainStage, SetParametersSetsTheStageCurve)
{
    TrapezoidalGainStage stage;
    // Set to something else first, to show that SetParameters overwrites the symmetry with 0.
    stage.SetSymmetry(0.5);
    stage.SetParameters(-35.0, -0.2, -9.0, 800.0);
    EXPECT_EQ(stage.Clipping(), 0.9);
    EXPECT_EQ(stage.Symmetry(), 0.0);
    EXPECT_EQ(stage.Sign(), -1.0);
    EXPECT_EQ(stage.Gain(), 35.0);
    EXPECT_EQ(stage.Offset(), -0.2);
    EXPECT_EQ(stage.LowGain(), -9.0);
    EXPECT_EQ(stage.Frequency(), 800.0);
    // The rate is the stage's default, because SetParameters takes none. Both stages start at
    // rest, so equal settings must give identical samples.
    const Settings s = {"", -35.0, -0.2, 0.9, 0.0, -9.0, 800.0, 176400.0, 1.0};
    TrapezoidalGainStage same = MakeStage(s);
    for (int n = 0; n < 500; ++n)
        ASSERT_EQ(stage.DynamicOutput(Drive(n)), same.DynamicOutput(Drive(n)));
}

TEST(TrapezoidalGainStage, WithoutFeedbackTheStageIsMemoryless)
{
    // lowGain 0 (k = 0) and gain 0 (k undefined) leave no feedback to solve
    // for; the closed form would divide by k G = 0.
    for (double gain : {-50.0, 0.0}) {
        SCOPED_TRACE(gain);
        TrapezoidalGainStage stage;
        stage.SetClipping(0.9);
        stage.SetLowGain(0.0);
        stage.SetGain(gain);
        for (int n = 0; n < 3000; ++n) {
            const double x = Drive(n);
            ASSERT_EQ(stage.DynamicOutput(x), stage.StaticOutput(x)) << n;
            ASSERT_TRUE(std::isfinite(stage.State())) << n;
        }
    }
}

TEST(TrapezoidalGainStage, DynamicOutputDoesNotAllocate)
{
    TrapezoidalGainStage stage;
    stage.SetClipping(0.9);
    double sink = 0.0;
    measure::AllocationCounter counter;
    // Summing the outputs gives the calls a visible result, and the final check on the sum catches
    // a NaN or infinity.
    for (int n = 0; n < 2000; ++n) sink += stage.DynamicOutput(Drive(n)) + stage.StaticOutput(0.01);
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
