// A settings thread against an audio thread on one SoftBypass: run under
// ThreadSanitizer this must be race-free, and no state change may be lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SoftBypass.h"

namespace {

// A zero rate ends every fade on its first sample, so nearly every state
// change races with the end of a fade. Each round changes the state twice,
// ending on the parameter's state, and then waits for the audio thread to
// settle: a change lost there leaves a flag wrong for good, so every round is
// a chance to catch it, not only the last one. The window is a few
// instructions wide; a round finds it about once in a few thousand.
constexpr int kRounds = 50000;

class SoftBypassThreads : public testing::TestWithParam<double> {};

TEST_P(SoftBypassThreads, AStateChangeIsNeverLostAtTheEndOfAFade)
{
    const double last = GetParam();
    SoftBypass b;
    b.SetFs(0.0);
    std::atomic<bool> stop(false);
    std::atomic<unsigned> blocks(0);
    std::thread audio([&] {
        double x = 1.0, dry = 0.0;
        while (!stop.load()) {
            if (b.Active()) {  // the owner's protocol
                b.senddry(&dry, 1);
                b.process(&x, 1);
            }
            blocks.fetch_add(1);
        }
    });
    int lost = 0;
    for (int round = 0; round < kRounds && lost == 0; ++round) {
        b.SetState(1.0 - last);
        // The audio thread back in its loop, so that the last change meets a
        // block in flight.
        const unsigned before = blocks.load();
        while (blocks.load() == before) {
        }
        b.SetState(last);
        // The second block counted from here starts after the last change:
        // one block reaches the end of its fade at a zero rate.
        const unsigned seen = blocks.load();
        while (blocks.load() - seen < 2) std::this_thread::yield();
        if (b.Fading() || b.Active() != (last == 1.0) || b.GetState() != last) {
            ++lost;
            ADD_FAILURE() << "round " << round << ": fading " << b.Fading() << ", active "
                          << b.Active() << ", state " << b.GetState();
        }
    }
    stop.store(true);
    audio.join();

    // The owner's thread at rest: the position sits at the last state.
    EXPECT_FALSE(b.Fading());
    EXPECT_EQ(b.FadePosition(), last);
    EXPECT_EQ(b.Active(), last == 1.0);
}

INSTANTIATE_TEST_SUITE_P(EndState, SoftBypassThreads, testing::Values(0.0, 1.0));

}  // namespace
