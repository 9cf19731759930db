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

}  // namespace
