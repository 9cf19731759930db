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
// handed over between threads as every gliding filter does
// (SignalPrimitives.h). HighPass2, the shelves and Parametric land on their
// targets and lower the flag; LowPass2, BandPass and Notch glide
// continuously (no flush, no landing) until they stall, and lower it then.
// LowPass2, the shelves and
// Parametric store their targets flushed; HighPass2, BandPass and Notch as
// computed. BiquadCore holds what every biquad has; each layout adds its
// settings and further coefficients, the hand-over and the glide step.
// FullBiquad, the layout that stores all five coefficients, also serves the
// op-amp stage (OpAmpStage.h).
#pragma once

#include "SignalPrimitives.h"

namespace filtering {

// What every biquad holds: the rate, fb1, fb2 and b0 with their targets, the
// glide factor and flag, and two samples of history.
class BiquadCore {
public:
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetFb2() const { return targetFb2.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double Fb1() const { return fb1; }
    double Fb2() const { return fb2; }
    double B0() const { return b0; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }
    // No glide step runs while the flag is lowered: Output is then the
    // layout's Running::Run, which a caller may run in a loop of its own
    // (Take, Run per sample, Put). A setter that publishes meanwhile raises
    // the flag, which the next call sees.
    bool Steady() const { return !gliding.IsRaised(); }

protected:
    BiquadCore()
        : fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), gliding(true), x1(0.0), x2(0.0), y1(0.0),
          y2(0.0)
    {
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

    // The block forms' history in locals, {x1, x2, y1, y2}: Advance on it.
    static double Shift(double (&h)[4], double x, double y)
    {
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    }
    // Stores fb1, fb2, b0 (the first three of c) and the history back.
    template <int K>
    void Keep(const double (&c)[K], const double (&h)[4])
    {
        fb1 = c[0];
        fb2 = c[1];
        b0 = c[2];
        x1 = h[0];
        x2 = h[1];
        y1 = h[2];
        y2 = h[3];
    }

    SharedDouble fs;
    SharedDouble targetFb1;
    SharedDouble targetFb2;
    SharedDouble targetB0;
    double fb1;
    double fb2;
    double b0;
    SharedDouble glide;
    GlideFlag gliding;
    UpdateRequests updates;
    double x1;
    double x2;
    double y1;
    double y2;
};

// Layout of LowPass2 and HighPass2: x[n-2] has coefficient b0.
template <class Derived, TargetRule StoreRule, GlideRule FollowRule>
class PassBiquad : public BiquadCore {
public:
    void SetFc(double fcHz) { StoreAndUpdate(this->updates, Self(), fc, fcHz); }
    void SetQ(double quality) { StoreAndUpdate(this->updates, Self(), q, quality); }
    void SetFs(double fsHz) { StoreAndUpdate(this->updates, Self(), fs, fsHz); }

    double Output(double x)
    {
        FollowTargets<FollowRule>(gliding, glide, fb1, targetFb1, fb2, targetFb2, b0, targetB0, b1,
                                  targetB1);
        return Advance(x, fb1 * y1 + fb2 * y2 + b0 * (x + x2) + b1 * x1);
    }

    // The filter held in locals, coefficients in the order of the targets;
    // while no glide runs, Run is Output.
    struct Running {
        double c[4];
        double h[4];
        double Run(double x)
        {
            return Shift(h, x, c[0] * h[2] + c[1] * h[3] + c[2] * (x + h[1]) + c[3] * h[0]);
        }
    };
    Running Take() const { return {{fb1, fb2, b0, b1}, {x1, x2, y1, y2}}; }
    void Put(const Running& r)
    {
        Keep(r.c, r.h);
        b1 = r.c[3];
    }

    // Output over count samples in place.
    void process(double* samples, int count)
    {
        Running r = Take();
        const SharedDouble* const targets[4] = {&targetFb1, &targetFb2, &targetB0, &targetB1};
        GlidingBlock<FollowRule>(gliding, glide, r.c, targets, samples, count,
                                 [&](double x) { return r.Run(x); });
        Put(r);
    }

    double Fc() const { return fc; }
    double Q() const { return q; }
    double TargetB1() const { return targetB1.Load(); }
    double B1() const { return b1; }

protected:
    explicit PassBiquad(double fcHz) : fc(fcHz), q(0.7071), b1(0.0) {}

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        StartOnTargets(gliding, fb1, targetFb1, fb2, targetFb2, b0, targetB0, b1, targetB1);
    }

    // Update's hand-over.
    void Publish(double newFb1, double newFb2, double newB0, double newB1)
    {
        PublishTargets<StoreRule>(gliding, glide, GlideFactor(fs), targetFb1, newFb1, targetFb2,
                                  newFb2, targetB0, newB0, targetB1, newB1);
    }

    SharedDouble fc;
    SharedDouble q;
    SharedDouble targetB1;
    double b1;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Every coefficient stored, landing glide, flushed targets:
// y = fb1 y1 + fb2 y2 + b0 x + b1 x1 + b2 x2. The shelves and the op-amp
// stage; the filter adds its settings.
template <class Derived>
class FullBiquad : public BiquadCore {
public:
    double Output(double x)
    {
        FollowTargets<GlideRule::Landing>(gliding, glide, fb1, targetFb1, fb2, targetFb2, b0,
                                          targetB0, b1, targetB1, b2, targetB2);
        return Advance(x, fb1 * y1 + fb2 * y2 + b0 * x + b1 * x1 + b2 * x2);
    }

    // The filter held in locals, as PassBiquad's.
    struct Running {
        double c[5];
        double h[4];
        double Run(double x)
        {
            return Shift(h, x, c[0] * h[2] + c[1] * h[3] + c[2] * x + c[3] * h[0] + c[4] * h[1]);
        }
    };
    Running Take() const { return {{fb1, fb2, b0, b1, b2}, {x1, x2, y1, y2}}; }
    void Put(const Running& r)
    {
        Keep(r.c, r.h);
        b1 = r.c[3];
        b2 = r.c[4];
    }

    // Output over count samples in place.
    void process(double* samples, int count)
    {
        Running r = Take();
        const SharedDouble* const targets[5] = {&targetFb1, &targetFb2, &targetB0, &targetB1,
                                                &targetB2};
        GlidingBlock<GlideRule::Landing>(gliding, glide, r.c, targets, samples, count,
                                         [&](double x) { return r.Run(x); });
        Put(r);
    }

    double TargetB1() const { return targetB1.Load(); }
    double TargetB2() const { return targetB2.Load(); }
    double B1() const { return b1; }
    double B2() const { return b2; }

protected:
    FullBiquad() : b1(0.0), b2(0.0) {}

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        StartOnTargets(gliding, fb1, targetFb1, fb2, targetFb2, b0, targetB0, b1, targetB1, b2,
                       targetB2);
    }

    // Update's hand-over.
    void Publish(double newFb1, double newFb2, double newB0, double newB1, double newB2)
    {
        PublishTargets<TargetRule::Flushed>(gliding, glide, GlideFactor(fs), targetFb1, newFb1,
                                            targetFb2, newFb2, targetB0, newB0, targetB1, newB1,
                                            targetB2, newB2);
    }

    SharedDouble targetB1;
    SharedDouble targetB2;
    double b1;
    double b2;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Layout of LowShelf2 and HighShelf2.
template <class Derived>
class ShelfBiquad : public FullBiquad<Derived> {
public:
    void SetLevel(double linearGain) { StoreAndUpdate(this->updates, Self(), level, linearGain); }
    void SetFc(double fcHz) { StoreAndUpdate(this->updates, Self(), fc, fcHz); }
    void SetQ(double quality) { StoreAndUpdate(this->updates, Self(), q, quality); }
    void SetFs(double fsHz) { StoreAndUpdate(this->updates, Self(), this->fs, fsHz); }

    double Level() const { return level; }
    double Fc() const { return fc; }
    double Q() const { return q; }

protected:
    ShelfBiquad() : level(1.0), fc(1000.0), q(0.7071) {}

    SharedDouble level;
    SharedDouble fc;
    SharedDouble q;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Layout of BandPass and Notch, which glide continuously and store their
// targets as computed.
template <class Derived>
class BandBiquad : public BiquadCore {
public:
    void SetF0(double f0Hz) { StoreAndUpdate(this->updates, Self(), f0, f0Hz); }
    void SetQ(double quality) { StoreAndUpdate(this->updates, Self(), q, quality); }
    void SetFs(double fsHz) { StoreAndUpdate(this->updates, Self(), fs, fsHz); }

    double F0() const { return f0; }
    double Q() const { return q; }

protected:
    BandBiquad() : f0(11025.0), q(1.0) {}

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        StartOnTargets(gliding, fb1, targetFb1, fb2, targetFb2, b0, targetB0);
    }

    // Update's hand-over.
    void Publish(double newFb1, double newFb2, double newB0)
    {
        PublishTargets<TargetRule::AsComputed>(gliding, glide, GlideFactor(fs), targetFb1, newFb1,
                                               targetFb2, newFb2, targetB0, newB0);
    }

    void Follow()
    {
        FollowTargets<GlideRule::Continuous>(gliding, glide, fb1, targetFb1, fb2, targetFb2, b0,
                                             targetB0);
    }

    SharedDouble f0;
    SharedDouble q;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Layout of Parametric: x[n-1] has coefficient -fb1; landing glide, flushed
// targets.
template <class Derived>
class PeakBiquad : public BiquadCore {
public:
    void SetLevel(double linearGain) { StoreAndUpdate(this->updates, Self(), level, linearGain); }
    void SetF0(double f0Hz) { StoreAndUpdate(this->updates, Self(), f0, f0Hz); }
    void SetQ(double quality) { StoreAndUpdate(this->updates, Self(), q, quality); }
    void SetFs(double fsHz) { StoreAndUpdate(this->updates, Self(), fs, fsHz); }

    double Output(double x)
    {
        FollowTargets<GlideRule::Landing>(gliding, glide, fb1, targetFb1, fb2, targetFb2, b0,
                                          targetB0, b2, targetB2);
        return Advance(x, fb1 * (y1 - x1) + fb2 * y2 + b0 * x + b2 * x2);
    }

    // The filter held in locals, as PassBiquad's.
    struct Running {
        double c[4];
        double h[4];
        double Run(double x)
        {
            return Shift(h, x, c[0] * (h[2] - h[0]) + c[1] * h[3] + c[2] * x + c[3] * h[1]);
        }
    };
    Running Take() const { return {{fb1, fb2, b0, b2}, {x1, x2, y1, y2}}; }
    void Put(const Running& r)
    {
        Keep(r.c, r.h);
        b2 = r.c[3];
    }

    // Output over count samples in place.
    void process(double* samples, int count)
    {
        Running r = Take();
        const SharedDouble* const targets[4] = {&targetFb1, &targetFb2, &targetB0, &targetB2};
        GlidingBlock<GlideRule::Landing>(gliding, glide, r.c, targets, samples, count,
                                         [&](double x) { return r.Run(x); });
        Put(r);
    }

    double Level() const { return level; }
    double F0() const { return f0; }
    double Q() const { return q; }
    double TargetB2() const { return targetB2.Load(); }
    double B2() const { return b2; }

protected:
    PeakBiquad() : level(1.0), f0(11025.0), q(1.0), b2(0.0) {}

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        StartOnTargets(gliding, fb1, targetFb1, fb2, targetFb2, b0, targetB0, b2, targetB2);
    }

    // Update's hand-over.
    void Publish(double newFb1, double newFb2, double newB0, double newB2)
    {
        PublishTargets<TargetRule::Flushed>(gliding, glide, GlideFactor(fs), targetFb1, newFb1,
                                            targetFb2, newFb2, targetB0, newB0, targetB2, newB2);
    }

    SharedDouble level;
    SharedDouble f0;
    SharedDouble q;
    SharedDouble targetB2;
    double b2;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace filtering

class LowPass2 : public filtering::PassBiquad<LowPass2, filtering::TargetRule::Flushed,
                                              filtering::GlideRule::Continuous> {
public:
    LowPass2();

    // Unity-gain Sallen-Key low-pass: r1, r2 in series from the input, c1
    // from their junction to the output, c2 from the amplifier input to
    // ground (ohms, farads).
    void SetComponents(double r1Ohm, double r2Ohm, double c1Farad, double c2Farad);
    void Update();
};

class HighPass2 : public filtering::PassBiquad<HighPass2, filtering::TargetRule::AsComputed,
                                               filtering::GlideRule::Landing> {
public:
    HighPass2() : PassBiquad(11025.0) { Start(); }

    void Update();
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
        Follow();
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
        Follow();
        return Advance(x, fb1 * (y1 - x1) + fb2 * y2 + b0 * (x + x2));
    }
};

class Parametric : public filtering::PeakBiquad<Parametric> {
public:
    Parametric() { Start(); }

    void Update();
};
