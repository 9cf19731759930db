// References for the two-set filter tests: a deterministic noise signal and
// one coefficient set run in direct form I, written out from the rule
// (flush(fb1 y1 + ... + fbN yN + b0 x + b1 x1 + ... + bN xN), left to right).
#pragma once

#include <cstdint>

#include "CircuitCoefficients.h"

namespace reference {

// Deterministic test signal in [-1, 1).
class Noise {
public:
    explicit Noise(std::uint64_t seed = 12345) : state(seed) {}
    double Next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

template <int N>
struct ReferenceSet {
    explicit ReferenceSet(const circuit::Coefficients<N>& coefficients) : c(coefficients) {}
    // flushed = false: the same sum without the flush, for paths that skip it.
    double Run(double in, bool flushed = true)
    {
        double acc = c.fb[0] * y[0];
        for (int j = 1; j < N; ++j) acc += c.fb[j] * y[j];
        acc += c.b[0] * in;
        for (int j = 1; j <= N; ++j) acc += c.b[j] * x[j - 1];
        if (flushed) acc = (acc + 1e-10) - 1e-10;
        for (int j = N - 1; j > 0; --j) {
            y[j] = y[j - 1];
            x[j] = x[j - 1];
        }
        y[0] = acc;
        x[0] = in;
        return acc;
    }
    circuit::Coefficients<N> c;
    double y[N] = {};
    double x[N] = {};
};

}  // namespace reference
