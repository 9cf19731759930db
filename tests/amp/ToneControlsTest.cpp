// Tone controls: the band records, the knob laws (clamping, flat positions),
// the start-up cross-fade to a flat response, the processing order of the
// bands, rate limits, and the response against the product of the band
// prototypes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "Measure.h"
#include "ParameterLaws.h"
#include "SelectableFilterPrototype.h"
#include "ToneControls.h"

namespace {

using filtertest::Noise;

void ExpectBand(const Filter& f, const ToneBand& band)
{
    // The filter must not have run yet, since processing takes up the settings and clears Dirty().
    // The gain has to be 0 whatever range the band allows; the range itself shows only through the
    // knob laws.
    const FilterParameters p = f.GetParameters();
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.type, band.type);
    EXPECT_EQ(p.frequency, band.frequencyHz);
    EXPECT_EQ(p.q, band.q);
    EXPECT_EQ(p.gain, 0.0);
    EXPECT_TRUE(f.Dirty());  // the cross-fade to the band is pending
}

TEST(ToneControls, ConstructorsConfigureEveryBand)
{
    // Each record gives type, frequency, q, and the lowest and highest gain in dB.
    BasicToneControls basic;
    ExpectBand(basic.Bass(), {11, 250.0, 0.7071, -12.0, 12.0});
    ExpectBand(basic.Mids(), {10, 950.0, 0.7071, -18.0, 12.0});
    ExpectBand(basic.Treble(), {12, 2500.0, 0.7071, -12.0, 6.0});
    ExpectBand(basic.Presence(), {12, 4000.0, 0.7071, -12.0, 6.0});
    JMP1ToneControls jmp;
    ExpectBand(jmp.Bass(), {11, 156.0, 0.692, -6.0, 6.0});
    ExpectBand(jmp.Mids(), {10, 778.0, 0.959, -8.0, 8.0});
    ExpectBand(jmp.Treble(), {12, 2321.0, 0.466, -8.0, 8.0});
    ExpectBand(jmp.Presence(), {12, 5000.0, 0.7071, -5.0, 5.0});
    PresenceControl presence;
    ExpectBand(presence.Presence(), {4, 3000.0, 1.0, -12.0, 3.0});
    MidsControl mids;
    ExpectBand(mids.Mids(), {10, 900.0, 1.5, -12.0, 3.0});
}

TEST(ToneControls, KnobLaws)
{
    BasicToneControls basic;
    JMP1ToneControls jmp;
    PresenceControl presence;
    MidsControl mids;
    // The knob is clamped to 0..1 and then mapped linearly in dB: basic mids run from -18 to 12,
    // so 0.6 is -18 + 0.6 * 30 = 0 dB, and -1.0 counts as 0 and gives -18. For a range of -12 to 3
    // the flat position is 0.8.
    struct Case {
        const char* name;
        std::function<double(double)> set;
        // A reference, so the filter is read after the setter has run and not as it was when the
        // table was built.
        const Filter& band;
        double v;
        double gainDb;
    } cases[] = {
        {"basic mids below", [&](double v) { return basic.SetMids(v); }, basic.Mids(), -1.0, -18.0},
        {"basic mids above", [&](double v) { return basic.SetMids(v); }, basic.Mids(), 2.0, 12.0},
        {"basic mids flat", [&](double v) { return basic.SetMids(v); }, basic.Mids(), 0.6, 0.0},
        {"basic bass flat", [&](double v) { return basic.SetBass(v); }, basic.Bass(), 0.5, 0.0},
        {"basic bass top", [&](double v) { return basic.SetBass(v); }, basic.Bass(), 1.0, 12.0},
        {"basic treble", [&](double v) { return basic.SetTreble(v); }, basic.Treble(), 0.25, -7.5},
        {"basic presence", [&](double v) { return basic.SetPresence(v); }, basic.Presence(), 0.0,
         -12.0},
        {"jmp bass", [&](double v) { return jmp.SetBass(v); }, jmp.Bass(), 0.75, 3.0},
        {"jmp mids", [&](double v) { return jmp.SetMids(v); }, jmp.Mids(), 0.5, 0.0},
        {"jmp treble", [&](double v) { return jmp.SetTreble(v); }, jmp.Treble(), 5.0, 8.0},
        {"jmp presence", [&](double v) { return jmp.SetPresence(v); }, jmp.Presence(), 0.1, -4.0},
        {"presence flat", [&](double v) { return presence.SetPresence(v); }, presence.Presence(),
         0.8, 0.0},
        {"presence top", [&](double v) { return presence.SetPresence(v); }, presence.Presence(),
         1.0, 3.0},
        {"mids flat", [&](double v) { return mids.SetMids(v); }, mids.Mids(), 0.8, 0.0},
        {"mids bottom", [&](double v) { return mids.SetMids(v); }, mids.Mids(), -0.5, -12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double got = c.set(c.v);
        EXPECT_NEAR(got, c.gainDb, 1e-12);
        // The setter returns the very gain it stored, so this comparison is exact.
        EXPECT_EQ(c.band.GetParameter(Filter::kGain), got);
    }
    // 2/3 gives 0 dB for the basic treble and presence to rounding.
    EXPECT_NEAR(basic.SetTreble(2.0 / 3.0), 0.0, 1e-14);
    EXPECT_NEAR(basic.SetPresence(2.0 / 3.0), 0.0, 1e-14);
}

TEST(ToneControls, TheSameKnobPositionStartsNoCrossFade)
{
    BasicToneControls basic;
    basic.SetBass(0.8);
    // One block of 2048 takes up the pending bass settings. 0.8 is 7.2 dB, and setting it again
    // finds that gain in place; 0.9 is 9.6 dB and leaves a new cross-fade pending.
    std::vector<double> block(2048, 0.0);
    basic.process(block.data(), 2048);
    ASSERT_FALSE(basic.Bass().Dirty());
    basic.SetBass(0.8);
    EXPECT_FALSE(basic.Bass().Dirty());
    basic.SetBass(0.9);
    EXPECT_TRUE(basic.Bass().Dirty());
}

TEST(ToneControls, FreshControlsAreFlatOnceTheStartUpFadeHasEnded)
{
    const std::vector<double> in = Noise(4000);
    auto check = [&](const char* name, const std::function<void(double*, int)>& process) {
        SCOPED_TRACE(name);
        std::vector<double> out = in;
        for (int start = 0; start < 4000; start += 500) process(out.data() + start, 500);
        // The first 1400 samples leave time for the start-up cross-fade and are not compared. The
        // tolerance after them allows for rounding in the bands, which need not return the input
        // to the bit.
        for (int n = 1400; n < 4000; ++n) ASSERT_NEAR(out[n], in[n], 1e-11) << n;
    };
    BasicToneControls basic;
    JMP1ToneControls jmp;
    PresenceControl presence;
    MidsControl mids;
    check("basic", [&](double* b, int n) { basic.process(b, n); });
    check("jmp", [&](double* b, int n) { jmp.process(b, n); });
    check("presence", [&](double* b, int n) { presence.process(b, n); });
    check("mids", [&](double* b, int n) { mids.process(b, n); });
}

// Runs `in` through four filters in the given order, configured as the bands.
std::vector<double> Chain(const std::vector<double>& in, const ToneBand* bands,
                          const double gains[4], const int order[4])
{
    // Bands and gains are indexed as bass, mids, treble, presence; order only says which filter
    // runs when. The blocks are a fixed 256, so the input length must be a multiple of that, as
    // 2048 is.
    Filter f[4];
    for (int i = 0; i < 4; ++i) {
        tone::Configure(f[i], bands[i]);
        f[i].SetParameter(Filter::kGain, gains[i]);
    }
    std::vector<double> out = in;
    for (int start = 0; start < static_cast<int>(out.size()); start += 256) {
        for (int i = 0; i < 4; ++i) f[order[i]].process(out.data() + start, 256);
    }
    return out;
}

TEST(ToneControls, BandsRunInTheirOrder)
{
    const std::vector<double> in = Noise(2048, 77);
    const int declared[4] = {0, 1, 2, 3};
    const int trebleFirst[4] = {0, 2, 1, 3};
    {
        SCOPED_TRACE("basic: bass, treble, mids, presence");
        const ToneBand* bands = BasicToneBands::kBands;
        BasicToneControls basic;
        // irange turns a wanted gain into its knob position: 9 dB between -12 and 12 is 21 / 24 =
        // 0.875.
        basic.SetBass(irange(9.0, -12.0, 12.0));
        basic.SetMids(irange(-15.0, -18.0, 12.0));
        basic.SetTreble(irange(5.0, -12.0, 6.0));
        basic.SetPresence(irange(-7.0, -12.0, 6.0));
        // The gains are read back rather than written as 9, -15, 5 and -7, because the way through
        // the knob may round and the outputs are compared for equality.
        const double set[4] = {basic.Bass().GetParameter(Filter::kGain),
                               basic.Mids().GetParameter(Filter::kGain),
                               basic.Treble().GetParameter(Filter::kGain),
                               basic.Presence().GetParameter(Filter::kGain)};
        std::vector<double> out = in;
        for (int start = 0; start < 2048; start += 256) basic.process(out.data() + start, 256);
        EXPECT_EQ(out, Chain(in, bands, set, trebleFirst));
        // The order shows in the output (the cross-fades are time-varying).
        EXPECT_NE(out, Chain(in, bands, set, declared));
    }
    {
        SCOPED_TRACE("jmp: bass, mids, treble, presence");
        const ToneBand* bands = JMP1ToneBands::kBands;
        JMP1ToneControls jmp;
        jmp.SetBass(1.0);
        jmp.SetMids(0.0);
        jmp.SetTreble(0.9);
        jmp.SetPresence(0.2);
        // Knob positions 1.0 and 0.0 are the ends of the range, so 6.0 and -8.0 can stand as
        // numbers; 0.9 and 0.2 give about 6.4 and -3 dB and are read back.
        const double set[4] = {6.0, -8.0, jmp.Treble().GetParameter(Filter::kGain),
                               jmp.Presence().GetParameter(Filter::kGain)};
        std::vector<double> out = in;
        for (int start = 0; start < 2048; start += 256) jmp.process(out.data() + start, 256);
        EXPECT_EQ(out, Chain(in, bands, set, declared));
        EXPECT_NE(out, Chain(in, bands, set, trebleFirst));
    }
}

TEST(ToneControls, ResponseIsTheProductOfTheBands)
{
    const double fs = 48000.0;
    BasicToneControls basic;
    basic.SetFs(fs);
    basic.SetBass(1.0);
    basic.SetMids(0.1);
    basic.SetTreble(0.4);
    basic.SetPresence(0.9);
    // Gains in series multiply as complex numbers, and only the magnitude of the product is
    // compared. The pointers lead into basic, so each prototype gets the settings in force, about
    // 12, -15, -4.8 and 4.2 dB.
    const Filter* bands[4] = {&basic.Bass(), &basic.Mids(), &basic.Treble(), &basic.Presence()};
    for (double fHz : {40.0, 250.0, 950.0, 2500.0, 6000.0, 15000.0}) {
        SCOPED_TRACE(fHz);
        std::complex<double> want = 1.0;
        for (const Filter* b : bands) want *= filtertest::Prototype(b->GetParameters(), fs, fHz);
        // The controls are driven one sample at a time and keep their state from one frequency to
        // the next.
        const double got = std::abs(measure::SineGain(
            [&basic](double x) {
                basic.process(&x, 1);
                return x;
            },
            fHz, fs));
        EXPECT_NEAR(got, std::abs(want), 1e-4 * std::abs(want));  // 0.001 dB
    }
}

TEST(ToneControls, ABandAboveHalfTheRateIsPulledBelowIt)
{
    JMP1ToneControls jmp;
    jmp.SetFs(8000.0);
    // Half of 8000 is 4000, so the presence band at 5000 Hz moves to 0.499 * 8000 = 3992 Hz, while
    // treble at 2321 Hz is under the limit and stays.
    EXPECT_EQ(jmp.Presence().GetParameter(Filter::kFrequency), 8000.0 * 0.499);
    EXPECT_EQ(jmp.Treble().GetParameter(Filter::kFrequency), 2321.0);
    EXPECT_EQ(jmp.Bass().Fs(), 8000.0);
    // The highest presence gain, 5 dB, puts the moved band to work; noise through it must stay
    // finite.
    jmp.SetPresence(1.0);
    std::vector<double> block = Noise(4000);
    jmp.process(block.data(), 4000);
    for (double v : block) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
