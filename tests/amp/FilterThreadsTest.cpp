// A settings thread against an audio thread, for every filter class, and two
// settings threads against each other: run under ThreadSanitizer this must be
// race-free, and the last update must never be lost (the working coefficients
// end on the last setting's targets).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <type_traits>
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

// As 7 and 13 share no factor, 13 successive steps visit 13 evenly spaced values, both ends
// included: i = 0 gives a, i = 11 gives b. The last update, i = 3999, gives a + (b - a) / 3, which
// is about 3067 for 100 to 9000 and differs from the update before it.
double Cycle(int i, double a, double b) { return a + (b - a) * ((i * 7) % 13) / 12.0; }

TEST(FilterThreads, FirstOrderSetterAgainstAudio)
{
    SetterAgainstAudio<LowPass>([](LowPass& f, int i) { f.SetFc(Cycle(i, 100, 9000)); }, true);
    SetterAgainstAudio<HighPass>(
        [](HighPass& f, int i) {
            // Two setters per change let the audio thread run between them, with the new corner
            // and the old rate. The final update is odd, so the rate must end at 88200.
            f.SetFc(Cycle(i, 10, 700));
            f.SetFs(i % 2 ? 88200 : 96000);
        },
        true);
    SetterAgainstAudio<LowShelf>([](LowShelf& f, int i) { f.SetLevel(Cycle(i, 0.1, 4)); }, true);
    SetterAgainstAudio<HighShelf>(
        [](HighShelf& f, int i) {
            f.SetLevel(Cycle(i, 0.2, 3));
            // The offset of 3 keeps level and corner out of step, so they do not reach their
            // extremes together.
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

std::vector<double> Working(const Pairs& pairs)
{
    std::vector<double> w;
    for (const auto& p : pairs) w.push_back(p.first);
    return w;
}
std::vector<double> Targets(const Pairs& pairs)
{
    std::vector<double> t;
    for (const auto& p : pairs) t.push_back(p.second);
    return t;
}

// Two setters of one band at once, as hosts do it: a rate change (the Audio
// Unit render thread, a VST dispatcher) while automation sets the level. In
// each round both threads start together and make a few sets; the targets
// must then be those of the round's last rate and last level together.
template <class Band>
void RateAndLevelOnTwoThreads(void (Band::*setFrequency)(double), double frequency, double q)
{
    constexpr int kRounds = 300;
    constexpr int kSetsPerRound = 6;
    const double rates[] = {44100, 96000, 48000, 192000, 88200};
    auto rate = [&](int i) { return rates[i % 5]; };
    auto level = [](int i) { return Cycle(i, 0.25, 4); };
    auto configure = [&](Band& band) {
        (band.*setFrequency)(frequency);
        band.SetQ(q);
    };
    Band band;
    configure(band);
    std::atomic<int> round{0};
    std::atomic<int> finished{0};
    auto setter = [&](auto set) {
        return std::thread([&, set] {
            for (int r = 0; r < kRounds; ++r) {
                while (round.load() <= r) {
                }
                for (int i = r * kSetsPerRound; i < (r + 1) * kSetsPerRound; ++i) set(i);
                finished.fetch_add(1);
            }
        });
    };
    std::thread rates_ = setter([&](int i) { band.SetFs(rate(i)); });
    std::thread levels = setter([&](int i) { band.SetLevel(level(i)); });
    int wrongRounds = 0;
    for (int r = 0; r < kRounds; ++r) {
        round.store(r + 1);
        while (finished.load() < 2 * (r + 1)) {
        }
        const int last = (r + 1) * kSetsPerRound - 1;
        Band fresh;
        configure(fresh);
        fresh.SetFs(rate(last));
        fresh.SetLevel(level(last));
        if (Targets(Coefficients(band)) != Targets(Coefficients(fresh))
            || band.Glide() != fresh.Glide()) {
            ++wrongRounds;
        }
    }
    rates_.join();
    levels.join();
    EXPECT_EQ(wrongRounds, 0);
}

TEST(FilterThreads, RateChangesAndLevelSetsOnTwoThreadsEndOnTheLastOfBoth)
{
    SCOPED_TRACE("bass");
    RateAndLevelOnTwoThreads<LowShelf2>(&LowShelf2::SetFc, 275, 1);
    SCOPED_TRACE("mids");
    RateAndLevelOnTwoThreads<Parametric>(&Parametric::SetF0, 900, 1.5);
    SCOPED_TRACE("presence");
    RateAndLevelOnTwoThreads<HighShelf2>(&HighShelf2::SetFc, 3000, 0.9);
}

// A filter whose targets the test writes the way Update's hand-over does, one
// store at a time with pause() between the stores: a settings thread that is
// preempted half-way through a write.
template <class Filter>
class SlowlyWritten : public Filter {
public:
    template <class Pause>
    void WriteTargetsOf(const Filter& next, Pause pause)
    {
        const Pairs values = Coefficients(next);
        const std::vector<filtering::SharedDouble*> targets = Targets();
        this->gliding.BeginWrite();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            targets[i]->Store(values[i].second, std::memory_order_release);
            pause();
        }
        this->glide.Store(next.Glide(), std::memory_order_release);
        this->gliding.EndWrite();
    }

    // What an audio thread's glide step that began before the write lowered
    // the flag does when it ends: raise it again.
    void RaiseAsAGlideStepEnds() { this->gliding.Raise(); }

private:
    // In the order of Coefficients.
    std::vector<filtering::SharedDouble*> Targets()
    {
        std::vector<filtering::SharedDouble*> t{&this->targetFb1, &this->targetFb2,
                                                &this->targetB0};
        if constexpr (std::is_same_v<Filter, Parametric>) {
            t.push_back(&this->targetB2);
        } else {
            t.push_back(&this->targetB1);
            if constexpr (std::is_same_v<Filter, HighShelf2>) t.push_back(&this->targetB2);
        }
        return t;
    }
};

template <class Filter, Audio Runs>
double RunAudio(Filter& filter, int samples)
{
    double sum = 0;
    if constexpr (Runs == Audio::PerSample) {
        for (int n = 0; n < samples; ++n) sum += filter.Output(0.1 * (n % 5));
    } else {
        double block[7];
        for (int n = 0; n < samples; n += 7) {
            for (int m = 0; m < 7; ++m) block[m] = 0.1 * ((n + m) % 5);
            filter.process(block, 7);
            for (double v : block) sum += v;
        }
    }
    return sum;
}

// Audio runs at every pause of the write: the working coefficients must not
// move toward a half-written set, and must land on the whole set once written.
template <class Filter, Audio Runs, class Set>
void HalfWrittenSetsAreNotFollowed(Set set)
{
    SlowlyWritten<Filter> filter;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // A write that comes mid-glide, which raises the flag at every sample.
        set(filter, 2 * i);
        RunAudio<Filter, Runs>(filter, 49);
        ASSERT_TRUE(filter.Gliding());
        Filter next;
        set(next, 2 * i + 1);
        const std::vector<double> before = Working(Coefficients(filter));
        filter.WriteTargetsOf(next, [&] {
            filter.RaiseAsAGlideStepEnds();
            RunAudio<Filter, Runs>(filter, 21);
            ASSERT_EQ(Working(Coefficients(filter)), before);
        });
        EXPECT_TRUE(std::isfinite(RunAudio<Filter, Runs>(filter, 40000)));
        EXPECT_EQ(Working(Coefficients(filter)), Targets(Coefficients(next)));
        EXPECT_FALSE(filter.Gliding());
    }
}

// The same with a real settings thread that pauses 20 us between its stores.
template <class Filter, Audio Runs, class Set>
void SlowWritesAgainstAudio(Set set)
{
    constexpr int kWrites = 150;
    SlowlyWritten<Filter> filter;
    std::atomic<bool> done{false};
    double sum = 0;
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire)) sum += RunAudio<Filter, Runs>(filter, 7);
        sum += RunAudio<Filter, Runs>(filter, 40000);
    });
    std::thread settings([&] {
        for (int i = 0; i < kWrites; ++i) {
            Filter next;
            set(next, i);
            filter.WriteTargetsOf(
                next, [] { std::this_thread::sleep_for(std::chrono::microseconds(20)); });
        }
        done.store(true, std::memory_order_release);
    });
    settings.join();
    audio.join();
    EXPECT_TRUE(std::isfinite(sum));
    Filter last;
    set(last, kWrites - 1);
    EXPECT_EQ(Working(Coefficients(filter)), Targets(Coefficients(last)));
    EXPECT_FALSE(filter.Gliding());
}

// Settings far apart, so that a set mixed from two of them is unstable.
void HighPassSettings(HighPass2& f, int i) { f.SetFc(i % 2 ? 20 : 9000); }
void HighShelfSettings(HighShelf2& f, int i)
{
    f.SetFc(i % 2 ? 300 : 12000);
    f.SetQ(i % 2 ? 0.5 : 4);
    f.SetLevel(i % 2 ? 0.25 : 4);
}
void ParametricSettings(Parametric& f, int i)
{
    f.SetF0(i % 2 ? 300 : 12000);
    f.SetQ(i % 2 ? 0.5 : 4);
    f.SetLevel(i % 2 ? 0.25 : 4);
}

TEST(FilterThreads, HalfWrittenTargetSetsAreNeverFollowed)
{
    HalfWrittenSetsAreNotFollowed<HighPass2, Audio::PerSample>(HighPassSettings);
    HalfWrittenSetsAreNotFollowed<HighShelf2, Audio::PerSample>(HighShelfSettings);
    HalfWrittenSetsAreNotFollowed<Parametric, Audio::PerSample>(ParametricSettings);
    HalfWrittenSetsAreNotFollowed<HighPass2, Audio::Blocks>(HighPassSettings);
    HalfWrittenSetsAreNotFollowed<HighShelf2, Audio::Blocks>(HighShelfSettings);
    HalfWrittenSetsAreNotFollowed<Parametric, Audio::Blocks>(ParametricSettings);
}

TEST(FilterThreads, PausedTargetWritesAgainstAudio)
{
    SlowWritesAgainstAudio<HighPass2, Audio::PerSample>(HighPassSettings);
    SlowWritesAgainstAudio<HighShelf2, Audio::PerSample>(HighShelfSettings);
    SlowWritesAgainstAudio<Parametric, Audio::PerSample>(ParametricSettings);
    SlowWritesAgainstAudio<HighPass2, Audio::Blocks>(HighPassSettings);
    SlowWritesAgainstAudio<HighShelf2, Audio::Blocks>(HighShelfSettings);
    SlowWritesAgainstAudio<Parametric, Audio::Blocks>(ParametricSettings);
}

}  // namespace
