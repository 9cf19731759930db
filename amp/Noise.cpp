#include "Noise.h"

#include "TRanrotWGenerator.h"

WhiteNoise::WhiteNoise() : amplitude(0.0), generator(new TRanrotWGenerator(1u)) { amplitude = 1.0; }

WhiteNoise::~WhiteNoise() = default;

double WhiteNoise::Output()
{
    const long double r = generator->Random();
    // Formed in extended precision, rounded once to double.
    return static_cast<double>((static_cast<long double>(amplitude) * 2.0L) * (r - 0.5L));
}
