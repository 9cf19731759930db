// The whole amp model, one sample per iteration, at the common host rates:
// ns per sample and the real-time factor for one channel (how many times
// faster than the audio it processes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "NorthernTubeSelect.h"
#include "SignalPrimitives.h"

namespace {

void BM_NorthernTubeSelectOutput(benchmark::State& state)
{
    const double fs = static_cast<double>(state.range(0));
    NorthernTubeSelect model;
    model.SetFs(static_cast<float>(fs));
    const double knobs[] = {0.5, 0.75, 0.4, 1.0, 0.9, 1.0};
    for (int i = 0; i < 6; ++i) model.SetParameter(i, knobs[i]);

    // An E minor chord at guitar level, looped.
    const double pi = filtering::Pi();
    std::vector<double> input(1 << 14);
    for (std::size_t n = 0; n < input.size(); ++n) {
        const double t = static_cast<double>(n) / fs;
        input[n] = 0.1
                   * (std::sin(2 * pi * 82.41 * t) + std::sin(2 * pi * 123.47 * t)
                      + std::sin(2 * pi * 164.81 * t) + std::sin(2 * pi * 196.0 * t));
    }
    const std::size_t mask = input.size() - 1;
    std::size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        StereoSample y = model.Output(input[n++ & mask]);
        benchmark::DoNotOptimize(y);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Plain counters (the library would label rate counters "/s").
    const double seconds = elapsed.count();
    const double samples = static_cast<double>(state.iterations());
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
    state.counters["realtime_factor"] = samples / fs / seconds;
}

BENCHMARK(BM_NorthernTubeSelectOutput)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);

}  // namespace
