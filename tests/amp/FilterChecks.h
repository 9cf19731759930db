// Checks shared by the first- and second-order filter tests: the prewarped
// bilinear frequency map, and the allocation-free audio path of a set of
// filters run side by side.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "SignalPrimitives.h"
#include "Measure.h"

namespace filtercheck {

// The analog angular frequency onto which the transform prewarped at fHz
// maps the digital frequency fDigitalHz.
inline double Warped(double fDigitalHz, double fHz, double fsHz)
{
    const double pi = filtering::Pi();
    const double w = 2.0 * pi * fHz;
    return w / std::tan(w / (2.0 * fsHz)) * std::tan(pi * fDigitalHz / fsHz);
}

// One sample x through each filter; the sum of their outputs.
template <class... Filters>
double OutputAll(double x, Filters&... filters)
{
    return (... + filters.Output(x));
}

// Ten thousand samples through every filter allocate nothing and stay finite.
template <class... Filters>
void ExpectOutputAllocatesNothing(Filters&... filters)
{
    double sink = 0;
    {
        measure::AllocationCounter counter;
        for (int n = 0; n < 10000; ++n) sink += OutputAll((n % 7) * 0.1, filters...);
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace filtercheck
