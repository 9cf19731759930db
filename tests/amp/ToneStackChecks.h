// Checks shared by the tone-stack tests: the stack's active coefficient set,
// and its settled sine gains against expected gains in dB at chosen
// frequencies.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "Measure.h"

namespace stacktest {

// The active set, after a block of no samples has taken up any change.
template <typename Stack>
auto ActiveSet(Stack& stack)
{
    stack.process(nullptr, 0);
    return stack.Filter().Set(stack.Filter().Active());
}

struct Point {
    double f, db;
};

// Past any fade, the gain at 44100 Hz at each point, to 0.1 dB.
template <typename Stack, std::size_t K>
void ExpectGains(Stack& stack, const Point (&points)[K])
{
    double x = 0.0;
    for (int n = 0; n < 2000; ++n) stack.process(&x, 1);
    ASSERT_FALSE(stack.Filter().Fading());
    auto run = [&stack](double in) {
        stack.process(&in, 1);
        return in;
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.f);
        EXPECT_NEAR(measure::SineGainDb(run, p.f, 44100, 44100, 44100), p.db, 0.1);
    }
}

}  // namespace stacktest
