#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <thread>

#include "SignalPrimitives.h"
#include "GainStages.h"
#include "Measure.h"

namespace {

// Leaves the gain at its default of 1, so Output(x) sees x itself and the knees can be read in
// input units. A test that needs another gain calls SetGain afterwards.
DistortionCurve MakeCurve(double clipping, double symmetry, double bias)
{
    DistortionCurve curve;
    curve.SetClipping(clipping);
    curve.SetSymmetry(symmetry);
    curve.SetBias(bias);
    return curve;
}

// Compares exactly, without a tolerance: equal settings must give bit-identical derived values.
// Gain is not compared, because the caller changes it between the two curves.
void ExpectSameDerived(const DistortionCurve& a, const DistortionCurve& b)
{
    EXPECT_EQ(a.LowerKnee(), b.LowerKnee());
    EXPECT_EQ(a.UpperKnee(), b.UpperKnee());
    EXPECT_EQ(a.LowerNum(), b.LowerNum());
    EXPECT_EQ(a.LowerDen(), b.LowerDen());
    EXPECT_EQ(a.UpperNum(), b.UpperNum());
    EXPECT_EQ(a.UpperDen(), b.UpperDen());
    EXPECT_EQ(a.LinearOffset(), b.LinearOffset());
    EXPECT_EQ(a.Bias(), b.Bias());
}

// The expected values can be worked by hand. With clipping 0.5 the outputs from the upper knee on
// fit 1 - 0.25 / x: 0.5 at the knee, 0.75 at 1 and 0.875 at 2; the negative side mirrors this. The
// gain multiplies x first, so 0.5 at gain 2 gives the same 0.75 as 1 at gain 1.
TEST(DistortionCurve, OutputsAtTheSettingsThatMatter)
{
    struct Case {
        const char* what;
        double clipping, symmetry, bias, gain, x, expected;
    } cases[] = {
        {"default clips hard below", 1, 0, 0, 1, -3, -1},
        {"default is linear inside", 1, 0, 0, 1, 0.5, 0.5},
        {"default clips hard above", 1, 0, 0, 1, 3, 1},
        {"default at the knee", 1, 0, 0, 1, 1, 1},
        {"drive curve at 1", 0.5, 0, 0, 1, 1, 0.75},
        {"drive curve at 2", 0.5, 0, 0, 1, 2, 0.875},
        {"drive curve at -1", 0.5, 0, 0, 1, -1, -0.75},
        {"drive curve identity at 0.5", 0.5, 0, 0, 1, 0.5, 0.5},
        {"drive curve identity at -0.5", 0.5, 0, 0, 1, -0.5, -0.5},
        {"drive curve identity at 0.3", 0.5, 0, 0, 1, 0.3, 0.3},
        {"drive curve identity at -0.125", 0.5, 0, 0, 1, -0.125, -0.125},
        {"gain 2 doubles the input", 0.5, 0, 0, 2, 0.5, 0.75},
        {"gain 2 inside the linear region", 0.5, 0, 0, 2, 0.125, 0.25},
        {"off-centre region passes the origin", 0.25, 1, 0, 1, 0, 0},
        {"off-centre region is linear between its knees", 0.25, 1, 0, 1, 1, 0.75},
        {"biased stage curve passes the origin", 0.9, 0, -0.31625, 1, 0, 0},
        {"left-shifted region passes the origin", 0.25, -1, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DistortionCurve curve = MakeCurve(c.clipping, c.symmetry, c.bias);
        curve.SetGain(c.gain);
        EXPECT_EQ(curve.Output(c.x), c.expected);
    }
}

TEST(DistortionCurve, DefaultFieldsAndBranchesTendToTheRails)
{
    const DistortionCurve curve;
    EXPECT_EQ(curve.Gain(), 1.0);
    EXPECT_EQ(curve.Bias(), 0.0);
    EXPECT_EQ(curve.Clipping(), 1.0);
    EXPECT_EQ(curve.Symmetry(), 0.0);
    EXPECT_EQ(curve.LowerKnee(), -1.0);
    EXPECT_EQ(curve.UpperKnee(), 1.0);

    const DistortionCurve drive = MakeCurve(0.5, 0, 0);
    // The branch is 0.25 / 1e6 = 2.5e-7 short of the rail here, which the tolerance of 1e-6
    // admits.
    EXPECT_NEAR(drive.Output(1e6), 1.0, 1e-6);
    EXPECT_NEAR(drive.Output(-1e6), -1.0, 1e-6);
    // Slope 1 on both sides of each knee: no corner in the curve.
    const double h = 1e-7;
    // A one-sided difference misses the slope by about h / 2 times the second derivative. Just
    // outside a knee at 0.5 that derivative has size 0.5 / 0.5^3 = 4, so the error is near 2e-7
    // and fits within 1e-6.
    for (double knee : {drive.LowerKnee(), drive.UpperKnee()}) {
        EXPECT_NEAR((drive.Output(knee + h) - drive.Output(knee)) / h, 1.0, 1e-6) << knee;
        EXPECT_NEAR((drive.Output(knee) - drive.Output(knee - h)) / h, 1.0, 1e-6) << knee;
    }
}

TEST(DistortionCurve, SetGainChangesNoDerivedField)
{
    DistortionCurve curve = MakeCurve(0.5, 0.3, -0.2);
    const DistortionCurve before = curve;
    curve.SetGain(2.0);
    ExpectSameDerived(curve, before);
    EXPECT_EQ(curve.Gain(), 2.0);
    for (double x : {-3.0, -0.4, 0.0, 0.1, 0.35, 2.5}) {
        // Doubling a double is exact, so both sides pass the same argument to the curve and can be
        // compared without a tolerance.
        EXPECT_EQ(curve.Output(x), before.Output(2.0 * x)) << x;
    }
}

// With clipping 0.25 and symmetry 1 the linear region is centred on 1, so an input of 0 falls
// below it, on the lower branch. The offset of -0.25 lowers the region to match: an input of 1
// gives 1 - 0.25 = 0.75.
TEST(DistortionCurve, OffCentreRegionIsShiftedThroughTheOrigin)
{
    const DistortionCurve curve = MakeCurve(0.25, 1, 0);
    EXPECT_EQ(curve.LowerKnee(), 0.75);
    EXPECT_EQ(curve.UpperKnee(), 1.25);
    EXPECT_EQ(curve.LinearOffset(), -0.25);
    EXPECT_EQ(curve.Output(0.0), 0.0);
    EXPECT_EQ(curve.Output(1.0), 0.75);

    // The mirror image shifts the other way.
    const DistortionCurve mirror = MakeCurve(0.25, -1, 0);
    EXPECT_EQ(mirror.LowerKnee(), -1.25);
    EXPECT_EQ(mirror.UpperKnee(), -0.75);
    EXPECT_EQ(mirror.LinearOffset(), 0.25);
}

TEST(DistortionCurve, BiasMovesTheOperatingPointOnEveryBranch)
{
    // A bias beyond either knee puts the operating point on a branch; the
    // output at 0 is then still 0 and the range is offset by -bias.
    for (double bias : {-0.95, -0.6, -0.31625, 0.0, 0.2, 0.7, 0.95}) {
        SCOPED_TRACE(bias);
        const DistortionCurve curve = MakeCurve(0.5, 0, bias);
        EXPECT_NEAR(curve.Output(0.0), 0.0, 1e-15);
        // For bias 0.7 the rails are 0.3 and -1.7: still 2 apart, but both moved by -0.7.
        EXPECT_NEAR(curve.Output(1e9), 1.0 - bias, 1e-8);
        EXPECT_NEAR(curve.Output(-1e9), -1.0 - bias, 1e-8);
        // Monotonic through the operating point.
        EXPECT_LT(curve.Output(-1e-3), 0.0);
        EXPECT_GT(curve.Output(1e-3), 0.0);
    }
}

// The comparison with 0.0 is exact, so a bias that merely stayed at 1e-30 would fail. The stored
// bias and the offset derived from it must both be true zeros.
TEST(DistortionCurve, TinyValuesAreFlushedToZero)
{
    const DistortionCurve curve = MakeCurve(1, 0, 1e-30);
    EXPECT_EQ(curve.Bias(), 0.0);
    EXPECT_EQ(curve.LinearOffset(), 0.0);
}

TEST(GainStage, ConstructionState)
{
    const GainStage stage;
    EXPECT_EQ(stage.Gain(), 50.0);
    EXPECT_EQ(stage.LowGain(), -12.0);
    EXPECT_EQ(stage.Frequency(), 1000.0);
    EXPECT_EQ(stage.Fs(), 176400.0);
    EXPECT_EQ(stage.Sign(), 1.0);
    EXPECT_EQ(stage.State(), 0.0);
    EXPECT_EQ(stage.Third(), 0.3333333333333333);
    EXPECT_EQ(stage.Curve().Gain(), 1.0);
    EXPECT_EQ(stage.Curve().Clipping(), 1.0);
    EXPECT_EQ(stage.Curve().Bias(), 0.0);
    EXPECT_EQ(stage.Curve().Symmetry(), 0.0);
    // 1 + k G = 10^(12/20), w = 2 pi 1000 / 10^(12/20).
    const double pi = filtering::Pi();
    EXPECT_NEAR(1.0 + stage.Feedback() * 50.0, std::pow(10.0, 12.0 / 20.0), 1e-14);
    EXPECT_NEAR(stage.Omega(), 2.0 * pi * 1000.0 * std::pow(10.0, -12.0 / 20.0), 1e-10);
    EXPECT_EQ(stage.Step(), (1.0 / 176400.0) * stage.Omega());
}

TEST(GainStage, BiasedLinearRegionEndsAtTheShiftedKnees)
{
    GainStage stage;
    stage.SetParameters(50.0, -0.31625, -12.0, 1000.0);
    const double G = 50.0;
    EXPECT_EQ(stage.Curve().UpperKnee(), 0.9 + 0.31625);
    EXPECT_EQ(stage.Curve().LowerKnee(), -0.9 + 0.31625);
    EXPECT_EQ(stage.StaticOutput(0.0), 0.0);
    // The stage multiplies its input by G before the curve, so a knee in input units is the
    // curve's knee divided by G: 1.21625 / 50 = 0.024325 above and -0.58375 / 50 = -0.011675
    // below.
    const double top = (0.9 + 0.31625) / G;
    const double bottom = (-0.9 + 0.31625) / G;
    // Linear (gain G) just inside both knees, compressed just outside.
    EXPECT_NEAR(stage.StaticOutput(top * 0.999), G * top * 0.999, 1e-12);
    EXPECT_NEAR(stage.StaticOutput(bottom * 0.999), G * bottom * 0.999, 1e-12);
    EXPECT_LT(stage.StaticOutput(top * 1.1), G * top * 1.1 - 1e-3);
    EXPECT_GT(stage.StaticOutput(bottom * 1.1), G * bottom * 1.1 + 1e-3);
}

TEST(GainStage, SmallSignalLowShelf)
{
    // Constant 1e-4 settles at 50 10^(-12/20) 1e-4.
    GainStage stage;
    double y = 0.0;
    for (int n = 0; n < 20000; ++n) y = stage.DynamicOutput(1e-4);
    EXPECT_NEAR(y, 50.0 * std::pow(10.0, -12.0 / 20.0) * 1e-4, 1e-15);

    // A 20 kHz sine of 1e-4 comes out about 49 times larger.
    GainStage hf;
    const double gain20k = std::abs(measure::SineGain([&](double x) { return hf.DynamicOutput(x); },
                                                      20000.0, 176400.0, 20000, 0, 1e-4));
    EXPECT_NEAR(gain20k, 49.0, 0.5);

    // Small-signal response at several settings: against the exact response of
    // one Runge-Kutta step of the linearised loop (input held over the step),
    // and, more loosely, against the analog shelf
    // G (s + 2 pi f 10^(L/20)) / (s + 2 pi f), from which the held input
    // departs by about a per cent at a few kHz.
    struct Setting {
        double gain, lowGainDb, frequencyHz, fsHz;
    } settings[] = {{50, -12, 1000, 176400}, {53.1, -7.8, 120, 88200}, {8.2, -3, 400, 96000}};
    const double pi = filtering::Pi();
    for (const auto& s : settings) {
        for (double f : {20.0, 100.0, 500.0, 1000.0, 3000.0, 12000.0}) {
            SCOPED_TRACE(testing::Message()
                         << "G " << s.gain << " L " << s.lowGainDb << " f " << f);
            GainStage st;
            st.SetFs(s.fsHz);
            st.SetGain(s.gain);
            st.SetLowGain(s.lowGainDb);
            st.SetFrequency(s.frequencyHz);
            const double amp = 1e-5;
            const std::complex<double> got = measure::SineGain(
                [&](double x) { return st.DynamicOutput(x); }, f, s.fsHz, 0, 0, amp);

            // dv/dt = lambda v + mu x; v[n+1] = a v[n] + b x[n]; y = G (x - k v[n+1]).
            const double h = 1.0 / s.fsHz;
            const double lh = -2.0 * pi * s.frequencyHz * h;
            const double a =
                1.0 + lh + lh * lh / 2.0 + lh * lh * lh / 6.0 + lh * lh * lh * lh / 24.0;
            const double b =
                st.Omega() * s.gain * h * (1.0 + lh / 2.0 + lh * lh / 6.0 + lh * lh * lh / 24.0);
            const std::complex<double> zInv = std::polar(1.0, -2.0 * pi * f / s.fsHz);
            const std::complex<double> discrete =
                s.gain * (1.0 - st.Feedback() * b / (1.0 - a * zInv));
            EXPECT_NEAR(std::abs(got - discrete), 0.0, std::abs(discrete) * 1e-4);

            const std::complex<double> jw(0.0, 2.0 * pi * f);
            const double corner = 2.0 * pi * s.frequencyHz;
            const std::complex<double> analog =
                s.gain * (jw + corner * std::pow(10.0, s.lowGainDb / 20.0)) / (jw + corner);
            if (f <= 3000.0) {
                EXPECT_NEAR(std::abs(got), std::abs(analog), std::abs(analog) * 0.02);
            }
        }
    }
}

// The stage keeps the size of the gain and its sign apart. The sign is applied to the finished
// output and stays out of the loop, so both stages must end the same input sequence with equal
// states.
TEST(GainStage, NegativeGainInvertsBothOutputs)
{
    GainStage inverting;
    GainStage plain;
    inverting.SetGain(-53.7);
    plain.SetGain(53.7);
    EXPECT_EQ(inverting.Sign(), -1.0);
    EXPECT_EQ(inverting.Gain(), 53.7);
    EXPECT_EQ(inverting.Feedback(), plain.Feedback());
    for (double x : {-0.1, -0.003, 0.0, 0.001, 0.02, 0.5}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(inverting.StaticOutput(x), -inverting.Curve().Output(x * 53.7));
        EXPECT_EQ(inverting.StaticOutput(x), -plain.StaticOutput(x));
        EXPECT_EQ(inverting.DynamicOutput(x), -plain.DynamicOutput(x));
    }
    EXPECT_EQ(inverting.State(), plain.State());

    // A NaN gain counts as non-negative.
    GainStage nan;
    nan.SetGain(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.Sign(), 1.0);
    EXPECT_TRUE(std::isnan(nan.StaticOutput(0.1)));
}

TEST(GainStage, ZeroLowGainIsMemoryless)
{
    GainStage stage;
    stage.SetParameters(37.1, -0.2, 0.0, 80.0);
    EXPECT_EQ(stage.Feedback(), 0.0);
    // A low gain of 0 dB gives 1 + k G = 1, hence no feedback. The large first input drives the
    // curve deep into saturation, so any influence of the state would show in the small inputs
    // after it.
    for (double x : {0.3, -0.02, 0.001, 1e-5, -0.5, 0.0, 0.04}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(stage.DynamicOutput(x), stage.StaticOutput(x));
    }
}

TEST(GainStage, SetParametersAndOtherSettersKeepTheState)
{
    GainStage stage;
    for (int n = 0; n < 500; ++n) stage.DynamicOutput(0.01);
    const double v = stage.State();
    ASSERT_NE(v, 0.0);

    stage.SetParameters(-65.2, 0.04398, -1.56, 4.24);
    EXPECT_EQ(stage.State(), v);
    EXPECT_EQ(stage.Curve().Clipping(), 0.9);
    EXPECT_EQ(stage.Curve().Symmetry(), 0.0);
    EXPECT_EQ(stage.Curve().Bias(), 0.04398);
    EXPECT_EQ(stage.Sign(), -1.0);
    EXPECT_EQ(stage.Gain(), 65.2);
    EXPECT_EQ(stage.LowGain(), -1.56);
    EXPECT_EQ(stage.Frequency(), 4.24);

    stage.SetFs(96000);
    stage.SetClipping(0.7);
    stage.SetSymmetry(0.1);
    stage.SetOffset(-0.1);
    EXPECT_EQ(stage.State(), v);
    EXPECT_EQ(stage.Curve().Gain(), 1.0);
    // StaticOutput neither reads nor moves the state.
    const double s = stage.StaticOutput(0.02);
    EXPECT_EQ(stage.State(), v);
    // Reaches the same settings by another route and with a state of 0. SetParameters must come
    // before SetClipping and SetSymmetry here, because it writes 0.9 and 0 to them.
    GainStage fresh;
    fresh.SetParameters(-65.2, -0.1, -1.56, 4.24);
    fresh.SetFs(96000);
    fresh.SetClipping(0.7);
    fresh.SetSymmetry(0.1);
    EXPECT_EQ(s, fresh.StaticOutput(0.02));
}

TEST(GainStage, OutputAndDvfbMatchTheRungeKuttaStep)
{
    GainStage stage;
    stage.SetParameters(53.1, -0.1, -7.8, 120.0);
    for (int n = 0; n < 100; ++n) stage.DynamicOutput(0.003 * std::sin(n * 0.3));
    const double v = stage.State();
    const double x = 0.004;
    // The step the loop must take, written from the state equation.
    const double h = stage.HalfStep();
    // The slopes start from the state saved before DynamicOutput moves it. Step() already includes
    // the loop frequency, so dvfb needs no further scaling.
    const double m1 = stage.dvfb(x, v);
    const double m2 = stage.dvfb(x, v + h * m1);
    const double m3 = stage.dvfb(x, v + h * m2);
    const double m4 = stage.dvfb(x, v + stage.Step() * m3);
    const double expected = v + (stage.Step() / 6.0) * (m1 + 2.0 * m2 + 2.0 * m3 + m4);
    const double y = stage.DynamicOutput(x);
    EXPECT_NEAR(stage.State(), expected, 1e-15);
    // The output belongs to the state after the step, not the one before it.
    EXPECT_EQ(y, stage.Sign() * stage.Output(x, stage.State()));
    EXPECT_EQ(stage.dvfb(x, v), stage.Output(x, v) - v);
}

TEST(GainStage, FlushedStateNeverTurnsDenormal)
{
    // Below 1e-10 the flushed state lies on the grid of 1e-10's last bit
    // (2^-86), so it stops at a few grid steps or 0 instead of decaying
    // through denormals.
    GainStage stage;
    stage.SetFs(44100);
    for (int n = 0; n < 1000; ++n) stage.DynamicOutput(0.01);
    ASSERT_NE(stage.State(), 0.0);
    int offGrid = 0;
    for (int n = 0; n < 20000; ++n) {
        stage.DynamicOutput(0.0);
        const double v = stage.State();
        // Below 1e-11 the sum of the state and 1e-10 stays between 2^-34 and 2^-33, where
        // neighbouring doubles are 2^-86 apart. Larger states are not held to that grid.
        if (std::fabs(v) < 1e-11) {
            // Scaling by 2^86 is exact, so a state on the grid becomes a whole number.
            const double steps = std::ldexp(v, 86);
            if (steps != std::floor(steps)) ++offGrid;
        }
    }
    EXPECT_EQ(offGrid, 0);
    // One grid step is about 1.3e-26, so this allows some 77 steps.
    EXPECT_LT(std::fabs(stage.State()), 1e-24);
    EXPECT_NE(std::fpclassify(stage.State()), FP_SUBNORMAL);
}

TEST(GainStage, AudioPathAllocatesNothing)
{
    GainStage stage;
    DistortionCurve curve;
    double sink = 0.0;
    measure::AllocationCounter counter;
    // The inputs run from 0 far past the knees, so linear and saturated samples are both counted.
    for (int n = 0; n < 1000; ++n) {
        sink += stage.DynamicOutput(1e-3 * n) + stage.StaticOutput(1e-3) + curve.Output(0.1 * n);
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

// The drive gain is set on the parameter thread while the audio thread runs
// the curve; every output must be the curve at one of the gains set.
TEST(DistortionCurveThreads, GainSetterAgainstAudioThread)
{
    DistortionCurve curve;
    curve.SetClipping(0.5);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 200000; ++i) curve.SetGain((i & 1) ? 2.0 : 1.0);
        done.store(true);
    });
    int bad = 0;
    long runs = 0;
    // The minimum of 1000 runs keeps the check meaningful if the setter finishes before this loop
    // has properly begun.
    while (!done.load() || runs < 1000) {
        const double y = curve.Output(0.2);
        // Both gains keep 0.2 inside the linear region, whose upper knee is 0.5, so 0.2 and 0.4
        // are the exact results for gains 1 and 2. Anything else means a gain that was never set.
        if (y != 0.2 && y != 0.4) ++bad;
        ++runs;
    }
    setter.join();
    EXPECT_EQ(bad, 0);
    curve.SetGain(3.0);
    // 0.1 * 3.0 rounds to this double rather than to 0.3, and the linear region must hand it on
    // unchanged.
    EXPECT_EQ(curve.Output(0.1), 0.30000000000000004);
}

}  // namespace
