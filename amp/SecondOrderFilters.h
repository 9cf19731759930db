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
// LowPass2 and HighPass2, the two shelves, and BandPass and Notch each share
// a base with their layout, setters, getters and history.
#pragma once

#include "FirstOrderFilters.h"

namespace filtering {

// The glide of LowPass2, BandPass and Notch over (working, target) pairs, in
// the order given: each moves one step, without flush and never landing.
inline void ContinuousGlide(double) {}
template <class... Rest>
inline void ContinuousGlide(double glide, double& working, const SharedDouble& target,
                            Rest&... rest)
{
    working = working + (target.Load() - working) * glide;
    ContinuousGlide(glide, rest...);
}

// Layout of LowPass2 and HighPass2: x[n-2] has coefficient b0.
template <class Derived>
class PassBiquad {
public:
    void SetFc(double fcHz) { StoreAndUpdate(Self(), fc, fcHz); }
    void SetQ(double quality) { StoreAndUpdate(Self(), q, quality); }
    void SetFs(double fsHz) { StoreAndUpdate(Self(), fs, fsHz); }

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

protected:
    explicit PassBiquad(double fcHz)
        : fc(fcHz), q(0.7071), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), b1(0.0), gliding(true),
          y1(0.0), y2(0.0), x1(0.0), x2(0.0)
    {
    }

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        fb1 = targetFb1.Load();
        fb2 = targetFb2.Load();
        b0 = targetB0.Load();
        b1 = targetB1.Load();
        gliding.Publish();
    }

    // Update's hand-over; the values are stored as given.
    void Publish(double newFb1, double newFb2, double newB0, double newB1, double newGlide)
    {
        gliding.Lower();
        targetFb1.Store(newFb1);
        targetFb2.Store(newFb2);
        targetB0.Store(newB0);
        targetB1.Store(newB1);
        glide.Store(newGlide);
        gliding.Publish();
    }

    // The recursion after the glide step.
    double Filter(double x)
    {
        const double y = fb1 * y1 + fb2 * y2 + b0 * (x + x2) + b1 * x1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double fc;
    double q;
    double fs;
    SharedDouble targetFb1;
    SharedDouble targetFb2;
    SharedDouble targetB0;
    SharedDouble targetB1;
    double fb1;
    double fb2;
    double b0;
    double b1;
    SharedDouble glide;
    GlideFlag gliding;
    double y1;
    double y2;
    double x1;
    double x2;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Layout of LowShelf2 and HighShelf2.
template <class Derived>
class ShelfBiquad {
public:
    void SetLevel(double linearGain) { StoreAndUpdate(Self(), level, linearGain); }
    void SetFc(double fcHz) { StoreAndUpdate(Self(), fc, fcHz); }
    void SetQ(double quality) { StoreAndUpdate(Self(), q, quality); }
    void SetFs(double fsHz) { StoreAndUpdate(Self(), fs, fsHz); }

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

protected:
    ShelfBiquad()
        : level(1.0), fc(1000.0), q(0.7071), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), b1(0.0),
          b2(0.0), gliding(true), x1(0.0), x2(0.0), y1(0.0), y2(0.0)
    {
    }

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        fb1 = targetFb1.Load();
        fb2 = targetFb2.Load();
        b0 = targetB0.Load();
        b1 = targetB1.Load();
        b2 = targetB2.Load();
        gliding.Publish();
    }

    // Update's hand-over: flushes and stores the targets and `glide`.
    void Publish(double newFb1, double newFb2, double newB0, double newB1, double newB2)
    {
        gliding.Lower();
        targetFb1.Store(flush(newFb1));
        targetFb2.Store(flush(newFb2));
        targetB0.Store(flush(newB0));
        targetB1.Store(flush(newB1));
        targetB2.Store(flush(newB2));
        glide.Store(flush(GlideFactor(fs)));
        gliding.Publish();
    }

    double level;
    double fc;
    double q;
    double fs;
    SharedDouble targetFb1;
    SharedDouble targetFb2;
    SharedDouble targetB0;
    SharedDouble targetB1;
    SharedDouble targetB2;
    double fb1;
    double fb2;
    double b0;
    double b1;
    double b2;
    SharedDouble glide;
    GlideFlag gliding;
    double x1;
    double x2;
    double y1;
    double y2;

private:
    void GlideStep()
    {
        LandingGlide(gliding, glide.Load(), fb1, targetFb1, fb2, targetFb2, b0, targetB0, b1,
                     targetB1, b2, targetB2);
    }

    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Layout of BandPass and Notch, which glide continuously.
template <class Derived>
class BandBiquad {
public:
    void SetF0(double f0Hz) { StoreAndUpdate(Self(), f0, f0Hz); }
    void SetQ(double quality) { StoreAndUpdate(Self(), q, quality); }
    void SetFs(double fsHz) { StoreAndUpdate(Self(), fs, fsHz); }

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

protected:
    BandBiquad()
        : f0(11025.0), q(1.0), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), gliding(true), x1(0.0),
          x2(0.0), y1(0.0), y2(0.0)
    {
    }

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        fb1 = targetFb1.Load();
        fb2 = targetFb2.Load();
        b0 = targetB0.Load();
        gliding.Publish();
    }

    // Update's hand-over: stores the targets and `glide` unflushed.
    void Publish(double newFb1, double newFb2, double newB0)
    {
        gliding.Lower();
        targetFb1.Store(newFb1);
        targetFb2.Store(newFb2);
        targetB0.Store(newB0);
        glide.Store(GlideFactor(fs));
        gliding.Publish();
    }

    void GlideStep()
    {
        ContinuousGlide(glide.Load(), fb1, targetFb1, fb2, targetFb2, b0, targetB0);
    }

    // History shift after output y for input x.
    double Advance(double x, double y)
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double f0;
    double q;
    double fs;
    SharedDouble targetFb1;
    SharedDouble targetFb2;
    SharedDouble targetB0;
    double fb1;
    double fb2;
    double b0;
    SharedDouble glide;
    GlideFlag gliding;
    double x1;
    double x2;
    double y1;
    double y2;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace filtering

class LowPass2 : public filtering::PassBiquad<LowPass2> {
public:
    LowPass2();

    // Unity-gain Sallen-Key low-pass: r1, r2 in series from the input, c1
    // from their junction to the output, c2 from the amplifier input to
    // ground (ohms, farads).
    void SetComponents(double r1Ohm, double r2Ohm, double c1Farad, double c2Farad);
    void Update();

    double Output(double x)
    {
        if (gliding.IsRaised()) {
            filtering::ContinuousGlide(glide.Load(), fb1, targetFb1, fb2, targetFb2, b0, targetB0,
                                       b1, targetB1);
        }
        return Filter(x);
    }
};

class HighPass2 : public filtering::PassBiquad<HighPass2> {
public:
    HighPass2() : PassBiquad(11025.0) { Start(); }

    void Update();

    double Output(double x)
    {
        if (gliding.TestAndLower()) {
            filtering::LandingGlide(gliding, glide.Load(), fb1, targetFb1, fb2, targetFb2, b0,
                                    targetB0, b1, targetB1);
        }
        return Filter(x);
    }
};

class LowShelf2 : public filtering::ShelfBiquad<LowShelf2> {
public:
    LowShelf2() { Start(); }

    void Update();
};

class HighShelf2 : public filtering::ShelfBiquad<HighShelf2> {
public:
    HighShelf2() { Start(); }

    void Update();
};

class BandPass : public filtering::BandBiquad<BandPass> {
public:
    BandPass() { Start(); }

    void Update();

    // x[n-1] has coefficient 0, x[n-2] has -b0.
    double Output(double x)
    {
        if (gliding.IsRaised()) GlideStep();
        return Advance(x, fb1 * y1 + fb2 * y2 + b0 * (x - x2));
    }
};

class Notch : public filtering::BandBiquad<Notch> {
public:
    Notch() { Start(); }

    void Update();

    // x[n-1] has coefficient -fb1, x[n-2] has b0.
    double Output(double x)
    {
        if (gliding.IsRaised()) GlideStep();
        return Advance(x, fb1 * (y1 - x1) + fb2 * y2 + b0 * (x + x2));
    }
};

class Parametric {
public:
    Parametric();

    void SetLevel(double linearGain) { filtering::StoreAndUpdate(*this, level, linearGain); }
    void SetF0(double f0Hz) { filtering::StoreAndUpdate(*this, f0, f0Hz); }
    void SetQ(double quality) { filtering::StoreAndUpdate(*this, q, quality); }
    void SetFs(double fsHz) { filtering::StoreAndUpdate(*this, fs, fsHz); }
    void Update();

    // x[n-1] has coefficient -fb1.
    double Output(double x)
    {
        if (gliding.TestAndLower()) {
            filtering::LandingGlide(gliding, glide.Load(), fb1, targetFb1, fb2, targetFb2, b0,
                                    targetB0, b2, targetB2);
        }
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
