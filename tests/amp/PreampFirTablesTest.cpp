/*
 * Measures the preamp's interpolation and decimation tap tables by summing their Fourier response
 * directly. Single tables are checked for symmetry, sums, cutoff points and a steady fall into the
 * stopband. The interpolation and decimation tables of a band are then convolved and thinned to
 * one FIR at the host rate, whose attenuation is compared with listed figures and with sine gains
 * measured on a running Preamp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "SignalPrimitives.h"
#include "Measure.h"
#include "Preamp.h"

namespace {

// The tables are passed as bare pointers, so this count is the sole bound on the loops over them:
// a table must hold at least this many taps.
constexpr int kTaps = 32;
const double kPi = filtering::Pi();

struct TableCase {
    const char* name;
    const double* taps;
    // The rate at which the taps run, which is twice the host rate for the 44100 and 48000 tables.
    double runHz;
    // Interpolation tables that run on zero-stuffed input sum to 2 to make up for the inserted
    // zeros; the other tables sum to 1.
    double sum;
    double minus3Hz;
    double minus6Hz;
    // From here up to Nyquist the level stays below -60 dB, so this is the last crossing and not
    // merely the first.
    double below60FromHz;
    double middle;
};

const TableCase kTables[] = {
    {"hint44100", Preamp::hint44100, 88200, 2, 6330, 8012, 16682, 0.357733},
    {"hdec44100", Preamp::hdec44100, 88200, 1, 8299, 9991, 18676, 0.220741},
    {"hint48000", Preamp::hint48000, 96000, 2, 6228, 8040, 17455, 0.331508},
    {"hdec48000", Preamp::hdec48000, 96000, 1, 8152, 9995, 19442, 0.203621},
    {"hint96000", Preamp::hint96000, 96000, 1, 6228, 8040, 17455, 0.165754},
    {"hdec96000", Preamp::hdec96000, 96000, 1, 8152, 9995, 19442, 0.203621},
    {"hint192000", Preamp::hint192000, 192000, 1, 7105, 9960, 27245, 0.107612},
    {"hdec192000", Preamp::hdec192000, 192000, 1, 7995, 11110, 29090, 0.118780},
};

// |H(f)| of a tap table at rate fs.
double Magnitude(const double* h, int n, double f, double fs)
{
    std::complex<double> acc(0.0, 0.0);
    for (int i = 0; i < n; ++i) acc += h[i] * std::polar(1.0, -2.0 * kPi * f * i / fs);
    return std::abs(acc);
}

double LevelDb(const double* h, double f, double fs)
{
    double dc = 0.0;
    for (int i = 0; i < kTaps; ++i) dc += h[i];
    // Relative to the DC gain, so a table summing to 2 also reads 0 dB at DC and the same
    // thresholds serve all the tables.
    return 20.0 * std::log10(Magnitude(h, kTaps, f, fs) / dc);
}

double Bisect(const double* h, double fs, double level, double lo, double hi)
{
    // LevelDb(lo) >= level > LevelDb(hi)
    for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (lo + hi);
        (LevelDb(h, mid, fs) >= level ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

constexpr int kGrid = 40000;

double FirstBelow(const double* h, double fs, double level)
{
    const double step = fs / 2 / kGrid;
    // Starting at 1 is enough for negative levels: the level at DC is 0 dB, so the lower end of
    // the first bracket meets the condition of Bisect.
    for (int k = 1; k <= kGrid; ++k) {
        if (LevelDb(h, k * step, fs) < level) return Bisect(h, fs, level, (k - 1) * step, k * step);
    }
    return fs / 2;
}

// The frequency from which the level stays below `level` up to Nyquist.
double BelowFrom(const double* h, double fs, double level)
{
    const double step = fs / 2 / kGrid;
    // Scans down from just under Nyquist, so side lobes that rise above the level again are found
    // first. Nyquist itself can be skipped as the upper end of a bracket: even and odd taps have
    // equal sums, which cancel there.
    for (int k = kGrid - 1; k >= 0; --k) {
        if (LevelDb(h, k * step, fs) >= level)
            return Bisect(h, fs, level, k * step, (k + 1) * step);
    }
    return 0.0;
}

TEST(PreampFirTables, SymmetricWithExactSumsAndLargestMiddle)
{
    for (const TableCase& t : kTables) {
        SCOPED_TRACE(t.name);
        double sum = 0.0, even = 0.0, odd = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            EXPECT_EQ(t.taps[i], t.taps[kTaps - 1 - i]) << "tap " << i;
            sum += t.taps[i];
            (i % 2 == 0 ? even : odd) += t.taps[i];
        }
        EXPECT_NEAR(sum, t.sum, 1e-12);
        // On zero-stuffed input, alternate outputs use the even taps or the odd taps alone. Equal
        // sums keep a constant input constant instead of rippling at half the oversampled rate.
        EXPECT_NEAR(even, t.sum / 2, 1e-12);
        EXPECT_NEAR(odd, t.sum / 2, 1e-12);
        // The middle tap, the peak of the response, has its height and is the
        // largest.
        EXPECT_NEAR(t.taps[15], t.middle, 5e-7);
        // Taps 15 and 16 are the equal middle pair. The symmetry checked above extends the result
        // to the taps beyond them.
        for (int i = 0; i < 15; ++i) EXPECT_LT(t.taps[i], t.taps[15]) << "tap " << i;
    }
}

TEST(PreampFirTables, CutoffPointsAndStopband)
{
    for (const TableCase& t : kTables) {
        SCOPED_TRACE(t.name);
        EXPECT_NEAR(FirstBelow(t.taps, t.runHz, -3.0) / t.minus3Hz, 1.0, 0.01);
        EXPECT_NEAR(FirstBelow(t.taps, t.runHz, -6.0) / t.minus6Hz, 1.0, 0.01);
        const double from = BelowFrom(t.taps, t.runHz, -60.0);
        EXPECT_NEAR(from / t.below60FromHz, 1.0, 0.01);

        // Falling steadily from DC until it is below -60 dB for good.
        const double step = from / 4000;
        double previous = LevelDb(t.taps, 0.0, t.runHz);
        for (int k = 1; k <= 4000; ++k) {
            const double level = LevelDb(t.taps, k * step, t.runHz);
            ASSERT_LT(level, previous) << "at " << k * step << " Hz";
            previous = level;
        }
    }
}

TEST(PreampFirTables, NinetySixKilohertzTablesDeriveFromFortyEight)
{
    for (int i = 0; i < kTaps; ++i) {
        // Both tables run at 96000 Hz, but a 96000 Hz host needs no zero-stuffing and so no
        // doubled gain. Halving is exact in binary, which allows an exact comparison.
        EXPECT_EQ(Preamp::hint96000[i], Preamp::hint48000[i] / 2) << "tap " << i;
        EXPECT_EQ(Preamp::hdec96000[i], Preamp::hdec48000[i]) << "tap " << i;
    }
}

// Interpolation by `factor` (zero-stuffing, then the interpolation table),
// the decimation table, and keeping the last of every `factor` oversampled
// outputs is one host-rate FIR: taps factor*m + factor-1 of the convolution.
std::vector<double> HostRateResponse(const double* interp, const double* decim, int factor)
{
    std::vector<double> cascade(2 * kTaps - 1, 0.0);
    for (int i = 0; i < kTaps; ++i) {
        for (int k = 0; k < kTaps; ++k) cascade[i + k] += interp[i] * decim[k];
    }
    std::vector<double> host;
    // The convolution has 63 taps. Factor 1 keeps them all; factor 2 keeps the odd indices 1 to
    // 61, which makes 31.
    for (int c = factor - 1; c < static_cast<int>(cascade.size()); c += factor)
        host.push_back(cascade[c]);
    return host;
}

double HostAttenuationDb(const std::vector<double>& host, double f, double hostHz)
{
    // No division by the DC gain is needed: for factor 2 the kept taps sum to 1 * 0.5 + 1 * 0.5 =
    // 1, and for factor 1 the sums multiply to 1.
    return -20.0 * std::log10(Magnitude(host.data(), static_cast<int>(host.size()), f, hostHz));
}

struct CombinedCase {
    double hz;
    double attenuationDb;
};

const CombinedCase kCombined44100[] = {
    {2000, 0.2}, {4000, 1.0}, {6000, 3.5}, {8000, 8.6}, {10000, 17.7},
};

TEST(PreampFirTables, CombinedAttenuationAtFortyFourPointOneKilohertz)
{
    const std::vector<double> host = HostRateResponse(Preamp::hint44100, Preamp::hdec44100, 2);
    for (const CombinedCase& c : kCombined44100) {
        SCOPED_TRACE(c.hz);
        EXPECT_NEAR(HostAttenuationDb(host, c.hz, 44100), c.attenuationDb, 0.3);
    }
}

// The preamp at type 0 runs exactly this cascade; its measured sine gain
// confirms the host-rate FIR above, band by band.
TEST(PreampFirTables, PassThroughPreampMatchesCascade)
{
    struct BandCase {
        double hostHz;
        const double* interp;
        const double* decim;
        int factor;
    };
    const BandCase bands[] = {
        {44100, Preamp::hint44100, Preamp::hdec44100, 2},
        {48000, Preamp::hint48000, Preamp::hdec48000, 2},
        {96000, Preamp::hint96000, Preamp::hdec96000, 1},
        {192000, Preamp::hint192000, Preamp::hdec192000, 1},
    };
    const double frequencies[] = {1000, 2000, 4000, 6000, 8000, 10000, 15000, 20000};
    for (const BandCase& b : bands) {
        const std::vector<double> host = HostRateResponse(b.interp, b.decim, b.factor);
        // One preamp serves all frequencies of a band, so its history carries over from one sine
        // to the next.
        Preamp preamp;
        preamp.SetFs(b.hostHz);
        preamp.SetType(0);
        for (double f : frequencies) {
            SCOPED_TRACE(testing::Message() << b.hostHz << " Hz host, " << f << " Hz");
            const double expected = -HostAttenuationDb(host, f, b.hostHz);
            const double measured = measure::SineGainDb([&](double x) { return preamp.Output(x); },
                                                        f, b.hostHz, 4096, 0);
            // Deep in the stopband the flush's rounding limits the agreement.
            EXPECT_NEAR(measured, expected, expected > -60 ? 1e-6 : 1e-3);
        }
    }
    // SetFs is not called here, so the listed figures also check that a newly built preamp runs at
    // 44100 Hz.
    Preamp preamp;
    preamp.SetType(0);
    for (const CombinedCase& c : kCombined44100) {
        SCOPED_TRACE(c.hz);
        EXPECT_NEAR(
            -measure::SineGainDb([&](double x) { return preamp.Output(x); }, c.hz, 44100, 4096, 0),
            c.attenuationDb, 0.3);
    }
}

}  // namespace
