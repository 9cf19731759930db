// RANROT-W: a lagged-Fibonacci generator on pairs of 32-bit words where each
// new pair is the sum of a rotated older pair and a second, lagged pair
// (lags 17 and 10, rotations 19 and 27). Deterministic for a given seed on
// every platform, so noise sequences reproduce exactly.
#pragma once

#include <cstdint>

class TRanrotWGenerator {
public:
    explicit TRanrotWGenerator(std::uint32_t seed);

    void RandomInit(std::uint32_t seed);

    // Next 32 random bits.
    std::uint32_t BRandom();

    // Next value uniform on [0, 1), built from 64 random bits (as many as the
    // long double mantissa holds); never returns 1.
    long double Random();

    // The 64 random bits that Random scales, from the same step: where long
    // double holds all 64, Random() == RandomBits() * 2^-64 exactly.
    std::uint64_t RandomBits();

private:
    static constexpr int kLongLag = 17;
    static constexpr int kShortLag = 10;
    static constexpr unsigned kRotateLow = 19;
    static constexpr unsigned kRotateHigh = 27;

    // Advances the state and returns the new (low, high) pair.
    void Step(std::uint32_t& low, std::uint32_t& high);

    std::uint32_t buffer_[kLongLag][2];
    int p1_ = 0;
    int p2_ = kShortLag;
};
