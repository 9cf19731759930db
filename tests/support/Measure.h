// Shared measuring helpers for block tests: steady-state sine gain, impulse
// responses, and an allocation counter for the audio path.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

namespace measure {

// Runs `block` on a sine of frequency f at rate fs and returns the complex
// gain of the steady state (after `settle` samples, over `length` samples),
// found by correlating input and output with the sine and cosine.
std::complex<double> SineGain(const std::function<double(double)>& block, double f, double fs,
                              int settle = 0, int length = 0, double amplitude = 1.0);

double SineGainDb(const std::function<double(double)>& block, double f, double fs, int settle = 0,
                  int length = 0, double amplitude = 1.0);

std::vector<double> ImpulseResponse(const std::function<double(double)>& block, int length,
                                    double height = 1.0);

// Counts calls of the global operator new (all threads) while alive.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    std::size_t Count() const;
};

// Makes every call of the global operator new (all threads) throw
// std::bad_alloc while alive.
class FailingAllocations {
public:
    FailingAllocations();
    ~FailingAllocations();
};

}  // namespace measure
