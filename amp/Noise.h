// Uniform white noise on [-amplitude, amplitude). Every instance seeds its own
// generator with 1, so all instances repeat one sequence from construction.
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
