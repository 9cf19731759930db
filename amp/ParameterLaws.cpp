/*
 * Implements each control law as a closed formula without state, next to its inverse where there
 * is one.
 */
#include "ParameterLaws.h"

#include <climits>
#include <cmath>

double range(double x, double a, double b) { return a + (b - a) * x; }

double limitrange(double x, double a, double b)
{
    // A NaN fails the first test and fmin then returns 1.0, so it yields b.
    const double t = x < 0.0 ? 0.0 : std::fmin(1.0, x);
    return a + t * (b - a);
}

double irange(double y, double a, double b) { return (y - a) / (b - a); }

double fromDb(double x) { return std::pow(10.0, x / 20.0); }

double toDb(double y) { return std::log10(y) * 20.0; }

double rangeDb(double x, double a, double b) { return std::pow(10.0, (a + (b - a) * x) / 20.0); }

double irangeDb(double y, double a, double b) { return (std::log10(y) * 20.0 - a) / (b - a); }

double rangeLog(double x, double a, double b)
{
    // Interpolating logarithms makes the midpoint the geometric mean: 20 to 20000 gives about 632
    // at x = 0.5.
    const double la = std::log10(a);
    return std::pow(10.0, la + (std::log10(b) - la) * x);
}

double irangeLog(double y, double a, double b)
{
    const double la = std::log10(a);
    return (std::log10(y) - la) / (std::log10(b) - la);
}

int position(double x, int n)
{
    // With n = 4, x = 0.5 gives floor(1.5 + 0.5) + 1 = 3.
    const double step = std::floor((static_cast<double>(n) - 1.0) * x + 0.5) + 1.0;
    // Converting a NaN or an out-of-range double to int is undefined.
    if (std::isnan(step)) return 1;
    if (step >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (step <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(step);
}

double iposition(int p, int n)
{
    // n = 1 divides by zero; p = 1 then gives NaN.
    return (static_cast<double>(p) - 1.0) / (static_cast<double>(n) - 1.0);
}
