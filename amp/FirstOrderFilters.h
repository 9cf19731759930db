// First-order recursive filters: LowPass, HighPass, LowShelf, HighShelf.
//
// Prototypes wc / (s + wc), s / (s + wc), (s + level wc) / (s + wc) and
// (level s + wc) / (s + wc), wc = 2 pi fc, mapped by the bilinear transform
// prewarped at fc (k = wc / tan(wc / (2 fs))), so the corner lands exactly at
// fc. Valid for 0 < fc < fs / 2 and fs > 0; nothing is checked.
//
// Coefficients never jump: a setter computes target coefficients, and Output
// moves the working coefficients toward them with a 10 ms time constant (the
// glide). Setters may run on another thread than Output; the hand-over is the
// atomic `gliding` flag, raised (release) after the targets are written and
// tested-and-lowered (acquire) by Output in one exchange, so an update that
// lands during a glide step is never lost. Targets and `glide` are relaxed
// atomics: written by the setters, read by the audio thread.
//
// Each pair of filters with one layout shares a base that holds the members,
// setters, getters and glide step; the filter adds its Update and Output.
#pragma once

#include <atomic>
#include <cmath>

namespace filtering {

// (v + 1e-10) - 1e-10: magnitudes below about 6.5e-27 become exactly 0, so no
// denormals reach the recursion.
inline double flush(double v) { return (v + 1e-10) - 1e-10; }

// acos(-1); a function, not a global, so that filters built during static
// initialisation elsewhere see the right value.
inline double Pi() { return std::acos(-1.0); }

// A double that the settings thread writes and the audio thread reads.
class SharedDouble {
public:
    explicit SharedDouble(double v = 0.0) : value(v) {}
    SharedDouble(const SharedDouble& other) : value(other.Load()) {}
    SharedDouble& operator=(const SharedDouble& other)
    {
        Store(other.Load());
        return *this;
    }

    double Load() const { return value.load(std::memory_order_relaxed); }
    void Store(double v) { value.store(v, std::memory_order_relaxed); }

private:
    static_assert(std::atomic<double>::is_always_lock_free, "coefficients must not take a lock");
    std::atomic<double> value;
};

// The glide flag: the only hand-over between the settings and audio threads.
class GlideFlag {
public:
    explicit GlideFlag(bool raised = true) : flag(raised) {}
    GlideFlag(const GlideFlag& other) : flag(other.IsRaised()) {}
    GlideFlag& operator=(const GlideFlag& other)
    {
        flag.store(other.IsRaised(), std::memory_order_release);
        return *this;
    }

    // Settings thread: lower before writing the targets, publish after.
    void Lower() { flag.store(false, std::memory_order_relaxed); }
    void Publish() { flag.store(true, std::memory_order_release); }

    // Audio thread: test and lower in one exchange, so that a Publish between
    // a test and a lowering cannot be lost. The plain load first spares the
    // locked exchange on the (usual) samples where nothing is pending.
    bool TestAndLower()
    {
        return flag.load(std::memory_order_relaxed)
               && flag.exchange(false, std::memory_order_acq_rel);
    }
    // Audio thread: a coefficient has not landed yet.
    void Raise() { flag.store(true, std::memory_order_relaxed); }
    bool IsRaised() const { return flag.load(std::memory_order_acquire); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "the glide flag must not take a lock");
    std::atomic<bool> flag;
};

// One step of the landing glide for one coefficient; true once it has landed
// (then working equals target exactly).
inline bool GlideStep(double& working, double target, double glide)
{
    const double d = flush(target - working);
    if (std::fabs(d) > 1e-6 || std::isnan(d)) {
        working = flush(working + d * glide);
        return false;
    }
    working = target;
    return true;
}

// Per-sample glide factor for a 10 ms time constant at rate fs.
inline double GlideFactor(double fs) { return 1.0 - std::exp(-1.0 / (0.01 * fs)); }

// A setter: store one setting, then recompute the filter's targets.
template <class Filter>
inline void StoreAndUpdate(Filter& filter, double& setting, double value)
{
    setting = value;
    filter.Update();
}

// The landing glide over (working, target) pairs, in the order given: every
// coefficient moves one step or lands; true once all have landed.
inline bool LandingSteps(double) { return true; }
template <class... Rest>
inline bool LandingSteps(double glide, double& working, const SharedDouble& target, Rest&... rest)
{
    const bool landed = GlideStep(working, target.Load(), glide);
    const bool restLanded = LandingSteps(glide, rest...);
    return landed && restLanded;
}

// Output's glide step once it has lowered `gliding`: the flag goes up again
// unless every coefficient has landed.
template <class... Pairs>
inline void LandingGlide(GlideFlag& gliding, double glide, Pairs&... pairs)
{
    if (!LandingSteps(glide, pairs...)) gliding.Raise();
}

// Layout of LowPass and HighPass.
template <class Derived>
class FirstOrderPass {
public:
    void SetFc(double fcHz) { StoreAndUpdate(Self(), fc, fcHz); }
    void SetFs(double fsHz) { StoreAndUpdate(Self(), fs, fsHz); }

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
        fb1 = targetFb1.Load();
        b = targetB.Load();
        gliding.Publish();
    }

    // Update's hand-over: flushes and stores the targets and `glide`.
    void Publish(double newFb1, double newB)
    {
        gliding.Lower();
        targetFb1.Store(flush(newFb1));
        targetB.Store(flush(newB));
        glide.Store(flush(GlideFactor(fs)));
        gliding.Publish();
    }

    void GlideStep() { LandingGlide(gliding, glide.Load(), fb1, targetFb1, b, targetB); }

    double Advance(double x, double y)
    {
        x1 = x;
        y1 = y;
        return y;
    }

    double fc;
    double fs;
    SharedDouble targetFb1;
    SharedDouble targetB;
    double fb1;
    double b;
    SharedDouble glide;
    GlideFlag gliding;
    double y1;
    double x1;

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Layout of LowShelf and HighShelf.
template <class Derived>
class FirstOrderShelf {
public:
    void SetLevel(double linearGain) { StoreAndUpdate(Self(), level, linearGain); }
    void SetFc(double fcHz) { StoreAndUpdate(Self(), fc, fcHz); }
    void SetFs(double fsHz) { StoreAndUpdate(Self(), fs, fsHz); }

    double Output(double x)
    {
        if (gliding.TestAndLower()) GlideStep();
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
        fb1 = targetFb1.Load();
        b0 = targetB0.Load();
        b1 = targetB1.Load();
        gliding.Publish();
    }

    // Update's hand-over: flushes and stores the targets and `glide`.
    void Publish(double newFb1, double newB0, double newB1)
    {
        gliding.Lower();
        targetFb1.Store(flush(newFb1));
        targetB0.Store(flush(newB0));
        targetB1.Store(flush(newB1));
        glide.Store(flush(GlideFactor(fs)));
        gliding.Publish();
    }

    double level;
    double fc;
    double fs;
    SharedDouble targetFb1;
    SharedDouble targetB0;
    SharedDouble targetB1;
    double fb1;
    double b0;
    double b1;
    SharedDouble glide;
    GlideFlag gliding;
    double y1;
    double x1;

private:
    void GlideStep()
    {
        LandingGlide(gliding, glide.Load(), fb1, targetFb1, b0, targetB0, b1, targetB1);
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
        if (gliding.TestAndLower()) GlideStep();
        return Advance(x, fb1 * y1 + (x + x1) * b);
    }
};

class HighPass : public filtering::FirstOrderPass<HighPass> {
public:
    HighPass() { Start(); }

    void Update();

    double Output(double x)
    {
        if (gliding.TestAndLower()) GlideStep();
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
