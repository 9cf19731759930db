/*
 * Turns the four component values and the sample rate into biquad coefficients, recomputed by
 * Update and handed on through Publish.
 */
#include "OpAmpStage.h"

#include <cmath>

NonInvertingOpAmp::NonInvertingOpAmp() : r1(15000.0), r2(82000.0), c1(2.2e-8), c2(4.7e-10)
{
    Start();
}

void NonInvertingOpAmp::SetComponents(double r1Ohm, double r2Ohm, double c1Farad, double c2Farad)
{
    r1 = r1Ohm;
    r2 = r2Ohm;
    c1 = c1Farad;
    c2 = c2Farad;
    Update();
}

// The bilinear image of H(s) with numerator and denominator divided by P.
void NonInvertingOpAmp::Update()
{
    const double pi = filtering::Pi();
    const double P = r2 * r1 * c1 * c2;
    // The default components give about 1411 Hz.
    const double f0 = 1.0 / (std::sqrt(P) * (pi + pi));
    const double k = filtering::PrewarpAt(f0, (f0 * pi) / fs).k;
    const double N = r1 * c1 + r2 * c1 + r2 * c2;
    const double M = r1 * c1 + r2 * c2;
    // Dividing by D makes the coefficient of y 1. Numerator and denominator share k * k and 1 / P,
    // so b1 is -fb1.
    const double D = k * k + k * M / P + 1.0 / P;
    Publish((2.0 * (k * k) - 2.0 / P) / D, -(k * k - k * M / P + 1.0 / P) / D,
            (k * k + k * N / P + 1.0 / P) / D, (2.0 / P - 2.0 * (k * k)) / D,
            (k * k - k * N / P + 1.0 / P) / D);
}
