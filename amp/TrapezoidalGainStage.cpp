#include "TrapezoidalGainStage.h"

#include <cmath>

TrapezoidalGainStage::TrapezoidalGainStage()
    : gain(50.0), offset(0.0), clipping(1.0), symmetry(0.0), lowGain(-12.0), frequency(1000.0),
      fs(176400.0), sign(-1.0), feedback(0.0), shape(), previousState(0.0), state(0.0),
      previousOutput(0.0), output(0.0), invFeedback(0.0), lowerEdge(0.0), upperEdge(0.0),
      decay(0.0), blend(0.0), lowerBound(0.0), upperBound(0.0), halfInvKG(0.0), negHalfInvKG(0.0),
      negKG(0.0), negG(0.0), lowerB(0.0), upperB(0.0), discPX(0.0), lowerDiscP(0.0),
      lowerDiscX(0.0), lowerDisc0(0.0), upperDiscP(0.0), upperDiscX(0.0), upperDisc0(0.0),
      linearP(0.0), linearX(0.0), linear0(0.0)
{
    Update();
    state = 0.0;
    output = 0.0;
}

void TrapezoidalGainStage::SetGain(double g)
{
    // A g of -50 becomes sign -1 and gain 50, so the formulas in Update work with a magnitude. NaN
    // keeps sign 1.
    if (g >= 0.0 || std::isnan(g)) {
        sign = 1.0;
        gain = g;
    } else {
        sign = -1.0;
        gain = -g;
    }
    Update();
}

void TrapezoidalGainStage::SetOffset(double b)
{
    offset = b;
    Update();
}

void TrapezoidalGainStage::SetClipping(double c)
{
    clipping = c;
    Update();
}

void TrapezoidalGainStage::SetSymmetry(double s)
{
    symmetry = s;
    Update();
}

void TrapezoidalGainStage::SetLowGain(double lowGainDb)
{
    lowGain = lowGainDb;
    Update();
}

void TrapezoidalGainStage::SetFrequency(double frequencyHz)
{
    frequency = frequencyHz;
    Update();
}

void TrapezoidalGainStage::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void TrapezoidalGainStage::SetParameters(double g, double b, double lowGainDb, double frequencyHz)
{
    // This call also resets clipping and symmetry to fixed values, discarding earlier settings; fs
    // is kept.
    clipping = 0.9;
    symmetry = 0.0;
    Update();
    SetGain(g);
    SetOffset(b);
    SetLowGain(lowGainDb);
    SetFrequency(frequencyHz);
}

void TrapezoidalGainStage::Update()
{
    shape = ShapeCurve(clipping, symmetry, offset);
    const double lk = shape.lowerKnee;
    const double uk = shape.upperKnee;
    const double c = shape.lowerNum;
    const double e = shape.lowerDen;
    const double d = shape.upperNum;
    const double f = shape.upperDen;
    const double g = shape.linearOffset;
    const double G = gain;
    const double b = offset;

    // 1 + k G = 10^(-L/20): the loop lowers the DC gain by L dB.
    const double k = 1.0 / (std::pow(10.0, lowGain / 20.0) * G) + (-1.0 / G);
    feedback = k;

    // a = w / (2 fs): the trapezoidal step of dv/dt = w (y - v).
    const double pi = filtering::Pi();
    const double a = (1.0 / fs) / (2.0 * (1.0 / ((pi + pi) * frequency)));
    const double c1 = a / (1.0 + a);
    const double kG = k * G;

    invFeedback = G * (1.0 / kG);
    lowerEdge = -lk / kG;
    upperEdge = -uk / kG;
    decay = (1.0 - a) / (1.0 + a);
    blend = c1;
    lowerBound = c1 * ((lk + g) - b);
    upperBound = c1 * ((uk + g) - b);
    halfInvKG = 1.0 / (2.0 * kG);
    negHalfInvKG = -1.0 / (2.0 * kG);
    negKG = -G * k;
    negG = -G;

    // On a branch, k G v^2 + B v + (B^2 - D) / (4 k G) = 0, with B and D linear
    // in P = decay v + blend y and in x (D also in their product).
    lowerB = kG * c1 * (b + 1.0) + e;
    upperB = (b - 1.0) * kG * c1 - f;
    discPX = -4.0 * kG * G;
    lowerDiscP = 4.0 * kG * e;
    lowerDiscX = 4.0 * kG * c1 * G * (b + 1.0);
    lowerDisc0 = (e * b - c) * (-4.0 * kG * c1);
    upperDiscP = -4.0 * kG * f;
    upperDiscX = -4.0 * kG * c1 * G * (1.0 - b);
    upperDisc0 = 4.0 * kG * c1 * (f * b + d);

    // In the linear region, v = P linearP + x linearX + linear0.
    linearP = 1.0 / (kG * c1 + 1.0);
    linearX = linearP * c1 * G;
    linear0 = linearP * c1 * (g - b);
}
