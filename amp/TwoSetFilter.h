// Running state of every two-set block (the circuit-derived blocks and the
// selectable filter): two complete direct form I coefficient sets of order
// N, each with its own history per channel, and the cross-fade between them.
// A change is computed into the idle set, which then takes over: the old set
// alone while the fade position (from 31/30, falling by 1/(0.03 fs) per
// sample) is at least 1, then a linear mix over 30 ms. HasB1 = false drops
// the b1 x1 term (networks whose b1 is identically 0).
//
// `dirty` is the hand-over from a setter thread: raised (release) after the
// settings are written, tested and lowered in one exchange before the owner
// reads them. The fade step may be set from that thread too.
#pragma once

#include "CircuitCoefficients.h"
#include "SignalPrimitives.h"

namespace circuit {

template <int N, bool HasB1 = true, int Channels = 1>
class TwoSetFilter {
public:
    static constexpr double kFadeStart = 1.0333333333333334;  // 31/30

    // Writes c into set Active() and clears that set's history of every
    // channel; the other set is not touched.
    void Load(const Coefficients<N>& c)
    {
        const int k = active;
        for (int j = 0; j < N; ++j) fb[j][k] = c.fb[j];
        for (int j = 0; j <= N; ++j) b[j][k] = c.b[j];
        if (!HasB1) b[1][k] = 0.0;
        for (int ch = 0; ch < Channels; ++ch) {
            for (int j = 0; j < N; ++j) {
                y[ch][j][k] = 0.0;
                x[ch][j][k] = 0.0;
            }
        }
    }

    void SetFadeStep(double fsHz) { fadeStep.Store(1.0 / (fsHz * 0.03)); }
    void MarkDirty() { dirty.Publish(); }
    void SwapSets()
    {
        active = spare;
        spare = 1 - active;
    }

    // True, lowering `dirty`, when a change is pending and no fade runs: the
    // owner then swaps, loads the new active set and calls StartFade.
    bool TakeChange() { return !fading && dirty.TestAndLower(); }
    // True, lowering `dirty`, when a change is pending, fade or not.
    bool TakeDirty() { return dirty.TestAndLower(); }
    void StartFade()
    {
        fadePos = kFadeStart;
        fading = true;
    }

    // One sample of channel ch through set k, flushed.
    double Run(int k, double in, int ch = 0)
    {
        return Advance(k, ch, in, filtering::flush(Sum(k, ch, in)));
    }
    // One sample through set k without the flush.
    double RunUnflushed(int k, double in) { return Advance(k, 0, in, Sum(k, 0, in)); }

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

    // The same for two channels with one fade position.
    void Process(double* left, double* right, int count)
    {
        static_assert(Channels == 2, "two channels need two histories");
        if (left == nullptr || right == nullptr) return;
        if (!fading) {
            for (int n = 0; n < count; ++n) {
                left[n] = Run(active, left[n], 0);
                right[n] = Run(active, right[n], 1);
            }
            return;
        }
        for (int n = 0; n < count; ++n) {
            const double lNew = Run(active, left[n], 0);
            const double lOld = Run(spare, left[n], 0);
            const double rNew = Run(active, right[n], 1);
            const double rOld = Run(spare, right[n], 1);
            const double m = OldWeight();
            left[n] = Blend(m, lNew, lOld);
            right[n] = Blend(m, rNew, rOld);
        }
    }

    // Set k's coefficients and history: fb(1, k) is fb1, b(0, k) is b0,
    // y(1, k) is y[n-1], x(1, k) is x[n-1] (of channel ch).
    double fbj(int j, int k) const { return fb[j - 1][k]; }
    double bj(int j, int k) const { return b[j][k]; }
    double yj(int j, int k, int ch = 0) const { return y[ch][j - 1][k]; }
    double xj(int j, int k, int ch = 0) const { return x[ch][j - 1][k]; }
    Coefficients<N> Set(int k) const
    {
        Coefficients<N> c;
        for (int j = 0; j < N; ++j) c.fb[j] = fb[j][k];
        for (int j = 0; j <= N; ++j) c.b[j] = b[j][k];
        return c;
    }

    double FadeStep() const { return fadeStep.Load(); }
    double FadePos() const { return fadePos; }
    int Active() const { return active; }
    int Spare() const { return spare; }
    bool Fading() const { return fading; }
    bool Dirty() const { return dirty.IsRaised(); }

private:
    // fb1 y1 + ... + fbN yN + b0 x + b1 x1 + ... + bN xN, left to right.
    double Sum(int k, int ch, double in) const
    {
        const double(&ys)[N][2] = y[ch];
        const double(&xs)[N][2] = x[ch];
        double acc = fb[0][k] * ys[0][k];
        for (int j = 1; j < N; ++j) acc += fb[j][k] * ys[j][k];
        acc += b[0][k] * in;
        for (int j = 1; j <= N; ++j) {
            if (j == 1 && !HasB1) continue;
            acc += b[j][k] * xs[j - 1][k];
        }
        return acc;
    }

    double Advance(int k, int ch, double in, double out)
    {
        double(&ys)[N][2] = y[ch];
        double(&xs)[N][2] = x[ch];
        for (int j = N - 1; j > 0; --j) {
            ys[j][k] = ys[j - 1][k];
            xs[j][k] = xs[j - 1][k];
        }
        ys[0][k] = out;
        xs[0][k] = in;
        return out;
    }

    // The old set's weight for this sample, min(1, position); then one step
    // of the position.
    double OldWeight()
    {
        const double m = fadePos < 1.0 ? fadePos : 1.0;
        fadePos = fadePos - fadeStep.Load();
        // A fade also ends on a position that cannot reach 0 (a NaN, a step
        // too small to move it, or a rising one from a negative rate), so a
        // later change still lands.
        if (fadePos < 0.0 || !(fadePos < kFadeStart)) {
            fading = false;
            fadePos = 0.0;
        }
        return m;
    }

    static double Blend(double m, double yNew, double yOld) { return (1.0 - m) * yNew + m * yOld; }

    double Mix(double yNew, double yOld)
    {
        const double m = OldWeight();
        return Blend(m, yNew, yOld);
    }

    double fb[N][2] = {};
    double b[N + 1][2] = {};
    double y[Channels][N][2] = {};
    double x[Channels][N][2] = {};
    filtering::SharedDouble fadeStep{1.0 / (44100.0 * 0.03)};
    double fadePos = 0.0;
    int active = 0;
    int spare = 1;
    bool fading = false;
    filtering::GlideFlag dirty{true};
};

}  // namespace circuit
