// The small pieces that the filters, gain stages, circuit networks and the
// effect share: the denormal flush, pi, a value shared between the settings
// and audio threads, and the coefficient glide with its hand-over flag.
//
// Every gliding filter has one anatomy: a layout base holds its settings and
// target coefficients (SharedDouble), working coefficients, `glide`,
// `gliding`, `updates` and history; its setters store a setting and have the
// targets recomputed (StoreAndUpdate); its Start copies the targets of the
// construction values into the working coefficients (StartOnTargets), its
// Publish is Update's hand-over (PublishTargets), and Output begins with the
// glide step (FollowTargets). Each layout states its TargetRule and GlideRule (or takes
// them from the filter); the filter adds Update and, where the layout leaves
// it open, Output.
#pragma once

#include <atomic>
#include <cmath>
#include <cstring>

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
// so loads and stores are relaxed unless a caller orders them (the targets'
// hand-over does). Copying copies the current value.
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

    T Load(std::memory_order order = std::memory_order_relaxed) const { return value.load(order); }
    void Store(T v, std::memory_order order = std::memory_order_relaxed) { value.store(v, order); }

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
// With it goes a count of target writes, odd while one is under way: a glide
// in progress raises the flag at every sample, so the flag alone cannot keep
// the audio thread from reading a half-written set (ReadWhole).
class GlideFlag {
public:
    explicit GlideFlag(bool raised = true) : flag(raised), writes(0) {}
    GlideFlag(const GlideFlag& other) : flag(other.IsRaised()), writes(0) {}
    GlideFlag& operator=(const GlideFlag& other)
    {
        flag.store(other.IsRaised(), std::memory_order_release);
        return *this;
    }

    // Settings thread: lower before writing the targets, publish after.
    void Lower() { flag.store(false, std::memory_order_relaxed); }
    void Publish() { flag.store(true, std::memory_order_release); }
    // The same around a write of targets that ReadWhole may read: the
    // targets are stored with release between the two.
    void BeginWrite()
    {
        Lower();
        writes.fetch_add(1, std::memory_order_relaxed);
    }
    void EndWrite()
    {
        writes.fetch_add(1, std::memory_order_release);
        Publish();
    }

    // Audio thread: read() loads the targets with acquire; false if a write
    // was under way or began meanwhile, and then the values must be dropped.
    // A load that sees a store of a later write also sees its BeginWrite, so
    // the second count differs.
    template <class Read>
    bool ReadWhole(Read read) const
    {
        const unsigned before = writes.load(std::memory_order_acquire);
        if (before & 1u) return false;
        read();
        return writes.load(std::memory_order_relaxed) == before;
    }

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
    static_assert(std::atomic<unsigned>::is_always_lock_free,
                  "the glide flag must not take a lock");
    std::atomic<bool> flag;
    std::atomic<unsigned> writes;
};

// Setters that race one another (a rate change on one thread, a knob on
// another) must not both write one filter's targets. Each stores its setting
// and then asks here: the one that finds no request pending becomes the only
// writer and recomputes from the latest settings until no further request
// came meanwhile; the others return at once. Nobody waits on anybody.
class UpdateRequests {
public:
    UpdateRequests() : pending(0) {}
    UpdateRequests(const UpdateRequests&) : pending(0) {}
    UpdateRequests& operator=(const UpdateRequests&) { return *this; }

    template <class Update>
    void Run(Update update)
    {
        if (pending.fetch_add(1, std::memory_order_acq_rel) != 0) return;
        unsigned seen = 0;
        do {
            // Acquire: the settings stored before every request counted here.
            seen = pending.load(std::memory_order_acquire);
            update();
        } while (!pending.compare_exchange_strong(seen, 0, std::memory_order_acq_rel));
    }

private:
    static_assert(std::atomic<unsigned>::is_always_lock_free, "requests must not take a lock");
    std::atomic<unsigned> pending;
};

// Per-sample glide factor for a 10 ms time constant at rate fs.
inline double GlideFactor(double fs) { return 1.0 - std::exp(-1.0 / (0.01 * fs)); }

// How Update stores the targets and `glide`: flushed, or as computed.
enum class TargetRule { Flushed, AsComputed };

// How Output follows the targets: Landing moves each working coefficient one
// flushed step and sets it to its target exactly once within 1e-6, lowering
// the flag when all have landed; Continuous moves each one step, unflushed,
// at every sample, never landing: it stalls where (target - working) glide
// rounds away, and the flag is lowered at the first step that moves no
// coefficient (every later step would move none either).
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

// Reads the targets of the (working, target) pairs into t, in the order
// given, for GlideFlag::ReadWhole.
inline void ReadTargets(double*) {}
template <class... Rest>
inline void ReadTargets(double* t, double&, const SharedDouble& target, Rest&... rest)
{
    *t = target.Load(std::memory_order_acquire);
    ReadTargets(t + 1, rest...);
}

// The landing glide over (working, target) pairs, in the order given, toward
// the targets t read from them: every coefficient moves one step or lands;
// true once all have landed.
inline bool LandingSteps(double, const double*) { return true; }
template <class... Rest>
inline bool LandingSteps(double glide, const double* t, double& working, const SharedDouble&,
                         Rest&... rest)
{
    const bool landed = GlideStep(working, *t, glide);
    const bool restLanded = LandingSteps(glide, t + 1, rest...);
    return landed && restLanded;
}

// One step of the continuous glide for one coefficient; true if it moved the
// coefficient's bits.
inline bool ContinuousStep(double& working, double target, double glide)
{
    const double before = working;
    working = working + (target - working) * glide;
    return std::memcmp(&before, &working, sizeof before) != 0;
}

// The continuous glide over (working, target) pairs, in the order given,
// toward the targets t read from them; true if any coefficient moved.
inline bool ContinuousGlide(double, const double*) { return false; }
template <class... Rest>
inline bool ContinuousGlide(double glide, const double* t, double& working, const SharedDouble&,
                            Rest&... rest)
{
    const bool moved = ContinuousStep(working, *t, glide);
    const bool restMoved = ContinuousGlide(glide, t + 1, rest...);
    return moved || restMoved;
}

// Output's glide step over (working, target) pairs under the filter's rule.
// A set of targets caught half-written is not followed: the coefficients stay
// and the flag goes up again, so the next sample reads the whole set.
template <GlideRule Rule, class... Pairs>
inline void FollowTargets(GlideFlag& gliding, const SharedDouble& glide, Pairs&... pairs)
{
    if (!gliding.TestAndLower()) return;
    constexpr int count = sizeof...(Pairs) / 2;
    double t[count];
    double g = 0.0;
    const bool whole = gliding.ReadWhole([&] {
        ReadTargets(t, pairs...);
        g = glide.Load(std::memory_order_acquire);
    });
    bool goesOn = true;
    if (whole) {
        if constexpr (Rule == GlideRule::Landing) {
            goesOn = !LandingSteps(g, t, pairs...);
        } else {
            goesOn = ContinuousGlide(g, t, pairs...);
        }
    }
    if (goesOn) gliding.Raise();
}

// One glide step of the block form over K coefficients; true while the glide
// goes on.
template <GlideRule Rule, int K>
inline bool BlockGlideStep(double (&working)[K], const double (&target)[K], double glide)
{
    bool goesOn = false;
    for (int k = 0; k < K; ++k) {
        if constexpr (Rule == GlideRule::Landing) {
            goesOn = !GlideStep(working[k], target[k], glide) || goesOn;
        } else {
            goesOn = ContinuousStep(working[k], target[k], glide) || goesOn;
        }
    }
    return goesOn;
}

// Output over count samples in place, bit for bit count Output calls: the
// flag is tested once and the targets read once per call, the working
// coefficients (in the order of `targets`) are the caller's locals, which
// its recursion filter(x) reads. The flag goes up again at the end only if
// the glide goes on, so a setter's Publish during the call is never lost. A
// half-written set of targets is not followed: the call runs on the working
// coefficients and leaves the flag raised for the next one.
template <GlideRule Rule, int K, class Filter>
inline void GlidingBlock(GlideFlag& gliding, const SharedDouble& glide, double (&working)[K],
                         const SharedDouble* const (&targets)[K], double* samples, int count,
                         Filter filter)
{
    int n = 0;
    if (count > 0 && gliding.TestAndLower()) {
        // Read after the test, which makes the published targets visible.
        double g = 0.0;
        double t[K];
        const bool whole = gliding.ReadWhole([&] {
            g = glide.Load(std::memory_order_acquire);
            for (int k = 0; k < K; ++k) t[k] = targets[k]->Load(std::memory_order_acquire);
        });
        bool goesOn = whole;
        while (n < count && goesOn) {
            goesOn = BlockGlideStep<Rule>(working, t, g);
            samples[n] = filter(samples[n]);
            ++n;
        }
        if (goesOn || !whole) gliding.Raise();
    }
    for (; n < count; ++n) samples[n] = filter(samples[n]);
}

// Stores the (target, value) pairs in the order given.
template <TargetRule Rule>
inline void StoreTargets()
{
}
template <TargetRule Rule, class... Rest>
inline void StoreTargets(SharedDouble& target, double value, Rest&&... rest)
{
    target.Store(Rule == TargetRule::Flushed ? flush(value) : value, std::memory_order_release);
    StoreTargets<Rule>(rest...);
}

// Update's hand-over: lowers the flag, stores the targets in the order given
// and then `glide`, both under the filter's rule, and publishes the flag; the
// audio thread takes the set only whole (GlideFlag::ReadWhole).
template <TargetRule Rule, class... Pairs>
inline void PublishTargets(GlideFlag& gliding, SharedDouble& glide, double glideValue,
                           Pairs&&... targetValuePairs)
{
    gliding.BeginWrite();
    StoreTargets<Rule>(targetValuePairs...);
    StoreTargets<Rule>(glide, glideValue);
    gliding.EndWrite();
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

// A setter: store one setting, then have the filter's targets recomputed
// (by this thread, or by a racing setter that writes them already).
template <class Filter>
inline void StoreAndUpdate(UpdateRequests& updates, Filter& filter, SharedDouble& setting,
                           double value)
{
    setting.Store(value);
    updates.Run([&filter] { filter.Update(); });
}

}  // namespace filtering
