#include "OpAmpStage.h"

#include <cmath>

using filtering::flush;

NonInvertingOpAmp::NonInvertingOpAmp()
    : r1(15000.0), r2(82000.0), c1(2.2e-8), c2(4.7e-10), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0),
      b1(0.0), b2(0.0), gliding(true), x1(0.0), x2(0.0), y1(0.0), y2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    b1 = targetB1.Load();
    b2 = targetB2.Load();
    gliding.Publish();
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
    gliding.Lower();
    const double pi = filtering::Pi();
    const double P = r2 * r1 * c1 * c2;
    const double f0 = 1.0 / (std::sqrt(P) * (pi + pi));
    const double w = (pi + pi) * f0;
    const double k = w / std::tan((f0 * pi) / fs);
    const double N = r1 * c1 + r2 * c1 + r2 * c2;
    const double M = r1 * c1 + r2 * c2;
    const double D = k * k + k * M / P + 1.0 / P;
    targetFb1.Store(flush((2.0 * (k * k) - 2.0 / P) / D));
    targetFb2.Store(flush(-(k * k - k * M / P + 1.0 / P) / D));
    targetB0.Store(flush((k * k + k * N / P + 1.0 / P) / D));
    targetB1.Store(flush((2.0 / P - 2.0 * (k * k)) / D));
    targetB2.Store(flush((k * k - k * N / P + 1.0 / P) / D));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}
