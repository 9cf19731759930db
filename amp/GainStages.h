// The drive curve and the valve gain stage.
//
// DistortionCurve: slope 1 between two knees, and beyond each knee a rational
// branch that joins with slope 1 and tends to -1 or +1. The curve is shifted
// along the input axis so that Output(0) is 0; the bias is subtracted from
// every output, so the output range is (-1 - bias, 1 - bias). The bias must lie
// strictly inside (-1, 1).
//
// GainStage: gain G, its own curve and a first-order feedback loop. For small
// signals a low shelf G (s + 2 pi f 10^(L/20)) / (s + 2 pi f): G above the
// corner f, G 10^(L/20) at DC. DynamicOutput solves the state equation
// dv/dt = w (C(G (x - k v)) - v) with one classical Runge-Kutta step per
// sample; StaticOutput is the stage with the loop left out. A gain of 0 makes
// every output NaN; fs must be positive.
#pragma once

#include "SignalPrimitives.h"

// The seven constants of the curve's shape: the knees, the branches
// y = (u + lowerNum) / (lowerDen - u) below lowerKnee and
// y = (u - upperNum) / (u + upperDen) above upperKnee, and u + linearOffset
// between them. Value is the curve without its bias.
struct CurveShape {
    double lowerKnee = 0.0;
    double upperKnee = 0.0;
    double lowerNum = 0.0;
    double lowerDen = 0.0;
    double upperNum = 0.0;
    double upperDen = 0.0;
    double linearOffset = 0.0;

    double Value(double u) const
    {
        if (lowerKnee > u) return (u + lowerNum) / (lowerDen - u);
        if (u > upperKnee) return (u - upperNum) / (u + upperDen);
        return u + linearOffset;
    }
};

// The shape for a clipping half-width, a symmetry and a bias, placed so that
// the curve's value at input 0 equals the bias; nothing is flushed.
CurveShape ShapeCurve(double clipping, double symmetry, double bias);

class DistortionCurve {
public:
    DistortionCurve();

    // The only setter that may run while another thread runs Output: it
    // writes the input gain alone, which Output reads once per call.
    void SetGain(double g) { gain.Store(g); }

    void SetBias(double b);
    void SetClipping(double c);
    void SetSymmetry(double s);
    void Update();

    double Output(double x) const { return shape.Value(x * gain.Load()) - bias; }

    double Gain() const { return gain.Load(); }
    double Bias() const { return bias; }
    double Clipping() const { return clipping; }
    double Symmetry() const { return symmetry; }
    double LowerKnee() const { return shape.lowerKnee; }
    double UpperKnee() const { return shape.upperKnee; }
    double LowerNum() const { return shape.lowerNum; }
    double LowerDen() const { return shape.lowerDen; }
    double UpperNum() const { return shape.upperNum; }
    double UpperDen() const { return shape.upperDen; }
    double LinearOffset() const { return shape.linearOffset; }

private:
    filtering::SharedDouble gain;
    double bias;
    double clipping;
    double symmetry;
    CurveShape shape;  // the derived fields, in their order
};

class GainStage {
public:
    GainStage();

    void SetFs(double fsHz);
    void SetFrequency(double frequencyHz);
    void SetLowGain(double lowGainDb);
    // A negative g makes the stage inverting: sign -1, magnitude -g.
    void SetGain(double g);
    void SetOffset(double offset);
    void SetClipping(double c);
    void SetSymmetry(double s);
    void SetParameters(double g, double offset, double lowGainDb, double frequencyHz);
    void Update();

    // The curve's value for input x with feedback state v; no sign, no change.
    double Output(double x, double v) const { return curve.Output((x - v * feedback) * gain); }
    // The state equation's right-hand side without its factor omega.
    double dvfb(double x, double v) const { return curve.Output((x - v * feedback) * gain) - v; }
    double StaticOutput(double x) const { return sign * curve.Output((x - 0.0 * feedback) * gain); }

    double DynamicOutput(double x)
    {
        const double k = feedback;
        const double G = gain;
        const double v = state;
        const double m1 = curve.Output((x - v * k) * G) - v;
        const double r1 = halfStep * m1;
        const double q1 = v + r1;
        const double m2 = curve.Output((x - k * q1) * G) - q1;
        const double r2 = halfStep * m2;
        const double q2 = v + r2;
        const double m3 = curve.Output((x - k * q2) * G) - q2;
        const double r3 = step * m3;
        const double q3 = v + r3;
        const double m4 = curve.Output((x - k * q3) * G) - q3;
        const double next = (halfStep * m4 + (r3 + (r2 + (r1 + r2)))) * third + v;
        state = filtering::flush(next);  // no denormals in the loop
        return sign * curve.Output((x - state * k) * G);
    }

    const DistortionCurve& Curve() const { return curve; }
    double Gain() const { return gain; }
    double LowGain() const { return lowGain; }
    double Frequency() const { return frequency; }
    double Fs() const { return fs; }
    double Sign() const { return sign; }
    double Feedback() const { return feedback; }
    double State() const { return state; }
    double Omega() const { return omega; }
    double HalfStep() const { return halfStep; }
    double Step() const { return step; }
    double Third() const { return third; }

private:
    DistortionCurve curve;
    double gain;
    double lowGain;
    double frequency;
    double fs;
    double sign;
    double feedback;
    double state;
    double omega;
    double halfStep;
    double step;
    double third;
};
