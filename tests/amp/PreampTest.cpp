/*
 * Compares the preamp with slower, independent models, in many tests bit for bit. A reference
 * resampler does the rate conversion the long way round a road function, which is either the
 * identity or a list of tokens run on copies of the preamp's own blocks. The order matters: a
 * preamp is configured first, then its taps and blocks are copied, and from there both sides get
 * the same input so that their states advance in step. Sample loops count mismatches and assert
 * once, so a broken run gives one failure instead of thousands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SignalPrimitives.h"
#include "Measure.h"
#include "Preamp.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kPi = filtering::Pi();

// Two tones of about 483 and 9 samples per cycle, with a sum that stays within 0.014. The phase
// offset makes sample 0 non-zero, about 0.0034, so a comparison has something to work on from the
// start.
double Signal(int n) { return 0.01 * std::sin(0.013 * n) + 0.004 * std::sin(0.71 * n + 1.0); }

// Adding and removing 1e-10 rounds v to a grid of about 1.3e-26, so 1e-30 comes back as exactly 0.
// Larger values can lose their last bits too, which is why the reference has to repeat this step
// to match bit for bit.
double Flush(double v) { return (v + 1e-10) - 1e-10; }

// Interpolation and decimation written as the textbook form: zero-stuff the
// input by the factor, convolve with the interpolation taps, run the road on
// every oversampled sample, convolve with the decimation taps and keep the
// last sample of each host period.
template <class RoadFn>
class ReferenceResampler {
public:
    ReferenceResampler(const double* interpTaps, const double* decimTaps, int factorIn,
                       RoadFn roadIn)
        : interp(interpTaps, interpTaps + 32), decim(decimTaps, decimTaps + 32), factor(factorIn),
          road(roadIn)
    {
    }

    double Output(double x)
    {
        // With factor 2 an input x is stored as x, 0. On the first pass the newest sample is x and
        // the even taps meet inputs; on the second the newest is the zero and the odd taps do. The
        // road runs once per pass, so a road with state advances factor times for each host
        // sample.
        for (int j = 0; j < factor; ++j) {
            stuffed.push_back(j == 0 ? x : 0.0);
            oversampled.push_back(Flush(road(Convolve(interp, stuffed))));
        }
        return Convolve(decim, oversampled);
    }

private:
    // Sum of taps[i] times the i-th newest sample, newest first.
    static double Convolve(const std::vector<double>& taps, const std::vector<double>& samples)
    {
        double sum = 0.0;
        // Stops at the shorter of the two, so samples from before the first call count as zero.
        // The sum starts with the newest sample; another order could round differently and break
        // the exact comparisons.
        for (size_t i = 0; i < taps.size() && i < samples.size(); ++i) {
            sum += taps[i] * samples[samples.size() - 1 - i];
        }
        return sum;
    }

    std::vector<double> interp, decim;
    int factor;
    RoadFn road;
    std::vector<double> stuffed, oversampled;
};

// The taps and the factor are copied at the moment of the call, so p must already have its final
// sample rate.
template <class RoadFn>
ReferenceResampler<RoadFn> MakeReference(const Preamp& p, RoadFn road)
{
    return ReferenceResampler<RoadFn>(p.InterpTaps(), p.DecimTaps(), p.Factor(), road);
}

TEST(Preamp, RateBands)
{
    // The cases bracket each threshold: 46050, 72000 and 144000 belong to the band above them. NaN
    // and negative rates land in the lowest band, infinity in the highest. The oversampled rate
    // comes from the band, not from fs, so 8000 runs at 2 * 44100 = 88200.
    struct Case {
        double fs;
        double baseRate;
        int factor;
        const double* interp;
        const double* decim;
    } cases[] = {
        {8000, 44100, 2, Preamp::hint44100, Preamp::hdec44100},
        {44100, 44100, 2, Preamp::hint44100, Preamp::hdec44100},
        {46049, 44100, 2, Preamp::hint44100, Preamp::hdec44100},
        {46050, 48000, 2, Preamp::hint48000, Preamp::hdec48000},
        {48000, 48000, 2, Preamp::hint48000, Preamp::hdec48000},
        {71999, 48000, 2, Preamp::hint48000, Preamp::hdec48000},
        {72000, 96000, 1, Preamp::hint96000, Preamp::hdec96000},
        {88200, 96000, 1, Preamp::hint96000, Preamp::hdec96000},
        {143999, 96000, 1, Preamp::hint96000, Preamp::hdec96000},
        {144000, 192000, 1, Preamp::hint192000, Preamp::hdec192000},
        {384000, 192000, 1, Preamp::hint192000, Preamp::hdec192000},
        {std::numeric_limits<double>::infinity(), 192000, 1, Preamp::hint192000,
         Preamp::hdec192000},
        {kNan, 44100, 2, Preamp::hint44100, Preamp::hdec44100},
        {-1, 44100, 2, Preamp::hint44100, Preamp::hdec44100},
    };
    Preamp p;  // one object: every band must be reachable from every other
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fs " << c.fs);
        p.SetFs(c.fs);
        EXPECT_EQ(p.BaseRate(), c.baseRate);
        EXPECT_EQ(p.Factor(), c.factor);
        EXPECT_EQ(p.OversampledRate(), c.factor * c.baseRate);
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(p.InterpTaps()[i], c.interp[i]) << i;
            EXPECT_EQ(p.DecimTaps()[i], c.decim[i]) << i;
        }
        for (const GainStage& s : p.Stages()) EXPECT_EQ(s.Fs(), c.factor * c.baseRate);
    }
}

TEST(Preamp, ConstructionRunsTheLowestBandAndStoresTypeOne)
{
    const Preamp p;
    EXPECT_EQ(p.BaseRate(), 44100.0);
    EXPECT_EQ(p.OversampledRate(), 88200.0);
    EXPECT_EQ(p.Factor(), 2);
    EXPECT_EQ(p.Type(), 1);
    EXPECT_EQ(p.Boost(), 0);
}

struct Band {
    double fs;
    int factor;
    int delay;
};
// Two 32-tap filters in a row span 63 samples with the centre at index 31. At factor 1 that is the
// delay. At factor 2 the host sees the odd indices 2n + 1 of that response, and 2n + 1 = 31 gives
// n = 15.
const Band kBands[] = {{44100, 2, 15}, {48000, 2, 15}, {96000, 1, 31}, {192000, 1, 31}};

TEST(Preamp, TypeZeroPassesDcAtUnity)
{
    for (const Band& b : kBands) {
        SCOPED_TRACE(b.fs);
        Preamp p;
        p.SetFs(b.fs);
        p.SetType(0);
        double y = 0.0;
        for (int n = 0; n < 100; ++n) y = p.Output(1.0);
        EXPECT_NEAR(y, 1.0, 1e-12);
    }
}

TEST(Preamp, TypeZeroImpulseIsSymmetricAboutItsDelay)
{
    for (const Band& b : kBands) {
        SCOPED_TRACE(b.fs);
        Preamp p;
        p.SetFs(b.fs);
        p.SetType(0);
        const std::vector<double> h =
            measure::ImpulseResponse([&](double x) { return p.Output(x); }, 80);
        int peak = 0;
        for (int n = 1; n < 80; ++n) {
            if (std::fabs(h[n]) > std::fabs(h[peak])) peak = n;
        }
        EXPECT_EQ(peak, b.delay);
        for (int k = 1; k <= b.delay; ++k) {
            EXPECT_NEAR(h[b.delay + k], h[b.delay - k], 1e-15) << k;
        }
        // Nothing after the combined length of the two filters.
        for (int n = 2 * b.delay + 1; n < 80; ++n) EXPECT_EQ(h[n], 0.0) << n;
    }
}

TEST(Preamp, TypeZeroIsThePolyphaseFirPair)
{
    // Bit-exact against the zero-stuffed form: the preamp forms each phase
    // from its own 16 (factor 2) or all 32 (factor 1) taps, newest first, and
    // one 32-tap decimation sum.
    for (const Band& b : kBands) {
        SCOPED_TRACE(b.fs);
        Preamp p;
        p.SetFs(b.fs);
        p.SetType(0);
        auto ref = MakeReference(p, [](double u) { return u; });
        int bad = 0;
        for (int n = 0; n < 500; ++n) {
            const double x = Signal(n) * 100.0;
            if (p.Output(x) != ref.Output(x)) ++bad;
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST(Preamp, RateChangeKeepsTheRings)
{
    // DC 1 has filled both rings at 44100; at 96000 the new unity-gain tables
    // see the same ones, so the output stays at 1 from the first sample.
    Preamp p;
    p.SetType(0);
    for (int n = 0; n < 100; ++n) p.Output(1.0);
    p.SetFs(96000);
    EXPECT_NEAR(p.Output(1.0), 1.0, 1e-12);

    // A silent input after the change still brings the old samples out.
    Preamp q;
    q.SetType(0);
    for (int n = 0; n < 10; ++n) q.Output(Signal(n));
    q.SetFs(96000);
    EXPECT_NE(q.Output(0.0), 0.0);
}

TEST(Preamp, SetBoostOneMeansOff)
{
    // The knob runs opposite to the flag and switches at 0.5: 0.49 turns the boost on, 0.5 leaves
    // it off. NaN reads as off, as a test of the form x < 0.5 would have it.
    struct Case {
        double x;
        int boost;
    } cases[] = {{0.5, 0},
                 {0.49, 1},
                 {1.0, 0},
                 {0.0, 1},
                 {-3.0, 1},
                 {kNan, 0},
                 {std::numeric_limits<double>::infinity(), 0},
                 {-std::numeric_limits<double>::infinity(), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Preamp p;
        p.SetType(5);
        p.SetBoost(c.x);
        EXPECT_EQ(p.Boost(), c.boost);
        EXPECT_EQ(p.Type(), 5);
        EXPECT_EQ(p.BaseRate(), 44100.0);
    }
}

// The product's preamp: type 5 with boost off and the gain pot at 0.5.
std::unique_ptr<Preamp> ProductPreamp(double fs = 44100)
{
    // The setup is done at 44100 and the target rate comes last, so for other rates the networks
    // and stages must carry their settings over the rate change. SetBoost(1) turns the boost off.
    auto p = std::make_unique<Preamp>();
    p->SetFs(44100);
    p->SetType(5);
    p->SetBoost(1);
    p->SetGain(0.5);
    if (fs != 44100) p->SetFs(fs);
    return p;
}

TEST(Preamp, ProductRoadGivesExactZeroForZero)
{
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(fs);
        auto p = ProductPreamp(fs);
        int nonZero = 0;
        // Type 5 gives its stages zero offset, so there is no bias whose settling could show at
        // the output, and exact equality with 0 can be asked for.
        for (int n = 0; n < 20000; ++n) {
            if (p->Output(0.0) != 0.0) ++nonZero;
        }
        EXPECT_EQ(nonZero, 0);
    }
}

TEST(Preamp, ProductRoadSmallSignalGainIsTheProductOfItsBlocks)
{
    // Each block measured on its own at the oversampled rate, the FIR pair
    // evaluated from its taps; the product holds against the preamp measured
    // at the host rate, with the delay of 15 host samples.
    const double fs = 44100;
    const double fo = 88200;
    auto p = ProductPreamp(fs);
    // Small enough for the linear part of the curves: the stage gains multiply to 53.1 * 8.2 *
    // 37.1, about 16154, so even without loss in the networks the output is only about 0.0016,
    // against a clipping level of 0.9.
    const double amp = 1e-7;

    // These settings repeat type 5's by hand. Stages 1 and 2 run statically on this road and act
    // as the plain factors 8.2 and 37.1 at this level, so they need no object of their own.
    GainStage stage0;
    stage0.SetFs(fo);
    stage0.SetClipping(0.9);
    stage0.SetGain(53.1);
    stage0.SetLowGain(-7.8);
    stage0.SetFrequency(120);
    GainControlMarshall m1;
    m1.SetFs(fo);
    m1.SetComponents(100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
    m1.SetGain(0.1767766952966369);
    GainControlMarshall m2;
    m2.SetFs(fo);
    m2.SetComponents(1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
    m2.SetGain(1);

    for (double f : {100.0, 440.0, 1000.0, 3000.0, 6000.0}) {
        SCOPED_TRACE(f);
        const auto settle = static_cast<int>(fo * 0.5);
        // Fresh copies for each frequency, so no state from the previous tone is left in them. p
        // is carried from tone to tone and relies on its half second of settling.
        GainStage s0 = stage0;
        GainControlMarshall a = m1;
        GainControlMarshall b = m2;
        const std::complex<double> h0 =
            measure::SineGain([&](double x) { return s0.DynamicOutput(x); }, f, fo, settle, 0, amp);
        const std::complex<double> h1 =
            measure::SineGain([&](double x) { return a.Output(x); }, f, fo, settle, 0, amp);
        const std::complex<double> h2 =
            measure::SineGain([&](double x) { return b.Output(x); }, f, fo, settle, 0, amp);
        std::complex<double> hi(0.0, 0.0), hd(0.0, 0.0);
        for (int i = 0; i < 32; ++i) {
            const std::complex<double> z = std::polar(1.0, -2.0 * kPi * f * i / fo);
            hi += Preamp::hint44100[i] * z;
            hd += Preamp::hdec44100[i] * z;
        }
        // Each interpolation phase has unity gain at DC: the pair of phases
        // carries half of the stuffed spectrum's factor 2.
        const std::complex<double> expected = 0.5 * hi * hd * h0 * h1 * 8.2 * h2 * 37.1;
        const std::complex<double> got = measure::SineGain(
            [&](double x) { return p->Output(x); }, f, fs, static_cast<int>(fs * 0.5), 0, amp);
        EXPECT_NEAR(20 * std::log10(std::abs(got)), 20 * std::log10(std::abs(expected)), 0.01);
        // The decimator keeps the newer of each pair of oversampled samples:
        // one oversampled period later than the host sample it stands for.
        const std::complex<double> delayed = expected * std::polar(1.0, 2.0 * kPi * f / fo);
        // Taking the angle of the quotient avoids a jump of 2 pi between two separate angles. The
        // one-period shift is not negligible: at 1000 Hz it is 2 pi * 1000 / 88200, about 0.071
        // rad, against a tolerance of 0.002.
        EXPECT_NEAR(std::arg(got / delayed), 0.0, 2e-3);
    }
}

TEST(Preamp, OutputAllocatesNothing)
{
    auto p = ProductPreamp();
    Preamp others[3];
    others[0].SetType(8);
    others[1].SetType(3);
    others[1].SetBoost(0);
    others[2].SetFs(192000);
    double sink = 0.0;
    measure::AllocationCounter counter;
    for (int n = 0; n < 5000; ++n) {
        sink += p->Output(Signal(n));
        for (Preamp& q : others) sink += q.Output(Signal(n));
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

// The roads, transcribed as tokens: D<i> and S<i> are the stages' dynamic and
// static outputs, "*k" multiplies the sample by k, "pc1*2" doubles potCap1's
// output, the other names run that member.
struct RoadCase {
    int type;
    // The flag as Boost() reports it, 1 for on; the test turns it into the knob value, which runs
    // the other way.
    int boost;
    const char* steps;
};
// Types 0, 11 and -1 have an empty road, so the sample passes through the filters alone.
const RoadCase kRoads[] = {
    {0, 0, ""},
    {0, 1, ""},
    {1, 0, "D0 fender gc1 D1"},
    {1, 1, "D0 fender pc1*2 D1"},
    {2, 0, "D0 gc1 S1"},
    {2, 1, "*2 D0 pc1 D2"},
    {3, 0, "D0 gpc pc2 D2"},
    {3, 1, "D0 gpc D1 pc2 D2"},
    {4, 0, "*2 D0 gc1 *10"},
    {4, 1, "*2 D2 pc1 S3"},
    {5, 0, "D0 m1 S1 m2 S2"},
    {5, 1, "hp3 D0 m1 S3 m2 S2"},
    {6, 0, "*5 D0 gc1 S2 pc2 S3"},
    {6, 1, "D0 gc1 D1 hp1 S2 pc2 S3"},
    {7, 0, "*4 gc2 S0 matchless D1"},
    {7, 1, "*4 gc2 S0 matchless *5 D1"},
    {8, 0, "S0 boogie S1 hp1 S2 lp hp2 S3"},
    {8, 1, "D4 soldano D5 hp1 S2 lp hp2 S6"},
    {9, 0, "S0 *0.0168 S1"},
    {9, 1, "S0 *0.0168 S1"},
    {10, 0, "hp3 D0 m1 D1 m2 D2"},
    {10, 1, "hp3 D0 m1 D1 m2 D2"},
    {11, 0, ""},
    {-1, 1, ""},
};

// Copies of a preamp's blocks, run by a road's tokens.
struct Blocks {
    // Must be built after the last setter on p: the copies take settings and states as they are at
    // that moment, and stay in step with p only by being fed the same samples.
    explicit Blocks(const Preamp& p)
        : gc1(p.GainControl1()), pc1(p.PotCap1()), gpc(p.GroundedPotCap()), pc2(p.PotCap2()),
          fender(p.FenderStack()), hp1(p.HighPass1()), hp2(p.HighPass2()), lp(p.LowPassFilter()),
          boogie(p.Boogie()), soldano(p.Soldano()), matchless(p.MatchlessStack()),
          m1(p.Marshall1()), m2(p.Marshall2()), hp3(p.HighPass3()), gc2(p.GainControl2())
    {
        for (int i = 0; i < 7; ++i) stages[i] = p.Stages()[i];
    }

    // The first letter decides before the names are compared. Names are lower case, so soldano
    // does not match S, and pc1*2 starts with p and is found by its full name, not as a
    // multiplication.
    double Run(const std::vector<std::string>& steps, double u)
    {
        for (const std::string& s : steps) {
            if (s[0] == 'D') {
                u = stages[s[1] - '0'].DynamicOutput(u);
            } else if (s[0] == 'S') {
                u = stages[s[1] - '0'].StaticOutput(u);
            } else if (s[0] == '*') {
                u = std::stod(s.substr(1)) * u;
            } else if (s == "gc1") {
                u = gc1.Output(u);
            } else if (s == "pc1") {
                u = pc1.Output(u);
            } else if (s == "pc1*2") {
                u = 2.0 * pc1.Output(u);
            } else if (s == "gpc") {
                u = gpc.Output(u);
            } else if (s == "pc2") {
                u = pc2.Output(u);
            } else if (s == "fender") {
                fender.process(&u, 1);
            } else if (s == "matchless") {
                matchless.process(&u, 1);
            } else if (s == "hp1") {
                u = hp1.Output(u);
            } else if (s == "hp2") {
                u = hp2.Output(u);
            } else if (s == "hp3") {
                u = hp3.Output(u);
            } else if (s == "lp") {
                u = lp.Output(u);
            } else if (s == "boogie") {
                u = boogie.Output(u);
            } else if (s == "soldano") {
                u = soldano.Output(u);
            } else if (s == "m1") {
                u = m1.Output(u);
            } else if (s == "m2") {
                u = m2.Output(u);
            } else if (s == "gc2") {
                u = gc2.Output(u);
            } else {
                ADD_FAILURE() << "unknown step " << s;
            }
        }
        return u;
    }

    GainStage stages[7];
    GainControl gc1;
    GainControlPotCap pc1;
    GainControlGroundedPotCap gpc;
    GainControlPotCap pc2;
    FenderToneStack fender;
    HighPass hp1;
    HighPass hp2;
    LowPass lp;
    GainControlBoogie boogie;
    GainControlSoldano soldano;
    MatchlessBassMidsStack matchless;
    GainControlMarshall m1;
    GainControlMarshall m2;
    HighPass hp3;
    GainControl gc2;
};

TEST(Preamp, EveryRoadRunsItsBlocksInOrder)
{
    for (const RoadCase& r : kRoads) {
        for (double fs : {44100.0, 96000.0}) {
            SCOPED_TRACE(testing::Message()
                         << "type " << r.type << " boost " << r.boost << " fs " << fs);
            Preamp p;
            p.SetFs(fs);
            p.SetType(r.type);
            p.SetBoost(r.boost ? 0.0 : 1.0);
            p.SetGain(0.6);
            p.SetBass(0.3);
            p.SetMids(0.8);
            p.SetTreble(0.4);
            std::vector<std::string> steps;
            std::istringstream in(r.steps);
            for (std::string s; in >> s;) steps.push_back(s);
            // Taken after type, boost and pots are set and before the first sample, so both sides
            // start from equal states. The lambda holds blocks and steps by reference and advances
            // blocks with each oversampled sample.
            Blocks blocks(p);
            auto ref = MakeReference(p, [&](double u) { return blocks.Run(steps, u); });
            int bad = 0;
            int finite = 0;
            for (int n = 0; n < 4000; ++n) {
                // Type 9 starts with a gain of 11666.7: the full signal, up to 0.014, would be
                // driven to 163, the scaled one to 1.6.
                const double x = Signal(n) * (r.type == 9 ? 0.01 : 1.0);
                const double y = p.Output(x);
                if (y != ref.Output(x)) ++bad;
                // Equal infinities would pass the comparison above, so finiteness is counted
                // separately.
                if (std::isfinite(y)) ++finite;
            }
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(finite, 4000);
        }
    }
}

TEST(Preamp, SetGainReachesSevenNetworksThroughItsLaw)
{
    // Pins the literal used below to the exact double pow returns, since the sample comparisons
    // allow no rounding difference.
    EXPECT_EQ(std::pow(0.5, 2.5), 0.1767766952966369);
    struct Case {
        double knob;
        double position;
    } cases[] = {{0.5, 0.1767766952966369}, {1.0, 1.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        // No type is set here, so the components below are the construction values, not those of
        // type 1.
        Preamp p;
        p.SetGain(c.knob);
        // A network set by hand to the expected position and run beside the
        // preamp's own must give the same samples, fade included.
        auto same = [](auto preampNetwork, auto reference) {
            // Both arguments are copies, so the preamp's own networks are not advanced. 88200 is
            // the oversampled rate of a preamp left at its default band.
            reference.SetFs(88200);
            int bad = 0;
            for (int n = 0; n < 4000; ++n) {
                if (preampNetwork.Output(Signal(n)) != reference.Output(Signal(n))) ++bad;
            }
            return bad;
        };
        GainControl gc1;
        gc1.SetComponents(1500, 1000000, 2.2e-8, 517000);
        gc1.SetGain(c.position);
        EXPECT_EQ(same(p.GainControl1(), gc1), 0);
        GainControlPotCap pc1;
        pc1.SetComponents(1500, 1000000, 2.2e-8, 1.2e-10, 517000);
        pc1.SetGain(c.position);
        EXPECT_EQ(same(p.PotCap1(), pc1), 0);
        GainControlGroundedPotCap gpc;
        gpc.SetComponents(1500, 1000000, 4.7e-10, 4.7e-10, 517000);
        gpc.SetGain(c.position);
        EXPECT_EQ(same(p.GroundedPotCap(), gpc), 0);
        GainControlSoldano soldano;
        soldano.SetComponents(220000, 500000, 2e-8, 470000, 2e-9, 517000);
        soldano.SetGain(c.position);
        EXPECT_EQ(same(p.Soldano(), soldano), 0);
        GainControlBoogie boogie;
        boogie.SetComponents(220000, 1000000, 2e-8, 2200000, 1e-9, 8.2e-11, 2200000, 517000);
        boogie.SetGain(c.position);
        EXPECT_EQ(same(p.Boogie(), boogie), 0);
        GainControlMarshall m1;
        m1.SetComponents(1500, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
        m1.SetGain(c.position);
        EXPECT_EQ(same(p.Marshall1(), m1), 0);
        GainControl gc2;
        gc2.SetComponents(250000, 1000000, 2.2e-8, 1000000);
        gc2.SetGain(c.position);
        EXPECT_EQ(same(p.GainControl2(), gc2), 0);
        // potCap2 and marshall2 keep their own gains (0.5 and 1).
        GainControlPotCap pc2;
        // No SetGain here: a new network must already stand at the 0.5 that potCap2 keeps.
        pc2.SetComponents(1500, 940000, 2.2e-8, 4.7e-10, 1000000);
        EXPECT_EQ(same(p.PotCap2(), pc2), 0);
        GainControlMarshall m2;
        m2.SetComponents(1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
        m2.SetGain(1);
        EXPECT_EQ(same(p.Marshall2(), m2), 0);
    }
}

}  // namespace
