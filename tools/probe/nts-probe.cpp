// Runs the amp model's blocks on generated signals and prints what it measures.
#include <cmath>
#include <cstdio>

#include "Noise.h"
#include "ParameterLaws.h"

int main()
{
    WhiteNoise noise;
    double sum = 0.0;
    double sumSquares = 0.0;
    constexpr int kCount = 1 << 20;
    for (int i = 0; i < kCount; ++i) {
        const double v = noise.Output();
        sum += v;
        sumSquares += v * v;
    }
    std::printf("white noise: mean %.6f, rms %.6f (uniform: 0, %.6f)\n", sum / kCount,
                std::sqrt(sumSquares / kCount), 1.0 / std::sqrt(3.0));
    std::printf("knob laws at 0 / 0.5 / 1:\n");
    std::printf("  Bass  %8.4f %8.4f %8.4f dB\n", toDb(rangeDb(0, -6, 6)), toDb(rangeDb(0.5, -6, 6)),
                toDb(rangeDb(1, -6, 6)));
    std::printf("  Drive %8.4f %8.4f %8.4f (gain)\n", rangeDb(0, 0, 12), rangeDb(0.5, 0, 12),
                rangeDb(1, 0, 12));
    return 0;
}
