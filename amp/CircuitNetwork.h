// What every circuit-derived block (gain-control network, tone stack) holds
// besides its own setters: the stored component values or pot positions, the
// rate and the two cross-faded coefficient sets. Design maps the values to
// the analog prototype H(s), which Update takes to z by the prewarped
// bilinear transform, or straight to a digital set for a block whose
// coefficients do not depend on the rate. Setters only store and raise
// dirty; the next Output (SampleNetwork) or process (BlockNetwork) call
// computes the idle set and cross-fades to it.
#pragma once

#include "CircuitCoefficients.h"
#include "TwoSetFilter.h"

namespace circuit {

template <int N>
Coefficients<N> Digital(const Prototype<N>& h, double fs)
{
    return Bilinear(h, fs);
}

template <int N>
Coefficients<N> Digital(const Coefficients<N>& c, double /*fs*/)
{
    return c;
}

template <typename Values, int N, auto Design, bool HasB1 = true>
class Network {
public:
    void SetFs(double fsHz)
    {
        if (fsHz == fs) return;
        fs = fsHz;
        filter.SetFadeStep(fsHz);
        filter.MarkDirty();
    }

    // Computes set Active() from the stored values and clears its history.
    void Update() { filter.Load(Digital<N>(Design(values), fs)); }

    double Fs() const { return fs; }
    const TwoSetFilter<N, HasB1>& Filter() const { return filter; }

protected:
    // Fills set 0, then set 1, from the same values; dirty stays raised.
    explicit Network(const Values& initial) : values(initial)
    {
        Update();
        filter.SwapSets();
        Update();
    }

    // Stores v and raises dirty unless it equals the stored value (a NaN
    // always counts as a change).
    void Store(double& member, double v)
    {
        if (v == member) return;
        member = v;
        filter.MarkDirty();
    }

    // A change pending while no fade runs: the idle set takes it and the
    // fade to it starts.
    void StartPendingChange()
    {
        if (!filter.TakeChange()) return;
        filter.SwapSets();
        Update();
        filter.StartFade();
    }

    // Set Active() alone, unflushed; a pending change swaps and restarts it
    // from cleared history without a fade.
    void ProcessWithoutFade(double* samples, int count)
    {
        if (filter.TakeDirty()) {
            filter.SwapSets();
            Update();
        }
        if (samples == nullptr) return;
        for (int n = 0; n < count; ++n) {
            samples[n] = filter.RunUnflushed(filter.Active(), samples[n]);
        }
    }

    Values values;
    TwoSetFilter<N, HasB1> filter;

private:
    double fs = 44100.0;
};

// Run one sample per call (the gain-control networks).
template <typename Values, int N, auto Design, bool HasB1 = true>
class SampleNetwork : public Network<Values, N, Design, HasB1> {
public:
    double Output(double x)
    {
        this->StartPendingChange();
        return this->filter.Step(x);
    }

protected:
    using Network<Values, N, Design, HasB1>::Network;
};

// Filter blocks in place (the tone stacks). A count of 0 or less touches no
// sample but still starts a pending change.
template <typename Values, int N, auto Design>
class BlockNetwork : public Network<Values, N, Design> {
public:
    void process(double* samples, int count)
    {
        this->StartPendingChange();
        this->filter.Process(samples, count);
    }

protected:
    using Network<Values, N, Design>::Network;
};

}  // namespace circuit
