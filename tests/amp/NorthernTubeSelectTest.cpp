/*
 * Checks the NorthernTubeSelect model through its public calls: knobs and rate go in by
 * SetParameter and SetFs, samples by Output. Most tests run a second model, or separately built
 * blocks, on the same input and compare the two outputs, since filter state and the internal noise
 * sequence make a run repeatable only from a fresh model. The chord signal serves the comparisons
 * and the stress runs, while sine measurements serve the response test. The last tests cover what
 * the audio thread relies on: no allocation, and knobs that may turn during playback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "SignalPrimitives.h"
#include "GainStages.h"
#include "Measure.h"
#include "Noise.h"
#include "NorthernTubeSelect.h"
#include "Preamp.h"
#include "SecondOrderFilters.h"
#include "ToneStacks.h"
#include "Voicing.h"

namespace {

const double kPi = filtering::Pi();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Decibels to an amplitude factor: 6 gives about 1.995, -6 about 0.501.
double Db(double dB) { return std::pow(10.0, dB / 20.0); }

// A guitar-like test signal: a decaying chord with a few exact zeros.
std::vector<double> Chord(double fs, int count)
{
    std::vector<double> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        const double t = n / fs;
        double v = 0.0;
        for (double f : {82.41, 123.47, 196.0, 329.63}) v += std::sin(2 * kPi * f * t);
        // Samples 0..4, 1000..1004 and so on are exact zeros, which sends the model through its
        // replacement of silence during ordinary runs too. Elsewhere four sines scaled by 0.2 keep
        // the signal within 0.8.
        x[static_cast<std::size_t>(n)] = (n % 1000 < 5) ? 0.0 : 0.2 * std::exp(-t) * v;
    }
    return x;
}

// The model is taken by reference and keeps its state, so a second call continues where the first
// ended; comparisons need a fresh model for each run. Only the left channel is returned because
// both must be equal.
std::vector<double> RunModel(NorthernTubeSelect& model, const std::vector<double>& x)
{
    std::vector<double> y;
    y.reserve(x.size());
    for (double v : x) {
        const StereoSample s = model.Output(v);
        // NaN is unequal to itself, so the second half lets a pair of NaN channels pass, while NaN
        // on one side alone is reported.
        if (!(s.left == s.right) && !(std::isnan(s.left) && std::isnan(s.right))) {
            ADD_FAILURE() << "left " << s.left << " differs from right " << s.right;
        }
        y.push_back(s.left);
    }
    return y;
}

// ---- Knob laws -------------------------------------------------------------

TEST(NorthernTubeSelect, KnobLawValues)
{
    // The values for index 0 fit 2 v^2 + 0.02, for example 2 * 0.25 + 0.02 = 0.52, and the row at
    // 2.0 shows that values above 1 are not clipped. The other laws are given by their end points
    // in decibels; index 5 ends at 12 dB, a factor of 3.981.
    const struct {
        int index;
        double value;
        double expected;
    } cases[] = {
        {0, 0.0, 0.02},   {0, 0.5, 0.52},    {0, 1.0, 2.02},
        {0, 2.0, 8.02},   {1, 0.5, 1.0},     {1, 0.0, Db(-6)},
        {1, 1.0, Db(6)},  {2, 0.0, Db(-12)}, {2, 1.0, Db(3)},
        {3, 0.0, Db(-3)}, {3, 1.0, Db(6)},   {4, 0.0, Db(-12)},
        {4, 1.0, Db(3)},  {5, 0.0, 1.0},     {5, 1.0, 3.9810717055349722},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        const double v = NorthernTubeSelect::KnobLaw(c.index, c.value);
        // Rows with a plain expected value must match exactly; the rest come from a power function
        // and get a relative tolerance for its rounding.
        if (c.expected == 1.0 || c.index == 0 || c.value == 0.5) {
            EXPECT_EQ(v, c.expected);
        } else {
            EXPECT_NEAR(v, c.expected, 1e-14 * c.expected);
        }
        // Index 0 is the one knob whose stored result can be read back, through InputGain.
        if (c.index == 0) {
            NorthernTubeSelect model;
            model.SetParameter(c.index, c.value);
            EXPECT_EQ(model.InputGain(), c.expected);
        }
    }
    EXPECT_TRUE(std::isnan(NorthernTubeSelect::KnobLaw(6, 0.5)));
    EXPECT_TRUE(std::isnan(NorthernTubeSelect::KnobLaw(-1, 0.5)));
}

// Settings that must leave the model exactly as built: the knob positions
// that give gain 1 on their block (Bass 0.5, Drive 0), indices outside 0..5,
// values without a finite law result, and rates that are no rates.
TEST(NorthernTubeSelect, NeutralSettingsChangeNothing)
{
    const struct {
        const char* what;
        std::function<void(NorthernTubeSelect&)> apply;
    } cases[] = {
        {"Bass 0.5", [](NorthernTubeSelect& m) { m.SetParameter(1, 0.5); }},
        {"Drive 0", [](NorthernTubeSelect& m) { m.SetParameter(5, 0.0); }},
        {"index 6", [](NorthernTubeSelect& m) { m.SetParameter(6, 0.3); }},
        {"index -1", [](NorthernTubeSelect& m) { m.SetParameter(-1, 0.3); }},
        {"index INT_MIN", [](NorthernTubeSelect& m) { m.SetParameter(INT_MIN, 1.0); }},
        {"index INT_MAX", [](NorthernTubeSelect& m) { m.SetParameter(INT_MAX, 1.0); }},
        {"NaN values",
         [](NorthernTubeSelect& m) {
             for (int i = 0; i < 6; ++i) m.SetParameter(i, kNan);
         }},
        {"infinite values",
         [](NorthernTubeSelect& m) {
             // The comma operator puts both calls in the loop body, so each index gets plus and
             // minus infinity.
             for (int i = 0; i < 6; ++i) m.SetParameter(i, kInf), m.SetParameter(i, -kInf);
         }},
        {"values with an overflowing law",
         [](NorthernTubeSelect& m) {
             // The value itself is finite, but its law is not: for index 0 the square of 1e300
             // exceeds the double range. A check of the argument alone would let this through.
             for (int i = 0; i < 6; ++i) m.SetParameter(i, 1e300);
         }},
        {"rate NaN", [](NorthernTubeSelect& m) { m.SetFs(std::nanf("")); }},
        {"rate 0", [](NorthernTubeSelect& m) { m.SetFs(0.0f); }},
        {"rate -44100", [](NorthernTubeSelect& m) { m.SetFs(-44100.0f); }},
        {"rate inf",
         [](NorthernTubeSelect& m) { m.SetFs(std::numeric_limits<float>::infinity()); }},
    };
    const auto x = Chord(44100.0, 20000);
    NorthernTubeSelect reference;
    const auto expected = RunModel(reference, x);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NorthernTubeSelect model;
        c.apply(model);
        // The gain as built is 1.0, which no setting here may replace; the knob at 0 would give
        // 0.02 instead.
        EXPECT_EQ(model.InputGain(), 1.0);
        const auto got = RunModel(model, x);
        ASSERT_EQ(got.size(), expected.size());
        // The size stands for no difference found. Stopping at the first mismatch gives one
        // failure with its position instead of thousands.
        std::size_t firstDifference = got.size();
        for (std::size_t n = 0; n < got.size() && firstDifference == got.size(); ++n) {
            if (got[n] != expected[n]) firstDifference = n;
        }
        EXPECT_EQ(firstDifference, got.size()) << "outputs differ from sample " << firstDifference;
    }
}

// ---- Silence and NaN ---------------------------------------------------------

// An exact zero after the input gain becomes the noise source's next value
// times 1e-9, so a zero input gives what that noise as input gives, at any
// Gain knob, and never an exact digital silence.
TEST(NorthernTubeSelect, SilenceBecomesAFaintNoiseFloor)
{
    // The knob ends give input gains of 0.02 and 2.02. The output must match the same fed model in
    // both cases, which shows that the noise is put in after the gain and is not scaled by it.
    for (double gainKnob : {0.0, 1.0}) {
        SCOPED_TRACE(gainKnob);
        NorthernTubeSelect silent;
        silent.SetParameter(0, gainKnob);
        NorthernTubeSelect fed;  // input gain 1: its input passes unscaled
        // Drawn once per sample, in step with the silent model, which draws once for each zero
        // input. An extra draw on either side would shift the sequence and break the exact
        // comparison.
        WhiteNoise noise;        // the same sequence as the model's own
        double energy = 0.0;
        int exactZeros = 0;
        for (int n = 0; n < 44100; ++n) {
            const double floorSample = noise.Output() * 1e-9;
            ASSERT_LE(std::fabs(floorSample), 1e-9);
            // Both signs of zero are fed in turn, since -0.0 equals 0.0 and has to be replaced as
            // well.
            const double y = silent.Output(n % 2 ? 0.0 : -0.0).left;
            ASSERT_EQ(y, fed.Output(floorSample).left) << "sample " << n;
            if (y == 0.0) ++exactZeros;
            // The output sections start from a charged state (their first
            // memory 1.0); the floor is what remains once that has died away.
            if (n >= 4410) energy += y * y;
        }
        EXPECT_EQ(exactZeros, 0);
        // The divisor is the number of samples summed above, 39690, after leaving out the first
        // 0.1 s.
        const double rms = std::sqrt(energy / (44100 - 4410));
        EXPECT_GT(rms, 0.0);
        EXPECT_LT(rms, 1e-6);
    }
}

TEST(NorthernTubeSelect, NanInputIsNotReplaced)
{
    NorthernTubeSelect model;
    // Puts ordinary signal into the filters first, so the NaN checked below stems from the single
    // NaN input.
    for (int n = 0; n < 100; ++n) model.Output(0.01 * std::sin(0.1 * n));
    const StereoSample y = model.Output(kNan);
    EXPECT_TRUE(std::isnan(y.left));
    EXPECT_TRUE(std::isnan(y.right));
}

// ---- Rates -------------------------------------------------------------------

TEST(NorthernTubeSelect, FreshModelRunsAsAt44100)
{
    const auto x = Chord(44100.0, 30000);
    NorthernTubeSelect fresh, at44100, at48000;
    at44100.SetFs(44100.0f);
    at48000.SetFs(48000.0f);
    const auto a = RunModel(fresh, x), b = RunModel(at44100, x), c = RunModel(at48000, x);
    double peak = 0.0, same = 0.0, other = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        peak = std::fmax(peak, std::fabs(a[n]));
        same = std::fmax(same, std::fabs(a[n] - b[n]));
        other = std::fmax(other, std::fabs(a[n] - c[n]));
    }
    // Both limits scale with the fresh run's peak. The second one guards the first: if the rate
    // had no audible effect, agreement at 44100 would prove nothing.
    EXPECT_LE(same, 1e-9 * peak);
    EXPECT_GT(other, 1e-3 * peak);
}

// Rates far below the planned ones (the output filter's sections would lie
// above the Nyquist frequency) still give a finite, bounded output.
TEST(NorthernTubeSelect, LowHostRatesKeepTheOutputFinite)
{
    // All knobs are at 1.0, so the input gain is 2.02 and every band is at the top of its range.
    // Each rate runs for two seconds of signal.
    for (float fs : {1000.0f, 4000.0f, 8000.0f, 11025.0f, 12000.0f, 16000.0f, 22050.0f}) {
        SCOPED_TRACE(fs);
        NorthernTubeSelect model;
        model.SetFs(fs);
        for (int i = 0; i < 6; ++i) model.SetParameter(i, 1.0);
        const auto y = RunModel(model, Chord(fs, static_cast<int>(fs) * 2));
        double peak = 0.0;
        for (double v : y) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::fmax(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 10.0);
        // The lower limit catches a model that stays finite only by falling silent.
        EXPECT_GT(peak, 1e-3);
    }
}

// ---- End to end --------------------------------------------------------------

// The model's small-signal response is the product of the blocks' own
// responses, each block built and set up here from the circuit's values and
// measured alone: a wrong order, a missing scaling or a wrong knob law shows.
TEST(NorthernTubeSelect, SmallSignalResponseIsTheProductOfItsBlocks)
{
    // These positions give the values below through the knob laws: index 1 at 0.75 is -6 + 12 *
    // 0.75 = 3 dB, index 2 at 0.4 is -12 + 15 * 0.4 = -6 dB, index 4 at 0.9 is -12 + 15 * 0.9 =
    // 1.5 dB. Changing a knob means recomputing its partner by hand.
    const double knobs[] = {0.5, 0.75, 0.4, 1.0, 0.9, 1.0};
    const double inputGain = 0.52;
    const double bassDb = 3.0, midsDb = -6.0, trebleDb = 6.0, presenceDb = 1.5;
    const double drive = Db(12.0);
    // Small enough to keep the curved stages in their straight part, without which a product of
    // gains would not describe the chain.
    const double level = 1e-5;

    for (double fs : {44100.0, 96000.0}) {
        for (double f : {100.0, 300.0, 900.0, 2000.0, 3000.0, 5000.0, 8000.0, 12000.0}) {
            SCOPED_TRACE(testing::Message() << fs << " Hz rate, " << f << " Hz");
            const int settle = static_cast<int>(fs * 0.4);
            // 0.2 s holds a whole number of periods of each test frequency, as all are multiples
            // of 100 Hz: 20 periods at 100 Hz.
            const int length = static_cast<int>(fs * 0.2);
            auto gain = [&](const std::function<double(double)>& block, double amplitude) {
                return measure::SineGain(block, f, fs, settle, length, amplitude);
            };

            NorthernTubeSelect model;
            model.SetFs(static_cast<float>(fs));
            for (int i = 0; i < 6; ++i) model.SetParameter(i, knobs[i]);
            const auto whole = gain([&](double x) { return model.Output(x).left; }, level);

            // Amplitude arriving at the preamp, 1e-5 * 0.52 * 0.144 = 7.488e-7. The preamp is
            // measured at the level it sees inside the model, as its gain may depend on level.
            double a = level * inputGain * 0.14400000000000002;
            Preamp preamp;
            preamp.SetFs(fs);
            preamp.SetType(5);
            preamp.SetBoost(1.0);
            preamp.SetGain(0.5);
            const auto hPreamp = gain([&](double x) { return preamp.Output(x); }, a);
            // Carries the level on through the preamp's measured gain, so the tone stack is also
            // driven as in the model.
            a *= std::abs(hPreamp);

            MarshallToneStack stack;
            stack.SetFs(fs);
            stack.SetBass(1.0);
            stack.SetMids(0.2);
            stack.SetTreble(0.75);
            const auto hStack = gain(
                [&](double x) {
                    // The stack works in place on a block, here of one sample; x is the lambda's
                    // own copy.
                    stack.process(&x, 1);
                    return x;
                },
                a);

            LowShelf2 bass;
            bass.SetFc(275);
            bass.SetQ(1.0);
            bass.SetFs(fs);
            bass.SetLevel(Db(bassDb));
            Parametric mids, treble;
            mids.SetF0(900);
            mids.SetQ(1.5);
            mids.SetFs(fs);
            mids.SetLevel(Db(midsDb));
            treble.SetF0(2000);
            treble.SetQ(0.7071);
            treble.SetFs(fs);
            treble.SetLevel(Db(trebleDb));
            HighShelf2 presence;
            presence.SetFc(3000);
            presence.SetQ(0.9);
            presence.SetFs(fs);
            presence.SetLevel(Db(presenceDb));
            // The innermost call runs first: bass, mids, treble, presence. These filters are
            // linear, so an amplitude of 1.0 gives the same ratio as the tiny level.
            const auto hBands = gain(
                [&](double x) {
                    return presence.Output(treble.Output(mids.Output(bass.Output(x))));
                },
                1.0);

            Voicing voicing;
            voicing.SetType(1);
            voicing.SetFs(fs);
            RedBox redBox;
            redBox.SetFs(fs);
            redBox.SetMix(1.0);
            const auto hOutput =
                gain([&](double x) { return redBox.Output(voicing.Output(x)); }, 1.0);

            // The drive curve has slope 1 around zero: a plain gain here.
            const auto product = inputGain * 0.14400000000000002 * hPreamp * hStack * hBands * 0.316
                                 * drive * hOutput;
            // The gains are complex, so this distance covers phase as well as magnitude: 0.005
            // allows about 0.04 dB or 0.3 degrees.
            EXPECT_NEAR(std::abs(whole / product - 1.0), 0.0, 0.005)
                << "model " << 20 * std::log10(std::abs(whole)) << " dB, blocks "
                << 20 * std::log10(std::abs(product)) << " dB";
        }
    }
}

// ---- Audio path ----------------------------------------------------------------

TEST(NorthernTubeSelect, OutputAllocatesNothing)
{
    NorthernTubeSelect model;
    const auto x = Chord(44100.0, 5000);
    // Starts after the model and the input vector are built. The knob changes below fall within
    // the count, so SetParameter must not allocate either.
    measure::AllocationCounter counter;
    double sink = 0.0;
    for (int i = 0; i < 6; ++i) model.SetParameter(i, 0.7);
    for (double v : x) sink += model.Output(v).left;
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

// A setter thread turning every knob while the audio thread runs the model:
// clean under ThreadSanitizer, and the output stays finite.
TEST(NorthernTubeSelectThreads, KnobsTurnWhileAudioRuns)
{
    NorthernTubeSelect model;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        int step = 0;
        while (!done.load()) {
            // Sweeps all knobs together through 0.0, 0.1 and so on up to 1.0, then starts again at
            // 0.
            for (int i = 0; i < 6; ++i) model.SetParameter(i, (step % 11) / 10.0);
            ++step;
            std::this_thread::yield();
        }
    });
    const auto x = Chord(44100.0, 44100);
    bool finite = true;
    // The result is collected in a flag because an assertion that returned early would destroy a
    // thread not yet joined, which ends the program. After the first bad sample the model is no
    // longer called.
    for (double v : x) finite = finite && std::isfinite(model.Output(v).left);
    // Must come before the join, since the setter loops until it sees this flag.
    done.store(true);
    setter.join();
    EXPECT_TRUE(finite);
}

}  // namespace
