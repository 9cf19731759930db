#include "FamilyGainControls.h"

circuit::Prototype<3> GainControlMarshallPrototype(const MarshallGainParts& p)
{
    const double Rlo = p.gain * p.Rpot;
    const double Rup = (1.0 - p.gain) * p.Rpot;
    const double P = Rlo + p.Rload;
    const double Q = Rlo * p.Rload;
    const double N0 = Rlo + p.R2 + p.Rload;
    const double N1 = p.C2 * p.R2 * P;
    const double M0 = p.R2 + p.Rload;
    const double M1 = p.C2 * p.R2 * p.Rload;
    const double E1 = p.Cp * Rup + p.C * (p.R1 + Rup);
    const double E2 = p.C * p.Cp * p.R1 * Rup;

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
    const double Rlo = p.gain * p.Rpot;
    const double Rup = (1.0 - p.gain) * p.Rpot;
    const double P = Rlo + p.Rload;
    const double Q = Rlo * p.Rload;
    // A(s) = (1 + s C R1) W(s) + s C Rshunt U(s).
    const double U0 = (p.Rs + Rup) * P + Q;
    const double U1 = p.Rs * p.Cp * Rup * P + p.Cs * p.Rs * (Rup * P + Q) + p.Cp * Rup * Q;
    const double U2 = p.Cs * p.Rs * p.Cp * Rup * Q;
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
    const double Rlo = p.gain * p.Rpot;
    const double Rup = (1.0 - p.gain) * p.Rpot;
    const double P = Rlo + p.Rload;
    const double Q = Rlo * p.Rload;
    const double X = (p.R1 + Rup) * P + Q;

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
    : parts{0.5, 1300.0, 2.2e-8, 2.2e-10, 1000000.0, 4.7e-10, 470000.0, 1000000.0}, fs(44100.0)
{
    Update();
    filter.SwapSets();
    Update();
}

void GainControlMarshall::SetComponents(double R1, double Rpot, double C, double Cp, double C2,
                                        double R2, double Rload)
{
    parts.R1 = R1;
    parts.Rpot = Rpot;
    parts.C = C;
    parts.Cp = Cp;
    parts.C2 = C2;
    parts.R2 = R2;
    parts.Rload = Rload;
    filter.MarkDirty();
}

void GainControlMarshall::SetGain(double g)
{
    if (g == parts.gain) return;
    parts.gain = g;
    filter.MarkDirty();
}

void GainControlMarshall::SetC(double c)
{
    if (c == parts.C) return;
    parts.C = c;
    filter.MarkDirty();
}

void GainControlMarshall::SetCp(double c)
{
    if (c == parts.Cp) return;
    parts.Cp = c;
    filter.MarkDirty();
}

void GainControlMarshall::SetFs(double fsHz)
{
    if (fsHz == fs) return;
    fs = fsHz;
    filter.SetFadeStep(fsHz);
    filter.MarkDirty();
}

void GainControlMarshall::Update()
{
    filter.Load(circuit::Bilinear(GainControlMarshallPrototype(parts), fs));
}

// --- GainControlBoogie ---

GainControlBoogie::GainControlBoogie()
    : parts{0.5, 1500.0, 2e-8, 2200000.0, 1e-9, 1000000.0, 2e-9, 680000.0, 470000.0},
      fs(44100.0)
{
    Update();
    filter.SwapSets();
    Update();
}

void GainControlBoogie::SetComponents(double R1, double Rpot, double C, double Rshunt, double Cp,
                                      double Cs, double Rs, double Rload)
{
    parts.R1 = R1;
    parts.Rpot = Rpot;
    parts.C = C;
    parts.Rshunt = Rshunt;
    parts.Cp = Cp;
    parts.Cs = Cs;
    parts.Rs = Rs;
    parts.Rload = Rload;
    filter.MarkDirty();
}

void GainControlBoogie::SetGain(double g)
{
    if (g == parts.gain) return;
    parts.gain = g;
    filter.MarkDirty();
}

void GainControlBoogie::SetCs(double c)
{
    if (c == parts.Cs) return;
    parts.Cs = c;
    filter.MarkDirty();
}

void GainControlBoogie::SetRs(double r)
{
    if (r == parts.Rs) return;
    parts.Rs = r;
    filter.MarkDirty();
}

void GainControlBoogie::SetFs(double fsHz)
{
    if (fsHz == fs) return;
    fs = fsHz;
    filter.SetFadeStep(fsHz);
    filter.MarkDirty();
}

void GainControlBoogie::Update()
{
    filter.Load(circuit::Bilinear(GainControlBoogiePrototype(parts), fs));
}

// --- GainControlSoldano ---

GainControlSoldano::GainControlSoldano()
    : parts{0.5, 1300.0, 2.2e-8, 4.7e-10, 470000.0, 1000000.0, 517000.0}, fs(44100.0)
{
    Update();
    filter.SwapSets();
    Update();
}

void GainControlSoldano::SetComponents(double R1, double Rpot, double C, double Rs, double Cs,
                                       double Rload)
{
    parts.R1 = R1;
    parts.Rpot = Rpot;
    parts.C = C;
    parts.Rs = Rs;
    parts.Cs = Cs;
    parts.Rload = Rload;
    filter.MarkDirty();
}

void GainControlSoldano::SetGain(double g)
{
    if (g == parts.gain) return;
    parts.gain = g;
    filter.MarkDirty();
}

void GainControlSoldano::SetCs(double c)
{
    if (c == parts.Cs) return;
    parts.Cs = c;
    filter.MarkDirty();
}

void GainControlSoldano::SetRs(double r)
{
    if (r == parts.Rs) return;
    parts.Rs = r;
    filter.MarkDirty();
}

void GainControlSoldano::SetFs(double fsHz)
{
    if (fsHz == fs) return;
    fs = fsHz;
    filter.SetFadeStep(fsHz);
    filter.MarkDirty();
}

void GainControlSoldano::Update()
{
    filter.Load(circuit::Bilinear(GainControlSoldanoPrototype(parts), fs));
}
