// Uniform white noise on [-amplitude, amplitude]: the generator's values lie
// in [0, 1), but on x86 (64-bit long double mantissa) its largest, 1 - 2^-64,
// gives 1 - 2^-63, which rounds to exactly +amplitude as a double. Every
// instance seeds its own generator with 1, so all instances repeat one
// sequence from construction.
#pragma once

#include <memory>

class TRanrotWGenerator;

class WhiteNoise {
public:
    WhiteNoise();
    ~WhiteNoise();
    WhiteNoise(const WhiteNoise&) = delete;
    WhiteNoise& operator=(const WhiteNoise&) = delete;

    double Output();

private:
    double amplitude;
    std::unique_ptr<TRanrotWGenerator> generator;
};
