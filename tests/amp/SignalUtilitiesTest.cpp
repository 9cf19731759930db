/*
 * Checks the control-value laws, the stereo sample pair and the two noise sources against fixed
 * numbers and against each other. The law tests hold most of their cases in tables and compare
 * many results for exact equality, so a change in rounding can fail them. Several noise tests run
 * generators side by side, which works only while each is drawn once per loop pass. No state is
 * shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Measure.h"
#include "Noise.h"
#include "ParameterLaws.h"
#include "StereoSample.h"
#include "TRanrotWGenerator.h"

namespace {

struct LawCase {
    const char* what;
    double got;
    double expected;
};

TEST(ParameterLaws, ExactValues)
{
    // rangeDb maps the control to decibels and then to a factor: 0.5 between -6 and 6 is 0 dB, a
    // factor of 1, and 0 is -6 dB, 10^(-6/20) or about 0.501. limitrange clamps the control first,
    // so 2.0 counts as 1 and gives 7, while range goes on past its end to 150.
    const LawCase cases[] = {
        {"range mid", range(0.5, 0, 100), 50.0},
        {"range extrapolates", range(1.5, 0, 100), 150.0},
        {"limitrange below", limitrange(-0.3, 2.0, 7.0), 2.0},
        {"limitrange above", limitrange(2.0, 2.0, 7.0), 7.0},
        {"limitrange mid", limitrange(0.5, 2.0, 7.0), 4.5},
        {"rangeDb centre", rangeDb(0.5, -6, 6), 1.0},
        {"rangeDb bottom", rangeDb(0, -6, 6), 0.5011872336272722},
        {"rangeDb drive top", rangeDb(1, 0, 12), 3.9810717055349722},
        {"rangeDb drive bottom", rangeDb(0, 0, 12), 1.0},
        {"irange", irange(75.0, 50.0, 150.0), 0.25},
        {"fromDb", fromDb(20.0), 10.0},
        {"toDb", toDb(100.0), 40.0},
        {"rangeLog", rangeLog(0.5, 10.0, 1000.0), 100.0},
        {"irangeLog", irangeLog(100.0, 10.0, 1000.0), 0.5},
        {"iposition first", iposition(1, 7), 0.0},
        {"iposition last", iposition(7, 7), 1.0},
        {"iposition mid", iposition(3, 5), 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(ParameterLaws, PositionRoundsHalfUpToOneBasedSteps)
{
    // The step is x (n - 1) rounded half up, plus 1: for 11 steps 0.05 becomes 0.5 and gives 2,
    // while 0.049 becomes 0.49 and gives 1. Nothing clamps x, so 1.5 becomes 15 and gives step 16.
    struct Case {
        double x;
        int n;
        int step;
    } cases[] = {
        {0.0, 11, 1},  {1.0, 11, 11},  {0.0, 4, 1}, {1.0, 4, 4},  {0.5, 11, 6},
        {0.05, 11, 2}, {0.049, 11, 1}, {0.5, 2, 2}, {0.49, 2, 1}, {1.5, 11, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " n=" << c.n);
        EXPECT_EQ(position(c.x, c.n), c.step);
    }
}

TEST(ParameterLaws, InversesRoundTrip)
{
    for (double y : {1e-6, 0.01, 0.5, 1.0, 3.3, 1234.5}) {
        EXPECT_NEAR(fromDb(toDb(y)), y, y * 4e-15) << y;
    }
    for (double x : {0.0, 0.1, 0.37, 0.5, 0.99, 1.0}) {
        EXPECT_NEAR(irangeDb(rangeDb(x, -12, 3), -12, 3), x, 1e-14) << x;
        EXPECT_NEAR(irangeLog(rangeLog(x, 20, 20000), 20, 20000), x, 1e-14) << x;
    }
}

TEST(ParameterLaws, OutsideDomainsGiveInfinitiesOrNan)
{
    // An empty range divides by zero: 1 - 2 over 0 is infinite, while 2 - 2 over 0 is NaN.
    // iposition does the same when there is a single step.
    EXPECT_TRUE(std::isinf(irange(1.0, 2.0, 2.0)));
    EXPECT_TRUE(std::isnan(irange(2.0, 2.0, 2.0)));
    EXPECT_TRUE(std::isinf(irangeDb(2.0, 3.0, 3.0)));
    EXPECT_TRUE(std::isinf(iposition(2, 1)));
    EXPECT_TRUE(std::isnan(iposition(1, 1)));
    EXPECT_TRUE(std::isinf(toDb(0.0)));
    EXPECT_TRUE(std::isnan(toDb(-1.0)));
    EXPECT_TRUE(std::isnan(rangeLog(0.5, -1.0, 10.0)));
    EXPECT_TRUE(std::isnan(irangeLog(-1.0, 1.0, 10.0)));
    // A NaN control value must not reach an int conversion.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(position(nan, 11), 1);
    EXPECT_EQ(position(inf, 11), std::numeric_limits<int>::max());
    EXPECT_EQ(position(-inf, 11), std::numeric_limits<int>::min());
}

TEST(StereoSample, Constructors)
{
    const StereoSample zero;
    const StereoSample both(0.25);
    const StereoSample pair(0.5, -0.75);
    EXPECT_EQ(zero.left, 0.0);
    EXPECT_EQ(zero.right, 0.0);
    EXPECT_EQ(both.left, 0.25);
    EXPECT_EQ(both.right, 0.25);
    EXPECT_EQ(pair.left, 0.5);
    EXPECT_EQ(pair.right, -0.75);
}

TEST(RanrotW, SeedsReproduceAndValuesStayInUnitInterval)
{
    TRanrotWGenerator a(1);
    TRanrotWGenerator b(1);
    TRanrotWGenerator c(2);
    int differ = 0;
    long double sum = 0;
    constexpr int kCount = 200000;
    for (int i = 0; i < kCount; ++i) {
        const long double x = a.Random();
        ASSERT_EQ(x, b.Random());
        ASSERT_GE(x, 0.0L);
        ASSERT_LT(x, 1.0L);
        // c is drawn on every pass, so all three generators stay at the same index. Different
        // seeds may agree by chance now and then, hence the margin of 10.
        if (x != c.Random()) ++differ;
        sum += x;
    }
    EXPECT_GT(differ, kCount - 10);
    // The mean of 200000 uniform values strays by about 0.29 / sqrt(200000), or 0.00065, so 0.005
    // leaves a wide margin.
    EXPECT_NEAR(static_cast<double>(sum / kCount), 0.5, 0.005);
}

TEST(RanrotW, ReseedingRestartsTheSequence)
{
    TRanrotWGenerator g(7);
    const long double first = g.Random();
    g.Random();
    g.RandomInit(7);
    EXPECT_EQ(g.Random(), first);
}

TEST(WhiteNoise, InstancesRepeatOneSequenceWithinAmplitude)
{
    WhiteNoise first;
    WhiteNoise second;
    double lowest = 1.0;
    double highest = -1.0;
    for (int i = 0; i < 100000; ++i) {
        const double v = first.Output();
        ASSERT_EQ(v, second.Output());
        ASSERT_GE(v, -1.0);
        ASSERT_LT(v, 1.0);
        lowest = std::fmin(lowest, v);
        highest = std::fmax(highest, v);
    }
    EXPECT_LT(lowest, -0.99);
    EXPECT_GT(highest, 0.99);
}

// The noise step forms its value from the generator's integer bits; it must
// give the bits of the extended-precision form 2 (Random() - 0.5) rounded
// once to double (a million values hold hundreds of rounding ties).
TEST(WhiteNoise, IntegerStepGivesTheBitsOfTheExtendedForm)
{
    auto extended = [](long double r) { return static_cast<double>(2.0L * (r - 0.5L)); };
    WhiteNoise noise;
    // A default WhiteNoise has to match a generator seeded with 1; the two are then drawn in step.
    TRanrotWGenerator reference(1u);
    for (int i = 0; i < 1000000; ++i) {
        const double expected = extended(reference.Random());
        const double got = noise.Output();
        // Comparing bytes also tells 0.0 from -0.0, which == would not.
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << "sample " << i;
    }
}

TEST(WhiteNoise, OutputAllocatesNothing)
{
    WhiteNoise noise;
    measure::AllocationCounter counter;
    double sink = 0;
    for (int i = 0; i < 1000; ++i) sink += noise.Output();
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
