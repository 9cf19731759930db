/*
 * Compares the two power stages with power-law curves written out in the tests. An input is scaled
 * by the drive's magnitude, feeds a peak follower, is shaped by an exponent around a bias that the
 * follower can shift, and is then normalised and given the drive's sign. The follower keeps state
 * between Output calls, so the order and number of calls matter wherever the dynamics are not 0.
 * The tests cover the curves, the full-scale normalisation, the decay of the envelope and the
 * degenerate settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Measure.h"
#include "PowerStages.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The single-ended curve, written out independently of the stage.
double ClassACurve(double v, double exponent)
{
    // The clamp comes before the power because a negative base with a fractional exponent gives
    // NaN.
    return std::pow(std::min(1.0, std::max(0.0, v)), exponent);
}

TEST(ClassAPowerStage, DefaultsCutOffAndSaturate)
{
    ClassAPowerStage stage;
    // 0.5^1.5 = 0.35355 is the level at rest. The larger swing is upwards, 1 - 0.35355 = 0.64645,
    // and its inverse is the gain 1.54692. Cut-off then gives -0.35355 * 1.54692 = -0.54692.
    EXPECT_EQ(stage.RestLevel(), 0.3535533905932738);
    EXPECT_EQ(stage.Normalisation(), 1.5469181606780271);
    EXPECT_EQ(stage.Follower().ReleaseCoefficient(), 0.9989527072514529);

    struct Case {
        double x, y;
    } cases[] = {
        {0.0, 0.0},
        {1.0, 1.0},
        {0.5, 1.0},  // saturation from +0.5 on
        {3.0, 1.0},
        {-1.0, -0.5469181606780272},
        {-0.5, -0.5469181606780272},  // cut-off from -0.5 on
        {-1e300, -0.5469181606780272},
    };
    // The same stage serves both signs. The envelope left by the huge input of the first pass has
    // no effect on the second, since the default dynamics do not move the operating point.
    for (double drive : {1.0, -1.0}) {
        stage.SetDrive(drive);
        EXPECT_EQ(stage.Drive(), 1.0);
        EXPECT_EQ(stage.Polarity(), drive);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.x);
            EXPECT_EQ(stage.Output(c.x), drive * c.y);
        }
    }
}

TEST(ClassAPowerStage, TransferCurveBetweenCutOffAndSaturation)
{
    ClassAPowerStage stage;
    stage.SetExponent(2.0);
    stage.SetBias(0.4);
    const double rest = 0.4 * 0.4;
    // The larger of the ways down to cut-off and up to saturation, here max(0.16, 0.84) = 0.84.
    // For x = 0.25 the expected output is (0.65^2 - 0.16) / 0.84 = 0.3125.
    const double swing = std::max(rest - 0.0, 1.0 - rest);
    // 0.0625 is exact in binary, so the loop really reaches x = 1.0.
    for (double x = -1.0; x <= 1.0; x += 0.0625) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(stage.Output(x), (ClassACurve(0.4 + x, 2.0) - rest) / swing, 1e-15);
    }
}

TEST(ClassAPowerStage, FullScaleInputPeaksAtOne)
{
    struct Case {
        double drive, bias, exponent, dynamics;
    } cases[] = {
        {1.0, 0.5, 1.5, 0.0}, {0.5, 0.3, 2.0, 0.2},  {2.0, 0.7, 1.2, 0.1},
        {0.1, 0.5, 1.5, 0.0}, {0.3, 0.2, 3.0, -0.1}, {-0.4, 0.6, 1.5, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.drive << " " << c.bias << " " << c.exponent << " " << c.dynamics);
        ClassAPowerStage stage;
        stage.SetDrive(c.drive);
        stage.SetBias(c.bias);
        stage.SetExponent(c.exponent);
        stage.SetDynamics(c.dynamics);
        // Constant full-scale inputs hold the envelope at |drive|.
        double up = 0.0;
        double down = 0.0;
        for (int n = 0; n < 4; ++n) up = stage.Output(1.0);
        for (int n = 0; n < 4; ++n) down = stage.Output(-1.0);
        // Either side may be the one that reaches 1. For drive 0.5, bias 0.3, exponent 2 and
        // dynamics 0.2 the operating point is 0.3 + 0.2 * 0.5 = 0.4: upwards 0.9^2 - 0.3^2 = 0.72
        // becomes 1, while downwards cut-off gives -0.09 / 0.72 = -0.125.
        EXPECT_NEAR(std::max(std::fabs(up), std::fabs(down)), 1.0, 1e-14);
        EXPECT_GT(up * stage.Polarity(), 0.0);
        EXPECT_LT(down * stage.Polarity(), 0.0);
    }
}

TEST(ClassAPowerStage, ZeroBiasAndZeroSwing)
{
    ClassAPowerStage stage;
    // With no bias the level at rest is 0 and the swing is 1, so negative inputs give silence and
    // 0.25 gives 0.25^1.5 = 0.125.
    stage.SetBias(0.0);
    stage.SetDynamics(0.0);
    EXPECT_EQ(stage.Normalisation(), 1.0);
    for (double x : {0.0, -0.25, -1.0, -1e9}) EXPECT_EQ(stage.Output(x), 0.0) << x;
    EXPECT_EQ(stage.Output(0.25), 0.125);

    // No drive: the swing is exactly 0 and the gain stays 1.
    stage.SetBias(0.5);
    stage.SetDrive(0.0);
    EXPECT_EQ(stage.Normalisation(), 1.0);
    EXPECT_EQ(stage.Output(0.9), 0.0);
}

TEST(ClassAPowerStage, DynamicsMoveTheOperatingPointAndDecayWithTheRelease)
{
    ClassAPowerStage stage;
    stage.SetBias(0.4);
    stage.SetDynamics(0.2);
    stage.SetDrive(-0.8);
    for (int n = 0; n < 10; ++n) stage.Output(1.0);
    // An independent model of the envelope: instant peak, halving every 15 ms.
    const double c = std::pow(0.5, 1.0 / (0.015 * 44100.0));
    // The envelope follows the driven signal's magnitude, so it starts at |-0.8| and not at 1.
    double e = 0.8;
    for (int n = 1; n <= 2000; ++n) {
        // The decay comes before the curve is evaluated, since a sample already uses the envelope
        // it has just updated. The level at rest is taken at the plain bias, so a raised envelope
        // shows up as an offset in the output even at zero input.
        e *= c;
        const double want =
            -stage.Normalisation() * (ClassACurve(0.4 + 0.2 * e, 1.5) - ClassACurve(0.4, 1.5));
        ASSERT_NEAR(stage.Output(0.0), want, 1e-12) << n;
    }
    // The offset after the passage has a 15 ms half-life (661.5 samples).
    const double before = stage.Follower().Output();
    const double offset = stage.Output(0.0);
    for (int n = 0; n < 661; ++n) stage.Output(0.0);
    EXPECT_NEAR(stage.Follower().Output(), 0.5 * before, 1e-3 * before);
    EXPECT_LT(std::fabs(stage.Output(0.0)), std::fabs(offset));
}

TEST(ClassAPowerStage, RateAndReleaseGoToTheFollowerOnly)
{
    ClassAPowerStage stage;
    stage.SetDynamics(0.1);
    const double gain = stage.Normalisation();
    stage.SetFs(96000.0);
    stage.SetRelease(0.05);
    EXPECT_EQ(stage.Normalisation(), gain);
    // The release time is a half-life in seconds: 0.05 s at 96000 Hz halves the envelope in 4800
    // samples.
    EXPECT_EQ(stage.Follower().ReleaseCoefficient(), std::pow(0.5, 1.0 / (0.05 * 96000.0)));
}

TEST(ClassAPowerStage, NotANumberDriveKeepsPositivePolarity)
{
    ClassAPowerStage stage;
    stage.SetDrive(kNaN);
    EXPECT_EQ(stage.Polarity(), 1.0);
    EXPECT_TRUE(std::isnan(stage.Drive()));
}

TEST(ClassABPowerStage, DefaultsAreAnOddPowerLawAtUnitGain)
{
    ClassABPowerStage stage;
    EXPECT_EQ(stage.Normalisation(), 1.0);
    EXPECT_EQ(stage.Crossover(), 0.0);
    EXPECT_EQ(stage.Follower().ReleaseCoefficient(), 0.9989527072514529);
    // Unlike the class A curve this one has no saturation: x = 2 gives 2^1.5, about 2.83.
    for (double x : {-1.0, -0.5, -0.01, 0.0, 0.01, 0.5, 1.0, 2.0}) {
        SCOPED_TRACE(x);
        const double want = (x < 0 ? -1.0 : 1.0) * std::pow(std::fabs(x), 1.5);
        EXPECT_EQ(stage.Output(x), want);
    }
    EXPECT_EQ(stage.Output(kNaN), 0.0);  // neither half conducts
}

TEST(ClassABPowerStage, DeadBandAndFullScalePeak)
{
    struct Case {
        double bias, x, y;  // y before the output gain
    } cases[] = {
        {0.1, 0.1, 0.0},
        {0.1, -0.1, 0.0},
        {0.1, 0.05, 0.0},
        {0.1, 0.5, 0.2529822128134704},  // (0.5 - 0.1)^1.5
        {0.1, -0.5, -0.2529822128134704},
        // Negative bias: both halves conduct in the overlap.
        {-0.1, 0.0, 0.0},
        {-0.1, 0.05, 0.05809475019311125 - 0.01118033988749895},  // 0.15^1.5 - 0.05^1.5
        {-0.1, 0.5, 0.46475800154489},                            // 0.6^1.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bias << " " << c.x);
        ClassABPowerStage stage;
        stage.SetBias(c.bias);
        // At full scale one half sees 1 - bias and the other is cut off for the biases used here.
        // Dividing by this peak brings inputs of 1 and -1 to outputs of 1 and -1.
        const double peak = std::pow(1.0 - c.bias, 1.5);
        EXPECT_NEAR(stage.Normalisation(), 1.0 / peak, 1e-15);
        EXPECT_NEAR(stage.Output(c.x), c.y * stage.Normalisation(), 1e-15);
        EXPECT_NEAR(stage.Output(1.0), 1.0, 1e-15);
        EXPECT_NEAR(stage.Output(-1.0), -1.0, 1e-15);
    }
    ClassABPowerStage stage;
    stage.SetBias(0.1);
    // (0.4 / 0.9)^1.5 = (4 / 9)^1.5 = 8 / 27.
    EXPECT_EQ(stage.Output(0.5), 0.29629629629629634);
}

TEST(ClassABPowerStage, NegativeDriveInvertsTheOutput)
{
    ClassABPowerStage up;
    ClassABPowerStage down;
    for (ClassABPowerStage* s : {&up, &down}) {
        s->SetBias(0.05);
        s->SetDynamics(0.3);
    }
    up.SetDrive(0.7);
    down.SetDrive(-0.7);
    EXPECT_EQ(down.Normalisation(), up.Normalisation());
    for (int n = 0; n < 500; ++n) {
        const double x = std::sin(0.05 * n);
        // Each stage takes each input once, so both followers hold the same envelope. Equality is
        // exact because the sign of the drive affects neither the envelope nor the gain.
        ASSERT_EQ(down.Output(x), -up.Output(x)) << n;
    }
}

TEST(ClassABPowerStage, DeadBandWidensWithLevelAndNarrowsWithTheRelease)
{
    ClassABPowerStage stage;
    stage.SetDynamics(0.2);
    EXPECT_NEAR(stage.Output(1.0), 1.0, 1e-15);  // full scale at the settled envelope
    EXPECT_EQ(stage.Crossover(), 0.2);
    EXPECT_EQ(stage.Output(0.15), 0.0);  // inside the widened band

    // Coefficient and envelope are read after the sample of 0.15, which has already let the
    // envelope fall one step below 1.
    const double c = stage.Follower().ReleaseCoefficient();
    double e = stage.Follower().Output();
    for (int n = 0; n < 662; ++n) {
        stage.Output(0.0);
        // The model applies the same flush as the follower, which the exact comparison on the next
        // line relies on.
        e = filtering::flush(e * c);
        ASSERT_EQ(stage.Crossover(), 0.0 + 0.2 * e);
    }
    EXPECT_NEAR(stage.Crossover(), 0.1, 1e-3);  // one half-life later
    for (int n = 0; n < 20000; ++n) stage.Output(0.0);
    // After about 30 half-lives the old envelope is negligible. The input itself then sets it to
    // 0.15, so the crossover is 0.2 * 0.15 = 0.03 and 0.12 is left to conduct.
    EXPECT_GT(stage.Output(0.15), 0.0);  // the band has closed again
}

TEST(ClassABPowerStage, NothingAtFullScaleKeepsUnitGain)
{
    struct Case {
        // |drive| - bias is 0, 0 and -0.3, so no half conducts at full scale and there is no peak
        // to divide by.
        double drive, bias;
    } cases[] = {{0.0, 0.0}, {0.5, 0.5}, {0.5, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drive << " " << c.bias);
        ClassABPowerStage stage;
        stage.SetDrive(c.drive);
        stage.SetBias(c.bias);
        EXPECT_EQ(stage.Normalisation(), 1.0);
        EXPECT_EQ(stage.Output(1.0), 0.0);
    }
}

TEST(PowerStages, PowersStayOnTheConductingSide)
{
    ClassAPowerStage a;
    ClassABPowerStage ab;
    // An exponent of 0.5 is a square root, so an unclamped negative argument would show up as NaN.
    // The bias of -0.3 puts x = -0.3 and x = 0.3 exactly where one half reaches an argument of 0.
    a.SetExponent(0.5);
    ab.SetExponent(0.5);
    ab.SetBias(-0.3);
    for (double x : {-1e6, -2.0, -0.7, -0.3, -1e-9, 0.0, 1e-9, 0.3, 0.7, 2.0, 1e6}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(std::isfinite(a.Output(x)));
        EXPECT_TRUE(std::isfinite(ab.Output(x)));
    }
}

TEST(PowerStages, OutputDoesNotAllocate)
{
    ClassAPowerStage a;
    ClassABPowerStage ab;
    a.SetDynamics(0.1);
    ab.SetDynamics(0.1);
    double sink = 0.0;
    // Created after the setup, so the count covers the Output calls alone.
    measure::AllocationCounter counter;
    for (int n = 0; n < 1000; ++n) {
        const double x = std::sin(0.01 * n);
        sink += a.Output(x) + ab.Output(x);
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
