// The small pieces that the filters, gain stages, circuit networks and the
// effect share: the denormal flush, pi, a value shared between the settings
// and audio threads, and the coefficient glide with its hand-over flag.
//
// Every gliding filter has one anatomy: a layout base holds its settings,
// target coefficients (SharedDouble), working coefficients, `glide`,
// `gliding` and history; its Start copies the targets of the construction
// values into the working coefficients (StartOnTargets), its Publish is
// Update's hand-over (PublishTargets), and Output begins with the glide step
// (FollowTargets). Each layout states its TargetRule and GlideRule (or takes
// them from the filter); the filter adds Update and, where the layout leaves
// it open, Output.
#pragma once

#include <atomic>
#include <cmath>

namespace filtering {

// (v + 1e-10) - 1e-10: magnitudes below about 6.5e-27 become exactly 0, so no
// denormals reach the recursions; other values move at most by rounding.
inline double flush(double v) { return (v + 1e-10) - 1e-10; }

// acos(-1); a function, not a global, so that blocks built during static
// initialisation elsewhere see the right value.
inline double Pi() { return std::acos(-1.0); }

// The prewarped bilinear transform s -> k (1 - z^-1) / (1 + z^-1) with
// k = w / tan(theta), w = 2 pi f, theta = pi f / fs, so that f lands exactly.
// The caller forms theta: each block fixes its own order of evaluation, and
// the output bits follow it.
struct Prewarp {
    double w;
    double k;
};

inline Prewarp PrewarpAt(double f, double theta)
{
    const double pi = Pi();
    const double w = (pi + pi) * f;
    return {w, w / std::tan(theta)};
}

// A value that one thread writes and another reads: each value stands alone,
// so loads and stores are relaxed. Copying copies the current value.
template <class T>
class SharedValue {
public:
    explicit SharedValue(T v = T()) : value(v) {}
    SharedValue(const SharedValue& other) : value(other.Load()) {}
    SharedValue& operator=(const SharedValue& other)
    {
        Store(other.Load());
        return *this;
    }
    SharedValue& operator=(T v)
    {
        Store(v);
        return *this;
    }
    operator T() const { return Load(); }

    T Load() const { return value.load(std::memory_order_relaxed); }
    void Store(T v) { value.store(v, std::memory_order_relaxed); }

    // Replaces the value by next(value) in one exchange, so that a change
    // racing another setter is not half done.
    template <class Next>
    void Modify(Next next)
    {
        T current = Load();
        while (!value.compare_exchange_weak(current, next(current), std::memory_order_relaxed)) {
        }
    }

private:
    static_assert(std::atomic<T>::is_always_lock_free, "shared values must not take a lock");
    std::atomic<T> value;
};

using SharedDouble = SharedValue<double>;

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

// Per-sample glide factor for a 10 ms time constant at rate fs.
inline double GlideFactor(double fs) { return 1.0 - std::exp(-1.0 / (0.01 * fs)); }

// How Update stores the targets and `glide`: flushed, or as computed.
enum class TargetRule { Flushed, AsComputed };

// How Output follows the targets: Landing moves each working coefficient one
// flushed step and sets it to its target exactly once within 1e-6, lowering
// the flag when all have landed; Continuous moves each one step, unflushed,
// at every sample for ever.
enum class GlideRule { Landing, Continuous };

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

// Output's landing step once it has lowered `gliding`: the flag goes up again
// unless every coefficient has landed.
template <class... Pairs>
inline void LandingGlide(GlideFlag& gliding, double glide, Pairs&... pairs)
{
    if (!LandingSteps(glide, pairs...)) gliding.Raise();
}

// The continuous glide over (working, target) pairs, in the order given.
inline void ContinuousGlide(double) {}
template <class... Rest>
inline void ContinuousGlide(double glide, double& working, const SharedDouble& target,
                            Rest&... rest)
{
    working = working + (target.Load() - working) * glide;
    ContinuousGlide(glide, rest...);
}

// Output's glide step over (working, target) pairs under the filter's rule.
template <GlideRule Rule, class... Pairs>
inline void FollowTargets(GlideFlag& gliding, const SharedDouble& glide, Pairs&... pairs)
{
    if constexpr (Rule == GlideRule::Landing) {
        if (gliding.TestAndLower()) LandingGlide(gliding, glide.Load(), pairs...);
    } else {
        if (gliding.IsRaised()) ContinuousGlide(glide.Load(), pairs...);
    }
}

// Stores the (target, value) pairs in the order given.
template <TargetRule Rule>
inline void StoreTargets()
{
}
template <TargetRule Rule, class... Rest>
inline void StoreTargets(SharedDouble& target, double value, Rest&&... rest)
{
    target.Store(Rule == TargetRule::Flushed ? flush(value) : value);
    StoreTargets<Rule>(rest...);
}

// Update's hand-over: lowers the flag, stores the targets in the order given
// and then `glide`, both under the filter's rule, and publishes the flag.
template <TargetRule Rule, class... Pairs>
inline void PublishTargets(GlideFlag& gliding, SharedDouble& glide, double glideValue,
                           Pairs&&... targetValuePairs)
{
    gliding.Lower();
    StoreTargets<Rule>(targetValuePairs...);
    StoreTargets<Rule>(glide, glideValue);
    gliding.Publish();
}

// A constructor's last step: every working coefficient on its target, the
// flag raised.
inline void StartOnTargets(GlideFlag& gliding) { gliding.Publish(); }
template <class... Rest>
inline void StartOnTargets(GlideFlag& gliding, double& working, const SharedDouble& target,
                           Rest&... rest)
{
    working = target.Load();
    StartOnTargets(gliding, rest...);
}

// A setter: store one setting, then recompute the filter's targets.
template <class Filter>
inline void StoreAndUpdate(Filter& filter, double& setting, double value)
{
    setting = value;
    filter.Update();
}

}  // namespace filtering
