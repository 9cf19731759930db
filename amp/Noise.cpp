#include "Noise.h"

#include <cfloat>
#include <cstdint>

#include "TRanrotWGenerator.h"

WhiteNoise::WhiteNoise() : amplitude(0.0), generator(new TRanrotWGenerator(1u)) { amplitude = 1.0; }

WhiteNoise::~WhiteNoise() = default;

double WhiteNoise::Output()
{
    if constexpr (LDBL_MANT_DIG == 64) {
        // With r = bits * 2^-64, 2 (r - 0.5) is exactly (bits - 2^63) * 2^-63,
        // so rounding that integer to double gives the bits of the extended
        // form below without long double arithmetic. The amplitude is 1.
        const std::uint64_t bits = generator->RandomBits();
        const auto centred = static_cast<std::int64_t>(bits ^ (std::uint64_t{1} << 63));
        return amplitude * (static_cast<double>(centred) * 0x1p-63);
    } else {
        const long double r = generator->Random();
        // Formed in extended precision, rounded once to double.
        return static_cast<double>((static_cast<long double>(amplitude) * 2.0L) * (r - 0.5L));
    }
}
