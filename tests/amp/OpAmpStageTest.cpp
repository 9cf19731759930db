/*
 * Checks NonInvertingOpAmp against an analog model worked out here from the same resistor and
 * capacitor values. The components give an analog gain and a natural frequency, the stage's target
 * coefficients give a digital gain, and the two are compared through the frequency mapping of the
 * bilinear transform. Other tests follow the working coefficients: a setter changes the targets at
 * once and raises the gliding flag, and later Output calls move the working set until it lands.
 * The remaining tests cover allocation and a settings thread running against an audio thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>

#include "SignalPrimitives.h"
#include "Measure.h"
#include "OpAmpStage.h"

namespace {

const double pi = filtering::Pi();

struct Components {
    double r1;
    double r2;
    double c1;
    double c2;
};

// Ohms and farads. Several tests compare a stage whose setters were never called with figures
// derived from these values, so they must stay equal to what the constructor sets.
const Components kDefault = {15000, 82000, 2.2e-8, 4.7e-10};

double NaturalHz(const Components& c)
{
    return 1.0 / (2.0 * pi * std::sqrt(c.r1 * c.r2 * c.c1 * c.c2));
}

// 1 + Zf / Zg: Zf = r2 parallel c2, Zg = r1 in series with c1.
std::complex<double> AnalogGain(const Components& c, double fHz)
{
    const std::complex<double> s(0.0, 2.0 * pi * fHz);
    const std::complex<double> zf = c.r2 / (1.0 + s * c.r2 * c.c2);
    // fHz must not be 0, since the impedance of c1 divides by s. The DC gain is therefore compared
    // with the plain figure 1 and not with this model.
    const std::complex<double> zg = c.r1 + 1.0 / (s * c.c1);
    return 1.0 + zf / zg;
}

// The analog frequency that the bilinear transform prewarped at f0 maps f onto.
double Warped(double fHz, double f0Hz, double fsHz)
{
    // At fHz = f0Hz the tangents cancel and f0Hz comes back. Far above it the mapping stretches:
    // with f0 = 1411.26 Hz at 44100 Hz, an input of 16935 Hz (12 f0) maps to about 36.7 kHz,
    // because half the rate stands for infinite analog frequency.
    return std::tan(pi * fHz / fsHz) / std::tan(pi * f0Hz / fsHz) * f0Hz;
}

std::complex<double> DigitalGain(const NonInvertingOpAmp::Coefficients& c, double fHz, double fsHz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * fHz / fsHz);
    // The feedback terms carry a minus sign here because the stage adds them: y = b0 x + b1 x1 +
    // b2 x2 + fb1 y1 + fb2 y2.
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 - c.fb1 * z1 - c.fb2 * z1 * z1);
}

// The returned stage has its new targets, but its working coefficients still have to glide there
// through Output calls. Callers either read Targets() or run it long enough to settle.
NonInvertingOpAmp Made(const Components& c, double fsHz)
{
    NonInvertingOpAmp stage;
    stage.SetComponents(c.r1, c.r2, c.c1, c.c2);
    stage.SetFs(fsHz);
    return stage;
}

// Exact comparison is intended: a finished glide must leave the target values themselves, not
// values close to them.
void ExpectSame(const NonInvertingOpAmp::Coefficients& got,
                const NonInvertingOpAmp::Coefficients& expected)
{
    EXPECT_EQ(got.fb1, expected.fb1);
    EXPECT_EQ(got.fb2, expected.fb2);
    EXPECT_EQ(got.b0, expected.b0);
    EXPECT_EQ(got.b1, expected.b1);
    EXPECT_EQ(got.b2, expected.b2);
}

TEST(NonInvertingOpAmp, ExactValuesAtConstruction)
{
    const NonInvertingOpAmp stage;
    const NonInvertingOpAmp::Coefficients t = stage.Targets();
    struct Row {
        const char* what;
        double got;
        double expected;
    };
    const Row rows[] = {
        {"targetFb1", t.fb1, 1.4775381971817536}, {"targetFb2", t.fb2, -0.5079177335902668},
        {"targetB0", t.b0, 2.2043691439235342},   {"targetB1", t.b1, -1.4775381971817536},
        {"targetB2", t.b2, -0.6964514103332673},  {"glide", stage.Glide(), 0.002265004693079553},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.got, r.expected);
    }
    ExpectSame(stage.Working(), t);
    EXPECT_TRUE(stage.Gliding());
    EXPECT_NEAR(NaturalHz(kDefault), 1411.26, 0.005);
}

TEST(NonInvertingOpAmp, StepResponseRisesAndSettlesBackToOne)
{
    NonInvertingOpAmp stage;
    EXPECT_EQ(stage.Output(1.0), 2.2043691439235342);
    EXPECT_FALSE(stage.Gliding());  // nothing to move: the first step lands
    // b0 + b1 + fb1 * 2.20437 = 0.72683 + 3.25704 = 3.98387, so this sample also pins the sign of
    // the feedback term.
    EXPECT_EQ(stage.Output(1.0), 3.983870557577645);
    EXPECT_EQ(stage.Output(1.0), 4.797062278279296);
    double y = 0;
    for (int n = 0; n < 20000; ++n) y = stage.Output(1.0);
    // c1 blocks DC, which leaves a gain of 1 once the step has died away.
    EXPECT_NEAR(y, 1.0, 1e-9);
}

// The digital gain is the analog gain at the prewarped frequency, so it
// matches exactly at f0 and is 1 at DC and at half the rate.
TEST(NonInvertingOpAmp, ResponseFollowsTheAnalogPrototype)
{
    struct Case {
        const char* what;
        Components c;
        double fs;
    };
    const Case cases[] = {
        {"construction values", kDefault, 44100},
        {"construction values at 96 kHz", kDefault, 96000},
        {"10k / 100k, 47 nF / 100 pF at 48 kHz", {10000, 100000, 4.7e-8, 1e-10}, 48000},
        {"unity-ish 100k / 1k at 192 kHz", {100000, 1000, 1e-7, 1e-9}, 192000},
    };
    for (const Case& k : cases) {
        const double f0 = NaturalHz(k.c);
        const NonInvertingOpAmp stage = Made(k.c, k.fs);
        const NonInvertingOpAmp::Coefficients t = stage.Targets();
        SCOPED_TRACE(k.what);
        EXPECT_NEAR(std::abs(DigitalGain(t, 0.0, k.fs)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(DigitalGain(t, k.fs / 2, k.fs)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(DigitalGain(t, f0, k.fs)), std::abs(AnalogGain(k.c, f0)), 1e-9);
        // With b1 = -fb1 and b0 + b2 = 1 - fb2, numerator and denominator are equal at z = 1 and z
        // = -1, which gives the unit gains at DC and half the rate.
        EXPECT_NEAR(t.b1, -t.fb1, 1e-15);
        for (double ratio : {0.01, 0.1, 0.35, 1.0, 2.0, 5.0, 12.0}) {
            const double f = f0 * ratio;
            // The tangent in Warped grows without bound towards half the rate. This drops one
            // point: 12 times 2321 Hz, about 27.9 kHz, at the 48 kHz rate.
            if (f >= 0.45 * k.fs) continue;
            SCOPED_TRACE(testing::Message() << f << " Hz");
            const double expectedDb =
                20.0 * std::log10(std::abs(AnalogGain(k.c, Warped(f, f0, k.fs))));
            // A new stage per frequency keeps the history of one sine out of the next measurement.
            NonInvertingOpAmp running = Made(k.c, k.fs);
            const double gotDb =
                measure::SineGainDb([&running](double x) { return running.Output(x); }, f, k.fs);
            EXPECT_NEAR(gotDb, expectedDb, 1e-3);
        }
    }
}

TEST(NonInvertingOpAmp, GainFiguresOfTheConstructionValues)
{
    const NonInvertingOpAmp stage;
    const NonInvertingOpAmp::Coefficients t = stage.Targets();
    const double atF0 = std::abs(DigitalGain(t, NaturalHz(kDefault), 44100));
    // At f0 the gain reduces to 1 + r2 c1 / (r1 c1 + r2 c2) = 1 + 1.804e-3 / 3.685e-4 = 5.895.
    EXPECT_NEAR(atF0, 5.895, 5e-4);
    EXPECT_NEAR(20.0 * std::log10(atF0), 15.41, 5e-3);
    const double atLowerCorner = std::abs(DigitalGain(t, 482.0, 44100));
    EXPECT_NEAR(atLowerCorner, 4.66, 5e-3);
    EXPECT_NEAR(20.0 * std::log10(atLowerCorner), 13.4, 0.05);
    EXPECT_NEAR(1.0 / (2.0 * pi * kDefault.r1 * kDefault.c1), 482.0, 0.5);
}

TEST(NonInvertingOpAmp, CoefficientsGlideAndLandOnTheTargets)
{
    NonInvertingOpAmp stage;
    // Lowers the flag left raised by construction, so that the assertion after SetComponents
    // proves the setter raised it again.
    stage.Output(0.0);
    const NonInvertingOpAmp::Coefficients before = stage.Working();
    stage.SetComponents(10000, 100000, 4.7e-8, 1e-10);
    const NonInvertingOpAmp::Coefficients after = stage.Targets();
    ASSERT_TRUE(stage.Gliding());

    // The first sample after the change moves b0 by one glide step only.
    stage.Output(0.0);
    const double g = stage.Glide();
    EXPECT_NEAR(stage.Working().b0, before.b0 + (after.b0 - before.b0) * g, 1e-12);

    // Starts at 1 because the sample checked above already belongs to the glide. The upper limit
    // on the loop turns a glide that never lands into a failure instead of a hang.
    int samples = 1;
    while (stage.Gliding() && samples < 100000) {
        stage.Output(0.25);
        ++samples;
    }
    EXPECT_FALSE(stage.Gliding());
    ExpectSame(stage.Working(), after);
    // 10 ms time constant: the largest change (b2, by 4.58) lands within 1e-6
    // after ln(4.58 / 1e-6) / -ln(1 - glide), about 6760 samples.
    EXPECT_GT(samples, 6700);
    EXPECT_LT(samples, 6820);

    // The same value again raises the flag; the next sample finds nothing to
    // move and lowers it.
    stage.SetComponents(10000, 100000, 4.7e-8, 1e-10);
    EXPECT_TRUE(stage.Gliding());
    stage.Output(0.25);
    EXPECT_FALSE(stage.Gliding());
    ExpectSame(stage.Working(), after);
}

// A new rate changes the glide factor and glides to the new coefficients from
// the old ones, without clearing the history.
TEST(NonInvertingOpAmp, NewRateKeepsTheHistory)
{
    NonInvertingOpAmp stage;
    NonInvertingOpAmp unchanged;
    for (int n = 0; n < 100; ++n) {
        stage.Output(1.0);
        unchanged.Output(1.0);
    }
    stage.SetFs(96000);
    NonInvertingOpAmp fresh;
    fresh.SetFs(96000);
    EXPECT_EQ(stage.Glide(), 0.0010411243202754772);
    ExpectSame(stage.Targets(), fresh.Targets());

    // After 100 samples the step has almost decayed to 1, as r1 c1 is 0.33 ms or about 15 samples.
    // One glide step moves the coefficients by about 0.1 percent, so the output barely changes,
    // whereas a stage with empty history would jump to about 2.2.
    const double y = stage.Output(1.0);
    EXPECT_NEAR(y, unchanged.Output(1.0), 1e-2);
    EXPECT_GT(std::fabs(y - fresh.Output(1.0)), 0.5);  // a cleared history restarts the step
}

TEST(NonInvertingOpAmp, NothingAllocates)
{
    NonInvertingOpAmp stage;
    double sink = 0;
    {
        // Counting starts after the stage is built, so the test covers the setters and Output but
        // not construction.
        measure::AllocationCounter counter;
        stage.SetComponents(10000, 47000, 1e-7, 1e-9);
        for (int n = 0; n < 10000; ++n) sink += stage.Output((n % 7) * 0.1);
        stage.SetFs(48000);
        for (int n = 0; n < 100; ++n) sink += stage.Output((n % 5) * 0.1);
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_TRUE(std::isfinite(sink));
}

// Run under ThreadSanitizer this must be race-free, and the last update must
// not be lost: the working coefficients end on the last setting's targets.
TEST(NonInvertingOpAmpThreads, SetterAgainstAudio)
{
    constexpr int kUpdates = 4000;
    // The settings depend on i alone, so replaying the same indices on another stage gives the
    // same final targets. The last index, 3999, sets both the components and a rate of 88200.
    const auto set = [](NonInvertingOpAmp& s, int i) {
        s.SetComponents(10000 + 100 * (i % 17), 82000, 2.2e-8 + 1e-9 * (i % 5), 4.7e-10);
        if (i % 3 == 0) s.SetFs(i % 2 ? 88200 : 96000);
    };
    NonInvertingOpAmp stage;
    std::atomic<bool> done{false};
    double sink = 0;
    std::thread audio([&] {
        int n = 0;
        while (!done.load(std::memory_order_acquire)) sink += stage.Output(0.1 * (n++ % 5));
        // The acquire load above pairs with the release store in the settings thread, so these
        // samples run after the last update. At 88200 Hz the 10 ms time constant is 882 samples,
        // and 40000 of them leave ample time to land.
        for (int m = 0; m < 40000; ++m) sink += stage.Output(0.1);
    });
    std::thread settings([&] {
        for (int i = 0; i < kUpdates; ++i) {
            set(stage, i);
            if (i % 64 == 0) std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });
    // Both joins must come before the checks below: sink is a plain double written by the audio
    // thread, and the coefficients are read here without further synchronisation.
    settings.join();
    audio.join();

    EXPECT_TRUE(std::isfinite(sink));
    NonInvertingOpAmp reference;
    for (int i = 0; i < kUpdates; ++i) set(reference, i);
    ExpectSame(stage.Targets(), reference.Targets());
    ExpectSame(stage.Working(), stage.Targets());
    EXPECT_FALSE(stage.Gliding());
}

}  // namespace
