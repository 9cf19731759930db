// First-order recursive filters: LowPass, HighPass, LowShelf, HighShelf.
//
// Prototypes wc / (s + wc), s / (s + wc), (s + level wc) / (s + wc) and
// (level s + wc) / (s + wc), wc = 2 pi fc, mapped by the bilinear transform
// prewarped at fc (k = wc / tan(wc / (2 fs))), so the corner lands exactly at
// fc. Valid for 0 < fc < fs / 2 and fs > 0; nothing is checked.
//
// Coefficients never jump: a setter computes target coefficients, and Output
// moves the working coefficients toward them with a 10 ms time constant (the
// landing glide, handed over between threads by the `gliding` flag; see
// SignalPrimitives.h). Each pair of filters with one layout shares a base
// that holds the members, setters, getters, hand-over and glide step; the
// filter adds its Update and Output. All four flush their targets.
#pragma once

#include "SignalPrimitives.h"

namespace filtering {

// Layout of LowPass and HighPass.
template <class Derived>
class FirstOrderPass {
public:
    void SetFc(double fcHz) { StoreAndUpdate(updates, Self(), fc, fcHz); }
    void SetFs(double fsHz) { StoreAndUpdate(updates, Self(), fs, fsHz); }

    double Fc() const { return fc; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetB() const { return targetB.Load(); }
    double Fb1() const { return fb1; }
    double B() const { return b; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }
    double Y1() const { return y1; }
    double X1() const { return x1; }

protected:
    FirstOrderPass() : fc(11025.0), fs(44100.0), fb1(0.0), b(0.0), gliding(true), y1(0.0), x1(0.0)
    {
    }

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        StartOnTargets(gliding, fb1, targetFb1, b, targetB);
    }

    // Update's hand-over.
    void Publish(double newFb1, double newB)
    {
        PublishTargets<TargetRule::Flushed>(gliding, glide, GlideFactor(fs), targetFb1, newFb1,
                                            targetB, newB);
    }

    void Follow() { FollowTargets<GlideRule::Landing>(gliding, glide, fb1, targetFb1, b, targetB); }

    double Advance(double x, double y)
    {
        x1 = x;
        y1 = y;
        return y;
    }

    SharedDouble fc;
    SharedDouble fs;
    SharedDouble targetFb1;
    SharedDouble targetB;
    double fb1;
    double b;
    SharedDouble glide;
    GlideFlag gliding;
    UpdateRequests updates;
    double y1;
    double x1;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Layout of LowShelf and HighShelf.
template <class Derived>
class FirstOrderShelf {
public:
    void SetLevel(double linearGain) { StoreAndUpdate(updates, Self(), level, linearGain); }
    void SetFc(double fcHz) { StoreAndUpdate(updates, Self(), fc, fcHz); }
    void SetFs(double fsHz) { StoreAndUpdate(updates, Self(), fs, fsHz); }

    double Output(double x)
    {
        Follow();
        const double y = (fb1 * y1 + b0 * x) + b1 * x1;
        x1 = x;
        y1 = y;
        return y;
    }

    double Level() const { return level; }
    double Fc() const { return fc; }
    double Fs() const { return fs; }
    double TargetFb1() const { return targetFb1.Load(); }
    double TargetB0() const { return targetB0.Load(); }
    double TargetB1() const { return targetB1.Load(); }
    double Fb1() const { return fb1; }
    double B0() const { return b0; }
    double B1() const { return b1; }
    double Glide() const { return glide.Load(); }
    bool Gliding() const { return gliding.IsRaised(); }
    double Y1() const { return y1; }
    double X1() const { return x1; }

protected:
    FirstOrderShelf()
        : level(1.0), fc(11025.0), fs(44100.0), fb1(0.0), b0(0.0), b1(0.0), gliding(true), y1(0.0),
          x1(0.0)
    {
    }

    // Constructor of the filter: working coefficients on the defaults' targets.
    void Start()
    {
        Self().Update();
        StartOnTargets(gliding, fb1, targetFb1, b0, targetB0, b1, targetB1);
    }

    // Update's hand-over.
    void Publish(double newFb1, double newB0, double newB1)
    {
        PublishTargets<TargetRule::Flushed>(gliding, glide, GlideFactor(fs), targetFb1, newFb1,
                                            targetB0, newB0, targetB1, newB1);
    }

    SharedDouble level;
    SharedDouble fc;
    SharedDouble fs;
    SharedDouble targetFb1;
    SharedDouble targetB0;
    SharedDouble targetB1;
    double fb1;
    double b0;
    double b1;
    SharedDouble glide;
    GlideFlag gliding;
    UpdateRequests updates;
    double y1;
    double x1;

private:
    void Follow()
    {
        FollowTargets<GlideRule::Landing>(gliding, glide, fb1, targetFb1, b0, targetB0, b1,
                                          targetB1);
    }

    Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace filtering

class LowPass : public filtering::FirstOrderPass<LowPass> {
public:
    LowPass() { Start(); }

    void Update();

    double Output(double x)
    {
        Follow();
        return Advance(x, fb1 * y1 + (x + x1) * b);
    }
};

class HighPass : public filtering::FirstOrderPass<HighPass> {
public:
    HighPass() { Start(); }

    void Update();

    double Output(double x)
    {
        Follow();
        return Advance(x, fb1 * y1 + (x - x1) * b);
    }
};

class LowShelf : public filtering::FirstOrderShelf<LowShelf> {
public:
    LowShelf() { Start(); }

    void Update();
};

class HighShelf : public filtering::FirstOrderShelf<HighShelf> {
public:
    HighShelf() { Start(); }

    void Update();
};
