// Runs the complete amp model at its default knobs on generated signals and
// prints what it measures: the small-signal gain at a few frequencies, the
// output level of a chord, and the harmonics of a driven sine.
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NorthernTubeSelect.h"

namespace {

// Measures the amp model and prints the results as text, with a newly built model for each signal,
// so that no state carries over from one measurement to the next. MakeModel returns a model
// already run on silence, Run feeds it a signal and records the left output, and Component
// extracts the amplitude of one frequency from that record. The chord and the noise floor are
// measured as RMS levels instead.
const double kPi = std::acos(-1.0);
constexpr double kFs = 44100.0;
// The position is the parameter index passed to SetParameter, and kKnobNames must keep the same
// order or the printed header names the wrong knobs.
const double kKnobs[] = {0.5, 0.75, 0.4, 1.0, 0.9, 1.0};
const char* const kKnobNames[] = {"Gain", "Bass", "Mids", "Treble", "Presence", "Drive"};
constexpr int kWarmUp = 4410;  // 0.1 s

std::unique_ptr<NorthernTubeSelect> MakeModel()
{
    auto model = std::make_unique<NorthernTubeSelect>();
    model->SetFs(static_cast<float>(kFs));
    for (int i = 0; i < 6; ++i) model->SetParameter(i, kKnobs[i]);
    // The output filter starts from a charged state; let that die away.
    for (int n = 0; n < kWarmUp; ++n) model->Output(0.0);
    return model;
}

// Complex amplitude of frequency f in y[from, from + count).
std::complex<double> Component(const std::vector<double>& y, std::size_t from, std::size_t count,
                               double f)
{
    std::complex<double> acc(0.0, 0.0);
    for (std::size_t n = from; n < from + count; ++n) {
        // Turning the signal back by f makes that component add up in step, while other
        // frequencies with whole periods in the window cancel. The phase counts from sample 0, not
        // from `from`, which shifts the angle of the result but not its magnitude.
        acc += y[n] * std::polar(1.0, -2.0 * kPi * f * static_cast<double>(n) / kFs);
    }
    // A sine of amplitude A sums to A * count / 2, so this restores A: 0.5 over 22050 samples sums
    // to 5512.5, and 5512.5 * 2 / 22050 = 0.5. At f = 0 the result would be twice the mean.
    return acc * (2.0 / static_cast<double>(count));
}

std::vector<double> Run(NorthernTubeSelect& model, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    // The model keeps its state between calls, so samples must go in one at a time and in order.
    for (std::size_t n = 0; n < x.size(); ++n) y[n] = model.Output(x[n]).left;
    return y;
}

std::vector<double> Sine(double f, double amplitude, std::size_t count)
{
    std::vector<double> x(count);
    for (std::size_t n = 0; n < count; ++n) {
        x[n] = amplitude * std::sin(2.0 * kPi * f * static_cast<double>(n) / kFs);
    }
    return x;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        const std::string arg = argv[1];
        // Help is given only when it is the sole argument; "--help extra" is refused below with
        // exit code 2.
        if (argc == 2 && (arg == "-h" || arg == "--help")) {
            std::printf(
                "usage: nts-probe\n"
                "Runs the amp model at its default knobs on generated signals at %.0f Hz and\n"
                "prints the small-signal gain at a few frequencies, the output level of a\n"
                "chord, the harmonics of a driven sine and the noise floor. It reads and\n"
                "writes no files and takes no arguments.\n",
                kFs);
            return 0;
        }
        std::fprintf(stderr, "nts-probe: takes no arguments, got '%s' (see nts-probe --help)\n",
                     argv[1]);
        return 2;
    }
    std::printf("NorthernTubeSelect at %.0f Hz, knobs:", kFs);
    for (int i = 0; i < 6; ++i) std::printf(" %s %.2f", kKnobNames[i], kKnobs[i]);
    std::printf("\n(every measurement starts after %d samples of silence)\n\n", kWarmUp);

    // Settle for 0.5 s, then measure over 0.5 s (whole periods of every
    // frequency below, which are multiples of 2 Hz).
    const std::size_t settle = 22050, length = 22050;
    const double level = 1e-4;
    std::printf("small-signal gain (input amplitude %g):\n", level);
    for (double f : {100.0, 250.0, 500.0, 1000.0, 2000.0, 3000.0, 5000.0, 8000.0, 12000.0}) {
        auto model = MakeModel();
        // The first `settle` samples go through the model too, but Component starts after them, so
        // the onset of the sine stays out of the gain.
        const auto y = Run(*model, Sine(f, level, settle + length));
        // Output amplitude over input amplitude: 1e-3 out for 1e-4 in is a gain of 10, printed as
        // +20.00 dB.
        const double gain = std::abs(Component(y, settle, length, f)) / level;
        std::printf("  %6.0f Hz  %+7.2f dB\n", f, 20.0 * std::log10(gain));
    }

    {
        // E minor chord, as strummed at guitar pickup level.
        auto model = MakeModel();
        const double notes[] = {82.41, 123.47, 164.81, 196.0, 246.94, 329.63};
        std::vector<double> x(static_cast<std::size_t>(2 * kFs));
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double t = static_cast<double>(n) / kFs;
            // x starts at zero and the six notes add up, so the input stays below 6 * 0.05 = 0.3.
            // The decay leaves about 5% of the level after 2 s, as exp(-3) is 0.0498.
            for (double f : notes) x[n] += 0.05 * std::exp(-1.5 * t) * std::sin(2 * kPi * f * t);
        }
        const auto y = Run(*model, x);
        double in = 0.0, out = 0.0, peak = 0.0;
        // Covers the whole signal, attack included; no settling time is skipped here.
        for (std::size_t n = 0; n < x.size(); ++n) {
            in += x[n] * x[n];
            out += y[n] * y[n];
            peak = std::fmax(peak, std::fabs(y[n]));
        }
        std::printf("\nchord (E minor, 2 s, decaying): input RMS %.4f, output RMS %.4f, "
                    "output peak %.4f\n",
                    std::sqrt(in / x.size()), std::sqrt(out / y.size()), peak);
    }

    std::printf("\nharmonics of a 220 Hz sine, relative to the fundamental:\n");
    // The window holds 110 whole periods of 220 Hz, and whole periods of its multiples, so the
    // strong fundamental does not leak into the harmonic readings.
    for (double amplitude : {0.01, 0.1, 0.5}) {
        auto model = MakeModel();
        const auto y = Run(*model, Sine(220.0, amplitude, settle + length));
        const double fundamental = std::abs(Component(y, settle, length, 220.0));
        std::printf("  input %.2f: fundamental %.4f;", amplitude, fundamental);
        for (int k = 2; k <= 5; ++k) {
            const double h = std::abs(Component(y, settle, length, 220.0 * k));
            // Relative to the fundamental of the same run: a harmonic a tenth as large prints as
            // -20.0 dB.
            std::printf("  H%d %+6.1f dB", k, 20.0 * std::log10(h / fundamental));
        }
        std::printf("\n");
    }

    {
        auto model = MakeModel();
        double sum = 0.0;
        const std::size_t count = static_cast<std::size_t>(kFs);
        for (std::size_t n = 0; n < count; ++n) {
            const double v = model->Output(0.0).left;
            sum += v * v;
        }
        // sum / count is the mean square, so a factor of 10 gives the same dB as 20 on the RMS:
        // 1e-8 prints as -80.0. An output of exact zeros would print as -inf.
        std::printf("\nsilence in: output noise floor %.1f dBFS RMS\n",
                    10.0 * std::log10(sum / count));
    }
    return 0;
}
