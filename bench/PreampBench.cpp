#include <benchmark/benchmark.h>

#include <cmath>

#include "Preamp.h"
#include "SignalPrimitives.h"

// The product's preamp (type 5, boost off, gain 0.5) per host sample.
static void BM_PreampOutput(benchmark::State& state)
{
    const double fs = static_cast<double>(state.range(0));
    Preamp preamp;
    preamp.SetFs(44100);
    preamp.SetType(5);
    preamp.SetBoost(1);
    preamp.SetGain(0.5);
    preamp.SetFs(fs);
    const double w = 2.0 * filtering::Pi() * 440.0 / fs;
    long n = 0;
    for (auto _ : state) {
        const double x = 0.01 * std::sin(w * static_cast<double>(n++ % 100000));
        benchmark::DoNotOptimize(preamp.Output(x));
    }
    state.SetItemsProcessed(state.iterations());
    // Seconds of one channel's audio per second of computing.
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) / fs,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreampOutput)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
