// Non-inverting operational-amplifier gain stage, linear (no clipping).
//
// Input on the + input; feedback r2 with c2 across it; the - input to ground
// through r1 in series with c1. Gain 1 + Zf / Zg:
//   H(s) = (P s^2 + (r1 c1 + r2 c1 + r2 c2) s + 1) / (P s^2 + (r1 c1 + r2 c2) s + 1),
//   P = r1 r2 c1 c2,
// 1 at DC and at high frequencies, near 1 + r2 / r1 between the corners
// 1 / (2 pi r1 c1) and 1 / (2 pi r2 c2). Bilinear transform prewarped at the
// natural frequency f0 = 1 / (2 pi sqrt(P)) that numerator and denominator
// share. Valid for positive components and fs > 2 f0; nothing is checked.
//
// Coefficients glide (landing) toward the setters' targets with a 10 ms time
// constant, on the biquad layout that stores all five coefficients
// (filtering::FullBiquad).
#pragma once

#include "SecondOrderFilters.h"

class NonInvertingOpAmp : public filtering::FullBiquad<NonInvertingOpAmp> {
public:
    // y = fb1 y1 + fb2 y2 + b0 x + b1 x1 + b2 x2.
    struct Coefficients {
        double fb1;
        double fb2;
        double b0;
        double b1;
        double b2;
    };

    NonInvertingOpAmp();

    void SetComponents(double r1Ohm, double r2Ohm, double c1Farad, double c2Farad);
    void SetFs(double fsHz) { filtering::StoreAndUpdate(updates, *this, fs, fsHz); }
    void Update();

    Coefficients Targets() const
    {
        return {targetFb1.Load(), targetFb2.Load(), targetB0.Load(), targetB1.Load(),
                targetB2.Load()};
    }
    Coefficients Working() const { return {fb1, fb2, b0, b1, b2}; }

private:
    double r1;
    double r2;
    double c1;
    double c2;
};
