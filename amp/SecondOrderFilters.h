// Second-order recursive filters (biquads): LowPass2, HighPass2, LowShelf2,
// HighShelf2, BandPass, Notch, Parametric.
//
// Each is the bilinear image, s -> k (1 - z^-1) / (1 + z^-1) with
// k = w / tan(w / (2 fs)), w = 2 pi f, of an analog prototype over
// s^2 + (w/q) s + w^2, prewarped so that f (fc or f0) lands exactly:
//   LowPass2    w^2                              HighPass2  s^2
//   LowShelf2   s^2 + sqrt(level) (w/q) s + level w^2     (level at DC)
//   HighShelf2  level s^2 + sqrt(level) (w/q) s + w^2     (level at fs/2)
//   BandPass    (w/q) s  (gain 1 at f0)          Notch      s^2 + w^2
//   Parametric  s^2 + level (w/qd) s + w^2 over s^2 + (w/qd) s + w^2,
//               qd = q level for boosts, q for cuts: gain level at f0.
// Valid for 0 < f < fs / 2, fs > 0, q > 0, level > 0; nothing is checked.
//
// Coefficients glide toward the setters' targets with a 10 ms time constant,
// handed over between threads as in FirstOrderFilters.h. HighPass2, the
// shelves and Parametric land on their targets and lower the flag; LowPass2,
// BandPass and Notch glide continuously (no flush, no landing) for ever.
#pragma once

#include "FirstOrderFilters.h"

class LowPass2 {
public:
    LowPass2();

    void SetFc(double fcHz);
    void SetQ(double quality);
    void SetFs(double fsHz);
    // Unity-gain Sallen-Key low-pass: r1, r2 in series from the input, c1
    // from their junction to the output, c2 from the amplifier input to
    // ground (ohms, farads).
    void SetComponents(double r1Ohm, double r2Ohm, double c1Farad, double c2Farad);
    void Update();

    double Output(double x)
    {
        if (gliding.IsRaised()) GlideStep();
        const double y = fb1 * y1 + fb2 * y2 + b0 * (x + x2) + b1 * x1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double Fc() const { return fc; }
    double Q() const { return q; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double TargetB1() const { return targetB1.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double B1() const { return b1; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }

private:
    void GlideStep()
    {
        const double g = glide.Load();
        fb1 = fb1 + (targetFb1.Load() - fb1) * g;
        fb2 = fb2 + (targetFb2.Load() - fb2) * g;
        b0 = b0 + (targetB0.Load() - b0) * g;
        b1 = b1 + (targetB1.Load() - b1) * g;
    }

    double fc;
    double q;
    double fs;
    filtering::SharedDouble targetFb1;
    filtering::SharedDouble targetFb2;
    filtering::SharedDouble targetB0;
    filtering::SharedDouble targetB1;
    double fb1;
    double fb2;
    double b0;
    double b1;
    filtering::SharedDouble glide;
    filtering::GlideFlag gliding;
    double y1;
    double y2;
    double x1;
    double x2;
};

class HighPass2 {
public:
    HighPass2();

    void SetFc(double fcHz);
    void SetQ(double quality);
    void SetFs(double fsHz);
    void Update();

    double Output(double x)
    {
        if (gliding.TestAndLower()) GlideStep();
        const double y = fb1 * y1 + fb2 * y2 + b0 * (x + x2) + b1 * x1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double Fc() const { return fc; }
    double Q() const { return q; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double TargetB1() const { return targetB1.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double B1() const { return b1; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }

private:
    void GlideStep()
    {
        const double g = glide.Load();
        const bool landedFb1 = filtering::GlideStep(fb1, targetFb1.Load(), g);
        const bool landedFb2 = filtering::GlideStep(fb2, targetFb2.Load(), g);
        const bool landedB0 = filtering::GlideStep(b0, targetB0.Load(), g);
        const bool landedB1 = filtering::GlideStep(b1, targetB1.Load(), g);
        if (!(landedFb1 && landedFb2 && landedB0 && landedB1)) gliding.Raise();
    }

    double fc;
    double q;
    double fs;
    filtering::SharedDouble targetFb1;
    filtering::SharedDouble targetFb2;
    filtering::SharedDouble targetB0;
    filtering::SharedDouble targetB1;
    double fb1;
    double fb2;
    double b0;
    double b1;
    filtering::SharedDouble glide;
    filtering::GlideFlag gliding;
    double y1;
    double y2;
    double x1;
    double x2;
};

class LowShelf2 {
public:
    LowShelf2();

    void SetLevel(double linearGain);
    void SetFc(double fcHz);
    void SetQ(double quality);
    void SetFs(double fsHz);
    void Update();

    double Output(double x)
    {
        if (gliding.TestAndLower()) GlideStep();
        const double y = fb1 * y1 + fb2 * y2 + b0 * x + b1 * x1 + b2 * x2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double Level() const { return level; }
    double Fc() const { return fc; }
    double Q() const { return q; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double TargetB1() const { return targetB1.Load(); }
    double TargetB2() const { return targetB2.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double B1() const { return b1; }
    double B2() const { return b2; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }

private:
    void GlideStep()
    {
        const double g = glide.Load();
        const bool landedFb1 = filtering::GlideStep(fb1, targetFb1.Load(), g);
        const bool landedFb2 = filtering::GlideStep(fb2, targetFb2.Load(), g);
        const bool landedB0 = filtering::GlideStep(b0, targetB0.Load(), g);
        const bool landedB1 = filtering::GlideStep(b1, targetB1.Load(), g);
        const bool landedB2 = filtering::GlideStep(b2, targetB2.Load(), g);
        if (!(landedFb1 && landedFb2 && landedB0 && landedB1 && landedB2)) gliding.Raise();
    }

    double level;
    double fc;
    double q;
    double fs;
    filtering::SharedDouble targetFb1;
    filtering::SharedDouble targetFb2;
    filtering::SharedDouble targetB0;
    filtering::SharedDouble targetB1;
    filtering::SharedDouble targetB2;
    double fb1;
    double fb2;
    double b0;
    double b1;
    double b2;
    filtering::SharedDouble glide;
    filtering::GlideFlag gliding;
    double x1;
    double x2;
    double y1;
    double y2;
};

class HighShelf2 {
public:
    HighShelf2();

    void SetLevel(double linearGain);
    void SetFc(double fcHz);
    void SetQ(double quality);
    void SetFs(double fsHz);
    void Update();

    double Output(double x)
    {
        if (gliding.TestAndLower()) GlideStep();
        const double y = fb1 * y1 + fb2 * y2 + b0 * x + b1 * x1 + b2 * x2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double Level() const { return level; }
    double Fc() const { return fc; }
    double Q() const { return q; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double TargetB1() const { return targetB1.Load(); }
    double TargetB2() const { return targetB2.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double B1() const { return b1; }
    double B2() const { return b2; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }

private:
    void GlideStep()
    {
        const double g = glide.Load();
        const bool landedFb1 = filtering::GlideStep(fb1, targetFb1.Load(), g);
        const bool landedFb2 = filtering::GlideStep(fb2, targetFb2.Load(), g);
        const bool landedB0 = filtering::GlideStep(b0, targetB0.Load(), g);
        const bool landedB1 = filtering::GlideStep(b1, targetB1.Load(), g);
        const bool landedB2 = filtering::GlideStep(b2, targetB2.Load(), g);
        if (!(landedFb1 && landedFb2 && landedB0 && landedB1 && landedB2)) gliding.Raise();
    }

    double level;
    double fc;
    double q;
    double fs;
    filtering::SharedDouble targetFb1;
    filtering::SharedDouble targetFb2;
    filtering::SharedDouble targetB0;
    filtering::SharedDouble targetB1;
    filtering::SharedDouble targetB2;
    double fb1;
    double fb2;
    double b0;
    double b1;
    double b2;
    filtering::SharedDouble glide;
    filtering::GlideFlag gliding;
    double x1;
    double x2;
    double y1;
    double y2;
};

class BandPass {
public:
    BandPass();

    void SetF0(double f0Hz);
    void SetQ(double quality);
    void SetFs(double fsHz);
    void Update();

    // x[n-1] has coefficient 0, x[n-2] has -b0.
    double Output(double x)
    {
        if (gliding.IsRaised()) GlideStep();
        const double y = fb1 * y1 + fb2 * y2 + b0 * (x - x2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double F0() const { return f0; }
    double Q() const { return q; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }

private:
    void GlideStep()
    {
        const double g = glide.Load();
        fb1 = fb1 + (targetFb1.Load() - fb1) * g;
        fb2 = fb2 + (targetFb2.Load() - fb2) * g;
        b0 = b0 + (targetB0.Load() - b0) * g;
    }

    double f0;
    double q;
    double fs;
    filtering::SharedDouble targetFb1;
    filtering::SharedDouble targetFb2;
    filtering::SharedDouble targetB0;
    double fb1;
    double fb2;
    double b0;
    filtering::SharedDouble glide;
    filtering::GlideFlag gliding;
    double x1;
    double x2;
    double y1;
    double y2;
};

class Notch {
public:
    Notch();

    void SetF0(double f0Hz);
    void SetQ(double quality);
    void SetFs(double fsHz);
    void Update();

    // x[n-1] has coefficient -fb1, x[n-2] has b0.
    double Output(double x)
    {
        if (gliding.IsRaised()) GlideStep();
        const double y = fb1 * (y1 - x1) + fb2 * y2 + b0 * (x + x2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double F0() const { return f0; }
    double Q() const { return q; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }

private:
    void GlideStep()
    {
        const double g = glide.Load();
        fb1 = fb1 + (targetFb1.Load() - fb1) * g;
        fb2 = fb2 + (targetFb2.Load() - fb2) * g;
        b0 = b0 + (targetB0.Load() - b0) * g;
    }

    double f0;
    double q;
    double fs;
    filtering::SharedDouble targetFb1;
    filtering::SharedDouble targetFb2;
    filtering::SharedDouble targetB0;
    double fb1;
    double fb2;
    double b0;
    filtering::SharedDouble glide;
    filtering::GlideFlag gliding;
    double x1;
    double x2;
    double y1;
    double y2;
};

class Parametric {
public:
    Parametric();

    void SetLevel(double linearGain);
    void SetF0(double f0Hz);
    void SetQ(double quality);
    void SetFs(double fsHz);
    void Update();

    // x[n-1] has coefficient -fb1.
    double Output(double x)
    {
        if (gliding.TestAndLower()) GlideStep();
        const double y = fb1 * (y1 - x1) + fb2 * y2 + b0 * x + b2 * x2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double Level() const { return level; }
    double F0() const { return f0; }
    double Q() const { return q; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double TargetB2() const { return targetB2.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double B2() const { return b2; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }

private:
    void GlideStep()
    {
        const double g = glide.Load();
        const bool landedFb1 = filtering::GlideStep(fb1, targetFb1.Load(), g);
        const bool landedFb2 = filtering::GlideStep(fb2, targetFb2.Load(), g);
        const bool landedB0 = filtering::GlideStep(b0, targetB0.Load(), g);
        const bool landedB2 = filtering::GlideStep(b2, targetB2.Load(), g);
        if (!(landedFb1 && landedFb2 && landedB0 && landedB2)) gliding.Raise();
    }

    double level;
    double f0;
    double q;
    double fs;
    filtering::SharedDouble targetFb1;
    filtering::SharedDouble targetFb2;
    filtering::SharedDouble targetB0;
    filtering::SharedDouble targetB2;
    double fb1;
    double fb2;
    double b0;
    double b2;
    filtering::SharedDouble glide;
    filtering::GlideFlag gliding;
    double x1;
    double x2;
    double y1;
    double y2;
};
