// The block path beside the one-sample-at-a-time chain, on the same signal:
// the model's process against Output per sample, and the effect's
// processReplacing against the effect driven frame by frame, at the common
// host rates and block sizes. Each prints ns per frame, the real-time factor
// (one channel) and block/per-sample, the ratio of the two in the same run.
//
//   nts-bench --benchmark_filter=BlockPath
//
// Arguments: rate, block size, kernel path (1: wide where available, 0:
// baseline).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "BlockKernels.h"
#include "Effect.h"
#include "NorthernTubeSelect.h"
#include "SignalPrimitives.h"

namespace {

using Clock = std::chrono::steady_clock;

// An E minor chord at guitar level, with a rest of digital silence.
std::vector<float> GuitarInput(double fs)
{
    const double pi = filtering::Pi();
    std::vector<float> x(1 << 15);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / fs;
        const double v = 0.1
                         * (std::sin(2 * pi * 82.41 * t) + std::sin(2 * pi * 123.47 * t)
                            + std::sin(2 * pi * 164.81 * t) + std::sin(2 * pi * 196.0 * t));
        x[n] = n % 8192 < 7680 ? static_cast<float>(v) : 0.0f;
    }
    return x;
}

// Runs perSample(at) and block(at) on the same `block` frames from `at` in
// every iteration, timing each; the block form's time is the iteration time.
template <class PerSample, class Block>
void Compare(benchmark::State& state, double fs, int block, std::size_t inputLength,
             PerSample perSample, Block blockForm)
{
    std::size_t at = 0;
    double blockSeconds = 0.0;
    double chainSeconds = 0.0;
    for (auto _ : state) {
        if (at + block > inputLength) at = 0;
        const Clock::time_point t0 = Clock::now();
        perSample(at);
        const Clock::time_point t1 = Clock::now();
        blockForm(at);
        const Clock::time_point t2 = Clock::now();
        chainSeconds += std::chrono::duration<double>(t1 - t0).count();
        blockSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        at += block;
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["ns_per_frame"] = blockSeconds * 1e9 / frames;
    state.counters["per_sample_ns"] = chainSeconds * 1e9 / frames;
    state.counters["realtime_factor"] = frames / fs / blockSeconds;
    state.counters["block_per_sample"] = blockSeconds / chainSeconds;
}

class PathChoice {
public:
    explicit PathChoice(bool wide) : before(blockkernels::InUse())
    {
        blockkernels::Use(wide ? blockkernels::Path::Wide : blockkernels::Path::Baseline);
    }
    ~PathChoice() { blockkernels::Use(before); }

private:
    blockkernels::Path before;
};

void SetKnobs(NorthernTubeSelect& model)
{
    const double knobs[] = {0.5, 0.75, 0.4, 1.0, 0.9, 1.0};
    for (int i = 0; i < 6; ++i) model.SetParameter(i, knobs[i]);
}

// The model: process on blocks against Output per sample, alternating.
void BM_BlockPathModel(benchmark::State& state)
{
    const double fs = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    PathChoice path(state.range(2) != 0);
    auto chain = std::make_unique<NorthernTubeSelect>();
    auto blocks = std::make_unique<NorthernTubeSelect>();
    for (NorthernTubeSelect* m : {chain.get(), blocks.get()}) {
        m->SetFs(static_cast<float>(fs));
        SetKnobs(*m);
    }
    const std::vector<float> input = GuitarInput(fs);
    std::vector<double> buffer(block);
    double sink = 0.0;
    Compare(
        state, fs, block, input.size(),
        [&](std::size_t at) {
            for (int n = 0; n < block; ++n) sink += chain->Output(input[at + n]).left;
        },
        [&](std::size_t at) {
            for (int n = 0; n < block; ++n) buffer[n] = input[at + n];
            blocks->process(buffer.data(), block);
            benchmark::DoNotOptimize(buffer.data());
        });
    benchmark::DoNotOptimize(sink);
}

VstIntPtr SilentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The effect as hosts run it (processReplacing, two inputs) against the same
// frames driven through the model one at a time, as its block entry did
// before the block path.
void BM_BlockPathEffect(benchmark::State& state)
{
    const double fs = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    PathChoice path(state.range(2) != 0);
    std::unique_ptr<AudioEffect> blocks(createEffectInstance(SilentHost));
    std::unique_ptr<AudioEffect> frames(createEffectInstance(SilentHost));
    blocks->setSampleRate(static_cast<float>(fs));
    frames->setSampleRate(static_cast<float>(fs));
    Effect* perFrame = static_cast<Effect*>(frames.get());
    const std::vector<float> input = GuitarInput(fs);
    std::vector<float> in1(input.size(), 0.0f), out0(block), out1(block);
    auto channels = [&](std::size_t at, float** inputs, float** outputs) {
        inputs[0] = const_cast<float*>(input.data()) + at;
        inputs[1] = in1.data() + at;
        outputs[0] = out0.data();
        outputs[1] = out1.data();
    };
    Compare(
        state, fs, block, input.size(),
        [&](std::size_t at) {
            float* inputs[2];
            float* outputs[2];
            channels(at, inputs, outputs);
            for (int n = 0; n < block; ++n) {
                const float m = inputs[0][n] + inputs[1][n];
                const StereoSample s = perFrame->Output(static_cast<double>(m));
                outputs[0][n] = static_cast<float>(s.left);
                outputs[1][n] = static_cast<float>(s.right);
            }
        },
        [&](std::size_t at) {
            float* inputs[2];
            float* outputs[2];
            channels(at, inputs, outputs);
            blocks->processReplacing(inputs, outputs, block);
            benchmark::DoNotOptimize(out0.data());
        });
}

void Rates(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"fs", "block", "wide"});
    for (int wide : {1, 0}) {
        for (int fs : {44100, 48000, 96000, 192000}) {
            for (int block : {32, 128, 512}) b->Args({fs, block, wide});
        }
    }
    b->UseManualTime();
}

BENCHMARK(BM_BlockPathModel)->Apply(Rates);
BENCHMARK(BM_BlockPathEffect)->Apply(Rates);

}  // namespace
