// The last two blocks of the chain.
//
// Voicing: a 256-tap FIR, y[n] = sum_j tap[j] x[n - j], newest sample first.
// The taps come from a compiled-in table chosen by the voicing type (two sets)
// and by the rate class of the host rate (six tables per set, made for 44100,
// 48000, 88200, 96000, 176400 and 192000 Hz; a rate takes the nearest table,
// a rate exactly halfway the higher one). No latency: the energy sits in the
// first taps.
#pragma once

#include <atomic>
#include <cstdint>

#include "BlockKernels.h"
#include "SecondOrderFilters.h"

class Voicing {
public:
    static constexpr int kSets = 2;
    static constexpr int kRateClasses = 6;
    static constexpr int kTaps = 256;

    // Table (set t, class r) starts at (t * kRateClasses + r) * kTaps.
    static const double h[kSets * kRateClasses * kTaps];

    // The rates the tables are made for, by class.
    static constexpr double kTableRates[kRateClasses] = {44100.0, 48000.0,  88200.0,
                                                         96000.0, 176400.0, 192000.0};

    Voicing();
    Voicing(const Voicing&) = delete;
    Voicing& operator=(const Voicing&) = delete;

    // 1 selects set 0, 2 set 1; values below 1 count as 1, above 2 as 2.
    void SetType(int voicingType);
    // Selects the rate class of fs; history and ring index stay. A NaN rate
    // is ignored.
    void SetFs(double fs);

    // The rate class a host rate selects (NaN gives -1).
    static int RateClassOf(double fs);

    int Type() const { return type.load(std::memory_order_relaxed); }
    int RateClass() const { return rateClass.load(std::memory_order_relaxed); }

    double Output(double x)
    {
        --ringIndex;  // wraps 0 -> 255 by 8-bit arithmetic
        history[ringIndex] = x;
        const double* taps =
            Table(type.load(std::memory_order_relaxed), rateClass.load(std::memory_order_relaxed));
        double sum = 0.0;
        std::uint8_t slot = ringIndex;
        for (int j = 0; j < kTaps; ++j, ++slot) sum = sum + taps[j] * history[slot];
        return sum;
    }

    // Output over count samples in place, several outputs at once: the same
    // bits, sample for sample.
    void process(double* samples, int count);

    static const double* Table(int set, int rateClassIndex)
    {
        return h + (set * kRateClasses + rateClassIndex) * kTaps;
    }

private:
    // Written by the setters, read by Output on the audio thread.
    std::atomic<int> type;
    std::atomic<int> rateClass;
    std::uint8_t ringIndex;
    double history[kTaps];

    // Up to kMaxBlock samples of process: the ring is unrolled into `recent`
    // (oldest first, the new samples after it) and rolled up again after.
    void ProcessPiece(double* samples, int count);
    double recent[kTaps - 1 + blockkernels::kMaxBlock];
};

// RedBox: the output filter, three unity-gain Sallen-Key low-pass sections
// (LowPass2) set from their component values. Section A feeds B and C in
// parallel; the output mixes B and C. At low host rates a section whose
// cutoff would reach the Nyquist frequency (the bilinear image is then
// unstable) runs at kMaxCutoffRatio * fs instead, so every section stays
// stable at every rate.
class RedBox {
public:
    static constexpr double kMaxCutoffRatio = 0.45;

    RedBox();

    void SetFs(double fs);
    // Weight of section C; B gets 1 - mix. Not clamped.
    void SetMix(double m)
    {
        mix = m;
        mixComplement = 1 - m;
    }

    double Output(double x)
    {
        const double a = lowPassA.Output(x);
        const double b = lowPassB.Output(a);
        const double c = lowPassC.Output(a);
        return mixComplement * b + mix * c;
    }

    // Output over count samples in place, section by section.
    void process(double* samples, int count);

    // The cutoff a section runs at (0 = A, 1 = B, 2 = C).
    double Cutoff(int section) const { return cutoff[section]; }

private:
    // The owner sets the mix before the first Output; until then the
    // product's setting (C alone) holds.
    double mix = 1.0;
    double mixComplement = 0.0;
    LowPass2 lowPassA;
    LowPass2 lowPassB;
    LowPass2 lowPassC;
    double nominalCutoff[3];
    double cutoff[3];
};
