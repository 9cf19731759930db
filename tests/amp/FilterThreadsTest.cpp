// A settings thread against an audio thread, for every filter class: run under
// ThreadSanitizer this must be race-free, and the last update must never be
// lost (the working coefficients end on the last setting's targets).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "FirstOrderFilters.h"
#include "SecondOrderFilters.h"

namespace {

using Pairs = std::vector<std::pair<double, double>>;  // working, target

Pairs Coefficients(const LowPass& f) { return {{f.Fb1(), f.TargetFb1()}, {f.B(), f.TargetB()}}; }
Pairs Coefficients(const HighPass& f) { return {{f.Fb1(), f.TargetFb1()}, {f.B(), f.TargetB()}}; }
Pairs Coefficients(const LowShelf& f)
{
    return {{f.Fb1(), f.TargetFb1()}, {f.B0(), f.TargetB0()}, {f.B1(), f.TargetB1()}};
}
Pairs Coefficients(const HighShelf& f)
{
    return {{f.Fb1(), f.TargetFb1()}, {f.B0(), f.TargetB0()}, {f.B1(), f.TargetB1()}};
}
template <class F>
Pairs FourCoefficients(const F& f)
{
    return {{f.Fb1(), f.TargetFb1()},
            {f.Fb2(), f.TargetFb2()},
            {f.B0(), f.TargetB0()},
            {f.B1(), f.TargetB1()}};
}
Pairs Coefficients(const LowPass2& f) { return FourCoefficients(f); }
Pairs Coefficients(const HighPass2& f) { return FourCoefficients(f); }
template <class F>
Pairs ShelfCoefficients(const F& f)
{
    Pairs p = FourCoefficients(f);
    p.emplace_back(f.B2(), f.TargetB2());
    return p;
}
Pairs Coefficients(const LowShelf2& f) { return ShelfCoefficients(f); }
Pairs Coefficients(const HighShelf2& f) { return ShelfCoefficients(f); }
template <class F>
Pairs ThreeCoefficients(const F& f)
{
    return {{f.Fb1(), f.TargetFb1()}, {f.Fb2(), f.TargetFb2()}, {f.B0(), f.TargetB0()}};
}
Pairs Coefficients(const BandPass& f) { return ThreeCoefficients(f); }
Pairs Coefficients(const Notch& f) { return ThreeCoefficients(f); }
Pairs Coefficients(const Parametric& f)
{
    return {{f.Fb1(), f.TargetFb1()},
            {f.Fb2(), f.TargetFb2()},
            {f.B0(), f.TargetB0()},
            {f.B2(), f.TargetB2()}};
}

constexpr int kUpdates = 4000;

// How the audio thread runs the filter: Output per sample, or process on
// blocks of a few samples (the block path's form).
enum class Audio { PerSample, Blocks };

// `set(filter, i)` is the i-th settings change; the audio thread runs until the
// settings thread is done and then long enough for any glide to finish.
template <class Filter, Audio Runs = Audio::PerSample, class Set>
void SetterAgainstAudio(Set set, bool lands)
{
    Filter filter;
    std::atomic<bool> done{false};
    double sink = 0;
    std::thread audio([&] {
        int n = 0;
        auto run = [&](double x) {
            if constexpr (Runs == Audio::PerSample) {
                sink += filter.Output(x);
            } else {
                double block[7];
                for (double& v : block) v = x;
                filter.process(block, 7);
                sink += block[6];
            }
        };
        while (!done.load(std::memory_order_acquire)) run(0.1 * (n++ % 5));
        for (int m = 0; m < 40000; ++m) run(0.1);
    });
    std::thread settings([&] {
        for (int i = 0; i < kUpdates; ++i) {
            set(filter, i);
            if (i % 64 == 0) std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });
    settings.join();
    audio.join();

    EXPECT_TRUE(std::isfinite(sink));
    Filter reference;
    set(reference, kUpdates - 1);
    const Pairs got = Coefficients(filter);
    const Pairs expected = Coefficients(reference);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].second, expected[i].second);
        if (lands) {
            EXPECT_EQ(got[i].first, got[i].second);
        } else {
            EXPECT_NEAR(got[i].first, got[i].second, 1e-12);
        }
    }
    // Every glide ends, landed or stalled, with the last target taken up.
    EXPECT_FALSE(filter.Gliding());
}

double Cycle(int i, double a, double b) { return a + (b - a) * ((i * 7) % 13) / 12.0; }

TEST(FilterThreads, FirstOrderSetterAgainstAudio)
{
    SetterAgainstAudio<LowPass>([](LowPass& f, int i) { f.SetFc(Cycle(i, 100, 9000)); }, true);
    SetterAgainstAudio<HighPass>(
        [](HighPass& f, int i) {
            f.SetFc(Cycle(i, 10, 700));
            f.SetFs(i % 2 ? 88200 : 96000);
        },
        true);
    SetterAgainstAudio<LowShelf>([](LowShelf& f, int i) { f.SetLevel(Cycle(i, 0.1, 4)); }, true);
    SetterAgainstAudio<HighShelf>(
        [](HighShelf& f, int i) {
            f.SetLevel(Cycle(i, 0.2, 3));
            f.SetFc(Cycle(i + 3, 500, 8000));
        },
        true);
}

TEST(FilterThreads, SecondOrderSetterAgainstAudio)
{
    SetterAgainstAudio<HighPass2>([](HighPass2& f, int i) { f.SetFc(Cycle(i, 20, 2000)); }, true);
    SetterAgainstAudio<LowShelf2>([](LowShelf2& f, int i) { f.SetLevel(Cycle(i, 0.25, 4)); }, true);
    SetterAgainstAudio<HighShelf2>(
        [](HighShelf2& f, int i) {
            f.SetLevel(Cycle(i, 0.25, 4));
            f.SetQ(Cycle(i + 1, 0.5, 2));
        },
        true);
    SetterAgainstAudio<Parametric>(
        [](Parametric& f, int i) {
            f.SetLevel(Cycle(i, 0.25, 4));
            f.SetF0(Cycle(i + 5, 300, 3000));
        },
        true);
    SetterAgainstAudio<LowPass2>(
        [](LowPass2& f, int i) { f.SetComponents(12000, 10000, Cycle(i, 1e-9, 1e-8), 1.2e-9); },
        false);
    SetterAgainstAudio<BandPass>([](BandPass& f, int i) { f.SetF0(Cycle(i, 200, 5000)); }, false);
    SetterAgainstAudio<Notch>([](Notch& f, int i) { f.SetQ(Cycle(i, 0.5, 8)); }, false);
}

// The block form tests the flag once per block and raises it again only while
// the glide goes on: a target published during a block is taken up by the
// next one, never lost.
TEST(FilterThreads, SecondOrderBlocksAgainstSetter)
{
    SetterAgainstAudio<LowShelf2, Audio::Blocks>(
        [](LowShelf2& f, int i) { f.SetLevel(Cycle(i, 0.25, 4)); }, true);
    SetterAgainstAudio<Parametric, Audio::Blocks>(
        [](Parametric& f, int i) {
            f.SetLevel(Cycle(i, 0.25, 4));
            f.SetF0(Cycle(i + 5, 300, 3000));
        },
        true);
    SetterAgainstAudio<LowPass2, Audio::Blocks>(
        [](LowPass2& f, int i) { f.SetComponents(12000, 10000, Cycle(i, 1e-9, 1e-8), 1.2e-9); },
        false);
}

}  // namespace
