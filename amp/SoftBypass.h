// SoftBypass: click-free switching of a block-processing stage between its
// processed output and its dry input. The owner copies each input block in
// (senddry), processes the block in place, then calls process, which mixes
// in the dry copy while a linear 20 ms fade runs and restores the dry signal
// when off. Once a fade-out has completed, Active() turns false and the
// owner may skip its processing altogether.
//
// MonoBuffer: a heap array of doubles that follows the block length it is
// given (a new length reallocates and zero-fills), with element-wise
// arithmetic. SoftBypass keeps its dry copies in two of them.
//
// Threads: SetState and SetFs may run on another thread than process. The
// three flags share one atomic word: a state change writes the new state with
// fading and active raised in one exchange, and the end of a fade lowers them
// only if the word still holds the state it reached, so a change that lands
// just as a fade ends is never lost (the fade goes on toward the new state).
#pragma once

#include <atomic>

#include "SignalPrimitives.h"

class MonoBuffer {
public:
    MonoBuffer();
    ~MonoBuffer();
    MonoBuffer(const MonoBuffer&) = delete;
    MonoBuffer& operator=(const MonoBuffer&) = delete;

    // Same length: nothing happens. Otherwise a new zero-filled array of n
    // elements, whatever n is. A negative n counts as 0; when the array cannot
    // be had the buffer is left empty (length 0), so every operation stays in
    // bounds and a dry copy reads as silence.
    void CheckBuffer(int n);
    void Resize(int n) { CheckBuffer(n); }

    // The forms with a pointer read or write Length() elements of p; the
    // forms with a count first call CheckBuffer(n). A null p changes nothing.
    void Clear();
    void Clear(int n);
    void Set(const double* p);
    void Set(const double* p, int n);
    void SetInverted(const double* p);
    void SetInverted(const double* p, int n);
    void Get(double* p) const;
    void Get(double* p, int n);
    void GetInverted(double* p) const;
    void GetInverted(double* p, int n);
    void Add(const double* p);
    void Add(const double* p, int n);
    void Subtract(const double* p);
    void Subtract(const double* p, int n);
    void Multiply(const double* p);
    void Multiply(const double* p, int n);
    void Scale(double x);
    void Scale(double x, int n);
    void Shift(double x);
    void Shift(double x, int n);

    int Length() const { return length; }
    const double* Data() const { return data; }
    // Element i, or 0.0 outside the array.
    double At(int i) const { return i >= 0 && i < length ? data[i] : 0.0; }

private:
    double* data;
    int length;
};

class SoftBypass {
public:
    SoftBypass();

    // Wanted state 1 when x >= 0.5 (also for NaN), else 0; a new state
    // starts a fade from the current position. Returns x.
    double SetState(double x);
    double GetState() const { return (flags.load() & kEngaged) != 0 ? 1.0 : 0.0; }
    // Ignored for a negative, NaN or infinite rate and for the current one.
    // A rate of 0 gives an infinite step: a fade then ends on its first sample.
    void SetFs(double fs);

    void senddry(const double* in, int count);
    void senddry(const double* in1, const double* in2, int count);
    void process(double* block, int count);
    void process(double* block1, double* block2, int count);

    bool Active() const { return (flags.load() & kActive) != 0; }
    int Engaged() const { return flags.load() & kEngaged; }
    bool Fading() const { return (flags.load() & kFading) != 0; }
    double SampleRate() const { return sampleRate.Load(); }
    double FadeStep() const { return fadeStep.Load(); }
    double FadePosition() const { return fadePosition; }
    const MonoBuffer& Dry1() const { return dry1; }
    const MonoBuffer& Dry2() const { return dry2; }

private:
    // Mixes one or (block2 not null) two channels.
    void Mix(double* block1, double* block2, int count);
    // One step of the position toward the state read now.
    void Advance(double step);
    // The position reached `reached` (0 or 1).
    void EndFade(int reached);

    // Bits of `flags`. kEngaged is bit 0, so flags & kEngaged is the state.
    static constexpr int kEngaged = 1;
    static constexpr int kFading = 2;
    static constexpr int kActive = 4;

    std::atomic<int> flags;
    filtering::SharedDouble sampleRate;
    filtering::SharedDouble fadeStep;
    double fadePosition;
    MonoBuffer dry1;
    MonoBuffer dry2;
};
