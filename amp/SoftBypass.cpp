#include "SoftBypass.h"

#include <cmath>
#include <new>

namespace {

template <class Op>
void ForEach(double* data, int length, Op op)
{
    for (int i = 0; i < length; ++i) op(data[i], i);
}

}  // namespace

namespace {

// n zeros, or null when the array cannot be had. No bound of its own: a
// size beyond the address space makes new[] throw like any failed allocation.
double* Allocate(int n)
{
    try {
        return new double[static_cast<unsigned>(n)]();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

MonoBuffer::MonoBuffer() : data(Allocate(1)), length(data != nullptr ? 1 : 0) {}

MonoBuffer::~MonoBuffer()
{
    delete[] data;
    data = nullptr;
}

void MonoBuffer::CheckBuffer(int n)
{
    if (n < 0) n = 0;
    if (n == length) return;
    // The old array goes first, so a length change loses its samples. After a failed allocation
    // length is 0, and the next call with the same positive n tries again.
    delete[] data;
    data = Allocate(n);
    length = data != nullptr ? n : 0;
}

void MonoBuffer::Clear()
{
    ForEach(data, length, [](double& d, int) { d = 0.0; });
}

void MonoBuffer::Clear(int n)
{
    CheckBuffer(n);
    Clear();
}

void MonoBuffer::Set(const double* p)
{
    if (p == nullptr) return;
    ForEach(data, length, [p](double& d, int i) { d = p[i]; });
}

void MonoBuffer::Set(const double* p, int n)
{
    CheckBuffer(n);
    Set(p);
}

void MonoBuffer::SetInverted(const double* p)
{
    if (p == nullptr) return;
    ForEach(data, length, [p](double& d, int i) { d = -p[i]; });
}

void MonoBuffer::SetInverted(const double* p, int n)
{
    CheckBuffer(n);
    SetInverted(p);
}

void MonoBuffer::Get(double* p) const
{
    if (p == nullptr) return;
    for (int i = 0; i < length; ++i) p[i] = data[i];
}

// Not const: an n other than the current length drops the samples, and p receives zeros.
void MonoBuffer::Get(double* p, int n)
{
    CheckBuffer(n);
    Get(p);
}

void MonoBuffer::GetInverted(double* p) const
{
    if (p == nullptr) return;
    for (int i = 0; i < length; ++i) p[i] = -data[i];
}

void MonoBuffer::GetInverted(double* p, int n)
{
    CheckBuffer(n);
    GetInverted(p);
}

void MonoBuffer::Add(const double* p)
{
    if (p == nullptr) return;
    ForEach(data, length, [p](double& d, int i) { d = d + p[i]; });
}

// After a length change the sum starts from zeros, so the result equals p; Subtract likewise gives
// -p.
void MonoBuffer::Add(const double* p, int n)
{
    CheckBuffer(n);
    Add(p);
}

void MonoBuffer::Subtract(const double* p)
{
    if (p == nullptr) return;
    ForEach(data, length, [p](double& d, int i) { d = d - p[i]; });
}

void MonoBuffer::Subtract(const double* p, int n)
{
    CheckBuffer(n);
    Subtract(p);
}

void MonoBuffer::Multiply(const double* p)
{
    if (p == nullptr) return;
    ForEach(data, length, [p](double& d, int i) { d = d * p[i]; });
}

void MonoBuffer::Multiply(const double* p, int n)
{
    CheckBuffer(n);
    Multiply(p);
}

void MonoBuffer::Scale(double x)
{
    ForEach(data, length, [x](double& d, int) { d = d * x; });
}

void MonoBuffer::Scale(double x, int n)
{
    CheckBuffer(n);
    Scale(x);
}

void MonoBuffer::Shift(double x)
{
    ForEach(data, length, [x](double& d, int) { d = d + x; });
}

void MonoBuffer::Shift(double x, int n)
{
    CheckBuffer(n);
    Shift(x);
}

SoftBypass::SoftBypass()
    : flags(kEngaged | kFading | kActive), sampleRate(44100.0), fadeStep(1.0 / (0.02 * 44100.0)),
      fadePosition(1.0)
{
}

double SoftBypass::SetState(double x)
{
    const int wanted = (x >= 0.5 || std::isnan(x)) ? 1 : 0;
    int seen = flags.load();
    // One exchange: the audio thread never sees the new state without fading
    // and active raised, nor lowers them after this has raised them.
    do {
        if ((seen & kEngaged) == wanted) break;
    } while (!flags.compare_exchange_weak(seen, wanted | kFading | kActive));
    return x;
}

void SoftBypass::SetFs(double fs)
{
    // An infinite rate would give a zero step: a fade that never ends.
    if (fs < 0.0 || std::isnan(fs) || std::isinf(fs) || fs == sampleRate.Load()) return;
    if (fs == 0.0) fs = 0.0;  // -0 too must give +infinity below
    sampleRate.Store(fs);
    // At 48000 Hz the step is 1/960. The position is kept, so a running fade continues from where
    // it is at the new speed.
    fadeStep.Store(1.0 / (fs * 0.02));
}

void SoftBypass::senddry(const double* in, int count) { dry1.Set(in, count); }

void SoftBypass::senddry(const double* in1, const double* in2, int count)
{
    dry1.Set(in1, count);
    dry2.Set(in2, count);
}

void SoftBypass::process(double* block, int count)
{
    if (block == nullptr) return;
    Mix(block, nullptr, count);
}

void SoftBypass::process(double* block1, double* block2, int count)
{
    if (block1 == nullptr || block2 == nullptr) return;
    Mix(block1, block2, count);
}

void SoftBypass::Mix(double* block1, double* block2, int count)
{
    if (count < 0) count = 0;
    const int seen = flags.load();
    const int wanted = seen & kEngaged;
    // At rest the position sits at the wanted end.
    if ((seen & kFading) == 0 && fadePosition == (wanted != 0 ? 1.0 : 0.0)) {
        if (wanted != 0) return;
        dry1.Resize(count);
        for (int i = 0; i < count; ++i) block1[i] = dry1.At(i);
        if (block2 != nullptr) {
            dry2.Resize(count);
            for (int i = 0; i < count; ++i) block2[i] = dry2.At(i);
        }
        return;
    }
    dry1.Resize(count);
    if (block2 != nullptr) dry2.Resize(count);
    const double step = fadeStep.Load();
    for (int i = 0; i < count; ++i) {
        Advance(step);
        const double p = fadePosition;
        block1[i] = p * block1[i] + (1.0 - p) * dry1.At(i);
        if (block2 != nullptr) block2[i] = p * block2[i] + (1.0 - p) * dry2.At(i);
    }
}

void SoftBypass::Advance(double step)
{
    if ((flags.load(std::memory_order_relaxed) & kEngaged) != 0) {
        fadePosition += step;
        if (fadePosition > 1.0) {
            fadePosition = 1.0;
            EndFade(1);
        }
    } else {
        fadePosition -= step;
        if (fadePosition < 0.0) {
            fadePosition = 0.0;
            EndFade(0);
        }
    }
}

void SoftBypass::EndFade(int reached)
{
    // A state change seen here, or landing before the exchange (which then
    // fails), keeps fading and active raised: the fade goes on toward it.
    int seen = flags.load();
    if ((seen & kEngaged) != reached) return;
    flags.compare_exchange_strong(seen, reached != 0 ? kEngaged | kActive : 0);
}
