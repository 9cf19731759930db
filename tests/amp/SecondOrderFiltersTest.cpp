/*
 * Checks seven second-order filters in three ways: by exact comparison of coefficients, by
 * measured sine gain against an analog prototype, and by following the working coefficients as
 * they glide towards their targets. Filters of different types are wrapped as closures from double
 * to double, so one table of cases can hold them side by side, and the closure owns the filter
 * together with its history. Compile-time member detection lets one setup routine and one distance
 * routine serve filters with different setters and coefficients. Setters renew the targets while
 * Output moves the working values, so tests of settled behaviour either run the filter first or
 * read the targets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "SignalPrimitives.h"
#include "FilterChecks.h"
#include "Measure.h"
#include "SecondOrderFilters.h"

namespace {

const double pi = filtering::Pi();
// The imaginary unit for the whole namespace; a local variable named j would hide it.
const std::complex<double> j(0.0, 1.0);
using Block = std::function<double(double)>;
using Analog = std::function<std::complex<double>(std::complex<double>)>;

using filtercheck::OutputAll;
using filtercheck::Warped;

template <class Filter, class Setup>
Block MakeBlock(Setup setup)
{
    // std::function needs a copyable target, so the filter sits behind a shared_ptr. Copies of a
    // Block therefore share one filter and one history; a fresh history takes a new MakeBlock
    // call.
    auto filter = std::make_shared<Filter>();
    setup(*filter);
    return [filter](double x) { return filter->Output(x); };
}

// Which setters and coefficients a filter kind has.
template <class Filter, template <class> class Member, class = void>
struct Has : std::false_type {
};
// Chosen when Member<Filter> is a valid type. Otherwise substitution fails without an error and
// the primary template answers false.
template <class Filter, template <class> class Member>
struct Has<Filter, Member, std::void_t<Member<Filter>>> : std::true_type {
};
// Asks only whether a call with a double compiles on a non-const filter; the expression is never
// evaluated.
template <class F>
using SetFcMember = decltype(std::declval<F&>().SetFc(1.0));
template <class F>
using SetLevelMember = decltype(std::declval<F&>().SetLevel(1.0));
// Probes through a const reference, so an accessor that is not const counts as absent.
// GlideDistance also takes its filter by const reference, so the two agree.
template <class F>
using B1Member = decltype(std::declval<const F&>().B1());
template <class F>
using B2Member = decltype(std::declval<const F&>().B2());

// Sets fc (f0 on the band filters), q, the rate and, where the filter has
// one, the level, in that order.
template <class Filter>
void Configure(Filter& x, double f, double q, double level, double fs)
{
    // The branch not taken is discarded at instantiation, which is what lets a filter without
    // SetFc compile here at all.
    if constexpr (Has<Filter, SetFcMember>::value) {
        x.SetFc(f);
    } else {
        x.SetF0(f);
    }
    x.SetQ(q);
    x.SetFs(fs);
    if constexpr (Has<Filter, SetLevelMember>::value) x.SetLevel(level);
}

// A running Filter, set up by Configure (arguments in the same order).
template <class Filter>
Block Configured(double f, double q, double level, double fs)
{
    // The settings are captured by value, and setup runs once inside MakeBlock, before the first
    // sample.
    return MakeBlock<Filter>([=](Filter& x) { Configure(x, f, q, level, fs); });
}

template <class Filter>
void RunUntilLanded(Filter& filter)
{
    // The cap ends the loop for the kinds that never lower their flag. Feeding zeros keeps a
    // filter that is still at rest at rest, so only its coefficients move.
    for (int n = 0; n < 100000 && filter.Gliding(); ++n) filter.Output(0.0);
}

// The stability triangle for z^2 - fb1 z - fb2. With fb1 = 1.7991 and fb2 = -0.8175 the second
// test is 1.7991 < 1.8175, so the poles are inside. A double pole at z = 1 (fb1 = 2, fb2 = -1)
// fails, and the 1e-12 margins keep rounding from letting it through. Comparisons with NaN are
// false, so NaN coefficients also count as not stable.
bool StablePoles(double fb1, double fb2)
{
    // y = fb1 y1 + fb2 y2: poles inside the unit circle.
    return std::fabs(fb2) < 1.0 - 1e-12 && std::fabs(fb1) < 1.0 - fb2 - 1e-12;
}

TEST(SecondOrderFilters, ExactValues)
{
    Parametric mids;
    mids.SetF0(900);
    mids.SetQ(1.5);
    mids.SetFs(44100);
    mids.SetLevel(1);
    // At level 1 the numerator has to equal the denominator. The comparison is exact, so b0 must
    // come out as 1 without a rounding error.
    EXPECT_EQ(mids.TargetB0(), 1.0);
    EXPECT_EQ(mids.TargetB2(), -mids.TargetFb2());

    // Every biquad starts at rest: silence in gives exact silence out.
    LowPass2 lp;
    HighPass2 hp;
    for (int n = 0; n < 100; ++n) {
        ASSERT_EQ(lp.Output(0.0), 0.0) << n;
        ASSERT_EQ(hp.Output(0.0), 0.0) << n;
    }
}

TEST(SecondOrderFilters, SallenKeyComponents)
{
    struct Case {
        double r1, r2, c1, c2;
        double fc, q;
    } cases[] = {
        {12000, 10000, 1e-8, 1e-9, 4594.41, 1.5746},
        {12000, 10000, 4.7e-9, 1.2e-9, 6117.73, 0.9854},
        {12000, 10000, 4.7e-9, 2.2e-9, 4518.24, 0.7278},
    };
    // For the first row r1 r2 c1 c2 = 1.2e-9, whose root is 3.4641e-5 s. That gives fc = 1 / (2 pi
    // 3.4641e-5) = 4594.4 Hz and q = 3.4641e-5 / (1e-9 * 22000) = 1.5746.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r1 << " " << c.r2 << " " << c.c1 << " " << c.c2);
        LowPass2 lp;
        lp.SetFs(96000);
        lp.SetComponents(c.r1, c.r2, c.c1, c.c2);
        // The tolerances are half a unit in the last digit of the table: two decimals for fc, four
        // for q.
        EXPECT_NEAR(lp.Fc(), c.fc, 0.005);
        EXPECT_NEAR(lp.Q(), c.q, 0.00005);
        EXPECT_EQ(lp.Fs(), 96000.0);
        // The circuit's own form of q.
        const double rc = std::sqrt(c.r1 * c.r2 * c.c1 * c.c2);
        EXPECT_NEAR(lp.Q(), rc / (c.c2 * (c.r1 + c.r2)), 1e-12);
        // SetComponents is one Update with the derived values.
        LowPass2 direct;
        direct.SetFs(96000);
        // Takes the derived values back from lp instead of the rounded table entries; with those
        // the exact comparisons below would fail.
        direct.SetFc(lp.Fc());
        direct.SetQ(lp.Q());
        EXPECT_EQ(lp.TargetFb1(), direct.TargetFb1());
        EXPECT_EQ(lp.TargetFb2(), direct.TargetFb2());
        EXPECT_EQ(lp.TargetB0(), direct.TargetB0());
        EXPECT_EQ(lp.TargetB1(), direct.TargetB1());
    }
}

TEST(SecondOrderFilters, UnityLevelPassesInputUnchanged)
{
    struct Case {
        const char* what;
        Block block;
    };
    const Case cases[] = {
        {"LowShelf2 default", MakeBlock<LowShelf2>([](LowShelf2&) {})},
        {"LowShelf2 Bass", Configured<LowShelf2>(275, 1, 1, 44100)},
        {"HighShelf2 Presence", Configured<HighShelf2>(3000, 0.9, 1, 44100)},
        {"Parametric Mids", Configured<Parametric>(900, 1.5, 1, 44100)},
        {"Parametric Treble at 96 kHz", Configured<Parametric>(2000, 0.7071, 1, 96000)},
    };
    // The noise starts right after setup, so samples taken while the coefficients still glide
    // count too. Numerator and denominator must stay matched on the way, not just at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        double worst = 0;
        for (int n = 0; n < 20000; ++n) {
            const double x = uniform(random);
            worst = std::fmax(worst, std::fabs(c.block(x) - x));
        }
        EXPECT_LT(worst, 1e-9);
    }
}

// Steady-state sine gain against the analog prototype at the warped frequency.
TEST(SecondOrderFilters, ResponseFollowsAnalogPrototype)
{
    struct Case {
        const char* what;
        double f;
        double fs;
        // A function pointer instead of a finished Block, so the test can build a new filter for
        // each frequency.
        Block (*make)(double f, double q, double level, double fs);
        double q;
        double level;
        // The prototype lambdas capture nothing themselves, which is what allows them to convert
        // to this pointer type. The Analog they return keeps its own copies of w, q and level.
        Analog (*analog)(double w, double q, double level);
        bool skipAtF;
    };
    // Prototypes in s, all over s^2 + (w/q) s + w^2 (Parametric with qd).
    const auto aLowPass = [](double w, double q, double) -> Analog {
        return [=](std::complex<double> s) { return w * w / (s * s + w / q * s + w * w); };
    };
    const auto aHighPass = [](double w, double q, double) -> Analog {
        return [=](std::complex<double> s) { return s * s / (s * s + w / q * s + w * w); };
    };
    const auto aLowShelf = [](double w, double q, double level) -> Analog {
        return [=](std::complex<double> s) {
            // At s = 0 this is level and for large s it tends to 1. Level 2 lifts the lows by 6.02
            // dB, and level 0.25 lowers them by 12.04 dB.
            return (s * s + std::sqrt(level) * w / q * s + level * w * w)
                   / (s * s + w / q * s + w * w);
        };
    };
    const auto aHighShelf = [](double w, double q, double level) -> Analog {
        return [=](std::complex<double> s) {
            // The mirror image of the low shelf: 1 at s = 0 and level for large s, so level 3
            // gives 9.54 dB at the top.
            return (level * s * s + std::sqrt(level) * w / q * s + w * w)
                   / (s * s + w / q * s + w * w);
        };
    };
    const auto aBandPass = [](double w, double q, double) -> Analog {
        return [=](std::complex<double> s) { return w / q * s / (s * s + w / q * s + w * w); };
    };
    const auto aNotch = [](double w, double q, double) -> Analog {
        return
            [=](std::complex<double> s) { return (s * s + w * w) / (s * s + w / q * s + w * w); };
    };
    const auto aParametric = [](double w, double q, double level) -> Analog {
        // Widening q on a boost only makes a cut the exact inverse of a boost. For q 1.5 and level
        // 2, qd is 3 and the middle terms are 0.667 w over 0.333 w, a gain of 2 at the centre.
        // Level 0.5 keeps qd at 1.5 and gives 0.333 w over 0.667 w.
        const double qd = level > 1 ? q * level : q;
        return [=](std::complex<double> s) {
            return (s * s + level * w / qd * s + w * w) / (s * s + w / qd * s + w * w);
        };
    };
    const Case cases[] = {
        {"LowPass2 default", 1000, 44100, Configured<LowPass2>, 0.7071, 1, aLowPass, false},
        {"LowPass2 resonant at 96 kHz", 6117.73, 96000, Configured<LowPass2>, 0.9854, 1, aLowPass,
         false},
        {"HighPass2 q 2 at 48 kHz", 100, 48000, Configured<HighPass2>, 2.0, 1, aHighPass, false},
        {"LowShelf2 Bass +6 dB", 275, 44100, Configured<LowShelf2>, 1.0, 2.0, aLowShelf, false},
        {"LowShelf2 -12 dB at 96 kHz", 275, 96000, Configured<LowShelf2>, 1.0, 0.25, aLowShelf,
         false},
        {"HighShelf2 Presence +9.5 dB", 3000, 44100, Configured<HighShelf2>, 0.9, 3.0, aHighShelf,
         false},
        {"HighShelf2 -6 dB at 192 kHz", 3000, 192000, Configured<HighShelf2>, 0.9, 0.5, aHighShelf,
         false},
        {"BandPass q 4", 1000, 48000, Configured<BandPass>, 4.0, 1, aBandPass, false},
        {"Notch q 2", 1000, 48000, Configured<Notch>, 2.0, 1, aNotch, true},
        {"Parametric Mids boost", 900, 44100, Configured<Parametric>, 1.5, 2.0, aParametric, false},
        {"Parametric Treble cut at 88.2 kHz", 2000, 88200, Configured<Parametric>, 0.7071, 0.3,
         aParametric, false},
    };
    for (const auto& c : cases) {
        // The prototype gets the plain angular frequency; the bending of the frequency axis is
        // left to Warped, applied to the test frequency.
        const Analog analog = c.analog(2.0 * pi * c.f, c.q, c.level);
        for (double ratio : {0.05, 0.4, 0.9, 1.0, 1.2, 2.5, 9.0}) {
            const double f = c.f * ratio;
            // Drops points at or above half the rate, such as 9 * 3000 = 27000 Hz at 44100 Hz. A
            // notch has zero gain at its centre, which has no finite value in decibels;
            // CentreGains checks that point on a linear scale.
            if (f >= c.fs / 2 || (c.skipAtF && ratio == 1.0)) continue;
            SCOPED_TRACE(testing::Message() << c.what << " at " << f << " Hz");
            const double expectedDb = 20.0 * std::log10(std::abs(analog(j * Warped(f, c.f, c.fs))));
            // make runs inside the loop, so no history from one frequency reaches the next
            // measurement.
            EXPECT_NEAR(measure::SineGainDb(c.make(c.f, c.q, c.level, c.fs), f, c.fs), expectedDb,
                        1e-3);
        }
    }
}

TEST(SecondOrderFilters, CentreGains)
{
    struct Case {
        const char* what;
        double f;
        double fs;
        Block block;
        double gain;
    };
    // Leaves the rate at its default, which has to agree with the 44100 in the two rows that use
    // it.
    const auto parametric = [](double level) {
        return MakeBlock<Parametric>([=](Parametric& x) {
            x.SetF0(900);
            x.SetQ(1.5);
            x.SetLevel(level);
        });
    };
    // Whole periods at these rates keep the measurement exact to rounding.
    const Case cases[] = {
        {"Notch default", 11025, 44100, MakeBlock<Notch>([](Notch&) {}), 0.0},
        {"Notch 1 kHz", 1000, 48000, MakeBlock<Notch>([](Notch& x) {
             x.SetF0(1000);
             x.SetFs(48000);
         }),
         0.0},
        {"BandPass default", 11025, 44100, MakeBlock<BandPass>([](BandPass&) {}), 1.0},
        {"BandPass 1 kHz q 8", 1000, 48000, MakeBlock<BandPass>([](BandPass& x) {
             x.SetF0(1000);
             x.SetQ(8);
             x.SetFs(48000);
         }),
         1.0},
        {"Parametric level 2", 900, 44100, parametric(2.0), 2.0},
        {"Parametric level 0.5", 900, 44100, parametric(0.5), 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A period is 4 samples for 11025 Hz at 44100, 48 for 1000 Hz at 48000 and 49 for 900 Hz
        // at 44100. The modulus drops the phase, so only the size of the gain is tested.
        EXPECT_NEAR(std::abs(measure::SineGain(c.block, c.f, c.fs)), c.gain, 1e-9);
    }
}

// A boost and a cut of the same size cancel at every frequency.
TEST(SecondOrderFilters, ParametricCutIsReciprocalOfBoost)
{
    for (double level : {2.0, 5.0, 1.25}) {
        SCOPED_TRACE(level);
        Parametric boost;
        Parametric cut;
        for (Parametric* p : {&boost, &cut}) {
            p->SetF0(900);
            p->SetQ(1.5);
        }
        boost.SetLevel(level);
        cut.SetLevel(1.0 / level);
        // Both filters must have landed first: an impulse response describes the pair only while
        // their coefficients stand still.
        RunUntilLanded(boost);
        RunUntilLanded(cut);
        // The impulse passes through boost and then cut. If the two cancel, the response is 1
        // followed by zeros.
        const std::vector<double> h =
            measure::ImpulseResponse([&](double x) { return cut.Output(boost.Output(x)); }, 2000);
        EXPECT_NEAR(h[0], 1.0, 1e-12);
        double rest = 0;
        for (std::size_t n = 1; n < h.size(); ++n) rest = std::fmax(rest, std::fabs(h[n]));
        EXPECT_LT(rest, 1e-12);
    }
}

// Largest |target - working| over the filter's coefficients.
template <class Filter>
double GlideDistance(const Filter& x)
{
    // Starts with the coefficients that every tested filter offers; the ones below join in only
    // where the filter has accessors for them.
    double d = std::fmax(std::fabs(x.TargetFb1() - x.Fb1()), std::fabs(x.TargetFb2() - x.Fb2()));
    d = std::fmax(d, std::fabs(x.TargetB0() - x.B0()));
    if constexpr (Has<Filter, B1Member>::value) d = std::fmax(d, std::fabs(x.TargetB1() - x.B1()));
    if constexpr (Has<Filter, B2Member>::value) d = std::fmax(d, std::fabs(x.TargetB2() - x.B2()));
    return d;
}

// Hides the filter's type behind closures so that one array can hold all seven kinds. The closures
// of a case act on the same filter, so the order of calls matters.
struct GlideCase {
    const char* what;
    std::function<void()> change;
    std::function<double()> output;
    std::function<bool()> gliding;
    std::function<double()> distance;  // largest |target - working|
    bool lands;
};

// A fresh Filter, changed by `change`, run on a constant 0.1.
template <class Filter, class Change>
GlideCase MakeGlideCase(const char* what, Change change, bool lands)
{
    // Each closure below captures this pointer by value and so keeps the filter alive after the
    // function returns.
    auto f = std::make_shared<Filter>();
    return {what,
            [=] { change(*f); },
            [=] { return f->Output(0.1); },
            [=] { return f->Gliding(); },
            [=] { return GlideDistance(*f); },
            lands};
}

// HighPass2, the shelves and Parametric land on their targets and lower the
// flag; LowPass2, BandPass and Notch glide on for ever without landing.
TEST(SecondOrderFilters, GlideKinds)
{
    const GlideCase cases[] = {
        MakeGlideCase<HighPass2>(
            "HighPass2", [](HighPass2& x) { x.SetFc(80); }, true),
        MakeGlideCase<LowShelf2>(
            "LowShelf2", [](LowShelf2& x) { x.SetLevel(4); }, true),
        MakeGlideCase<HighShelf2>(
            "HighShelf2", [](HighShelf2& x) { x.SetFc(5000); }, true),
        MakeGlideCase<Parametric>(
            "Parametric", [](Parametric& x) { x.SetF0(900); }, true),
        MakeGlideCase<LowPass2>(
            "LowPass2", [](LowPass2& x) { x.SetComponents(12000, 10000, 4.7e-9, 1.2e-9); }, false),
        MakeGlideCase<BandPass>(
            "BandPass", [](BandPass& x) { x.SetF0(700); }, false),
        MakeGlideCase<Notch>(
            "Notch", [](Notch& x) { x.SetF0(700); }, false),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One sample before any change brings the flag to its resting state: down for the kinds
        // that land, up for the others.
        c.output();
        EXPECT_EQ(c.gliding(), !c.lands);
        c.change();
        EXPECT_TRUE(c.gliding());
        // Taken after the change and before the next sample, so the ratio below measures exactly
        // one step.
        const double before = c.distance();
        c.output();
        // One step moves the distance by the factor (1 - glide), 0.9977 at 44.1 kHz.
        EXPECT_NEAR(c.distance() / before, 1.0 - 0.002265004693079553, 1e-6);
        // Starts at 1 because the step above is already done. A kind that lands leaves the loop
        // when its flag drops; the others run to the full 100000.
        int n = 1;
        for (; n < 100000 && (c.gliding() || !c.lands); ++n) c.output();
        EXPECT_EQ(c.gliding(), !c.lands);
        if (c.lands) {
            EXPECT_EQ(c.distance(), 0.0);
            // Shrinking by 0.997735 a sample would still leave about 1.3e-8 of the distance after
            // 8000 samples. A distance of exactly 0 therefore needs a final jump onto the target.
            EXPECT_LT(n, 8000);
        } else {
            // Stalls where (target - working) glide rounds away.
            EXPECT_LT(c.distance(), 1e-13);
        }
    }
}

TEST(SecondOrderFilters, ContinuousGlideStepIsExact)
{
    BandPass bp;
    bp.SetF0(3000);
    // The working values must be read before Output, which overwrites them.
    const double fb1 = bp.Fb1();
    const double fb2 = bp.Fb2();
    const double b0 = bp.B0();
    const double g = bp.Glide();
    bp.Output(0.0);
    // Compared bit for bit, so the form of the expression counts: (1 - g) old + g target is equal
    // on paper but can round differently.
    EXPECT_EQ(bp.Fb1(), fb1 + (bp.TargetFb1() - fb1) * g);
    EXPECT_EQ(bp.Fb2(), fb2 + (bp.TargetFb2() - fb2) * g);
    EXPECT_EQ(bp.B0(), b0 + (bp.TargetB0() - b0) * g);
}

// Outside the valid ranges the coefficients are not those of a stable filter
// (or not finite); nothing traps and the filters keep running.
TEST(SecondOrderFilters, OutOfDomainSettingsRunWithoutFault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double f;
        double q;
        double fs;
        double level;
    } cases[] = {
        {"f at half the rate", 22050, 1, 44100, 2},
        {"f above half", 30000, 1, 44100, 2},
        {"f 0", 0, 1, 44100, 2},
        {"q 0", 1000, 0, 44100, 2},
        {"q negative", 1000, -1, 44100, 2},
        {"fs 0", 1000, 1, 0, 2},
        {"fs negative", 1000, 1, -44100, 2},
        {"f NaN", nan, 1, 44100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LowPass2 lp;
        HighPass2 hp;
        LowShelf2 ls;
        HighShelf2 hs;
        BandPass bp;
        Notch nt;
        Parametric pm;
        Configure(lp, c.f, c.q, c.level, c.fs);
        Configure(hp, c.f, c.q, c.level, c.fs);
        Configure(ls, c.f, c.q, c.level, c.fs);
        Configure(hs, c.f, c.q, c.level, c.fs);
        Configure(bp, c.f, c.q, c.level, c.fs);
        Configure(nt, c.f, c.q, c.level, c.fs);
        Configure(pm, c.f, c.q, c.level, c.fs);
        // Reads the targets, because the working coefficients are still on their way from the
        // defaults.
        const double poles[][2] = {
            {lp.TargetFb1(), lp.TargetFb2()}, {hp.TargetFb1(), hp.TargetFb2()},
            {ls.TargetFb1(), ls.TargetFb2()}, {hs.TargetFb1(), hs.TargetFb2()},
            {bp.TargetFb1(), bp.TargetFb2()}, {nt.TargetFb1(), nt.TargetFb2()},
            {pm.TargetFb1(), pm.TargetFb2()},
        };
        // A row passes with poles on or outside the unit circle, or with NaN. A negative q, for
        // example, turns the damping term w/q s negative and drives the poles out.
        for (const auto& p : poles) EXPECT_FALSE(StablePoles(p[0], p[1])) << p[0] << " " << p[1];
        // The input repeats -0.5, 0.5, 0.5, whose mean is 1/6, so the filters get a constant part
        // as well as a tone. The outputs are not checked, as they may grow without bound.
        for (int n = 0; n < 1000; ++n) OutputAll(n % 3 ? 0.5 : -0.5, lp, hp, ls, hs, bp, nt, pm);
    }
    // A negative level has no square root: the shelves' numerators are NaN.
    LowShelf2 ls;
    HighShelf2 hs;
    ls.SetLevel(-1);
    hs.SetLevel(-1);
    EXPECT_TRUE(std::isnan(ls.TargetB0()));
    EXPECT_TRUE(std::isnan(hs.TargetB0()));
    // Level appears only in the shelf numerators, so the poles stay those of the default filter.
    EXPECT_TRUE(StablePoles(ls.TargetFb1(), ls.TargetFb2()));
    for (int n = 0; n < 100; ++n) {
        ls.Output(0.5);
        hs.Output(0.5);
    }
}

TEST(SecondOrderFilters, OutputAllocatesNothing)
{
    LowPass2 lp;
    HighPass2 hp;
    LowShelf2 ls;
    HighShelf2 hs;
    BandPass bp;
    Notch nt;
    Parametric pm;
    // The changes here leave the filters gliding, so the measured calls include the coefficient
    // updates and not just the steady path.
    lp.SetComponents(12000, 10000, 4.7e-9, 2.2e-9);
    hp.SetFc(40);
    ls.SetLevel(3);
    hs.SetLevel(0.3);
    bp.SetF0(500);
    nt.SetF0(500);
    pm.SetLevel(2);
    filtercheck::ExpectOutputAllocatesNothing(lp, hp, ls, hs, bp, nt, pm);
}

}  // namespace
