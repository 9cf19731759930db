// Valve power-amplifier output stages, per sample.
//
// ClassAPowerStage: single-ended. u = drive x is added to the operating point
// (bias, plus dynamics times the peak envelope of u) and passed through
// f(v) = v^exponent clamped to 0 below cut-off (v <= 0) and to 1 at
// saturation (v >= 1). The output is the deviation from f(bias), scaled so
// that a full-scale input (|x| = 1) with the envelope settled at drive swings
// to a peak of 1; the polarity is the sign given to SetDrive.
//
// ClassABPowerStage: push-pull. g(u) = (u - a)^exponent above a minus
// (-u - a)^exponent below -a: a dead band |u| <= a (crossover distortion)
// whose half-width a is bias plus dynamics times the peak envelope of u, so
// it widens with the playing level. No saturation. The output gain makes a
// full-scale input with the envelope settled at |drive| peak at 1 as well.
//
// Powers are only taken of positive arguments. The envelope follower's
// release (0.015 s at 44100 Hz after construction) must not be negative.
#pragma once

#include <cmath>

#include "Envelopes.h"

class ClassAPowerStage {
public:
    ClassAPowerStage();

    // A negative d inverts the output: polarity -1, drive -d.
    void SetDrive(double d);
    void SetBias(double b);
    void SetExponent(double e);
    void SetDynamics(double d);
    void SetRelease(double t) { follower.SetRelease(t); }
    void SetFs(double fsHz) { follower.SetFs(fsHz); }
    void Update();

    double Function(double v) const
    {
        if (v <= 0.0) return 0.0;
        if (v >= 1.0) return 1.0;
        return std::pow(v, exponent);
    }

    double Output(double x)
    {
        const double u = x * drive;
        const double e = follower.Output(u);
        const double v = (dynamics * e + bias) + u;
        return (polarity * normalisation) * (Function(v) - restLevel);
    }

    double Drive() const { return drive; }
    double Bias() const { return bias; }
    double Exponent() const { return exponent; }
    double Dynamics() const { return dynamics; }
    double Polarity() const { return polarity; }
    double RestLevel() const { return restLevel; }
    double Normalisation() const { return normalisation; }
    const EnvelopeFollower& Follower() const { return follower; }

private:
    double drive;
    double bias;
    double exponent;
    double dynamics;
    double polarity;
    double restLevel;
    double normalisation;
    EnvelopeFollower follower;
};

class ClassABPowerStage {
public:
    ClassABPowerStage();

    // Negative drives are kept as they are (the curve is odd).
    void SetDrive(double d);
    void SetBias(double b);
    void SetExponent(double e);
    void SetDynamics(double d);
    void SetRelease(double t) { follower.SetRelease(t); }
    void SetFs(double fsHz) { follower.SetFs(fsHz); }
    void Update();

    // g with the current dead-band half-width.
    double Function(double x) const { return Curve(x, crossover, exponent); }

    double Output(double x)
    {
        const double u = x * drive;
        const double e = follower.Output(u);
        crossover = bias + dynamics * e;
        return Function(u) * normalisation;
    }

    // g with half-width a. For a < 0 both halves conduct in the overlap.
    static double Curve(double x, double a, double exponent)
    {
        double y = x > a ? std::pow(x - a, exponent) : 0.0;
        if (x < -a) y -= std::pow(-x - a, exponent);
        return y;
    }

    double Drive() const { return drive; }
    double Bias() const { return bias; }
    double Exponent() const { return exponent; }
    double Dynamics() const { return dynamics; }
    double Crossover() const { return crossover; }
    double Normalisation() const { return normalisation; }
    const EnvelopeFollower& Follower() const { return follower; }

private:
    double drive;
    double bias;
    double exponent;
    double dynamics;
    double crossover;
    double normalisation;
    EnvelopeFollower follower;
};
