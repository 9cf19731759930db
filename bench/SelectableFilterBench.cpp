// Filter and the tone controls per block of 256 samples: steady, and with a
// change every few blocks so the coefficient computation and the cross-fade
// (two set steps per sample) are measured as well.
#include <benchmark/benchmark.h>

#include <vector>

#include "SelectableFilter.h"
#include "ToneControls.h"

namespace {

constexpr int kBlock = 256;

void BM_SelectableFilterMono(benchmark::State& state)
{
    Filter f;
    f.SetParameter(Filter::kType, 10);
    std::vector<double> block(kBlock, 0.25);
    long n = 0;
    for (auto _ : state) {
        if (state.range(0) != 0 && (++n & 7) == 0)
            f.SetParameter(Filter::kGain, n & 8 ? 3.0 : -3.0);
        f.process(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_SelectableFilterStereo(benchmark::State& state)
{
    Filter f;
    std::vector<double> l(kBlock, 0.25), r(kBlock, -0.25);
    for (auto _ : state) {
        f.process(l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BasicToneControls(benchmark::State& state)
{
    BasicToneControls tone;
    tone.SetBass(0.8);
    tone.SetTreble(0.3);
    std::vector<double> block(kBlock, 0.25);
    for (auto _ : state) {
        tone.process(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_SelectableFilterMono)->Arg(0)->Arg(1);
BENCHMARK(BM_SelectableFilterStereo);
BENCHMARK(BM_BasicToneControls);
