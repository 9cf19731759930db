// Filter: a filter section whose response is chosen at run time, one of
// fourteen types: gain only (0); first-order low-pass, high-pass, low shelf,
// high shelf and all-pass (1 to 5), bilinear images prewarped at f of
// 1/(s+1), s/(s+1), (s+A)/(s+1), (As+1)/(s+1) and (1-s)/(1+s); and the
// second-order cookbook low-pass, high-pass, band-pass, notch, peaking, low
// shelf, high shelf and all-pass (6 to 13), prewarped at f, with
// alpha = sin(w)/(2Q). Gains are in dB; the plain types scale by 10^(dB/20).
//
// Coefficients change through two sets with their own histories: a setter
// stores the value and raises the atomic `dirty` flag; the next block (when
// no cross-fade runs) computes the new set from cleared histories and fades
// to it: 1 ms of the old set alone, then 30 ms linear. The on/off switch is
// a SoftBypass; while it is off, process does nothing at all. Blocks run in
// place, one channel or two with separate histories. Setters may run on
// another thread than process; no lock.
#pragma once

#include "SignalPrimitives.h"
#include "SoftBypass.h"
#include "TwoSetFilter.h"

struct FilterParameters {
    bool on = true;
    int type = 6;
    double frequency = 1000.0;
    double q = 0.7071;
    double gain = 0.0;
};

// One normalised, flushed coefficient set for p at rate fs (fb[0] = fb1,
// fb[1] = fb2, b[0..2] = b0..b2). A type outside 0 to 13 gives the identity.
circuit::Coefficients<2> FilterCoefficients(const FilterParameters& p, double fs);

class Filter {
public:
    // Parameter indices of SetParameter / GetParameter.
    static constexpr int kOn = 0;
    static constexpr int kType = 1;
    static constexpr int kFrequency = 2;
    static constexpr int kQ = 3;
    static constexpr int kGain = 4;
    static constexpr int kTypeCount = 14;

    Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Accepts or ignores one value by its own rule; out-of-range values and
    // indices are ignored silently. Index 0 takes any value (0.5 and up, not
    // a NaN, switches on); the others take only a changed value in range.
    void SetParameter(int index, double value);
    // The setting, or 0.0 for an index outside 0 to 4.
    double GetParameter(int index) const;
    void SetParameters(FilterParameters p);
    FilterParameters GetParameters() const;
    // Ignored unless 0 < fs < infinity and fs is new; pulls a frequency at or
    // above half the new rate to 0.499 of it.
    void SetFs(double fs);
    // The coefficients of the settings into set Active(), its histories
    // (both channels) cleared. Runs on the audio thread.
    void Update();

    void process(double* buffer, int count);
    void process(double* left, double* right, int count);

    double Fs() const { return fs.Load(); }
    bool Dirty() const { return sets.Dirty(); }
    bool Fading() const { return sets.Fading(); }
    double FadePos() const { return sets.FadePos(); }
    double FadeStep() const { return sets.FadeStep(); }
    int Active() const { return sets.Active(); }
    int Spare() const { return sets.Spare(); }
    circuit::Coefficients<2> Set(int k) const { return sets.Set(k); }
    const SoftBypass& Bypass() const { return bypass; }

private:
    // Swaps and recomputes when a change is pending and no fade runs.
    void BeginBlock();

    filtering::SharedValue<bool> on;
    filtering::SharedValue<int> type;
    filtering::SharedDouble frequency;
    filtering::SharedDouble q;
    filtering::SharedDouble gain;
    filtering::SharedDouble fs;
    // Both coefficient sets with the histories of both channels, the
    // cross-fade, and the hand-over flag `dirty`, raised after a setting is
    // written.
    circuit::TwoSetFilter<2, true, 2> sets;
    SoftBypass bypass;
};
