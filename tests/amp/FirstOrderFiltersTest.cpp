/*
 * Pins the coefficients of the four first-order filters to exact doubles, compares their steady
 * sine gain with analog prototypes, and follows the glide that separates target coefficients from
 * working ones. A setter writes new targets and raises the Gliding flag; Output calls then move
 * the working coefficients by the fraction Glide() until they land and the flag drops. Tests that
 * need a steady level therefore run thousands of samples first. The rest feed settings outside the
 * stable range and count allocations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "SignalPrimitives.h"
#include "FilterChecks.h"
#include "FirstOrderFilters.h"
#include "Measure.h"

namespace {

const double pi = filtering::Pi();
const std::complex<double> j(0.0, 1.0);

using filtercheck::OutputAll;
using filtercheck::Warped;

// Compared with EXPECT_EQ, without tolerance, so even a mathematically equal rearrangement of a
// filter's arithmetic can fail a row through its last bit.
struct ExactCase {
    const char* what;
    double got;
    double expected;
};

TEST(FirstOrderFilters, ExactValues)
{
    const LowPass lp;
    const HighPass hp;
    const LowShelf ls;
    const HighShelf hs;
    LowPass atRate;
    // One filter serves all rates in turn; the value is copied out before the next SetFs, and a
    // braced list is evaluated left to right. The expected values agree with 1 - exp(-100 / fs):
    // at 44100, 100 / fs is 0.0022676 and the result 0.0022650.
    auto glideAt = [&atRate](double fs) {
        atRate.SetFs(fs);
        return atRate.Glide();
    };
    const ExactCase cases[] = {
        {"LowPass targetFb1", lp.TargetFb1(), 1.1102230246251565e-16},
        {"LowPass targetB", lp.TargetB(), 0.5},
        {"HighPass targetFb1", hp.TargetFb1(), 1.1102230246251565e-16},
        {"HighPass targetB", hp.TargetB(), 0.5000000000000001},
        {"LowShelf targetB0", ls.TargetB0(), 1.0},
        {"LowShelf targetB1", ls.TargetB1(), -1.0503443264914485e-16},
        {"LowShelf targetFb1", ls.TargetFb1(), 1.0503443264914485e-16},
        {"HighShelf targetB0", hs.TargetB0(), 1.0},
        {"HighShelf targetB1", hs.TargetB1(), -1.0503443264914485e-16},
        {"HighShelf targetFb1", hs.TargetFb1(), 1.0503443264914485e-16},
        {"working = target after construction", lp.Fb1(), lp.TargetFb1()},
        {"glide 44100", lp.Glide(), 0.002265004693079553},
        {"glide 48000", glideAt(48000), 0.002081164700700744},
        {"glide 88200", glideAt(88200), 0.0011331443546039877},
        {"glide 96000", glideAt(96000), 0.0010411243202754772},
        {"glide 192000", glideAt(192000), 0.0005206977231971832},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.expected);
    }
    // A new filter starts with the flag up although its working values already equal the targets;
    // the first Output lowers it.
    EXPECT_TRUE(lp.Gliding());
    EXPECT_EQ(lp.X1(), 0.0);
    EXPECT_EQ(lp.Y1(), 0.0);
}

// Steady-state sine gain against the analog prototype at the warped frequency.
TEST(FirstOrderFilters, ResponseFollowsAnalogPrototype)
{
    // The case's `make` builds a configured filter and hands back its per-sample function;
    // `analog` is the matching H(s), given s, the corner in rad/s and the linear level. Level 1
    // marks the low-pass and high-pass rows, whose lambdas ignore it.
    struct Case {
        const char* what;
        double fc;
        double level;
        double fs;
        std::function<std::function<double(double)>(double, double, double)> make;
        std::function<std::complex<double>(std::complex<double>, double, double)> analog;
    };
    // The returned function holds the filter through a shared_ptr: std::function needs a copyable
    // callable, and the filter must outlive this lambda.
    const auto lowPass = [](double fc, double, double fs) -> std::function<double(double)> {
        auto f = std::make_shared<LowPass>();
        f->SetFc(fc);
        f->SetFs(fs);
        return [f](double x) { return f->Output(x); };
    };
    const auto highPass = [](double fc, double, double fs) -> std::function<double(double)> {
        auto f = std::make_shared<HighPass>();
        f->SetFc(fc);
        f->SetFs(fs);
        return [f](double x) { return f->Output(x); };
    };
    const auto lowShelf = [](double fc, double level, double fs) -> std::function<double(double)> {
        auto f = std::make_shared<LowShelf>();
        f->SetFc(fc);
        f->SetFs(fs);
        f->SetLevel(level);
        return [f](double x) { return f->Output(x); };
    };
    const auto highShelf = [](double fc, double level, double fs) -> std::function<double(double)> {
        auto f = std::make_shared<HighShelf>();
        f->SetFc(fc);
        f->SetFs(fs);
        f->SetLevel(level);
        return [f](double x) { return f->Output(x); };
    };
    const auto lp = [](std::complex<double> s, double wc, double) { return wc / (s + wc); };
    const auto hp = [](std::complex<double> s, double wc, double) { return s / (s + wc); };
    // At s = 0 this gives `level`, and far above the corner it tends to 1; the high shelf below
    // has the two ends exchanged.
    const auto ls = [](std::complex<double> s, double wc, double level) {
        return (s + level * wc) / (s + wc);
    };
    const auto hs = [](std::complex<double> s, double wc, double level) {
        return (level * s + wc) / (s + wc);
    };
    // Levels are linear gains: 3.981 is 10^(12/20), and 0.5 is -6.02 dB.
    const Case cases[] = {
        {"LowPass 1 kHz", 1000, 1, 44100, lowPass, lp},
        {"LowPass 6 kHz at 88.2 kHz", 6000, 1, 88200, lowPass, lp},
        {"HighPass 30 Hz at 96 kHz", 30, 1, 96000, highPass, hp},
        {"HighPass 720 Hz at 88.2 kHz", 720, 1, 88200, highPass, hp},
        {"LowShelf +12 dB at 200 Hz", 200, 3.981071705534972, 48000, lowShelf, ls},
        {"LowShelf -6 dB at 2 kHz", 2000, 0.5, 44100, lowShelf, ls},
        {"HighShelf +6 dB at 3 kHz", 3000, 2.0, 44100, highShelf, hs},
        {"HighShelf -20 dB at 500 Hz", 500, 0.1, 192000, highShelf, hs},
    };
    for (const auto& c : cases) {
        for (double ratio : {0.05, 0.3, 1.0, 2.5, 8.0}) {
            const double f = c.fc * ratio;
            // The frequency map has no meaning from half the rate up. The 6 kHz row at ratio 8
            // would ask for 48 kHz, above its limit of 44.1 kHz, and is skipped.
            if (f >= c.fs / 2) continue;
            SCOPED_TRACE(testing::Message() << c.what << " at " << f << " Hz");
            const double wc = 2.0 * pi * c.fc;
            const double expectedDb =
                20.0 * std::log10(std::abs(c.analog(j * Warped(f, c.fc, c.fs), wc, c.level)));
            // A new filter is made for each measurement, so no history or unfinished glide carries
            // over from the previous frequency.
            EXPECT_NEAR(measure::SineGainDb(c.make(c.fc, c.level, c.fs), f, c.fs), expectedDb,
                        2e-4);
        }
        SCOPED_TRACE(c.what);
        // Prewarping puts the corner exactly at fc.
        if (c.level == 1) {
            // At s = j wc both H(s) have magnitude 1 / sqrt(2), which is -3.01 dB. A shelf's gain
            // there depends on its level, hence the restriction to level 1.
            EXPECT_NEAR(measure::SineGainDb(c.make(c.fc, c.level, c.fs), c.fc, c.fs),
                        -10.0 * std::log10(2.0), 2e-4);
        }
    }
}

TEST(FirstOrderFilters, DcAndNyquistLimits)
{
    LowPass lp;
    HighPass hp;
    lp.SetFc(500);
    hp.SetFc(500);
    double ylp = 0;
    double yhp = 0;
    // The glide needs roughly 6000 samples at the default rate, which leaves about 14000 for the
    // filter's own transient to die out.
    for (int n = 0; n < 20000; ++n) {
        ylp = lp.Output(1.0);
        yhp = hp.Output(1.0);
    }
    EXPECT_NEAR(ylp, 1.0, 1e-12);
    EXPECT_NEAR(yhp, 0.0, 1e-12);

    // At half the sample rate the low-pass is closed and the high-pass is open.
    LowPass lpn;
    HighPass hpn;
    lpn.SetFc(3000);
    hpn.SetFc(3000);
    for (int n = 0; n < 20000; ++n) {
        // Alternating +1 and -1 is the sampled cosine at half the rate. The last input is -1, so
        // the high-pass is compared by magnitude below.
        ylp = lpn.Output(n % 2 ? -1.0 : 1.0);
        yhp = hpn.Output(n % 2 ? -1.0 : 1.0);
    }
    EXPECT_NEAR(ylp, 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(yhp), 1.0, 1e-12);
}

// A fixture around one low-pass whose working coefficients are inspected step
// by step.
class LowPassGlide : public testing::Test {
protected:
    // Runs until the flag is lowered; returns the number of Output calls.
    int RunUntilLanded(double x, int limit = 100000)
    {
        int n = 0;
        // The limit ends the loop for a target that is never reached, such as NaN; the count
        // returned is then the limit itself.
        while (filter.Gliding() && n < limit) {
            filter.Output(x);
            ++n;
        }
        return n;
    }

    LowPass filter;
};

TEST_F(LowPassGlide, SameValueLandsAtTheNextSample)
{
    // This call uses up the flag raised at construction, so that the next count belongs to SetFc
    // alone. Setting an unchanged value still raises the flag, and one Output finds nothing left
    // to move.
    EXPECT_EQ(RunUntilLanded(0.0), 1);
    filter.SetFc(filter.Fc());
    EXPECT_TRUE(filter.Gliding());
    EXPECT_EQ(RunUntilLanded(0.0), 1);
    EXPECT_EQ(filter.Fb1(), filter.TargetFb1());
    EXPECT_EQ(filter.B(), filter.TargetB());
}

TEST_F(LowPassGlide, FirstOutputMovesOneStepThenLandsExactly)
{
    RunUntilLanded(0.0);
    const double oldFb1 = filter.Fb1();
    const double oldB = filter.B();
    filter.SetFc(1000);
    const double g = filter.Glide();
    filter.Output(1.0);
    using filtering::flush;
    // The same operations in the same order as the filter's step, including both flushes, since
    // the comparison is exact.
    EXPECT_EQ(filter.Fb1(), flush(oldFb1 + flush(filter.TargetFb1() - oldFb1) * g));
    EXPECT_EQ(filter.B(), flush(oldB + flush(filter.TargetB() - oldB) * g));
    EXPECT_TRUE(filter.Gliding());

    // The farthest coefficient decides: |d| (1 - g)^n falls to 1e-6.
    const double d = std::fabs(filter.TargetFb1() - oldFb1);
    // Solves |d| (1 - g)^n = 1e-6 for n. From a feedback near 0 to about 0.867 at 1 kHz, with ln(1
    // - g) = -1/441, n is about 13.67 * 441 = 6030 samples.
    const double expected = std::log(1e-6 / d) / std::log(1.0 - g);
    // The extra 1 is the Output call made above, before the counting starts.
    const int steps = 1 + RunUntilLanded(1.0);
    EXPECT_NEAR(steps, expected, 2.0);
    EXPECT_GT(steps, 5500);  // about 138 ms at 44.1 kHz for a change of order 1
    EXPECT_EQ(filter.Fb1(), filter.TargetFb1());
    EXPECT_EQ(filter.B(), filter.TargetB());
}

TEST_F(LowPassGlide, NewTargetMidGlideStartsFromWhereItIs)
{
    RunUntilLanded(0.0);
    filter.SetFc(1000);
    for (int n = 0; n < 300; ++n) filter.Output(0.3);
    const double midFb1 = filter.Fb1();
    filter.SetFc(5000);
    filter.Output(0.3);
    using filtering::flush;
    // The step starts from the value reached after 300 samples, not from the old target, so a
    // retarget causes no jump in the coefficients.
    EXPECT_EQ(filter.Fb1(), flush(midFb1 + flush(filter.TargetFb1() - midFb1) * filter.Glide()));
    RunUntilLanded(0.3);
    EXPECT_EQ(filter.Fb1(), filter.TargetFb1());
}

TEST_F(LowPassGlide, NewRateKeepsHistoryAndGlides)
{
    // The ramp leaves nonzero history to compare, and its first sample also ends the glide flagged
    // at construction.
    for (int n = 0; n < 10; ++n) filter.Output(0.25 * n);
    const double x1 = filter.X1();
    const double y1 = filter.Y1();
    filter.SetFs(96000);
    EXPECT_EQ(filter.X1(), x1);
    EXPECT_EQ(filter.Y1(), y1);
    EXPECT_EQ(filter.Glide(), 0.0010411243202754772);
    EXPECT_NE(filter.Fb1(), filter.TargetFb1());
    RunUntilLanded(0.0);
    EXPECT_EQ(filter.Fb1(), filter.TargetFb1());
}

// A level change on a constant input drifts smoothly to the new steady value.
TEST(FirstOrderFilters, ShelfLevelChangeDriftsSmoothly)
{
    struct Case {
        const char* what;
        bool low;
        double input;
    } cases[] = {{"LowShelf at DC", true, 1.0}, {"HighShelf at half the rate", false, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LowShelf ls;
        HighShelf hs;
        ls.SetFc(1000);
        hs.SetFc(1000);
        // For the high shelf the input alternates in sign with n, and the output is multiplied by
        // the same sign, so a steady gain reads as a constant. The parity of n must therefore run
        // on unbroken from the first loop into the second.
        auto run = [&](int n) {
            double x = c.input;
            if (!c.low && n % 2) x = -x;
            const double y = c.low ? ls.Output(x) : hs.Output(x);
            return c.low ? y : (n % 2 ? -y : y);
        };
        double y = 0;
        int n = 0;
        for (; n < 20000; ++n) y = run(n);
        EXPECT_NEAR(y, 1.0, 1e-9);
        if (c.low) {
            ls.SetLevel(2.0);
        } else {
            hs.SetLevel(2.0);
        }
        double largestStep = 0;
        double previous = y;
        for (int m = 0; m < 40000; ++m, ++n) {
            y = run(n);
            largestStep = std::fmax(largestStep, std::fabs(y - previous));
            ASSERT_GE(y, previous - 1e-5) << m;  // landing snaps by up to 1e-6
            previous = y;
        }
        EXPECT_NEAR(y, 2.0, 1e-9);
        // An unsmoothed change would move the output by an amount of order 1 at once; the glide
        // covers only about 0.0023 of the remaining distance per sample.
        EXPECT_LT(largestStep, 0.01);
        EXPECT_FALSE(c.low ? ls.Gliding() : hs.Gliding());
    }
}

// Outside 0 < fc < fs / 2 the coefficients are not those of a stable filter;
// nothing traps and the filter keeps running.
TEST(FirstOrderFilters, OutOfDomainSettingsRunWithoutFault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double fc;
        double fs;
    } cases[] = {
        {"fc 0", 0.0, 44100},
        {"fc at half the rate", 22050, 44100},
        {"fc above half", 33075, 44100},
        {"fc negative", -100, 44100},
        {"fs 0", 1000, 0.0},
        {"fs negative", 1000, -44100},
        {"fc NaN", nan, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LowPass lp;
        HighPass hp;
        LowShelf ls;
        HighShelf hs;
        lp.SetFc(c.fc);
        lp.SetFs(c.fs);
        hp.SetFc(c.fc);
        hp.SetFs(c.fs);
        ls.SetFc(c.fc);
        ls.SetFs(c.fs);
        hs.SetFc(c.fc);
        hs.SetFs(c.fs);
        for (double fb1 : {lp.TargetFb1(), hp.TargetFb1(), ls.TargetFb1(), hs.TargetFb1()}) {
            // Written as a negated less-than so that NaN passes as well: every ordered comparison
            // with NaN is false. The 1e-12 admits a pole that rounding puts just inside 1.
            EXPECT_FALSE(std::fabs(fb1) < 1.0 - 1e-12) << fb1;
        }
        for (int n = 0; n < 1000; ++n) OutputAll(n % 3 ? 0.5 : -0.5, lp, hp, ls, hs);
    }
}

TEST(FirstOrderFilters, NanTargetKeepsGliding)
{
    // The distance to a NaN target never compares as small enough to land, so the flag stays up,
    // and the first step already turns the working value into NaN.
    LowShelf ls;
    ls.SetLevel(std::numeric_limits<double>::quiet_NaN());
    for (int n = 0; n < 10; ++n) ls.Output(1.0);
    EXPECT_TRUE(ls.Gliding());
    EXPECT_TRUE(std::isnan(ls.B0()));
}

TEST(FirstOrderFilters, OutputAllocatesNothing)
{
    // The changed settings put the glide into the first part of the ten thousand samples and the
    // settled path into the rest, so both are covered by the allocation count.
    LowPass lp;
    HighPass hp;
    LowShelf ls;
    HighShelf hs;
    lp.SetFc(200);
    hp.SetFc(20);
    ls.SetLevel(3);
    hs.SetLevel(0.2);
    filtercheck::ExpectOutputAllocatesNothing(lp, hp, ls, hs);
}

}  // namespace
