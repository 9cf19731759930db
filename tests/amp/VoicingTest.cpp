#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "Measure.h"
#include "SignalPrimitives.h"
#include "Voicing.h"

namespace {

constexpr int kTaps = Voicing::kTaps;
const double kPi = filtering::Pi();

// Magnitude in dB of table (set, rateClass) at f, from its taps.
double TableDb(int set, int rateClass, double f)
{
    const double* taps = Voicing::Table(set, rateClass);
    const double fs = Voicing::kTableRates[rateClass];
    std::complex<double> sum(0.0, 0.0);
    // Tap j acts j / fs seconds late, so it enters the frequency response with phase -2 pi f j /
    // fs. At f = 0 each factor is 1 and the sum is the plain tap sum: 1.20634 for the first table,
    // and 20 log10(1.20634) = 1.63 dB.
    for (int j = 0; j < kTaps; ++j) sum += taps[j] * std::polar(1.0, -2.0 * kPi * f * j / fs);
    return 20.0 * std::log10(std::abs(sum));
}

// ---- The tables ----------------------------------------------------------

// Set 0's characteristic points: its level in dB at these frequencies, given
// to 0.1 dB, by rate class.
constexpr int kPoints = 11;
const double kPointHz[kPoints] = {0, 100, 500, 1000, 2000, 3000, 5000, 6000, 8000, 10000, 15000};
const double kPointDb[Voicing::kRateClasses][kPoints] = {
    {1.6, 1.6, -1.5, -3.6, -1.0, -4.9, -14.5, -17.6, -15.0, -6.3, 2.2},
    {3.9, 3.5, -1.8, -3.4, -1.1, -4.7, -13.9, -17.9, -15.1, -6.8, 3.1},
    {3.8, 3.6, 0.5, -1.0, -0.6, -4.2, -13.7, -18.0, -14.5, -6.4, 2.0},
    {3.4, 3.2, 0.5, -2.7, -0.8, -4.5, -14.6, -17.5, -15.2, -6.1, 2.7},
    {3.4, 3.4, 2.5, 0.6, -1.0, -3.7, -13.5, -17.5, -13.7, -6.0, 1.8},
    {1.2, 1.2, 0.0, -1.9, -1.9, -3.8, -13.5, -16.1, -13.7, -4.1, 3.5},
};

TEST(VoicingTables, SetZeroMeetsItsCharacteristicPoints)
{
    for (int r = 0; r < Voicing::kRateClasses; ++r) {
        for (int i = 0; i < kPoints; ++i) {
            SCOPED_TRACE(testing::Message()
                         << Voicing::kTableRates[r] << " Hz table at " << kPointHz[i] << " Hz");
            // Within the rounding of a level given to 0.1 dB.
            EXPECT_NEAR(TableDb(0, r, kPointHz[i]), kPointDb[r][i], 0.05);
        }
    }
}

// Notch measure: the level at f above the mean of the levels 5 % below and
// above it; negative in a notch, positive on a spike.
double NotchMeasure(int set, int rateClass, double f)
{
    return TableDb(set, rateClass, f)
           - 0.5 * (TableDb(set, rateClass, 0.95 * f) + TableDb(set, rateClass, 1.05 * f));
}

// A characteristic point lies on the smooth voicing curve, not in a narrow
// notch or on a spike of its own: at every point above DC the table bends as
// much as the curve does. The rows are the curve's own notch measure at those
// points (voicing_design.py --verbose prints them), to 0.01 dB.
TEST(VoicingTables, SetZeroPointsSitOnTheCurveNotInNotchesOrSpikes)
{
    const double curveMeasure[Voicing::kRateClasses][kPoints - 1] = {
        {0.00, 0.00, -0.03, 0.06, -0.07, -0.20, -0.31, -0.13, -0.48, 0.04},
        {0.00, -0.01, -0.02, 0.06, -0.04, -0.02, -0.31, -0.14, -0.67, 0.04},
        {0.00, 0.00, -0.01, 0.05, -0.02, 0.02, -0.36, -0.10, -0.65, 0.02},
        {0.00, 0.01, -0.03, 0.06, -0.04, -0.15, -0.21, -0.21, -0.44, 0.04},
        {0.00, 0.00, -0.01, 0.01, 0.02, 0.02, -0.34, -0.07, -0.61, 0.02},
        {0.00, 0.00, -0.01, 0.02, 0.03, -0.09, -0.20, -0.27, 0.04, 0.06},
    };
    for (int r = 0; r < Voicing::kRateClasses; ++r) {
        for (int i = 1; i < kPoints; ++i) {
            SCOPED_TRACE(testing::Message()
                         << Voicing::kTableRates[r] << " Hz table at " << kPointHz[i] << " Hz");
            EXPECT_NEAR(NotchMeasure(0, r, kPointHz[i]), curveMeasure[r][i - 1], 0.1);
        }
    }
}

// Between the points set 0 keeps its voicing to about 2 dB: a low shelf of +1
// to +4 dB, a notch of -14 to -18 dB between 5 and 7.5 kHz, the notch's upper
// flank near -7 dB at 4 kHz, back at 0 dB near 11 kHz and +2 to +5 dB above
// 14 kHz (+1.8 dB at 15 kHz at 176400 Hz, the lowest top band of the set).
TEST(VoicingTables, SetZeroFollowsItsShapeBetweenThePoints)
{
    for (int r = 0; r < Voicing::kRateClasses; ++r) {
        SCOPED_TRACE(testing::Message() << Voicing::kTableRates[r] << " Hz table");
        const double shelf = TableDb(0, r, 50.0);
        EXPECT_GE(shelf, 1.0 - 0.2);
        EXPECT_LE(shelf, 4.0);
        for (double f = 5000.0; f <= 7500.0; f += 250.0) {
            SCOPED_TRACE(f);
            EXPECT_LE(TableDb(0, r, f), -13.5 + 0.1);  // the 192000 Hz table: -13.5 at 5 kHz
            EXPECT_GE(TableDb(0, r, f), -18.0 - 0.5);
        }
        EXPECT_NEAR(TableDb(0, r, 4000.0), -7.0, 2.0);
        EXPECT_NEAR(TableDb(0, r, 11000.0), 0.0, 2.0);
        // The sweep ends below half the table's rate, because the response of a sampled filter
        // mirrors there and higher frequencies would only repeat lower ones.
        for (double f = 15000.0; f < std::min(22000.0, Voicing::kTableRates[r] / 2); f += 500.0) {
            SCOPED_TRACE(f);
            EXPECT_GE(TableDb(0, r, f), 1.8 - 0.3);
            EXPECT_LE(TableDb(0, r, f), 5.0);
        }
        // No ripple of more than a few dB anywhere in the audio band.
        for (double f = 100.0; f < 20000.0; f += 50.0) {
            SCOPED_TRACE(f);
            // Neighbours 50 Hz apart must differ by less than 2 dB, so a narrow spike between the
            // coarser points above is caught too.
            EXPECT_LT(std::fabs(TableDb(0, r, f + 50.0) - TableDb(0, r, f)), 2.0);
        }
    }
}

TEST(VoicingTables, FixedStartAndSumOfTheFirstTable)
{
    const double* taps = Voicing::Table(0, 0);
    EXPECT_EQ(taps[0], 0.6654926716407428);
    EXPECT_EQ(taps[1], -0.47565874879432046);
    EXPECT_EQ(taps[2], 0.3627167110392222);
    EXPECT_EQ(taps[3], 0.27993583772999125);
    // Summed in the block's order, newest tap first: the DC gain is exact.
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) sum = sum + taps[j];
    EXPECT_EQ(sum, 1.2063411486917692);
    // With those taps the only smooth design has its top band near +2 dB.
    double top = 0.0;
    int count = 0;
    for (double f = 14500.0; f < 22050.0; f += 250.0, ++count) top += TableDb(0, 0, f);
    EXPECT_NEAR(top / count, 2.0, 0.3);
}

TEST(VoicingTables, SetOneHasItsPeakDipAndPlateau)
{
    for (int r = 0; r < Voicing::kRateClasses; ++r) {
        SCOPED_TRACE(testing::Message() << Voicing::kTableRates[r] << " Hz table");
        const double dc = TableDb(1, r, 0.0);
        EXPECT_GE(dc, 7.5 - 0.1);
        EXPECT_LE(dc, 12.5 + 0.1);

        double peakHz = 0.0, peakDb = -1e9;
        for (double f = 200.0; f <= 3000.0; f += 10.0) {
            const double v = TableDb(1, r, f);
            if (v > peakDb) peakDb = v, peakHz = f;
        }
        // The two fastest tables, 1.3 ms long, put it at about 770 Hz.
        EXPECT_NEAR(peakHz, 690.0, 100.0);
        EXPECT_NEAR(peakDb, 18.0, 0.5);

        double dipHz = 0.0, dipDb = 1e9;
        for (double f = 4000.0; f <= 9000.0; f += 25.0) {
            const double v = TableDb(1, r, f);
            if (v < dipDb) dipDb = v, dipHz = f;
        }
        EXPECT_GE(dipHz, 6000.0);
        EXPECT_LE(dipHz, 7000.0);
        EXPECT_NEAR(dipDb, -12.0, 0.7);

        for (double f = 12000.0; f <= 15000.0; f += 250.0) {
            SCOPED_TRACE(f);
            EXPECT_NEAR(TableDb(1, r, f), 14.0, 0.7);
        }
    }
}

TEST(VoicingTables, EnergySitsInTheFirstTapsAndNoTapIsZero)
{
    std::vector<const double*> seen;
    for (int set = 0; set < Voicing::kSets; ++set) {
        for (int r = 0; r < Voicing::kRateClasses; ++r) {
            SCOPED_TRACE(testing::Message()
                         << "set " << set << ", " << Voicing::kTableRates[r] << " Hz");
            const double* taps = Voicing::Table(set, r);
            double energy = 0.0, moment = 0.0, secondHalf = 0.0;
            for (int j = 0; j < kTaps; ++j) {
                EXPECT_NE(taps[j], 0.0) << "tap " << j;
                const double e = taps[j] * taps[j];
                energy += e;
                moment += j * e;
                if (j >= kTaps / 2) secondHalf += e;
            }
            EXPECT_LT(moment / energy / Voicing::kTableRates[r], 0.2e-3);
            EXPECT_LT(secondHalf / energy, 0.004);
            for (const double* other : seen) {
                EXPECT_FALSE(std::equal(taps, taps + kTaps, other));
            }
            seen.push_back(taps);
        }
    }
}

// ---- The block -----------------------------------------------------------

TEST(Voicing, ImpulseGivesTheFirstTableThenZeros)
{
    Voicing voicing;
    const auto out = measure::ImpulseResponse([&](double x) { return voicing.Output(x); }, 600);
    const double* taps = Voicing::Table(0, 0);
    for (int j = 0; j < kTaps; ++j) ASSERT_EQ(out[j], taps[j]) << "tap " << j;
    for (std::size_t n = kTaps; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0) << "sample " << n;
}

TEST(Voicing, ConstantInputSettlesToTheTapSum)
{
    Voicing voicing;
    double y = 0.0;
    for (int n = 0; n < 1000; ++n) y = voicing.Output(1.0);
    EXPECT_EQ(y, 1.2063411486917692);
}

TEST(Voicing, RateClassBoundaries)
{
    const struct {
        double fs;
        int rateClass;
    } cases[] = {
        {8000.0, 0},   {44100.0, 0},  {46049.9, 0},
        {46050.0, 1},  {48000.0, 1},  {68099.99, 1},
        {68100.0, 2},  {88200.0, 2},  {92099.9, 2},
        {92100.0, 3},  {136199.9, 3}, {136200.0, 4},
        {184199.9, 4}, {184200.0, 5}, {768000.0, 5},
        {0.0, 0},      {-1.0, 0},     {std::numeric_limits<double>::infinity(), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fs);
        Voicing voicing;
        voicing.SetFs(c.fs);
        EXPECT_EQ(voicing.RateClass(), c.rateClass);
    }
    Voicing voicing;
    voicing.SetFs(96000.0);
    voicing.SetFs(std::nan(""));
    EXPECT_EQ(voicing.RateClass(), 3) << "a NaN rate is ignored";
}

TEST(Voicing, SetTypeClampsToTheTwoSets)
{
    // Types 1 and 2 select sets 0 and 1, and values outside are clamped. INT_MIN is listed because
    // subtracting 1 from it before clamping would overflow.
    const struct {
        int type;
        int set;
    } cases[] = {{INT_MIN, 0}, {-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {7, 1}, {INT_MAX, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Voicing voicing;
        // Moves the block to set 1 first, so a low type has to bring it back to set 0 and cannot
        // pass by leaving the starting value alone.
        voicing.SetType(2);
        voicing.SetType(c.type);
        EXPECT_EQ(voicing.Type(), c.set);
        const auto out = measure::ImpulseResponse([&](double x) { return voicing.Output(x); }, 4);
        // Type() alone would not prove that the taps were switched; output 3 of the impulse
        // response shows the table in use.
        EXPECT_EQ(out[3], Voicing::Table(c.set, 0)[3]);
    }
}

// A rate or type change takes effect at the next sample on the kept history.
TEST(Voicing, ChangesSwitchTapsWithoutClearingTheHistory)
{
    Voicing voicing;
    std::vector<double> out;
    // The impulse enters at n = 0 and is n samples old at step n, so the output is tap n of
    // whichever table is selected then. At n = 10 that is tap 10 of class 3. A cleared history
    // would give 0 instead, which no tap equals.
    for (int n = 0; n < 300; ++n) {
        if (n == 10) voicing.SetFs(96000.0);
        if (n == 20) voicing.SetType(2);
        out.push_back(voicing.Output(n == 0 ? 1.0 : 0.0));
    }
    for (int n = 0; n < 10; ++n) EXPECT_EQ(out[n], Voicing::Table(0, 0)[n]);
    for (int n = 10; n < 20; ++n) EXPECT_EQ(out[n], Voicing::Table(0, 3)[n]);
    for (int n = 20; n < kTaps; ++n) EXPECT_EQ(out[n], Voicing::Table(1, 3)[n]);
    for (int n = kTaps; n < 300; ++n) EXPECT_EQ(out[n], 0.0);
}

// The block's steady-state sine response is the table's response.
TEST(Voicing, SineResponseMatchesTheTable)
{
    const struct {
        int set;
        double fs;
        int rateClass;
    } cases[] = {{0, 44100.0, 0}, {0, 192000.0, 5}, {1, 48000.0, 1}};
    for (const auto& c : cases) {
        Voicing voicing;
        voicing.SetType(c.set + 1);
        voicing.SetFs(c.fs);
        for (double f : {100.0, 1000.0, 6000.0, 15000.0}) {
            SCOPED_TRACE(testing::Message() << "set " << c.set << " at " << c.fs << " Hz, " << f);
            // c.fs / 10 samples last a tenth of a second, which holds whole cycles of each test
            // frequency: 10 at 100 Hz and 1500 at 15000 Hz.
            const double db = measure::SineGainDb([&](double x) { return voicing.Output(x); }, f,
                                                  c.fs, 512, static_cast<int>(c.fs / 10));
            EXPECT_NEAR(db, TableDb(c.set, c.rateClass, f), 0.01);
        }
    }
}

// ---- RedBox ----------------------------------------------------------------

// Sections built as the product's circuit gives them, to hold RedBox against.
struct Sections {
    LowPass2 a, b, c;
    Sections()
    {
        a.SetComponents(12000, 10000, 1e-8, 1e-9);
        b.SetComponents(12000, 10000, 4.7e-9, 1.2e-9);
        c.SetComponents(12000, 10000, 4.7e-9, 2.2e-9);
    }
};

TEST(RedBox, MixesSectionBAndCAfterA)
{
    for (double mix : {1.0, 0.0, 0.5}) {
        SCOPED_TRACE(mix);
        RedBox box;
        box.SetFs(44100);
        box.SetMix(mix);
        Sections s;
        for (int n = 0; n < 3000; ++n) {
            // At 44100 Hz the two sines lie near 2600 Hz and 77 Hz.
            const double x = std::sin(0.37 * n) + 0.5 * std::sin(0.011 * n);
            const double a = s.a.Output(x);
            const double b = s.b.Output(a);
            const double c = s.c.Output(a);
            // Section A feeds B and C in parallel; mix 0 gives B alone and mix 1 gives C alone.
            // The ends must match exactly, while the half mix gets a tolerance that grows with the
            // level, since its sum may be rounded differently.
            const double expected = mix == 1.0 ? c : mix == 0.0 ? b : 0.5 * b + 0.5 * c;
            const double got = box.Output(x);
            if (mix == 0.5) {
                ASSERT_NEAR(got, expected, 1e-15 * (1 + std::fabs(expected))) << n;
            } else {
                ASSERT_EQ(got, expected) << n;
            }
        }
    }
}

TEST(RedBox, PassesDcAtUnityAtEveryMix)
{
    for (double mix : {0.0, 0.25, 0.5, 1.0}) {
        for (double fs : {44100.0, 96000.0, 192000.0}) {
            SCOPED_TRACE(testing::Message() << "mix " << mix << " at " << fs);
            RedBox box;
            box.SetFs(fs);
            box.SetMix(mix);
            double y = 0.0;
            // Runs for one second of samples so that the start-up transient has died away before
            // the level is read.
            for (int n = 0; n < static_cast<int>(fs); ++n) y = box.Output(1.0);
            // Unity up to the rounding of the flushed coefficients.
            EXPECT_NEAR(y, 1.0, 1e-10);
        }
    }
}

TEST(RedBox, ResponseAt44100)
{
    const struct {
        double mix, hz, db;
    } cases[] = {
        {1, 100, 0.0},     {1, 1000, 0.3},  {1, 2000, 1.2},   {1, 3000, 2.3},   {1, 3700, 2.8},
        {1, 5000, -1.0},   {1, 5300, -3.0}, {1, 6000, -7.7},  {1, 8000, -20.6}, {1, 10000, -31.7},
        {1, 15000, -58.4}, {0, 4200, 5.6},  {0, 8000, -13.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << ", " << c.hz << " Hz");
        RedBox box;
        box.SetFs(44100);
        box.SetMix(c.mix);
        const double db = measure::SineGainDb([&](double x) { return box.Output(x); }, c.hz,
                                              44100.0, 4410, 44100);
        EXPECT_NEAR(db, c.db, c.hz == 5300 ? 0.2 : 0.06);
    }
}

// Below about 12.2 kHz section B's cutoff would lie above the Nyquist
// frequency; every section must stay stable (and the unused one finite, or
// its zero weight turns the output into NaN for good).
TEST(RedBox, StaysStableAtLowRates)
{
    // Section B's cutoff is 6117.7 Hz, which needs a rate above 12235.4 Hz, so 12000 and 12300
    // fall just on either side of that limit.
    for (double fs : {4000.0, 8000.0, 11025.0, 12000.0, 12300.0, 16000.0}) {
        for (double mix : {1.0, 0.0}) {
            SCOPED_TRACE(testing::Message() << "mix " << mix << " at " << fs);
            RedBox box;
            box.SetFs(fs);
            box.SetMix(mix);
            for (int i = 0; i < 3; ++i) EXPECT_LT(box.Cutoff(i), 0.5 * fs);
            double peak = 0.0;
            for (int n = 0; n < 5 * static_cast<int>(fs); ++n) {
                // The extra 1.0 every 97 samples keeps exciting the sections' own ringing, which a
                // steady sine alone would let die out.
                const double y = box.Output(std::sin(0.9 * n) + (n % 97 == 0 ? 1.0 : 0.0));
                // Must stand beside the peak check: fmax drops a NaN operand, so a NaN output
                // would leave peak unchanged.
                ASSERT_TRUE(std::isfinite(y)) << n;
                peak = std::fmax(peak, std::fabs(y));
            }
            EXPECT_LT(peak, 20.0);
        }
    }
}

// Back at a planned rate the sections run at their components' cutoffs again.
TEST(RedBox, LimitIsLiftedWhenTheRateReturns)
{
    RedBox box, reference;
    box.SetFs(8000);
    box.SetFs(44100);
    reference.SetFs(44100);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(box.Cutoff(i), reference.Cutoff(i));
    EXPECT_NEAR(box.Cutoff(1), 6117.7, 0.05);
    for (double hz : {1000.0, 3700.0, 8000.0}) {
        SCOPED_TRACE(hz);
        box.SetMix(1.0);
        reference.SetMix(1.0);
        EXPECT_NEAR(measure::SineGainDb([&](double x) { return box.Output(x); }, hz, 44100.0),
                    measure::SineGainDb([&](double x) { return reference.Output(x); }, hz, 44100.0),
                    1e-6);
    }
}

}  // namespace
