#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Measure.h"
#include "SecondOrderFilters.h"

namespace {

const double pi = std::acos(-1.0);
const std::complex<double> j(0.0, 1.0);
using Block = std::function<double(double)>;
using Analog = std::function<std::complex<double>(std::complex<double>)>;

// The analog frequency onto which the transform prewarped at f maps fDigital.
double Warped(double fDigital, double f, double fs)
{
    const double w = 2.0 * pi * f;
    return w / std::tan(w / (2.0 * fs)) * std::tan(pi * fDigital / fs);
}

template <class Filter, class Setup>
Block MakeBlock(Setup setup)
{
    auto filter = std::make_shared<Filter>();
    setup(*filter);
    return [filter](double x) { return filter->Output(x); };
}

template <class Filter>
void RunUntilLanded(Filter& filter)
{
    for (int n = 0; n < 100000 && filter.Gliding(); ++n) filter.Output(0.0);
}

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
    EXPECT_EQ(mids.TargetB0(), 1.0);
    EXPECT_EQ(mids.TargetB2(), -mids.TargetFb2());

    // A fresh LowPass2 starts from y1 = 1.0 through its default coefficients.
    LowPass2 lp;
    const double expected[] = {1.79909483520362, 2.4192314130673593, 2.8816472590402524};
    for (double e : expected) EXPECT_EQ(lp.Output(0.0), e);
    double last = 0;
    for (int n = 0; n < 5000; ++n) last = lp.Output(0.0);
    EXPECT_LT(std::fabs(last), 1e-12);

    HighPass2 hp;
    for (int n = 0; n < 100; ++n) ASSERT_EQ(hp.Output(0.0), 0.0) << n;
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
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r1 << " " << c.r2 << " " << c.c1 << " " << c.c2);
        LowPass2 lp;
        lp.SetFs(96000);
        lp.SetComponents(c.r1, c.r2, c.c1, c.c2);
        EXPECT_NEAR(lp.Fc(), c.fc, 0.005);
        EXPECT_NEAR(lp.Q(), c.q, 0.00005);
        EXPECT_EQ(lp.Fs(), 96000.0);
        // The circuit's own form of q.
        const double rc = std::sqrt(c.r1 * c.r2 * c.c1 * c.c2);
        EXPECT_NEAR(lp.Q(), rc / (c.c2 * (c.r1 + c.r2)), 1e-12);
        // SetComponents is one Update with the derived values.
        LowPass2 direct;
        direct.SetFs(96000);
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
        {"LowShelf2 Bass", MakeBlock<LowShelf2>([](LowShelf2& f) {
             f.SetFc(275);
             f.SetQ(1);
             f.SetFs(44100);
             f.SetLevel(1);
         })},
        {"HighShelf2 Presence", MakeBlock<HighShelf2>([](HighShelf2& f) {
             f.SetFc(3000);
             f.SetQ(0.9);
             f.SetFs(44100);
             f.SetLevel(1);
         })},
        {"Parametric Mids", MakeBlock<Parametric>([](Parametric& f) {
             f.SetF0(900);
             f.SetQ(1.5);
             f.SetFs(44100);
             f.SetLevel(1);
         })},
        {"Parametric Treble at 96 kHz", MakeBlock<Parametric>([](Parametric& f) {
             f.SetF0(2000);
             f.SetQ(0.7071);
             f.SetFs(96000);
             f.SetLevel(1);
         })},
    };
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
        Block (*make)(double f, double q, double level, double fs);
        double q;
        double level;
        Analog (*analog)(double w, double q, double level);
        bool skipAtF;
    };
    const auto lowPass = [](double f, double q, double, double fs) {
        return MakeBlock<LowPass2>([=](LowPass2& x) {
            x.SetFc(f);
            x.SetQ(q);
            x.SetFs(fs);
        });
    };
    const auto highPass = [](double f, double q, double, double fs) {
        return MakeBlock<HighPass2>([=](HighPass2& x) {
            x.SetFc(f);
            x.SetQ(q);
            x.SetFs(fs);
        });
    };
    const auto lowShelf = [](double f, double q, double level, double fs) {
        return MakeBlock<LowShelf2>([=](LowShelf2& x) {
            x.SetFc(f);
            x.SetQ(q);
            x.SetFs(fs);
            x.SetLevel(level);
        });
    };
    const auto highShelf = [](double f, double q, double level, double fs) {
        return MakeBlock<HighShelf2>([=](HighShelf2& x) {
            x.SetFc(f);
            x.SetQ(q);
            x.SetFs(fs);
            x.SetLevel(level);
        });
    };
    const auto bandPass = [](double f, double q, double, double fs) {
        return MakeBlock<BandPass>([=](BandPass& x) {
            x.SetF0(f);
            x.SetQ(q);
            x.SetFs(fs);
        });
    };
    const auto notch = [](double f, double q, double, double fs) {
        return MakeBlock<Notch>([=](Notch& x) {
            x.SetF0(f);
            x.SetQ(q);
            x.SetFs(fs);
        });
    };
    const auto parametric = [](double f, double q, double level, double fs) {
        return MakeBlock<Parametric>([=](Parametric& x) {
            x.SetF0(f);
            x.SetQ(q);
            x.SetFs(fs);
            x.SetLevel(level);
        });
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
            return (s * s + std::sqrt(level) * w / q * s + level * w * w) / (s * s + w / q * s + w * w);
        };
    };
    const auto aHighShelf = [](double w, double q, double level) -> Analog {
        return [=](std::complex<double> s) {
            return (level * s * s + std::sqrt(level) * w / q * s + w * w) / (s * s + w / q * s + w * w);
        };
    };
    const auto aBandPass = [](double w, double q, double) -> Analog {
        return [=](std::complex<double> s) { return w / q * s / (s * s + w / q * s + w * w); };
    };
    const auto aNotch = [](double w, double q, double) -> Analog {
        return [=](std::complex<double> s) { return (s * s + w * w) / (s * s + w / q * s + w * w); };
    };
    const auto aParametric = [](double w, double q, double level) -> Analog {
        const double qd = level > 1 ? q * level : q;
        return [=](std::complex<double> s) {
            return (s * s + level * w / qd * s + w * w) / (s * s + w / qd * s + w * w);
        };
    };
    const Case cases[] = {
        {"LowPass2 default", 1000, 44100, lowPass, 0.7071, 1, aLowPass, false},
        {"LowPass2 resonant at 96 kHz", 6117.73, 96000, lowPass, 0.9854, 1, aLowPass, false},
        {"HighPass2 q 2 at 48 kHz", 100, 48000, highPass, 2.0, 1, aHighPass, false},
        {"LowShelf2 Bass +6 dB", 275, 44100, lowShelf, 1.0, 2.0, aLowShelf, false},
        {"LowShelf2 -12 dB at 96 kHz", 275, 96000, lowShelf, 1.0, 0.25, aLowShelf, false},
        {"HighShelf2 Presence +9.5 dB", 3000, 44100, highShelf, 0.9, 3.0, aHighShelf, false},
        {"HighShelf2 -6 dB at 192 kHz", 3000, 192000, highShelf, 0.9, 0.5, aHighShelf, false},
        {"BandPass q 4", 1000, 48000, bandPass, 4.0, 1, aBandPass, false},
        {"Notch q 2", 1000, 48000, notch, 2.0, 1, aNotch, true},
        {"Parametric Mids boost", 900, 44100, parametric, 1.5, 2.0, aParametric, false},
        {"Parametric Treble cut at 88.2 kHz", 2000, 88200, parametric, 0.7071, 0.3, aParametric, false},
    };
    for (const auto& c : cases) {
        const Analog analog = c.analog(2.0 * pi * c.f, c.q, c.level);
        for (double ratio : {0.05, 0.4, 0.9, 1.0, 1.2, 2.5, 9.0}) {
            const double f = c.f * ratio;
            if (f >= c.fs / 2 || (c.skipAtF && ratio == 1.0)) continue;
            SCOPED_TRACE(testing::Message() << c.what << " at " << f << " Hz");
            const double expectedDb = 20.0 * std::log10(std::abs(analog(j * Warped(f, c.f, c.fs))));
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
        RunUntilLanded(boost);
        RunUntilLanded(cut);
        const std::vector<double> h =
            measure::ImpulseResponse([&](double x) { return cut.Output(boost.Output(x)); }, 2000);
        EXPECT_NEAR(h[0], 1.0, 1e-12);
        double rest = 0;
        for (std::size_t n = 1; n < h.size(); ++n) rest = std::fmax(rest, std::fabs(h[n]));
        EXPECT_LT(rest, 1e-12);
    }
}

// HighPass2, the shelves and Parametric land on their targets and lower the
// flag; LowPass2, BandPass and Notch glide on for ever without landing.
TEST(SecondOrderFilters, GlideKinds)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<double()> output;
        std::function<bool()> gliding;
        std::function<double()> distance;  // largest |target - working|
        bool lands;
    };
    auto hp = std::make_shared<HighPass2>();
    auto ls = std::make_shared<LowShelf2>();
    auto hs = std::make_shared<HighShelf2>();
    auto pm = std::make_shared<Parametric>();
    auto lp = std::make_shared<LowPass2>();
    auto bp = std::make_shared<BandPass>();
    auto nt = std::make_shared<Notch>();
    const auto worst = [](std::initializer_list<double> d) {
        double m = 0;
        for (double v : d) m = std::fmax(m, std::fabs(v));
        return m;
    };
    const Case cases[] = {
        {"HighPass2", [=] { hp->SetFc(80); }, [=] { return hp->Output(0.1); },
         [=] { return hp->Gliding(); },
         [=] {
             return worst({hp->TargetFb1() - hp->Fb1(), hp->TargetFb2() - hp->Fb2(),
                           hp->TargetB0() - hp->B0(), hp->TargetB1() - hp->B1()});
         },
         true},
        {"LowShelf2", [=] { ls->SetLevel(4); }, [=] { return ls->Output(0.1); },
         [=] { return ls->Gliding(); },
         [=] {
             return worst({ls->TargetFb1() - ls->Fb1(), ls->TargetFb2() - ls->Fb2(),
                           ls->TargetB0() - ls->B0(), ls->TargetB1() - ls->B1(),
                           ls->TargetB2() - ls->B2()});
         },
         true},
        {"HighShelf2", [=] { hs->SetFc(5000); }, [=] { return hs->Output(0.1); },
         [=] { return hs->Gliding(); },
         [=] {
             return worst({hs->TargetFb1() - hs->Fb1(), hs->TargetFb2() - hs->Fb2(),
                           hs->TargetB0() - hs->B0(), hs->TargetB1() - hs->B1(),
                           hs->TargetB2() - hs->B2()});
         },
         true},
        {"Parametric", [=] { pm->SetF0(900); }, [=] { return pm->Output(0.1); },
         [=] { return pm->Gliding(); },
         [=] {
             return worst({pm->TargetFb1() - pm->Fb1(), pm->TargetFb2() - pm->Fb2(),
                           pm->TargetB0() - pm->B0(), pm->TargetB2() - pm->B2()});
         },
         true},
        {"LowPass2", [=] { lp->SetComponents(12000, 10000, 4.7e-9, 1.2e-9); },
         [=] { return lp->Output(0.1); }, [=] { return lp->Gliding(); },
         [=] {
             return worst({lp->TargetFb1() - lp->Fb1(), lp->TargetFb2() - lp->Fb2(),
                           lp->TargetB0() - lp->B0(), lp->TargetB1() - lp->B1()});
         },
         false},
        {"BandPass", [=] { bp->SetF0(700); }, [=] { return bp->Output(0.1); },
         [=] { return bp->Gliding(); },
         [=] {
             return worst({bp->TargetFb1() - bp->Fb1(), bp->TargetFb2() - bp->Fb2(),
                           bp->TargetB0() - bp->B0()});
         },
         false},
        {"Notch", [=] { nt->SetF0(700); }, [=] { return nt->Output(0.1); },
         [=] { return nt->Gliding(); },
         [=] {
             return worst({nt->TargetFb1() - nt->Fb1(), nt->TargetFb2() - nt->Fb2(),
                           nt->TargetB0() - nt->B0()});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.output();
        EXPECT_EQ(c.gliding(), !c.lands);
        c.change();
        EXPECT_TRUE(c.gliding());
        const double before = c.distance();
        c.output();
        // One step moves the distance by the factor (1 - glide), 0.9977 at 44.1 kHz.
        EXPECT_NEAR(c.distance() / before, 1.0 - 0.002265004693079553, 1e-6);
        int n = 1;
        for (; n < 100000 && (c.gliding() || !c.lands); ++n) c.output();
        EXPECT_EQ(c.gliding(), !c.lands);
        if (c.lands) {
            EXPECT_EQ(c.distance(), 0.0);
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
    const double fb1 = bp.Fb1();
    const double fb2 = bp.Fb2();
    const double b0 = bp.B0();
    const double g = bp.Glide();
    bp.Output(0.0);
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
        lp.SetFc(c.f);
        lp.SetQ(c.q);
        lp.SetFs(c.fs);
        hp.SetFc(c.f);
        hp.SetQ(c.q);
        hp.SetFs(c.fs);
        ls.SetFc(c.f);
        ls.SetQ(c.q);
        ls.SetFs(c.fs);
        ls.SetLevel(c.level);
        hs.SetFc(c.f);
        hs.SetQ(c.q);
        hs.SetFs(c.fs);
        hs.SetLevel(c.level);
        bp.SetF0(c.f);
        bp.SetQ(c.q);
        bp.SetFs(c.fs);
        nt.SetF0(c.f);
        nt.SetQ(c.q);
        nt.SetFs(c.fs);
        pm.SetF0(c.f);
        pm.SetQ(c.q);
        pm.SetFs(c.fs);
        pm.SetLevel(c.level);
        const double poles[][2] = {
            {lp.TargetFb1(), lp.TargetFb2()}, {hp.TargetFb1(), hp.TargetFb2()},
            {ls.TargetFb1(), ls.TargetFb2()}, {hs.TargetFb1(), hs.TargetFb2()},
            {bp.TargetFb1(), bp.TargetFb2()}, {nt.TargetFb1(), nt.TargetFb2()},
            {pm.TargetFb1(), pm.TargetFb2()},
        };
        for (const auto& p : poles) EXPECT_FALSE(StablePoles(p[0], p[1])) << p[0] << " " << p[1];
        for (int n = 0; n < 1000; ++n) {
            const double x = n % 3 ? 0.5 : -0.5;
            lp.Output(x);
            hp.Output(x);
            ls.Output(x);
            hs.Output(x);
            bp.Output(x);
            nt.Output(x);
            pm.Output(x);
        }
    }
    // A negative level has no square root: the shelves' numerators are NaN.
    LowShelf2 ls;
    HighShelf2 hs;
    ls.SetLevel(-1);
    hs.SetLevel(-1);
    EXPECT_TRUE(std::isnan(ls.TargetB0()));
    EXPECT_TRUE(std::isnan(hs.TargetB0()));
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
    lp.SetComponents(12000, 10000, 4.7e-9, 2.2e-9);
    hp.SetFc(40);
    ls.SetLevel(3);
    hs.SetLevel(0.3);
    bp.SetF0(500);
    nt.SetF0(500);
    pm.SetLevel(2);
    double sink = 0;
    {
        measure::AllocationCounter counter;
        for (int n = 0; n < 10000; ++n) {
            const double x = (n % 7) * 0.1;
            sink += lp.Output(x) + hp.Output(x) + ls.Output(x) + hs.Output(x) + bp.Output(x) +
                    nt.Output(x) + pm.Output(x);
        }
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
