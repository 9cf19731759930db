// Gain-control networks of three amp families, on the same two-set
// mechanism as GainControl (bilinear transform prewarped at 1000 Hz, store
// then dirty, cross-fade in Output). Notation: Rlo = g Rpot, Rup = (1 - g) Rpot.
//
// GainControlMarshall (third order): input -> R1 -> C -> pot top; Cp across
// Rup; from the wiper R2 || C2 to the output node; Rload to ground there.
// GainControlBoogie (third order): input -> R1 -> C -> node X; Rshunt from X
// to ground; Rs || Cs from X to the pot top; Cp across Rup; Rload on the wiper.
// GainControlSoldano (second order): input -> R1 -> C -> Rs || Cs -> pot top;
// Rload on the wiper.
#pragma once

#include "CircuitNetwork.h"

struct MarshallGainParts {
    double gain;
    double R1;
    double C;
    double Cp;
    double Rpot;
    double C2;  // across R2, farad
    double R2;  // wiper to output node, ohm
    double Rload;
};

struct BoogieGainParts {
    double gain;
    double R1;
    double C;
    double Rshunt;  // node behind C to ground, ohm
    double Cp;
    double Rpot;
    double Cs;  // across Rs, farad
    double Rs;  // series resistor to the pot top, ohm
    double Rload;
};

struct SoldanoGainParts {
    double gain;
    double R1;
    double C;
    double Cs;
    double Rs;
    double Rpot;
    double Rload;
};

circuit::Prototype<3> GainControlMarshallPrototype(const MarshallGainParts& p);
circuit::Prototype<3> GainControlBoogiePrototype(const BoogieGainParts& p);
circuit::Prototype<2> GainControlSoldanoPrototype(const SoldanoGainParts& p);

class GainControlMarshall
    : public circuit::SampleNetwork<MarshallGainParts, 3, GainControlMarshallPrototype> {
public:
    GainControlMarshall();

    void SetComponents(double R1, double Rpot, double C, double Cp, double C2, double R2,
                       double Rload);
    void SetGain(double g);
    void SetC(double c);
    void SetCp(double c);

    const MarshallGainParts& Parts() const { return values; }
};

class GainControlBoogie
    : public circuit::SampleNetwork<BoogieGainParts, 3, GainControlBoogiePrototype> {
public:
    GainControlBoogie();

    // Cs before Rs (GainControlSoldano takes them the other way round).
    void SetComponents(double R1, double Rpot, double C, double Rshunt, double Cp, double Cs,
                       double Rs, double Rload);
    void SetGain(double g);
    void SetCs(double c);
    void SetRs(double r);

    const BoogieGainParts& Parts() const { return values; }
};

class GainControlSoldano
    : public circuit::SampleNetwork<SoldanoGainParts, 2, GainControlSoldanoPrototype> {
public:
    GainControlSoldano();

    // Rs before Cs.
    void SetComponents(double R1, double Rpot, double C, double Rs, double Cs, double Rload);
    void SetGain(double g);
    void SetCs(double c);
    void SetRs(double r);

    const SoldanoGainParts& Parts() const { return values; }
};
