/*
 * Times WhiteNoise one sample per iteration, with DoNotOptimize keeping each unused result alive.
 */
#include <benchmark/benchmark.h>

#include "Noise.h"

static void BM_WhiteNoiseOutput(benchmark::State& state)
{
    WhiteNoise noise;
    for (auto _ : state) benchmark::DoNotOptimize(noise.Output());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WhiteNoiseOutput);
