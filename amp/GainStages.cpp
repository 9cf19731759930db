/*
 * Derives the constants that the inline Output methods read for each sample. Setters store a
 * parameter and rerun Update, which for the curve goes through ShapeCurve and for the stage
 * computes the feedback factor and the step sizes. No setter clears the feedback state, so the
 * loop runs on through a change.
 */
#include "GainStages.h"

#include <cmath>

using filtering::flush;

CurveShape ShapeCurve(double clipping, double symmetry, double bias)
{
    // Knees of the linear region, and the branches
    // y = (u + c) / (e - u) below and y = (u - d) / (u + f) above.
    const double centre = (1.0 - clipping) * symmetry;
    // With clipping from 0 to 1 and symmetry from -1 to 1 both knees stay within -1 and 1. At
    // clipping 1 they are -1 and 1 and the branches become constant, a hard clip.
    double lk = centre - clipping;
    double uk = centre + clipping;
    double c = lk * lk;
    double d = uk * uk;
    double e = 2.0 * lk + 1.0;
    double f = -2.0 * uk + 1.0;
    double g;

    // Slide the curve along the input axis until it passes through the origin.
    if (lk > 0.0) {
        // The lower branch crosses zero at u = -lk * lk, so everything moves right by that amount.
        // Clipping 0.2 and symmetry 0.5 give knees 0.2 and 0.6, s = 0.04, then knees 0.24 and 0.64
        // with g = -0.04.
        const double s = c;
        lk += s;
        uk += s;
        e += s;
        d += s;
        f -= s;
        g = -s;
        c = 0.0;
    } else if (uk < 0.0) {
        const double s = d;
        lk -= s;
        uk -= s;
        c += s;
        e -= s;
        f += s;
        g = s;
        d = 0.0;
    } else {
        g = 0.0;
    }

    // The input at which the curve equals the bias becomes the new input 0.
    const double b = bias;
    double l;
    // g + lk and g + uk are the curve's heights at the knees; they select which piece to invert
    // for l.
    if (g + lk > b) {
        l = (b * e - c) / (b + 1.0);
    } else if (b > g + uk) {
        l = (b * f + d) / (1.0 - b);
    } else {
        l = b - g;
    }
    lk -= l;
    uk -= l;
    c = l + c;
    e -= l;
    d -= l;
    f = l + f;
    g = g + l;

    CurveShape shape;
    shape.lowerKnee = lk;
    shape.upperKnee = uk;
    shape.lowerNum = c;
    shape.lowerDen = e;
    shape.upperNum = d;
    shape.upperDen = f;
    shape.linearOffset = g;
    return shape;
}

DistortionCurve::DistortionCurve() : gain(1.0), bias(0.0), clipping(1.0), symmetry(0.0), shape()
{
    Update();
}

void DistortionCurve::SetBias(double b)
{
    bias = b;
    Update();
}

void DistortionCurve::SetClipping(double c)
{
    clipping = c;
    Update();
}

void DistortionCurve::SetSymmetry(double s)
{
    symmetry = s;
    Update();
}

void DistortionCurve::Update()
{
    const CurveShape s = ShapeCurve(clipping, symmetry, bias);
    shape.lowerKnee = flush(s.lowerKnee);
    shape.upperKnee = flush(s.upperKnee);
    shape.lowerNum = flush(s.lowerNum);
    shape.lowerDen = flush(s.lowerDen);
    shape.upperNum = flush(s.upperNum);
    shape.upperDen = flush(s.upperDen);
    shape.linearOffset = flush(s.linearOffset);
    // Flushed last, after ShapeCurve has used the raw bias; Output subtracts this value.
    bias = flush(bias);
}

GainStage::GainStage()
    : curve(), gain(50.0), lowGain(-12.0), frequency(1000.0), fs(176400.0), sign(1.0),
      feedback(0.0), state(0.0), omega(0.0), halfStep(0.0), step(0.0), third(0.0)
{
    Update();
    curve.SetGain(1.0);
    curve.SetBias(0.0);
    curve.SetClipping(1.0);
    curve.SetSymmetry(0.0);
    state = 0.0;
}

void GainStage::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void GainStage::SetFrequency(double frequencyHz)
{
    frequency = frequencyHz;
    Update();
}

void GainStage::SetLowGain(double lowGainDb)
{
    lowGain = lowGainDb;
    Update();
}

void GainStage::SetGain(double g)
{
    double magnitude;
    // NaN is sent here explicitly, so it leaves the sign at 1.
    if (g >= 0.0 || std::isnan(g)) {
        sign = 1.0;
        magnitude = g;
    } else {
        sign = -1.0;
        magnitude = -g;
    }
    gain = flush(magnitude);
    Update();
}

void GainStage::SetOffset(double offset) { curve.SetBias(offset); }

void GainStage::SetClipping(double c) { curve.SetClipping(c); }

void GainStage::SetSymmetry(double s) { curve.SetSymmetry(s); }

void GainStage::SetParameters(double g, double offset, double lowGainDb, double frequencyHz)
{
    curve.SetClipping(0.9);
    curve.SetSymmetry(0.0);
    SetGain(g);
    SetOffset(offset);
    SetLowGain(lowGainDb);
    SetFrequency(frequencyHz);
}

void GainStage::Update()
{
    const double pi = filtering::Pi();
    const double G = gain;
    // 1 + k G = 10^(-L/20): the loop lowers the DC gain by L dB.
    const double k = 1.0 / (std::pow(10.0, lowGain / 20.0) * G) + (-1.0 / G);
    // The loop speeds up the pole by 1 + k G, so w is lowered by that factor to land the corner at
    // frequency. For -12 dB, G = 50 and 1000 Hz, 1 + k G = 3.981, k = 0.0596 and w = 1578 rad/s.
    const double w = (pi + pi) * frequency / (k * G + 1.0);
    const double half = w * ((1.0 / fs) * 0.5);
    const double full = (1.0 / fs) * w;
    // DynamicOutput sums slopes already scaled by half steps, so the Runge-Kutta weight is 1/3,
    // not 1/6.
    third = 0.3333333333333333;
    feedback = flush(k);
    omega = w;
    halfStep = flush(half);
    step = flush(full);
}
