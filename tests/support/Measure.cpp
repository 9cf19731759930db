/*
 * Measures a block by feeding it one sample at a time, and replaces the global operator new and
 * delete so that allocations can be counted or made to fail. Both forms of new go through one
 * function that reads atomic counters. The scoped guards raise a counter when built and lower it
 * when destroyed, so guards of one kind can overlap. The allocation total is shared, and each new
 * counter sets it back to zero.
 */
#include "Measure.h"

#include "SignalPrimitives.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> g_counting{0};
std::atomic<std::size_t> g_allocations{0};
std::atomic<int> g_failing{0};

void* CountedAllocate(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed) > 0) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (g_failing.load(std::memory_order_relaxed) > 0) throw std::bad_alloc();
    // malloc may return null for a size of 0, which would be mistaken for running out of memory.
    if (size == 0) size = 1;
    void* p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace measure {

std::complex<double> SineGain(const std::function<double(double)>& block, double f, double fs,
                              int settle, int length, double amplitude)
{
    const double pi = filtering::Pi();
    const double w = 2.0 * pi * f / fs;
    // Whole periods where possible keep the correlation free of leakage.
    if (settle <= 0) settle = static_cast<int>(fs * 0.5);
    if (length <= 0) {
        // At 1000 Hz and 48000 samples per second a period is 48 samples. A quarter second then
        // holds 250 periods, giving a length of 12000.
        const double period = fs / f;
        const int periods = static_cast<int>(std::ceil(fs * 0.25 / period));
        length = static_cast<int>(std::lround(periods * period));
    }
    std::complex<double> acc(0.0, 0.0);
    for (int n = 0; n < settle + length; ++n) {
        const double phase = w * n;
        const double y = block(amplitude * std::sin(phase));
        // A sine squared averages one half, hence the factor 2 at the end. The real part is the
        // gain in phase with the input, and the imaginary part is positive when the output leads.
        if (n >= settle) acc += y * std::complex<double>(std::sin(phase), std::cos(phase));
    }
    return acc * (2.0 / (amplitude * length));
}

double SineGainDb(const std::function<double(double)>& block, double f, double fs, int settle,
                  int length, double amplitude)
{
    return 20.0 * std::log10(std::abs(SineGain(block, f, fs, settle, length, amplitude)));
}

std::vector<double> ImpulseResponse(const std::function<double(double)>& block, int length,
                                    double height)
{
    std::vector<double> out(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        out[static_cast<std::size_t>(n)] = block(n == 0 ? height : 0.0);
    return out;
}

AllocationCounter::AllocationCounter()
{
    g_allocations.store(0);
    g_counting.fetch_add(1);
}

AllocationCounter::~AllocationCounter() { g_counting.fetch_sub(1); }

std::size_t AllocationCounter::Count() const { return g_allocations.load(); }

FailingAllocations::FailingAllocations() { g_failing.fetch_add(1); }

FailingAllocations::~FailingAllocations() { g_failing.fetch_sub(1); }

}  // namespace measure
