#include "GainStages.h"

#include <cmath>

namespace {

// (v + 1e-10) - 1e-10: magnitudes below about 6.5e-27 become exactly 0.
double flushTiny(double v)
{
    return (v + 1e-10) - 1e-10;
}

}  // namespace

DistortionCurve::DistortionCurve()
    : gain(1.0),
      bias(0.0),
      clipping(1.0),
      symmetry(0.0),
      lowerKnee(0.0),
      upperKnee(0.0),
      lowerNum(0.0),
      lowerDen(0.0),
      upperNum(0.0),
      upperDen(0.0),
      linearOffset(0.0)
{
    Update();
}

DistortionCurve::DistortionCurve(const DistortionCurve& other)
    : gain(other.Gain()),
      bias(other.bias),
      clipping(other.clipping),
      symmetry(other.symmetry),
      lowerKnee(other.lowerKnee),
      upperKnee(other.upperKnee),
      lowerNum(other.lowerNum),
      lowerDen(other.lowerDen),
      upperNum(other.upperNum),
      upperDen(other.upperDen),
      linearOffset(other.linearOffset)
{
}

DistortionCurve& DistortionCurve::operator=(const DistortionCurve& other)
{
    SetGain(other.Gain());
    bias = other.bias;
    clipping = other.clipping;
    symmetry = other.symmetry;
    lowerKnee = other.lowerKnee;
    upperKnee = other.upperKnee;
    lowerNum = other.lowerNum;
    lowerDen = other.lowerDen;
    upperNum = other.upperNum;
    upperDen = other.upperDen;
    linearOffset = other.linearOffset;
    return *this;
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
    // Knees of the linear region, and the branches
    // y = (u + c) / (e - u) below and y = (u - d) / (u + f) above.
    const double centre = (1.0 - clipping) * symmetry;
    double lk = centre - clipping;
    double uk = centre + clipping;
    double c = lk * lk;
    double d = uk * uk;
    double e = 2.0 * lk + 1.0;
    double f = -2.0 * uk + 1.0;
    double g;

    // Slide the curve along the input axis until it passes through the origin.
    if (lk > 0.0) {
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

    lowerKnee = flushTiny(lk);
    upperKnee = flushTiny(uk);
    lowerNum = flushTiny(c);
    lowerDen = flushTiny(e);
    upperNum = flushTiny(d);
    upperDen = flushTiny(f);
    linearOffset = flushTiny(g);
    bias = flushTiny(bias);
}

GainStage::GainStage()
    : curve(),
      gain(50.0),
      lowGain(-12.0),
      frequency(1000.0),
      fs(176400.0),
      sign(1.0),
      feedback(0.0),
      state(0.0),
      omega(0.0),
      halfStep(0.0),
      step(0.0),
      third(0.0)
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
    if (g >= 0.0 || std::isnan(g)) {
        sign = 1.0;
        magnitude = g;
    } else {
        sign = -1.0;
        magnitude = -g;
    }
    gain = flushTiny(magnitude);
    Update();
}

void GainStage::SetOffset(double offset)
{
    curve.SetBias(offset);
}

void GainStage::SetClipping(double c)
{
    curve.SetClipping(c);
}

void GainStage::SetSymmetry(double s)
{
    curve.SetSymmetry(s);
}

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
    const double pi = std::acos(-1.0);
    const double G = gain;
    // 1 + k G = 10^(-L/20): the loop lowers the DC gain by L dB.
    const double k = 1.0 / (std::pow(10.0, lowGain / 20.0) * G) + (-1.0 / G);
    const double w = (pi + pi) * frequency / (k * G + 1.0);
    const double half = w * ((1.0 / fs) * 0.5);
    const double full = (1.0 / fs) * w;
    third = 0.3333333333333333;
    feedback = flushTiny(k);
    omega = w;
    halfStep = flushTiny(half);
    step = flushTiny(full);
}
