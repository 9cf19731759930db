// Test references for Filter: a block of noise, the analog prototype of each
// type, the response of a digital coefficient set, and the direct form I
// reference set at its order.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SignalPrimitives.h"
#include "ReferenceFilters.h"
#include "SelectableFilter.h"

namespace filtertest {

// Deterministic test signal in [-1, 1).
inline std::vector<double> Noise(int n, std::uint64_t seed = 12345)
{
    reference::Noise noise(seed);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = noise.Next();
    return v;
}

// H(s) of p's type, s normalised to the characteristic frequency and taken
// at the prewarped frequency of fHz, so it equals the digital response.
inline std::complex<double> Prototype(const FilterParameters& p, double fs, double fHz)
{
    const double pi = filtering::Pi();
    const std::complex<double> s(0.0, std::tan(pi * fHz / fs) / std::tan(pi * p.frequency / fs));
    const double A = std::pow(10.0, p.gain / 20.0);
    const double B = std::pow(10.0, p.gain / 40.0);
    const double Q = p.q;
    const std::complex<double> d2 = s * s + s / Q + 1.0;  // second-order denominator
    const double r = std::sqrt(B) / Q;
    switch (p.type) {
    case 0: return A;
    case 1: return A / (s + 1.0);
    case 2: return A * s / (s + 1.0);
    case 3: return (s + A) / (s + 1.0);
    case 4: return (A * s + 1.0) / (s + 1.0);
    case 5: return A * (1.0 - s) / (1.0 + s);
    case 6: return A / d2;
    case 7: return A * s * s / d2;
    case 8: return A * (s / Q) / d2;
    case 9: return A * (s * s + 1.0) / d2;
    case 10: return (s * s + s * (B / Q) + 1.0) / (s * s + s / (B * Q) + 1.0);
    case 11: return B * (s * s + r * s + B) / (B * s * s + r * s + 1.0);
    case 12: return B * (B * s * s + r * s + 1.0) / (s * s + r * s + B);
    case 13: return A * (s * s - s / Q + 1.0) / d2;
    default: return 1.0;
    }
}

// H(z) of one set at z = exp(j 2 pi f / fs).
inline std::complex<double> Response(const circuit::Coefficients<2>& c, double fs, double fHz)
{
    const double pi = filtering::Pi();
    const std::complex<double> zi = std::polar(1.0, -2.0 * pi * fHz / fs);
    const std::complex<double> num = c.b[0] + zi * (c.b[1] + zi * c.b[2]);
    const std::complex<double> den = 1.0 - zi * (c.fb[0] + zi * c.fb[1]);
    return num / den;
}

using ReferenceSet = reference::ReferenceSet<2>;

}  // namespace filtertest
