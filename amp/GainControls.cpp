/*
 * Builds the transfer functions of the gain networks from component values. Each prototype splits
 * the pot with SplitPot and fills polynomials multiplied through by P, so nothing is divided and g
 * = 0, where Q and every B are 0, needs no special case.
 */
#include "GainControls.h"

PotDivider SplitPot(double g, double Rpot, double Rsource, double Rload)
{
    PotDivider d;
    d.Rlo = g * Rpot;
    d.Rup = (1.0 - g) * Rpot;
    d.P = d.Rlo + Rload;
    d.Q = d.Rlo * Rload;
    // X / P is the whole series resistance, Rsource + Rup + (Rlo || Rload). GainControl's initial
    // parts give Q / X = 1.25e11 / 3.13475e11 = 0.399, the gain well above the corner.
    d.X = (Rsource + d.Rup) * d.P + d.Q;
    return d;
}

circuit::Prototype<1> GainControlPrototype(const GainControlParts& p)
{
    const PotDivider d = SplitPot(p.gain, p.Rpot, p.R1, p.Rload);
    circuit::Prototype<1> h;
    h.A[0] = d.P;
    h.A[1] = p.C * d.X;
    h.B[0] = 0.0;
    h.B[1] = p.C * d.Q;
    return h;
}

circuit::Prototype<2> GainControlPotCapPrototype(const PotCapParts& p)
{
    const PotDivider d = SplitPot(p.gain, p.Rpot, p.R1, p.Rload);
    circuit::Prototype<2> h;
    h.A[0] = d.P;
    h.A[1] = p.C * d.X + p.Cp * d.Rup * d.P;
    h.A[2] = p.C * p.Cp * d.Rup * (p.R1 * d.P + d.Q);
    h.B[0] = 0.0;
    h.B[1] = p.C * d.Q;
    h.B[2] = p.C * p.Cp * d.Rup * d.Q;
    return h;
}

circuit::Prototype<2> GainControlGroundedPotCapPrototype(const PotCapParts& p)
{
    const PotDivider d = SplitPot(p.gain, p.Rpot, p.R1, p.Rload);
    circuit::Prototype<2> h;
    h.A[0] = d.P;
    h.A[1] = p.C * d.X + p.Cp * d.Q;
    h.A[2] = p.C * p.Cp * (p.R1 + d.Rup) * d.Q;
    h.B[0] = 0.0;
    h.B[1] = p.C * d.Q;
    h.B[2] = 0.0;
    return h;
}

// --- GainControl ---

GainControl::GainControl() : SampleNetwork({0.5, 1300.0, 2.2e-8, 500000.0, 500000.0}) {}

void GainControl::SetComponents(double R1, double Rpot, double C, double Rload)
{
    // Member order, not argument order: C comes before Rpot here.
    values = {values.gain, R1, C, Rpot, Rload};
    filter.MarkDirty();
}

void GainControl::SetGain(double g) { Store(values.gain, g); }
