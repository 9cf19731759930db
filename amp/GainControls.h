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

#include "CircuitNetwork.h"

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

// The pot and its load, split at the wiper: Rlo = g Rpot, Rup = (1 - g) Rpot,
// P = Rlo + Rload, Q = Rlo Rload (Rlo || Rload = Q / P) and, for a source
// resistance Rsource in front of the pot top, X = (Rsource + Rup) P + Q.
// Every gain-control network's prototype is built from these.
struct PotDivider {
    double Rlo, Rup, P, Q, X;
};

PotDivider SplitPot(double g, double Rpot, double Rsource, double Rload);

circuit::Prototype<1> GainControlPrototype(const GainControlParts& p);
circuit::Prototype<2> GainControlPotCapPrototype(const PotCapParts& p);
circuit::Prototype<2> GainControlGroundedPotCapPrototype(const PotCapParts& p);

class GainControl : public circuit::SampleNetwork<GainControlParts, 1, GainControlPrototype> {
public:
    GainControl();

    void SetComponents(double R1, double Rpot, double C, double Rload);
    void SetGain(double g);

    const GainControlParts& Parts() const { return values; }
};

// The two pot-capacitor networks: the same components and setters, the
// capacitor placed differently.
template <auto Design, bool HasB1>
class PotCapNetwork : public circuit::SampleNetwork<PotCapParts, 2, Design, HasB1> {
public:
    void SetComponents(double R1, double Rpot, double C, double Cp, double Rload)
    {
        this->values = {this->values.gain, R1, C, Cp, Rpot, Rload};
        this->filter.MarkDirty();
    }
    void SetGain(double g) { this->Store(this->values.gain, g); }
    void SetC(double c) { this->Store(this->values.C, c); }
    void SetCp(double c) { this->Store(this->values.Cp, c); }

    const PotCapParts& Parts() const { return this->values; }

protected:
    PotCapNetwork()
        : circuit::SampleNetwork<PotCapParts, 2, Design, HasB1>(
            {0.5, 1300.0, 1e-6, 1e-6, 1000000.0, 470000.0})
    {
    }
};

class GainControlPotCap : public PotCapNetwork<GainControlPotCapPrototype, true> {};

// No b1 term: Filter().bj(1, k) reads 0.
class GainControlGroundedPotCap : public PotCapNetwork<GainControlGroundedPotCapPrototype, false> {
};
