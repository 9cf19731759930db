// Running state shared by the circuit-derived blocks: two complete direct
// form I coefficient sets of order N, each with its own history, and the
// cross-fade between them. A change is computed into the idle set, which then
// takes over: the old set alone while the fade position (from 31/30, falling
// by 1/(0.03 fs) per sample) is at least 1, then a linear mix over 30 ms.
// HasB1 = false drops the b1 x1 term (networks whose b1 is identically 0).
#pragma once

#include "CircuitCoefficients.h"

namespace circuit {

template <int N, bool HasB1 = true>
class TwoSetFilter {
public:
    static constexpr double kFadeStart = 1.0333333333333334;  // 31/30

    // Writes c into set Active() and clears that set's history; the other
    // set is not touched.
    void Load(const Coefficients<N>& c)
    {
        const int k = active;
        for (int j = 0; j < N; ++j) fb[j][k] = c.fb[j];
        for (int j = 0; j <= N; ++j) b[j][k] = c.b[j];
        if (!HasB1) b[1][k] = 0.0;
        for (int j = 0; j < N; ++j) {
            y[j][k] = 0.0;
            x[j][k] = 0.0;
        }
    }

    void SetFadeStep(double fsHz) { fadeStep = 1.0 / (fsHz * 0.03); }
    void MarkDirty() { dirty = true; }
    void ClearDirty() { dirty = false; }
    void SwapSets()
    {
        active = spare;
        spare = 1 - active;
    }

    // A change is pending and no fade runs: the owner swaps, loads the new
    // active set and calls StartFade.
    bool ChangePending() const { return dirty && !fading; }
    void StartFade()
    {
        fadePos = kFadeStart;
        fading = true;
        dirty = false;
    }

    // One sample through set k, flushed.
    double Run(int k, double in) { return Advance(k, in, filtering::flush(Sum(k, in))); }
    // One sample through set k without the flush.
    double RunUnflushed(int k, double in) { return Advance(k, in, Sum(k, in)); }

    // One sample: set Active() alone, or during a fade both sets mixed.
    double Step(double in)
    {
        if (!fading) return Run(active, in);
        const double yNew = Run(active, in);
        const double yOld = Run(spare, in);
        return Mix(yNew, yOld);
    }

    // count samples in place. Whether the sets are mixed is decided once for
    // the call: after a fade ends inside it, the rest take weight 0.
    void Process(double* samples, int count)
    {
        if (samples == nullptr) return;
        if (!fading) {
            for (int n = 0; n < count; ++n) samples[n] = Run(active, samples[n]);
            return;
        }
        for (int n = 0; n < count; ++n) {
            const double yNew = Run(active, samples[n]);
            const double yOld = Run(spare, samples[n]);
            samples[n] = Mix(yNew, yOld);
        }
    }

    // Set k's coefficients and history: fb(1, k) is fb1, b(0, k) is b0,
    // y(1, k) is y[n-1], x(1, k) is x[n-1].
    double fbj(int j, int k) const { return fb[j - 1][k]; }
    double bj(int j, int k) const { return b[j][k]; }
    double yj(int j, int k) const { return y[j - 1][k]; }
    double xj(int j, int k) const { return x[j - 1][k]; }
    Coefficients<N> Set(int k) const
    {
        Coefficients<N> c;
        for (int j = 0; j < N; ++j) c.fb[j] = fb[j][k];
        for (int j = 0; j <= N; ++j) c.b[j] = b[j][k];
        return c;
    }

    double FadeStep() const { return fadeStep; }
    double FadePos() const { return fadePos; }
    int Active() const { return active; }
    int Spare() const { return spare; }
    bool Fading() const { return fading; }
    bool Dirty() const { return dirty; }

private:
    // fb1 y1 + ... + fbN yN + b0 x + b1 x1 + ... + bN xN, left to right.
    double Sum(int k, double in) const
    {
        double acc = fb[0][k] * y[0][k];
        for (int j = 1; j < N; ++j) acc += fb[j][k] * y[j][k];
        acc += b[0][k] * in;
        for (int j = 1; j <= N; ++j) {
            if (j == 1 && !HasB1) continue;
            acc += b[j][k] * x[j - 1][k];
        }
        return acc;
    }

    double Advance(int k, double in, double out)
    {
        for (int j = N - 1; j > 0; --j) {
            y[j][k] = y[j - 1][k];
            x[j][k] = x[j - 1][k];
        }
        y[0][k] = out;
        x[0][k] = in;
        return out;
    }

    double Mix(double yNew, double yOld)
    {
        const double m = fadePos < 1.0 ? fadePos : 1.0;
        fadePos = fadePos - fadeStep;
        // A fade also ends on a position that cannot reach 0 (a NaN, or a
        // rising one from a negative rate), so a later change still lands.
        if (fadePos < 0.0 || !(fadePos < kFadeStart)) {
            fading = false;
            fadePos = 0.0;
        }
        return (1.0 - m) * yNew + m * yOld;
    }

    double fb[N][2] = {};
    double b[N + 1][2] = {};
    double y[N][2] = {};
    double x[N][2] = {};
    double fadeStep = 1.0 / (44100.0 * 0.03);
    double fadePos = 0.0;
    int active = 0;
    int spare = 1;
    bool fading = false;
    bool dirty = true;
};

}  // namespace circuit
