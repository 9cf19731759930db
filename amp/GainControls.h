// Gain-control networks between two valve stages: input -> R1 -> C -> top of
// a pot whose track (Rpot) runs to ground; the wiper splits it into
// Rup = (1 - g) Rpot and Rlo = g Rpot; Rload from the wiper to ground; the
// output is the wiper voltage. H(s) is the circuit's exact transfer function
// (no DC), discretised by the bilinear transform prewarped at 1000 Hz.
//
// GainControl: first order. GainControlPotCap: Cp across Rup (bright cap),
// second order. GainControlGroundedPotCap: Cp from the wiper to ground,
// second order with b1 identically 0.
//
// Setters store and raise dirty; the next Output recomputes the idle
// coefficient set and cross-fades to it (about 31 ms), a change during a
// fade waiting for its end. g is not clamped or tapered; fs above 2000 Hz.
#pragma once

#include "CircuitCoefficients.h"
#include "TwoSetFilter.h"

struct GainControlParts {
    double gain;   // pot position g, 0 (wiper at ground) to 1
    double R1;     // source resistance, ohm
    double C;      // coupling capacitor, farad
    double Rpot;   // whole track, ohm
    double Rload;  // wiper to ground, ohm
};

struct PotCapParts {
    double gain;
    double R1;
    double C;
    double Cp;  // pot capacitor, farad
    double Rpot;
    double Rload;
};

circuit::Prototype<1> GainControlPrototype(const GainControlParts& p);
circuit::Prototype<2> GainControlPotCapPrototype(const PotCapParts& p);
circuit::Prototype<2> GainControlGroundedPotCapPrototype(const PotCapParts& p);

class GainControl {
public:
    GainControl();

    void SetComponents(double R1, double Rpot, double C, double Rload);
    void SetGain(double g);
    void SetFs(double fsHz);
    void Update();

    double Output(double x)
    {
        if (filter.ChangePending()) {
            filter.SwapSets();
            Update();
            filter.StartFade();
        }
        return filter.Step(x);
    }

    const GainControlParts& Parts() const { return parts; }
    double Fs() const { return fs; }
    const circuit::TwoSetFilter<1>& Filter() const { return filter; }

private:
    GainControlParts parts;
    double fs;
    circuit::TwoSetFilter<1> filter;
};

class GainControlPotCap {
public:
    GainControlPotCap();

    void SetComponents(double R1, double Rpot, double C, double Cp, double Rload);
    void SetGain(double g);
    void SetC(double c);
    void SetCp(double c);
    void SetFs(double fsHz);
    void Update();

    double Output(double x)
    {
        if (filter.ChangePending()) {
            filter.SwapSets();
            Update();
            filter.StartFade();
        }
        return filter.Step(x);
    }

    const PotCapParts& Parts() const { return parts; }
    double Fs() const { return fs; }
    const circuit::TwoSetFilter<2>& Filter() const { return filter; }

private:
    PotCapParts parts;
    double fs;
    circuit::TwoSetFilter<2> filter;
};

class GainControlGroundedPotCap {
public:
    GainControlGroundedPotCap();

    void SetComponents(double R1, double Rpot, double C, double Cp, double Rload);
    void SetGain(double g);
    void SetC(double c);
    void SetCp(double c);
    void SetFs(double fsHz);
    void Update();

    double Output(double x)
    {
        if (filter.ChangePending()) {
            filter.SwapSets();
            Update();
            filter.StartFade();
        }
        return filter.Step(x);
    }

    const PotCapParts& Parts() const { return parts; }
    double Fs() const { return fs; }
    // No b1 term: bj(1, k) reads 0.
    const circuit::TwoSetFilter<2, false>& Filter() const { return filter; }

private:
    PotCapParts parts;
    double fs;
    circuit::TwoSetFilter<2, false> filter;
};
