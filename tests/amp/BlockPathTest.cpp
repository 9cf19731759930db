// The block path against the one-sample-at-a-time chain: every output bit
// the same, over a long varied signal with knob and rate changes between
// host blocks of many sizes, on the baseline and on the wide kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "BlockKernels.h"
#include "NorthernTubeSelect.h"
#include "SignalPrimitives.h"

namespace {

std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Selects a kernel path for the life of the object.
class KernelPath {
public:
    explicit KernelPath(blockkernels::Path path) : before(blockkernels::InUse())
    {
        available = blockkernels::Use(path);
    }
    ~KernelPath() { blockkernels::Use(before); }
    KernelPath(const KernelPath&) = delete;
    KernelPath& operator=(const KernelPath&) = delete;

    bool available;

private:
    blockkernels::Path before;
};

struct PathRow {
    const char* what;
    blockkernels::Path path;
};
const PathRow kPaths[] = {{"baseline kernels", blockkernels::Path::Baseline},
                          {"wide kernels", blockkernels::Path::Wide}};

// A guitar-like riff (plucked notes with decaying harmonics, a palm-muted
// chug, a bend), then digital silence, a -120 dBFS tone, full scale, DC of
// both signs and the riff again: the sections the chain treats differently.
std::vector<double> VariedSignal(double fs)
{
    const double pi = filtering::Pi();
    std::vector<double> x;
    auto riff = [&](int samples) {
        const double notes[] = {82.41, 110.0, 123.47, 146.83, 98.0, 164.81};
        const int noteLength = samples / 6;
        for (int k = 0; k < 6; ++k) {
            for (int n = 0; n < noteLength; ++n) {
                const double t = n / fs;
                const double bend = k == 5 ? 1.0 + 0.06 * t : 1.0;
                const double decay = std::exp(-t * (k == 3 ? 30.0 : 4.0));
                double v = 0.0;
                for (int h = 1; h <= 6; ++h) {
                    v += std::sin(2 * pi * notes[k] * bend * h * t + h) / (h * h);
                }
                x.push_back(0.45 * decay * v);
            }
        }
    };
    const int section = static_cast<int>(fs / 8);
    riff(3 * section);
    x.insert(x.end(), section, 0.0);
    for (int n = 0; n < section; ++n) x.push_back(1e-6 * std::sin(2 * pi * 440.0 * n / fs));
    for (int n = 0; n < section; ++n) x.push_back(n % 200 < 100 ? 1.0 : -1.0);
    for (int n = 0; n < section / 2; ++n) x.push_back(std::sin(2 * pi * 1000.0 * n / fs));
    x.insert(x.end(), section / 2, 0.5);
    x.insert(x.end(), section / 2, -1.0);
    x.insert(x.end(), section / 4, 0.0);
    riff(2 * section);
    return x;
}

// The knob settings the run steps through between blocks.
const double kKnobSteps[][6] = {
    {0.5, 0.75, 0.4, 1.0, 0.9, 1.0}, {0.9, 0.2, 0.8, 0.3, 0.1, 0.6}, {0.1, 1.0, 0.0, 0.6, 1.0, 0.0},
    {1.0, 0.5, 0.5, 0.5, 0.5, 0.3},  {0.3, 0.0, 1.0, 0.0, 0.4, 1.0},
};

struct RateRow {
    float rate;
    float other;  // a second rate, set twice during the run and left again
};

// Runs the signal through two models, one sample at a time and in host
// blocks cycling through `blocks`, with the same changes between blocks.
void ExpectBlockPathIsTheChain(const RateRow& row, const std::vector<int>& blocks)
{
    NorthernTubeSelect chain;
    NorthernTubeSelect block;
    auto both = [&](auto change) {
        change(chain);
        change(block);
    };
    both([&](NorthernTubeSelect& m) { m.SetFs(row.rate); });
    const std::vector<double> x = VariedSignal(row.rate);
    std::vector<double> buffer(4096);
    std::size_t at = 0;
    int blockIndex = 0;
    int knobStep = 0;
    while (at < x.size()) {
        const int size = blocks[blockIndex % blocks.size()];
        const int n = static_cast<int>(std::min<std::size_t>(size, x.size() - at));
        for (int i = 0; i < n; ++i) buffer[i] = x[at + i];
        block.process(buffer.data(), n);
        for (int i = 0; i < n; ++i) {
            const double expected = chain.Output(x[at + i]).left;
            ASSERT_EQ(Bits(buffer[i]), Bits(expected))
                << "sample " << at + i << " in block " << blockIndex << " of " << n << ": "
                << buffer[i] << " against " << expected;
        }
        at += n;
        ++blockIndex;
        // Changes between host calls: a knob every few blocks, now and then
        // a rate change, twice in quick succession so that the second one
        // lands during the cross-fades the first started.
        if (blockIndex % 3 == 0) {
            const double* knobs = kKnobSteps[knobStep++ % 5];
            const int k = blockIndex % 6;
            both([&](NorthernTubeSelect& m) { m.SetParameter(k, knobs[k]); });
        }
        const std::size_t third = x.size() / 3;
        if (at >= third && at - n < third) both([&](NorthernTubeSelect& m) { m.SetFs(row.other); });
        if (at >= third + 700 && at - n < third + 700)
            both([&](NorthernTubeSelect& m) { m.SetFs(row.rate); });
    }
}

TEST(BlockPath, BitIdenticalToTheChainAtEveryRateAndBlockSize)
{
    const RateRow rates[] = {{44100.0f, 96000.0f},  {48000.0f, 44100.0f},  {88200.0f, 48000.0f},
                             {96000.0f, 192000.0f}, {176400.0f, 88200.0f}, {192000.0f, 48000.0f},
                             {61234.5f, 150000.0f}};
    const std::vector<int> blocks = {1, 7, 64, 512, 4096, 333, 129, 127, 3, 2000};
    for (const PathRow& path : kPaths) {
        SCOPED_TRACE(path.what);
        KernelPath use(path.path);
        if (!use.available) {
            std::printf("note: %s not available on this processor\n", path.what);
            continue;
        }
        for (const RateRow& rate : rates) {
            SCOPED_TRACE(rate.rate);
            ExpectBlockPathIsTheChain(rate, blocks);
        }
    }
}

// Other amp types run their road sample by sample inside the block path.
TEST(BlockPath, PreampOfEveryTypeAndBoostMatchesItsOutput)
{
    for (int type = 0; type <= 10; ++type) {
        for (double boost : {0.0, 1.0}) {
            SCOPED_TRACE(type * 10 + boost);
            Preamp chain;
            Preamp block;
            for (Preamp* p : {&chain, &block}) {
                p->SetFs(48000);
                p->SetType(type);
                p->SetBoost(boost);
                p->SetGain(0.7);
            }
            std::vector<double> x(3000);
            for (std::size_t n = 0; n < x.size(); ++n) x[n] = 0.05 * std::sin(0.03 * n) + 0.01;
            std::vector<double> y = x;
            for (std::size_t at = 0; at < y.size(); at += 250) block.process(&y[at], 250);
            for (std::size_t n = 0; n < x.size(); ++n)
                ASSERT_EQ(Bits(y[n]), Bits(chain.Output(x[n]))) << n;
        }
    }
}

// The kernels against the sums they stand for, for every count around the
// lane groups, at both tap layouts of the preamp and the voicing.
TEST(BlockPath, KernelsSumInTheFixedOrder)
{
    std::vector<double> taps(256), data(600);
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 3.0;
    };
    for (double& t : taps) t = next();
    for (double& d : data) d = next();
    struct Shape {
        const char* what;
        int tapStride;
        int tapCount;
        int streamCount;
    };
    const Shape shapes[] = {{"voicing", 1, 256, 1},
                            {"interpolation phase", 2, 16, 1},
                            {"decimation at factor 2", 1, 32, 2}};
    for (const PathRow& path : kPaths) {
        SCOPED_TRACE(path.what);
        KernelPath use(path.path);
        if (!use.available) continue;
        for (const Shape& s : shapes) {
            SCOPED_TRACE(s.what);
            const double* streams[2] = {data.data() + 300, data.data() + 290};
            for (int count = 0; count <= 40; ++count) {
                std::vector<double> y(count);
                blockkernels::Active().fir(
                    {taps.data(), s.tapStride, s.tapCount, streams, s.streamCount}, y.data(),
                    count);
                for (int i = 0; i < count; ++i) {
                    double sum = 0.0;
                    for (int c = 0; c < s.tapCount; ++c)
                        sum = sum
                              + taps[c * s.tapStride]
                                    * streams[c % s.streamCount][i - c / s.streamCount];
                    ASSERT_EQ(Bits(y[i]), Bits(sum)) << "count " << count << " output " << i;
                }
            }
        }
        // The curve across its knees, at the preamp's stage setting and a
        // shifted, biased one, inverting.
        GainStage stage;
        stage.SetGain(-37.1);
        stage.SetOffset(-0.31625);
        stage.SetLowGain(-5.2);
        DistortionCurve drive;
        drive.SetClipping(0.5);
        drive.SetGain(2.5);
        std::vector<double> x;
        for (int i = -400; i <= 400; ++i) x.push_back(i / 4000.0);
        const double inf = std::numeric_limits<double>::infinity();
        for (double v : {-0.0, 0.0, 1e300, -1e300, inf, -inf}) x.push_back(v);
        std::vector<double> yStage(x.size()), yDrive(x.size());
        const int count = static_cast<int>(x.size());
        blockkernels::Active().stageCurve(blockkernels::StaticOutputOf(stage), x.data(),
                                          yStage.data(), count);
        blockkernels::Active().curve(blockkernels::CurveOf(drive), x.data(), yDrive.data(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(Bits(yStage[i]), Bits(stage.StaticOutput(x[i]))) << x[i];
            ASSERT_EQ(Bits(yDrive[i]), Bits(drive.Output(x[i]))) << x[i];
        }
    }
}

}  // namespace
