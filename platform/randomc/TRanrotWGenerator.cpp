#include "TRanrotWGenerator.h"

#include <cfloat>
#include <cmath>

namespace {
std::uint32_t RotateLeft(std::uint32_t x, unsigned r) { return (x << r) | (x >> (32u - r)); }
}  // namespace

TRanrotWGenerator::TRanrotWGenerator(std::uint32_t seed) { RandomInit(seed); }

void TRanrotWGenerator::RandomInit(std::uint32_t seed)
{
    // Fill the buffer from a linear congruential sequence of the seed.
    std::uint32_t s = seed;
    for (auto& pair : buffer_) {
        for (auto& word : pair) {
            s = s * 2891336453u + 1u;
            word = s;
        }
    }
    p1_ = 0;
    p2_ = kShortLag;
    // Let the congruential start decorrelate before the first value is used.
    std::uint32_t low;
    std::uint32_t high;
    for (int i = 0; i < 31; ++i) {
        Step(low, high);
    }
}

void TRanrotWGenerator::Step(std::uint32_t& low, std::uint32_t& high)
{
    low = RotateLeft(buffer_[p1_][0], kRotateLow) + buffer_[p2_][0];
    high = RotateLeft(buffer_[p1_][1], kRotateHigh) + buffer_[p2_][1];
    buffer_[p1_][0] = high;
    buffer_[p1_][1] = low;
    if (--p1_ < 0) p1_ = kLongLag - 1;
    if (--p2_ < 0) p2_ = kLongLag - 1;
}

std::uint32_t TRanrotWGenerator::BRandom()
{
    std::uint32_t low;
    std::uint32_t high;
    Step(low, high);
    return low;
}

std::uint64_t TRanrotWGenerator::RandomBits()
{
    std::uint32_t low;
    std::uint32_t high;
    Step(low, high);
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

long double TRanrotWGenerator::Random()
{
    std::uint64_t bits = RandomBits();
    // Keep only the bits the mantissa can hold so the scaling is exact and
    // the result stays below 1 on every long double format.
    constexpr int kMantissaBits = LDBL_MANT_DIG < 64 ? LDBL_MANT_DIG : 64;
    bits >>= (64 - kMantissaBits);
    return std::ldexp(static_cast<long double>(bits), -kMantissaBits);
}
