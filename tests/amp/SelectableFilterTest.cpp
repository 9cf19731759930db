// Filter: construction coefficients, the acceptance rules of every setting,
// each type against its analog prototype, the cross-fade timing against an
// unchanged twin and a reference set, changes during a fade or while off,
// block-size independence, separate channel histories and the allocation-free
// audio path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Measure.h"
#include "SelectableFilter.h"
#include "SelectableFilterPrototype.h"

namespace {

using filtertest::Noise;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs silence until the pending cross-fade has ended (histories stay 0).
void Settle(Filter& f)
{
    // 2048 samples outlast the 1368 of a fade at 44100 Hz, and a pending change is taken up at the
    // start of the block. The filter must be switched on, since a bypassed one leaves its changes
    // pending.
    std::vector<double> zeros(2048, 0.0);
    f.process(zeros.data(), 2048);
    // A fatal assertion inside a helper leaves only the helper; the calling test carries on.
    ASSERT_FALSE(f.Fading());
    ASSERT_FALSE(f.Dirty());
}

// Runs a block of one sample in place on the local copy. As changes are taken up at the start of a
// block, a setting made before this call acts on this very sample.
double Sample(Filter& f, double x)
{
    f.process(&x, 1);
    return x;
}

TEST(SelectableFilter, ConstructionHoldsTheDefaultLowPassInBothSets)
{
    Filter f;
    // Both sets start equal, so the first fade blends two copies of the same filter. The numbers
    // give unity gain at DC: the b sum to 0.018416, and 1 - fb0 - fb1 is 0.018416 as well.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const circuit::Coefficients<2> c = f.Set(k);
        EXPECT_EQ(c.fb[0], 1.7990948352036205);
        EXPECT_EQ(c.fb[1], -0.8175108129889818);
        EXPECT_EQ(c.b[0], 0.004603994446340341);
        EXPECT_EQ(c.b[1], 0.009207988892680681);
        EXPECT_EQ(c.b[2], 0.004603994446340341);
    }
    const FilterParameters p = f.GetParameters();
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.type, 6);
    EXPECT_EQ(p.frequency, 1000.0);
    EXPECT_EQ(p.q, 0.7071);
    EXPECT_EQ(p.gain, 0.0);
    EXPECT_EQ(f.Fs(), 44100.0);
    // A full fade from 1 to 0 takes 0.03 s, which is 0.03 * 44100 = 1323 samples.
    EXPECT_EQ(f.FadeStep(), 1.0 / 1323.0);
    EXPECT_EQ(f.Active(), 1);
    EXPECT_EQ(f.Spare(), 0);
    // A new filter already has a change pending, so its first block starts a fade. Tests that need
    // a quiet start call Settle.
    EXPECT_TRUE(f.Dirty());
    EXPECT_FALSE(f.Fading());
    EXPECT_TRUE(f.Bypass().Active());
}

TEST(SelectableFilter, SettingsAreAcceptedOrIgnoredByTheirRules)
{
    // Type is rounded before its range is tested: 13.4 becomes 13 and is taken, 13.5 becomes 14
    // and is refused, -0.4 becomes 0. Frequency must lie above 0 and below half the rate, so 22049
    // passes although it exceeds the 0.499 limit that a rate change applies. On switches at 0.5
    // and does not raise the dirty flag, because it needs no new coefficients. Unknown indices
    // read back as 0.
    struct Case {
        int index;
        double value;
        bool raisesDirty;
        double expected;  // GetParameter(index) afterwards
    } cases[] = {
        {Filter::kType, 13.4, true, 13.0},
        {Filter::kType, 13.5, false, 6.0},
        {Filter::kType, -0.6, false, 6.0},
        {Filter::kType, -0.4, true, 0.0},
        {Filter::kType, 6.0, false, 6.0},
        {Filter::kType, 5.6, false, 6.0},  // rounds to the current type
        {Filter::kType, kNaN, false, 6.0},
        {Filter::kType, 1e300, false, 6.0},
        {Filter::kType, -kInf, false, 6.0},
        {Filter::kFrequency, 22050.0, false, 1000.0},
        {Filter::kFrequency, 22049.0, true, 22049.0},
        {Filter::kFrequency, 0.0, false, 1000.0},
        {Filter::kFrequency, -5.0, false, 1000.0},
        {Filter::kFrequency, 1000.0, false, 1000.0},
        {Filter::kFrequency, kNaN, false, 1000.0},
        {Filter::kQ, 0.0, false, 0.7071},
        {Filter::kQ, -1.0, false, 0.7071},
        {Filter::kQ, 2.5, true, 2.5},
        {Filter::kQ, kInf, false, 0.7071},
        {Filter::kQ, kNaN, false, 0.7071},
        {Filter::kGain, -6.0, true, -6.0},
        {Filter::kGain, 0.0, false, 0.0},
        {Filter::kGain, kNaN, false, 0.0},
        {Filter::kGain, kInf, false, 0.0},
        {Filter::kOn, 0.49, false, 0.0},
        {Filter::kOn, 0.5, false, 1.0},
        {Filter::kOn, kNaN, false, 0.0},
        {5, 3.0, false, 0.0},
        {-1, 3.0, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        Filter f;
        // Clears the flag left by construction; without this the rows that expect no change could
        // not be told apart.
        Settle(f);
        const FilterParameters before = f.GetParameters();
        f.SetParameter(c.index, c.value);
        EXPECT_EQ(f.Dirty(), c.raisesDirty);
        EXPECT_EQ(f.GetParameter(c.index), c.expected);
        // GetParameter returns 0 for these indices whatever happened, so the fields are compared
        // one by one to show that nothing was written.
        if (c.index < 0 || c.index > 4) {
            const FilterParameters after = f.GetParameters();
            EXPECT_EQ(after.type, before.type);
            EXPECT_EQ(after.frequency, before.frequency);
            EXPECT_EQ(after.q, before.q);
            EXPECT_EQ(after.gain, before.gain);
            EXPECT_EQ(after.on, before.on);
        }
    }
}

TEST(SelectableFilter, AGainOnceAcceptedRaisesDirtyOnlyForANewValue)
{
    Filter f;
    f.SetParameter(Filter::kGain, -6.0);
    Settle(f);
    // The same value again: it must be compared with the accepted gain, not with the default of 0.
    f.SetParameter(Filter::kGain, -6.0);
    EXPECT_FALSE(f.Dirty());
    f.SetParameter(Filter::kGain, -5.5);
    EXPECT_TRUE(f.Dirty());
}

TEST(SelectableFilter, SetParametersAppliesEachFieldByItsOwnRule)
{
    Filter f;
    FilterParameters p;
    p.on = false;
    p.type = 10;
    p.frequency = 3000.0;
    p.q = -2.0;  // ignored
    p.gain = 4.5;
    // The refused q keeps its old value and does not stop the fields around it from being applied.
    f.SetParameters(p);
    const FilterParameters got = f.GetParameters();
    EXPECT_FALSE(got.on);
    EXPECT_EQ(got.type, 10);
    EXPECT_EQ(got.frequency, 3000.0);
    EXPECT_EQ(got.q, 0.7071);
    EXPECT_EQ(got.gain, 4.5);
    EXPECT_EQ(f.Bypass().Engaged(), 0);
}

TEST(SelectableFilter, RateChanges)
{
    Filter f;
    // Valid at 44100 Hz but above half of 30000 Hz, so the next rate change has to pull it down.
    f.SetParameter(Filter::kFrequency, 16000.0);
    Settle(f);
    f.SetFs(30000.0);
    // Uses the same expression as the filter so the result matches exactly; the next line gives
    // the value in plain figures.
    EXPECT_EQ(f.GetParameter(Filter::kFrequency), 30000.0 * 0.499);
    EXPECT_NEAR(f.GetParameter(Filter::kFrequency), 14970.0, 1e-9);
    EXPECT_EQ(f.FadeStep(), 1.0 / (0.03 * 30000.0));
    EXPECT_EQ(f.Bypass().SampleRate(), 30000.0);
    EXPECT_TRUE(f.Dirty());
    Settle(f);
    // The last entry is the current rate: setting it again must not cause a fade either.
    for (double fs : {0.0, -44100.0, kNaN, kInf, 30000.0}) {
        SCOPED_TRACE(fs);
        f.SetFs(fs);
        EXPECT_EQ(f.Fs(), 30000.0);
        EXPECT_FALSE(f.Dirty());
    }
    // A frequency below half the new rate stays.
    f.SetFs(96000.0);
    // The limit works in one direction: the earlier 16000 Hz is not restored when the rate goes up
    // again.
    EXPECT_EQ(f.GetParameter(Filter::kFrequency), 30000.0 * 0.499);
}

struct ResponseCase {
    int type;
    double q;
    double gainDb;
};

// Covers types 0 to 13. The types whose shape depends on gain (3, 4, 10, 11 and 12) appear with a
// boost and with a cut, since the sign decides which way their curve bends.
const ResponseCase kResponseCases[] = {
    {0, 0.7071, -4.0},  {1, 0.7071, 3.0},  {2, 0.7071, -2.0}, {3, 0.7071, 9.0}, {3, 0.7071, -9.0},
    {4, 0.7071, 6.0},   {4, 0.7071, -6.0}, {5, 0.7071, 2.0},  {6, 0.7071, 0.0}, {6, 4.0, 3.0},
    {7, 0.5, -3.0},     {8, 2.0, 0.0},     {9, 1.2, 1.0},     {10, 1.5, 9.0},   {10, 0.4, -12.0},
    {11, 0.7071, 12.0}, {11, 1.3, -8.0},   {12, 0.7071, 6.0}, {12, 0.6, -10.0}, {13, 0.9, -1.0},
};

TEST(SelectableFilter, EveryTypeMatchesItsAnalogPrototype)
{
    const double freqs[] = {20.0, 100.0, 450.0, 1000.0, 1700.0, 5000.0, 12000.0, 19000.0};
    for (double fs : {44100.0, 96000.0}) {
        for (const auto& c : kResponseCases) {
            FilterParameters p;
            p.type = c.type;
            p.frequency = 1000.0;
            p.q = c.q;
            p.gain = c.gainDb;
            // Tests the coefficient formula alone; no samples are run and no fade is involved.
            const circuit::Coefficients<2> set = FilterCoefficients(p, fs);
            for (double fHz : freqs) {
                SCOPED_TRACE(testing::Message() << "type " << c.type << " q " << c.q << " gain "
                                                << c.gainDb << " fs " << fs << " f " << fHz);
                const std::complex<double> want = filtertest::Prototype(p, fs, fHz);
                const std::complex<double> got = filtertest::Response(set, fs, fHz);
                // Compares complex values, so the phase counts. That matters for types 5 and 13,
                // which have the same magnitude at every frequency and would otherwise look like
                // the plain gain of type 0. The tolerance is absolute up to a gain of 1 and
                // relative above it: a gain of 3.98 allows 3.98e-9.
                EXPECT_LT(std::abs(got - want), 1e-9 * std::max(1.0, std::abs(want)));
            }
        }
    }
}

TEST(SelectableFilter, RunningFilterHasThePrototypeGain)
{
    const double fs = 48000.0;
    for (const auto& c : kResponseCases) {
        Filter f;
        f.SetFs(fs);
        f.SetParameter(Filter::kType, c.type);
        f.SetParameter(Filter::kFrequency, 2000.0);
        f.SetParameter(Filter::kQ, c.q);
        f.SetParameter(Filter::kGain, c.gainDb);
        // Read back from the filter, so the prototype uses the settings that were accepted.
        const FilterParameters p = f.GetParameters();
        // One filter serves all three frequencies, and each measurement starts from the history
        // left by the one before.
        for (double fHz : {150.0, 2000.0, 7000.0}) {
            SCOPED_TRACE(testing::Message()
                         << "type " << c.type << " gain " << c.gainDb << " f " << fHz);
            const double want = std::abs(filtertest::Prototype(p, fs, fHz));
            const double got =
                std::abs(measure::SineGain([&f](double x) { return Sample(f, x); }, fHz, fs));
            EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, want));
        }
    }
}

TEST(SelectableFilter, FlatSettingsPassTheSignal)
{
    const std::vector<double> in = Noise(4000);
    // With the gain at its default of 0 dB, A and B are both 1 and the numerators of types 10, 11
    // and 12 equal their denominators whatever q is.
    for (int type : {0, 10, 11, 12}) {
        SCOPED_TRACE(type);
        Filter f;
        f.SetParameter(Filter::kType, type);
        f.SetParameter(Filter::kQ, 1.3);
        std::vector<double> out = in;
        f.process(out.data(), 4000);
        // The first 1368 samples still contain some of the default low-pass, so the comparison
        // starts after them.
        for (int n = 1400; n < 4000; ++n) ASSERT_NEAR(out[n], in[n], 1e-12) << n;
    }
}

// A filter with a non-trivial history, and the same filter's settings
// changed: the old set alone for 45 samples (bit-exact with an unchanged
// twin), the linear mix to a fresh reference of the new set, then the new
// set alone; the fade lasts 1368 samples at 44100 Hz.
TEST(SelectableFilter, CrossFadeTiming)
{
    Filter changed, twin;
    // Both filters get the same settings and the same 500 samples, so their histories are
    // identical when only one of them is changed.
    for (Filter* f : {&changed, &twin}) {
        f->SetParameter(Filter::kType, 10);
        f->SetParameter(Filter::kGain, 6.0);
        Settle(*f);
        std::vector<double> warm = Noise(500, 7);
        f->process(warm.data(), 500);
    }
    // Two settings before the next block lead to a single fade, straight to the set that holds
    // both.
    changed.SetParameter(Filter::kFrequency, 3000.0);
    changed.SetParameter(Filter::kGain, -9.0);
    // Starts with zero history: the new set does not inherit what the old one remembers.
    filtertest::ReferenceSet fresh(FilterCoefficients(changed.GetParameters(), 44100.0));

    const std::vector<double> in = Noise(2000, 99);
    // Starting above 1 creates the hold. The excess of 1/30 lasts 44.1 steps of 1/1323, so samples
    // 0 to 44 are clamped to 1. The position drops below 0 after 1323 * 31/30 = 1367.1 steps, that
    // is, on the 1368th.
    double fadePos = 31.0 / 30.0;
    bool fading = true;
    for (int n = 0; n < 2000; ++n) {
        SCOPED_TRACE(n);
        const double yOld = Sample(twin, in[n]);
        // Must also run during the hold, when its output has no weight: the new set is already
        // building up its history there.
        const double yNew = fresh.Run(in[n]);
        const double y = Sample(changed, in[n]);
        if (n < 45) {
            ASSERT_EQ(y, yOld);
        }
        if (fading) {
            const double j = std::min(1.0, fadePos);
            // Subtracts step by step, as n * step would round differently and break the exact
            // comparison.
            fadePos -= 1.0 / (0.03 * 44100.0);
            ASSERT_EQ(y, (1.0 - j) * yNew + j * yOld);
            if (fadePos < 0.0) fading = false;
        } else {
            ASSERT_EQ(y, yNew);
        }
        // Checked after the sample is processed, so sample 1367 is still mixed but already reports
        // the fade as over.
        ASSERT_EQ(changed.Fading(), n < 1367);
    }
    EXPECT_FALSE(fading);
}

TEST(SelectableFilter, AChangeDuringAFadeWaitsForTheFirstBlockAfterIt)
{
    Filter f;
    Settle(f);
    f.SetParameter(Filter::kGain, 3.0);
    std::vector<double> block = Noise(512);
    f.process(block.data(), 512);  // the fade starts
    // During a fade Active already names the set being faded in, so this is the one with +3 dB.
    const circuit::Coefficients<2> first = f.Set(f.Active());
    f.SetParameter(Filter::kGain, -3.0);
    f.SetParameter(Filter::kType, 11);
    f.process(block.data(), 512);
    // 1368 - 2 * 512 = 344, so the fade ends 344 samples into this block. The remaining 168
    // samples must not start another one.
    f.process(block.data(), 512);  // the fade ends at sample 1368, inside this block
    EXPECT_FALSE(f.Fading());
    EXPECT_TRUE(f.Dirty());
    EXPECT_EQ(f.Set(f.Active()).b[0], first.b[0]);
    f.process(block.data(), 512);
    EXPECT_TRUE(f.Fading());
    EXPECT_FALSE(f.Dirty());
    // Both waiting changes have to arrive together in one new set.
    const circuit::Coefficients<2> both = FilterCoefficients(f.GetParameters(), 44100.0);
    EXPECT_EQ(f.Set(f.Active()).b[0], both.b[0]);
    EXPECT_EQ(f.Set(f.Active()).fb[1], both.fb[1]);
}

TEST(SelectableFilter, AnEmptyBlockStillSwapsAndInvalidBlocksAreHarmless)
{
    Filter f;
    // The change pending since construction is taken up before any sample is read, so a null
    // pointer with length 0 is enough to swap the sets from 1 to 0.
    f.process(nullptr, 0);
    EXPECT_TRUE(f.Fading());
    EXPECT_EQ(f.Active(), 0);

    Filter g;
    double x[4] = {1.0, 2.0, 3.0, 4.0};
    g.process(x, -3);
    g.process(nullptr, 100);
    // The two-channel form with its second channel missing.
    g.process(x, nullptr, 4);
    EXPECT_EQ(x[3], 4.0);
}

TEST(SelectableFilter, SwitchingOffFadesToDryThenStopsAllWork)
{
    Filter f;
    f.SetParameter(Filter::kType, 7);  // high-pass: DC is removed when on
    f.SetParameter(Filter::kFrequency, 200.0);
    std::vector<double> ones(4000, 1.0);
    // Long enough for the first fade to finish and for the filter's response to the step to die
    // away.
    f.process(ones.data(), 4000);
    EXPECT_NEAR(ones[3999], 0.0, 1e-6);

    f.SetParameter(Filter::kOn, 0.0);
    // The bypass ramp moves by 1/882 per sample and has moved once by index 0, so index 440 holds
    // 441/882 = 0.5.
    std::vector<double> block(1000, 1.0);
    f.process(block.data(), 1000);
    // Filtered DC is ~0, so the output is 1 - position: linear over 882 samples.
    EXPECT_NEAR(block[440], 441.0 / 882.0, 1e-6);
    // Index 881 takes the last step, so from here on the output must be exactly the input.
    EXPECT_EQ(block[882], 1.0);
    EXPECT_EQ(block[999], 1.0);
    EXPECT_FALSE(f.Bypass().Active());
    // Off: untouched, and a change made now waits.
    f.SetParameter(Filter::kGain, 6.0);
    std::vector<double> off = Noise(300);
    const std::vector<double> offIn = off;
    f.process(off.data(), 300);
    EXPECT_EQ(off, offIn);
    EXPECT_TRUE(f.Dirty());
    EXPECT_FALSE(f.Fading());

    // Switching on again lets the waiting gain change through, and its fade starts with the next
    // block.
    f.SetParameter(Filter::kOn, 1.0);
    f.process(off.data(), 300);
    EXPECT_TRUE(f.Fading());
    EXPECT_FALSE(f.Dirty());
}

TEST(SelectableFilter, OutputDoesNotDependOnTheBlockLength)
{
    const int total = 5000;
    const std::vector<double> in = Noise(total, 3);
    auto run = [&](int blockLength) {
        Filter f;
        f.SetParameter(Filter::kType, 12);
        f.SetParameter(Filter::kGain, 5.0);
        std::vector<double> out = in;
        // Switching back on at 2500 comes 500 samples into the 882-sample bypass ramp, so a
        // reversal in mid-ramp is covered as well.
        for (int start = 0; start < total; start += blockLength) {
            // Changes land between the same two samples for every block length.
            if (start == 2000) f.SetParameter(Filter::kOn, 0.0);
            if (start == 2500) f.SetParameter(Filter::kOn, 1.0);
            if (start == 3000) f.SetParameter(Filter::kGain, -5.0);
            f.process(out.data() + start, std::min(blockLength, total - start));
        }
        return out;
    };
    const std::vector<double> single = run(1);
    // Each length must divide 500. Otherwise no block would start at exactly 2000, 2500 or 3000,
    // and a change would be skipped.
    for (int blockLength : {4, 100, 250, 500}) {
        SCOPED_TRACE(blockLength);
        // Exact equality: the fade and bypass positions may not depend on where a block begins.
        EXPECT_EQ(run(blockLength), single);
    }
}

TEST(SelectableFilter, TwoChannelsKeepSeparateHistories)
{
    const std::vector<double> l0 = Noise(3000, 1), r0 = Noise(3000, 2);
    Filter stereo, left, right;
    // The mono filters are the reference: each sees one channel and gets the same settings at the
    // same samples.
    for (Filter* f : {&stereo, &left, &right}) {
        f->SetParameter(Filter::kType, 8);
        f->SetParameter(Filter::kQ, 3.0);
    }
    std::vector<double> l = l0, r = r0, lm = l0, rm = r0;
    for (int start = 0; start < 3000; start += 600) {
        // The first fade is over at sample 1368. The one started here is still running at the end,
        // so both channels are compared within a fade and outside it.
        if (start == 1800) {
            for (Filter* f : {&stereo, &left, &right}) f->SetParameter(Filter::kGain, 4.0);
        }
        stereo.process(l.data() + start, r.data() + start, 600);
        left.process(lm.data() + start, 600);
        right.process(rm.data() + start, 600);
    }
    EXPECT_EQ(l, lm);
    EXPECT_EQ(r, rm);
}

TEST(SelectableFilter, SteadyBlocksAllocateNothing)
{
    Filter f;
    std::vector<double> l = Noise(256), r = Noise(256, 5);
    // One stereo and one mono call come before the counter is created, so anything set up on first
    // use is not counted.
    f.process(l.data(), r.data(), 256);
    f.process(l.data(), 256);
    measure::AllocationCounter counter;
    for (int k = 0; k < 40; ++k) {
        // At k = 0 the gain equals the default and nothing changes; the later steps are 2, 4, 6
        // and 8 dB. Eight rounds are 4096 samples, so a fade is over before the next step, and the
        // change at k = 24 falls while the filter is off.
        if (k % 8 == 0) f.SetParameter(Filter::kGain, k * 0.25);
        if (k == 20) f.SetParameter(Filter::kOn, 0.0);
        if (k == 30) f.SetParameter(Filter::kOn, 1.0);
        f.process(l.data(), r.data(), 256);
        f.process(l.data(), 256);
    }
    // Read before the loop below, so the count covers only the processing and the parameter
    // changes.
    EXPECT_EQ(counter.Count(), 0u);
    for (double v : l) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
