/*
 * Times single filters one sample at a time. Each benchmark names a filter type and a lambda that
 * picks one of two settings from a counter. RunFilter applies the lambda once before the loop and,
 * when the benchmark argument is non-zero, again at every 4096th iteration inside the timed loop,
 * so the cost of the setter is part of the result.
 */
#include <benchmark/benchmark.h>

#include "FirstOrderFilters.h"
#include "OpAmpStage.h"
#include "SecondOrderFilters.h"

namespace {

// One Output per iteration on a changing input; `glide` keeps a setter change
// pending so the glide step is measured as well.
template <class Filter, class Set>
void RunFilter(benchmark::State& state, Set set)
{
    Filter filter;
    set(filter, 0);
    double x = 0.25;
    long n = 0;
    for (auto _ : state) {
        // With argument 0 the test stops early and n stays 0. Otherwise n is a multiple of 4096 at
        // each call, so n & 4096 alternates: LowPass starts at 6000, gets 5000 at n = 4096 and
        // 6000 again at 8192. No call repeats the setting already in force.
        if (state.range(0) != 0 && (++n & 4095) == 0) set(filter, n);
        x = -x;
        benchmark::DoNotOptimize(filter.Output(x));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LowPass(benchmark::State& state)
{
    RunFilter<LowPass>(state, [](LowPass& f, long n) { f.SetFc(n & 4096 ? 5000 : 6000); });
}
void BM_HighPass(benchmark::State& state)
{
    RunFilter<HighPass>(state, [](HighPass& f, long n) { f.SetFc(n & 4096 ? 20 : 40); });
}
void BM_LowShelf(benchmark::State& state)
{
    RunFilter<LowShelf>(state, [](LowShelf& f, long n) { f.SetLevel(n & 4096 ? 2.0 : 0.5); });
}
void BM_LowPass2(benchmark::State& state)
{
    RunFilter<LowPass2>(state, [](LowPass2& f, long n) { f.SetFc(n & 4096 ? 5000 : 6000); });
}
void BM_LowShelf2(benchmark::State& state)
{
    RunFilter<LowShelf2>(state, [](LowShelf2& f, long n) { f.SetLevel(n & 4096 ? 2.0 : 0.5); });
}
void BM_BandPass(benchmark::State& state)
{
    RunFilter<BandPass>(state, [](BandPass& f, long n) { f.SetF0(n & 4096 ? 900 : 1100); });
}
void BM_Parametric(benchmark::State& state)
{
    RunFilter<Parametric>(state, [](Parametric& f, long n) { f.SetLevel(n & 4096 ? 2.0 : 0.5); });
}
void BM_NonInvertingOpAmp(benchmark::State& state)
{
    RunFilter<NonInvertingOpAmp>(state, [](NonInvertingOpAmp& f, long n) {
        f.SetComponents(n & 4096 ? 10000 : 15000, 82000, 2.2e-8, 4.7e-10);
    });
}

}  // namespace

// Argument: 0 = settled, 1 = a setter change every 4096 samples.
BENCHMARK(BM_LowPass)->Arg(0)->Arg(1);
BENCHMARK(BM_HighPass)->Arg(0)->Arg(1);
BENCHMARK(BM_LowShelf)->Arg(0)->Arg(1);
BENCHMARK(BM_LowPass2)->Arg(0)->Arg(1);
BENCHMARK(BM_LowShelf2)->Arg(0)->Arg(1);
BENCHMARK(BM_BandPass)->Arg(0)->Arg(1);
BENCHMARK(BM_Parametric)->Arg(0)->Arg(1);
BENCHMARK(BM_NonInvertingOpAmp)->Arg(0)->Arg(1);
