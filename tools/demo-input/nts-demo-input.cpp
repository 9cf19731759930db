// nts-demo-input [--] OUT.wav: writes a short guitar-like phrase, mono 44.1 kHz
// 24-bit, synthesised with Karplus-Strong strings: a delay line one period
// long, excited by filtered noise, fed back through a two-point average with
// a loss factor. Strums run low string to high string a few ms apart; a
// palm-muted chug uses a higher loss. The output is the same on every run.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 7.0;

// Small fixed-seed generator, so the file is identical on every machine.
class Lcg {
public:
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0;
    }

private:
    uint64_t state = 0x4e545331ULL;
};

// Adds one plucked string of frequency hz starting at sample `start`.
void pluck(std::vector<double>& out, Lcg& rng, int start, double hz, double level, double loss,
           double brightness)
{
    const int period = static_cast<int>(std::lround(kRate / hz));
    std::vector<double> line(period);
    double lp = 0.0;
    for (double& s : line) {  // pick attack: noise, low-passed by `brightness`
        lp += brightness * (rng.next() - lp);
        s = lp;
    }
    double prev = 0.0;
    const int length = static_cast<int>(out.size()) - start;
    for (int n = 0, i = 0; n < length; ++n) {
        const double cur = line[i];
        out[start + n] += level * cur;
        line[i] = loss * 0.5 * (cur + prev);
        prev = cur;
        if (++i == period) i = 0;
    }
}

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct Strum {
    double time;   // seconds
    int notes[6];  // MIDI notes, low to high, 0 = string not played
    double level;
    double loss;      // per-period feedback loss
    double spreadMs;  // between strings
};

}  // namespace

int main(int argc, char** argv)
{
    const char* outPath = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "-h" || arg == "--help")) {
            std::printf("usage: nts-demo-input [--] OUT.wav\n"
                        "Writes %g s of plucked guitar chords, mono %d Hz 24-bit WAV at a peak of\n"
                        "-6 dBFS (a DI level), synthesised with Karplus-Strong strings. The file\n"
                        "is the same on every run.\n",
                        kSeconds, kRate);
            return 0;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr,
                         "nts-demo-input: unknown option '%s' (a file name that starts with '-' "
                         "goes after --; see --help)\n",
                         argv[i]);
            return 2;
        } else if (outPath) {
            std::fprintf(stderr,
                         "nts-demo-input: one OUT file only; '%s' is a second (see --help)\n",
                         argv[i]);
            return 2;
        } else {
            outPath = argv[i];
        }
    }
    if (!outPath) {
        std::fprintf(stderr, "nts-demo-input: no OUT file given (see --help)\n");
        return 2;
    }
    const std::string name = outPath;
    if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".wav") != 0) {
        std::fprintf(stderr, "nts-demo-input: OUT '%s' must end in .wav: the file is a WAV\n",
                     outPath);
        return 2;
    }
    // E5 power chugs, then open E, A, D and G chords, then a final E ringing out.
    const int e5[6] = {40, 47, 52, 0, 0, 0};
    const int a5[6] = {45, 52, 57, 0, 0, 0};
    const int eMajor[6] = {40, 47, 52, 56, 59, 64};
    const int aMajor[6] = {0, 45, 52, 57, 61, 64};
    const int dMajor[6] = {0, 0, 50, 57, 62, 66};
    const int gMajor[6] = {43, 47, 50, 55, 59, 67};
    std::vector<Strum> strums;
    for (int k = 0; k < 8; ++k) strums.push_back({0.2 + 0.18 * k, {0}, 0.22, 0.985, 4.0});
    for (int k = 0; k < 8; ++k)
        for (int s = 0; s < 6; ++s) strums[k].notes[s] = (k < 6 ? e5 : a5)[s];
    const double chordTimes[4] = {1.8, 2.8, 3.8, 4.8};
    const int* chords[4] = {eMajor, aMajor, dMajor, gMajor};
    for (int c = 0; c < 4; ++c) {
        Strum s{chordTimes[c], {0}, 0.12, 0.9985, 12.0};
        for (int i = 0; i < 6; ++i) s.notes[i] = chords[c][i];
        strums.push_back(s);
    }
    Strum last{5.6, {0}, 0.13, 0.9993, 18.0};
    for (int i = 0; i < 6; ++i) last.notes[i] = eMajor[i];
    strums.push_back(last);

    std::vector<double> out(static_cast<size_t>(kSeconds * kRate), 0.0);
    Lcg rng;
    for (const Strum& s : strums) {
        for (int i = 0; i < 6; ++i) {
            if (s.notes[i] == 0) continue;
            const int start = static_cast<int>((s.time + i * s.spreadMs * 1e-3) * kRate);
            pluck(out, rng, start, midiHz(s.notes[i]), s.level, s.loss, s.loss < 0.99 ? 0.3 : 0.7);
        }
    }
    // Fade the last 50 ms so the file ends in silence.
    const int fade = kRate / 20;
    for (int n = 0; n < fade; ++n) out[out.size() - 1 - n] *= static_cast<double>(n) / fade;

    double peak = 0.0;
    for (double v : out) peak = std::fmax(peak, std::fabs(v));
    const double scale = peak > 0.0 ? 0.5 / peak : 1.0;  // a DI-level signal, peak -6 dBFS
    std::vector<float> samples(out.size());
    for (size_t n = 0; n < out.size(); ++n) samples[n] = static_cast<float>(out[n] * scale);

    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(outPath, SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "nts-demo-input: cannot write %s: %s\n", outPath,
                     sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t written =
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    if (written != static_cast<sf_count_t>(samples.size())) {
        std::fprintf(stderr, "nts-demo-input: short write to %s\n", outPath);
        return 1;
    }
    return 0;
}
