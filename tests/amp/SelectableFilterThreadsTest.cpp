// A settings thread against an audio thread: run under ThreadSanitizer this
// must be race-free, and the last change must never be lost (the filter ends
// on the coefficients of the last settings, the bypass on the last state).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "SelectableFilter.h"
#include "SoftBypass.h"

namespace {

constexpr int kUpdates = 4000;

TEST(SelectableFilterThreads, TheLastSettingsAlwaysLand)
{
    Filter f;
    std::atomic<bool> stop(false);
    std::thread audio([&] {
        std::vector<double> l(64, 0.25), r(64, -0.25);
        int k = 0;
        while (!stop.load()) {
            if (++k % 2 == 0) {
                f.process(l.data(), r.data(), 64);
            } else {
                f.process(l.data(), 64);
            }
        }
    });
    for (int i = 0; i < kUpdates; ++i) {
        f.SetParameter(Filter::kGain, (i % 25) - 12.0);
        f.SetParameter(Filter::kType, i % Filter::kTypeCount);
        f.SetParameter(Filter::kFrequency, 200.0 + 7.0 * (i % 500));
        f.SetParameter(Filter::kQ, 0.5 + 0.01 * (i % 100));
        if (i % 97 == 0) f.SetFs(i % 2 == 0 ? 48000.0 : 44100.0);
        if (i % 13 == 0) f.SetParameter(Filter::kOn, (i / 13) % 2);
    }
    f.SetParameter(Filter::kOn, 1.0);
    f.SetParameter(Filter::kType, 10);
    f.SetParameter(Filter::kGain, 7.5);
    stop.store(true);
    audio.join();

    std::vector<double> block(64, 0.0);
    for (int k = 0; k < 200 && (f.Dirty() || f.Fading() || f.Bypass().Fading()); ++k) {
        f.process(block.data(), 64);
    }
    EXPECT_FALSE(f.Dirty());
    EXPECT_FALSE(f.Fading());
    EXPECT_TRUE(f.Bypass().Active());
    EXPECT_EQ(f.Bypass().FadePosition(), 1.0);
    const circuit::Coefficients<2> want = FilterCoefficients(f.GetParameters(), f.Fs());
    const circuit::Coefficients<2> got = f.Set(f.Active());
    for (int j = 0; j < 2; ++j) EXPECT_EQ(got.fb[j], want.fb[j]);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(got.b[j], want.b[j]);
}

// A zero rate ends every fade on its first sample, so nearly every state
// change races with the end of a fade.
class SoftBypassThreads : public testing::TestWithParam<double> {};

TEST_P(SoftBypassThreads, AStateChangeIsNeverLostAtTheEndOfAFade)
{
    const double last = GetParam();
    SoftBypass b;
    b.SetFs(0.0);
    std::atomic<bool> stop(false);
    std::thread audio([&] {
        double x = 1.0, dry = 0.0;
        while (!stop.load()) {
            if (!b.Active()) continue;  // the owner's protocol
            b.senddry(&dry, 1);
            b.process(&x, 1);
        }
    });
    for (int i = 0; i < 20 * kUpdates; ++i) b.SetState(i % 2 == 0 ? 0.0 : 1.0);
    b.SetState(last);
    stop.store(true);
    audio.join();

    // Whatever the interleaving, the owner still runs until the last state
    // is reached, and then rests there.
    double x = 1.0, dry = 0.0;
    for (int k = 0; k < 4 && b.Active(); ++k) {
        b.senddry(&dry, 1);
        b.process(&x, 1);
    }
    EXPECT_FALSE(b.Fading());
    EXPECT_EQ(b.FadePosition(), last);
    EXPECT_EQ(b.Active(), last == 1.0);
}

INSTANTIATE_TEST_SUITE_P(EndState, SoftBypassThreads, testing::Values(0.0, 1.0));

}  // namespace
