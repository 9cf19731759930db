/*
 * Expands three gain-control circuits into the s-polynomials of their transfer functions and
 * provides the setters that change their parts. The setters store values and mark the filter
 * dirty; the next Output that finds no fade running calls the prototype function through
 * Network::Update and fades to the new set. Several changes made before that call lead to one
 * redesign. The stored values are plain doubles, so setters and Output must not run on different
 * threads at once.
 */
#include "FamilyGainControls.h"

#include "GainControls.h"

circuit::Prototype<3> GainControlMarshallPrototype(const MarshallGainParts& p)
{
    const auto [Rlo, Rup, P, Q, X] = SplitPot(p.gain, p.Rpot, p.R1, p.Rload);
    const double N0 = Rlo + p.R2 + p.Rload;
    const double N1 = p.C2 * p.R2 * P;
    const double M0 = p.R2 + p.Rload;
    const double M1 = p.C2 * p.R2 * p.Rload;
    const double E1 = p.Cp * Rup + p.C * (p.R1 + Rup);
    const double E2 = p.C * p.Cp * p.R1 * Rup;

    // With N = N0 + s N1, M = M0 + s M1 and E = 1 + s E1 + s^2 E2, A(s) = N E + s C Rlo (1 + s Cp
    // Rup) M. B(s) = s C Q (1 + s Cp Rup)(1 + s C2 R2); its zero constant term means no DC passes.
    circuit::Prototype<3> h;
    h.A[0] = N0;
    h.A[1] = N0 * E1 + N1 + p.C * Rlo * M0;
    h.A[2] = N0 * E2 + N1 * E1 + p.C * Rlo * (M1 + p.Cp * Rup * M0);
    h.A[3] = N1 * E2 + p.C * Rlo * p.Cp * Rup * M1;
    h.B[0] = 0.0;
    h.B[1] = p.C * Q;
    h.B[2] = p.C * Q * (p.Cp * Rup + p.C2 * p.R2);
    h.B[3] = p.C * Q * p.Cp * Rup * p.C2 * p.R2;
    return h;
}

circuit::Prototype<3> GainControlBoogiePrototype(const BoogieGainParts& p)
{
    // A(s) = (1 + s C R1) W(s) + s C Rshunt U(s); U0 is the divider's X with Rs
    // as the source.
    const auto [Rlo, Rup, P, Q, U0] = SplitPot(p.gain, p.Rpot, p.Rs, p.Rload);
    const double U1 = p.Rs * p.Cp * Rup * P + p.Cs * p.Rs * (Rup * P + Q) + p.Cp * Rup * Q;
    const double U2 = p.Cs * p.Rs * p.Cp * Rup * Q;
    // W(s) = Rshunt P (1 + s Cs Rs)(1 + s Cp Rup) + U(s), collected by powers of s. The same two
    // factors, times s C Rshunt Q, make up B(s) below.
    const double W0 = p.Rshunt * P + U0;
    const double W1 = p.Rshunt * P * (p.Cs * p.Rs + p.Cp * Rup) + U1;
    const double W2 = p.Rshunt * P * p.Cs * p.Rs * p.Cp * Rup + U2;

    circuit::Prototype<3> h;
    h.A[0] = W0;
    h.A[1] = W1 + p.C * p.R1 * W0 + p.C * p.Rshunt * U0;
    h.A[2] = W2 + p.C * p.R1 * W1 + p.C * p.Rshunt * U1;
    h.A[3] = p.C * p.R1 * W2 + p.C * p.Rshunt * U2;
    h.B[0] = 0.0;
    h.B[1] = p.C * p.Rshunt * Q;
    h.B[2] = p.C * p.Rshunt * Q * (p.Cs * p.Rs + p.Cp * Rup);
    h.B[3] = p.C * p.Rshunt * Q * p.Cs * p.Rs * p.Cp * Rup;
    return h;
}

circuit::Prototype<2> GainControlSoldanoPrototype(const SoldanoGainParts& p)
{
    const auto [Rlo, Rup, P, Q, X] = SplitPot(p.gain, p.Rpot, p.R1, p.Rload);

    // A(s) = (1 + s Cs Rs)(P + s C X) + s C Rs P and B(s) = s C Q (1 + s Cs Rs).
    circuit::Prototype<2> h;
    h.A[0] = P;
    h.A[1] = p.C * X + p.Cs * p.Rs * P + p.C * p.Rs * P;
    h.A[2] = p.C * p.Cs * p.Rs * X;
    h.B[0] = 0.0;
    h.B[1] = p.C * Q;
    h.B[2] = p.C * p.Cs * p.Rs * Q;
    return h;
}

// --- GainControlMarshall ---

GainControlMarshall::GainControlMarshall()
    : SampleNetwork({0.5, 1300.0, 2.2e-8, 2.2e-10, 1000000.0, 4.7e-10, 470000.0, 1000000.0})
{
}

void GainControlMarshall::SetComponents(double R1, double Rpot, double C, double Cp, double C2,
                                        double R2, double Rload)
{
    // The list follows the struct's field order, not the parameter order; all are doubles, so a
    // mix-up would compile. The gain is carried over, and the filter is marked dirty even if
    // nothing changed.
    values = {values.gain, R1, C, Cp, Rpot, C2, R2, Rload};
    filter.MarkDirty();
}

void GainControlMarshall::SetGain(double g) { Store(values.gain, g); }
void GainControlMarshall::SetC(double c) { Store(values.C, c); }
void GainControlMarshall::SetCp(double c) { Store(values.Cp, c); }

// --- GainControlBoogie ---

GainControlBoogie::GainControlBoogie()
    : SampleNetwork({0.5, 1500.0, 2e-8, 2200000.0, 1e-9, 1000000.0, 2e-9, 680000.0, 470000.0})
{
}

void GainControlBoogie::SetComponents(double R1, double Rpot, double C, double Rshunt, double Cp,
                                      double Cs, double Rs, double Rload)
{
    values = {values.gain, R1, C, Rshunt, Cp, Rpot, Cs, Rs, Rload};
    filter.MarkDirty();
}

void GainControlBoogie::SetGain(double g) { Store(values.gain, g); }
void GainControlBoogie::SetCs(double c) { Store(values.Cs, c); }
void GainControlBoogie::SetRs(double r) { Store(values.Rs, r); }

// --- GainControlSoldano ---

GainControlSoldano::GainControlSoldano()
    : SampleNetwork({0.5, 1300.0, 2.2e-8, 4.7e-10, 470000.0, 1000000.0, 517000.0})
{
}

void GainControlSoldano::SetComponents(double R1, double Rpot, double C, double Rs, double Cs,
                                       double Rload)
{
    // Cs goes before Rs here, the reverse of the parameter list.
    values = {values.gain, R1, C, Cs, Rs, Rpot, Rload};
    filter.MarkDirty();
}

void GainControlSoldano::SetGain(double g) { Store(values.gain, g); }
void GainControlSoldano::SetCs(double c) { Store(values.Cs, c); }
void GainControlSoldano::SetRs(double r) { Store(values.Rs, r); }
