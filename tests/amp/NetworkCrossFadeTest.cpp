// The two-set mechanism as the six gain-control networks run it per sample:
// fade timing and mixing against an independent reference, change during a
// fade, the store-then-dirty setters, and the allocation-free audio path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "FamilyGainControls.h"
#include "GainControls.h"
#include "Measure.h"
#include "ReferenceFilters.h"

namespace {

using reference::Noise;
using reference::ReferenceSet;

// One setter of a network, wrapped as two calls so that a single test loop can drive networks with
// different setter names. Calling same must leave the filter not dirty; calling changed must mark
// it dirty.
template <typename Net>
struct SetterCase {
    const char* name;
    std::function<void(Net&)> same;     // the stored value again
    std::function<void(Net&)> changed;  // a new value
};

// Left without a definition on purpose of use: a network added to the type list without its own
// specialisation fails to compile instead of running with wrong values.
template <typename Net>
struct Traits;

template <>
struct Traits<GainControl> {
    // Highest index into a set's b array, so loops over b run from 0 to kOrder inclusive; order 1
    // means two b coefficients.
    static constexpr int kOrder = 1;
    static void SameComponents(GainControl& n) { n.SetComponents(1300, 500000, 2.2e-8, 500000); }
    // An empty list still leaves this network the SetGain, SetFs and SetComponents cases, which
    // are added for all types in the test itself.
    static std::vector<SetterCase<GainControl>> Setters() { return {}; }
};

template <>
struct Traits<GainControlPotCap> {
    static constexpr int kOrder = 2;
    static void SameComponents(GainControlPotCap& n)
    {
        n.SetComponents(1300, 1000000, 1e-6, 1e-6, 470000);
    }
    // The first call in each pair has to repeat the value the network is constructed with. If a
    // constructed default changes, the matching literal here must change too, or the call counts
    // as a change and the test fails.
    static std::vector<SetterCase<GainControlPotCap>> Setters()
    {
        return {{"SetC", [](GainControlPotCap& n) { n.SetC(1e-6); },
                 [](GainControlPotCap& n) { n.SetC(2e-6); }},
                {"SetCp", [](GainControlPotCap& n) { n.SetCp(1e-6); },
                 [](GainControlPotCap& n) { n.SetCp(1e-9); }}};
    }
};

template <>
struct Traits<GainControlGroundedPotCap> {
    static constexpr int kOrder = 2;
    static void SameComponents(GainControlGroundedPotCap& n)
    {
        n.SetComponents(1300, 1000000, 1e-6, 1e-6, 470000);
    }
    static std::vector<SetterCase<GainControlGroundedPotCap>> Setters()
    {
        return {{"SetC", [](GainControlGroundedPotCap& n) { n.SetC(1e-6); },
                 [](GainControlGroundedPotCap& n) { n.SetC(2e-6); }},
                {"SetCp", [](GainControlGroundedPotCap& n) { n.SetCp(1e-6); },
                 [](GainControlGroundedPotCap& n) { n.SetCp(1e-9); }}};
    }
};

template <>
struct Traits<GainControlMarshall> {
    static constexpr int kOrder = 3;
    static void SameComponents(GainControlMarshall& n)
    {
        n.SetComponents(1300, 1000000, 2.2e-8, 2.2e-10, 4.7e-10, 470000, 1000000);
    }
    static std::vector<SetterCase<GainControlMarshall>> Setters()
    {
        return {{"SetC", [](GainControlMarshall& n) { n.SetC(2.2e-8); },
                 [](GainControlMarshall& n) { n.SetC(4.7e-8); }},
                {"SetCp", [](GainControlMarshall& n) { n.SetCp(2.2e-10); },
                 [](GainControlMarshall& n) { n.SetCp(1e-9); }}};
    }
};

template <>
struct Traits<GainControlBoogie> {
    static constexpr int kOrder = 3;
    static void SameComponents(GainControlBoogie& n)
    {
        n.SetComponents(1500, 1000000, 2e-8, 2200000, 1e-9, 2e-9, 680000, 470000);
    }
    static std::vector<SetterCase<GainControlBoogie>> Setters()
    {
        return {{"SetCs", [](GainControlBoogie& n) { n.SetCs(2e-9); },
                 [](GainControlBoogie& n) { n.SetCs(1e-9); }},
                {"SetRs", [](GainControlBoogie& n) { n.SetRs(680000); },
                 [](GainControlBoogie& n) { n.SetRs(100000); }}};
    }
};

template <>
struct Traits<GainControlSoldano> {
    static constexpr int kOrder = 2;
    static void SameComponents(GainControlSoldano& n)
    {
        n.SetComponents(1300, 1000000, 2.2e-8, 470000, 4.7e-10, 517000);
    }
    static std::vector<SetterCase<GainControlSoldano>> Setters()
    {
        return {{"SetCs", [](GainControlSoldano& n) { n.SetCs(4.7e-10); },
                 [](GainControlSoldano& n) { n.SetCs(1e-9); }},
                {"SetRs", [](GainControlSoldano& n) { n.SetRs(470000); },
                 [](GainControlSoldano& n) { n.SetRs(100000); }}};
    }
};

// Runs n until its fade (if any) has ended and no change is pending.
template <typename Net>
void Settle(Net& n, Noise& noise)
{
    // This sample is run unconditionally because a pending change shows as Fading only after a
    // sample has picked it up; testing Fading first would return at once.
    n.Output(noise.Next());
    while (n.Filter().Fading()) n.Output(noise.Next());
}

struct RateCase {
    double fs;
    int hold;    // samples of the old set alone
    int length;  // samples of the whole fade
};

// Counted by the rule: position from 31/30, down by 1/(0.03 fs) per sample.
const RateCase kRates[] = {
    {44100, 45, 1368}, {48000, 48, 1488}, {88200, 89, 2735}, {96000, 96, 2976}, {192000, 193, 5952},
};

template <typename Net>
class NetworkCrossFade : public testing::Test {
};

using Networks = testing::Types<GainControl, GainControlPotCap, GainControlGroundedPotCap,
                                GainControlMarshall, GainControlBoogie, GainControlSoldano>;
TYPED_TEST_SUITE(NetworkCrossFade, Networks);

// The twin never receives the gain change, so once both have finished the first fade on equal
// input, its output is what the old set would have given. The new set is rerun separately from its
// coefficients, and the two are mixed here and compared bit for bit.
TYPED_TEST(NetworkCrossFade, FadeMixesOldAndNewSetsByTheRule)
{
    constexpr int N = Traits<TypeParam>::kOrder;
    for (const RateCase& r : kRates) {
        SCOPED_TRACE(testing::Message() << "fs=" << r.fs);
        TypeParam net, twin;
        Noise noise;
        net.SetFs(r.fs);
        twin.SetFs(r.fs);
        // Run both through the first fade on the same input.
        while (true) {
            const double x = noise.Next();
            net.Output(x);
            twin.Output(x);
            if (!net.Filter().Fading()) break;
        }
        ASSERT_FALSE(twin.Filter().Fading());

        // Only marks the change; the fade begins inside the next Output call, which is sample 0 of
        // the loop below.
        net.SetGain(0.3);
        const double step = 1.0 / (r.fs * 0.03);
        double pos = 31.0 / 30.0;
        bool fading = true;
        int hold = 0, length = 0;
        ReferenceSet<N>* fresh = nullptr;
        std::vector<ReferenceSet<N>> storage;
        for (int n = 0; n < r.length + 200; ++n) {
            const double x = noise.Next();
            const double old = twin.Output(x);
            const double got = net.Output(x);
            if (n == 0) {
                // The new coefficients exist only after this first Output, when Active already
                // names the set being faded in. The reference therefore gets the same x as its
                // first input. One element is ever stored, so the pointer taken next stays valid.
                storage.emplace_back(net.Filter().Set(net.Filter().Active()));
                fresh = &storage.back();
            }
            // Runs on every sample, held ones included, because the new set must build up its
            // filter memory while it is still inaudible.
            const double yNew = fresh->Run(x);
            double expected = yNew;
            if (fading) {
                // Starting above 1 and clamping gives the hold: the weight of the old set stays
                // exactly 1 until the position falls below 1.
                const double m = std::fmin(1.0, pos);
                if (m == 1.0) {
                    ++hold;
                    ASSERT_EQ(got, old) << "sample " << n << " must be the old set's";
                }
                pos -= step;
                ++length;
                expected = (1.0 - m) * yNew + m * old;
                // Tested after the mix, so the sample that takes the position below 0 still counts
                // as part of the fade, and the network must report Fading false right after it.
                if (pos < 0.0) fading = false;
            }
            ASSERT_EQ(got, expected) << "sample " << n;
            ASSERT_EQ(net.Filter().Fading(), fading) << "sample " << n;
        }
        EXPECT_EQ(hold, r.hold);
        EXPECT_EQ(length, r.length);
    }
}

// Both networks run their first fade, and only one gets new gains at sample 500. Equal output up
// to the end shows that the running fade is not disturbed, and Dirty shows that the change is
// kept.
TYPED_TEST(NetworkCrossFade, ChangeDuringFadeWaitsForItsEnd)
{
    TypeParam net, twin;
    Noise noise;
    for (TypeParam* n : {&net, &twin}) {
        n->SetFs(88200);
        n->SetGain(0.8);
    }
    int n = 0;
    // The n == 0 term is needed because the change from the setters is still pending and Fading is
    // false before the first sample.
    for (; net.Filter().Fading() || n == 0; ++n) {
        const double x = noise.Next();
        if (n == 500) {
            net.SetGain(0.2);
            net.SetGain(0.1);  // collapses with the one before
        }
        ASSERT_EQ(net.Output(x), twin.Output(x)) << "sample " << n;
        if (n >= 500) {
            ASSERT_TRUE(net.Filter().Dirty());
        }
    }
    EXPECT_EQ(n, 2735);
    const int before = net.Filter().Active();
    const double x = noise.Next();
    // The next sample starts the waiting change, from the set running now.
    EXPECT_EQ(net.Output(x), twin.Output(x));
    // The outputs above still agree although a fade has begun, because its first sample gives the
    // old set full weight.
    EXPECT_TRUE(net.Filter().Fading());
    EXPECT_FALSE(net.Filter().Dirty());
    EXPECT_NE(net.Filter().Active(), before);
    EXPECT_FALSE(twin.Filter().Fading());

    // Built directly at gain 0.1, so matching b values prove that the last of the two gains won
    // and 0.2 left no trace.
    TypeParam reference;
    reference.SetFs(88200);
    reference.SetGain(0.1);
    reference.Output(0.0);
    const auto want = reference.Filter().Set(reference.Filter().Active());
    const auto got = net.Filter().Set(net.Filter().Active());
    for (int j = 0; j <= Traits<TypeParam>::kOrder; ++j) EXPECT_EQ(got.b[j], want.b[j]) << j;
}

// The pending change makes a new network fade on its first sample even when no setter was called,
// which is why other tests settle it first. The expected step is 1/(44100 * 0.03), and one step
// has already been taken after one sample.
TYPED_TEST(NetworkCrossFade, ConstructionLeavesTwoEqualSetsAndAPendingChange)
{
    TypeParam net;
    const auto& f = net.Filter();
    EXPECT_EQ(f.Active(), 1);
    EXPECT_EQ(f.Spare(), 0);
    EXPECT_TRUE(f.Dirty());
    EXPECT_FALSE(f.Fading());
    EXPECT_EQ(f.FadePos(), 0.0);
    EXPECT_EQ(f.FadeStep(), 0.0007558578987150416);
    EXPECT_EQ(net.Fs(), 44100.0);
    const auto s0 = f.Set(0), s1 = f.Set(1);
    for (int j = 0; j <= Traits<TypeParam>::kOrder; ++j) EXPECT_EQ(s0.b[j], s1.b[j]);
    // Nothing set: the first sample still starts a fade, into set 0.
    net.Output(0.25);
    EXPECT_TRUE(f.Fading());
    EXPECT_EQ(f.Active(), 0);
    EXPECT_EQ(f.FadePos(), 31.0 / 30.0 - f.FadeStep());
}

TYPED_TEST(NetworkCrossFade, EqualValuesStartNothingNewOnesAFade)
{
    Noise noise;
    std::vector<SetterCase<TypeParam>> cases = Traits<TypeParam>::Setters();
    cases.push_back(
        {"SetGain", [](TypeParam& n) { n.SetGain(0.5); }, [](TypeParam& n) { n.SetGain(0.75); }});
    cases.push_back(
        {"SetFs", [](TypeParam& n) { n.SetFs(44100); }, [](TypeParam& n) { n.SetFs(96000); }});
    // SetComponents marks a change even when handed the values already stored, so it has no call
    // for the unchanged case and its repeated values serve as the changed one.
    cases.push_back({"SetComponents", [](TypeParam&) {}, Traits<TypeParam>::SameComponents});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam net;
        Settle(net, noise);
        c.same(net);
        EXPECT_FALSE(net.Filter().Dirty());
        // A sample is needed here, since a wrongly started fade would show only after Output has
        // run.
        net.Output(noise.Next());
        EXPECT_FALSE(net.Filter().Fading());
        c.changed(net);
        EXPECT_TRUE(net.Filter().Dirty());
        net.Output(noise.Next());
        EXPECT_TRUE(net.Filter().Fading());
    }
}

TYPED_TEST(NetworkCrossFade, NewRateTakesEffectAtTheNextSample)
{
    Noise noise;
    TypeParam net;
    Settle(net, noise);
    net.SetFs(192000);
    // The step follows the setter at once, while the fade itself waits for a sample.
    EXPECT_EQ(net.Filter().FadeStep(), 1.0 / (192000 * 0.03));
    EXPECT_FALSE(net.Filter().Fading());
    int length = 0;
    do {
        net.Output(noise.Next());
        ++length;
    } while (net.Filter().Fading());
    EXPECT_EQ(length, 5952);
}

// NaN compares unequal to itself, so a setter that skips equal values sees a change each time,
// even for NaN after NaN.
TYPED_TEST(NetworkCrossFade, NanCountsAsAChange)
{
    Noise noise;
    TypeParam net;
    Settle(net, noise);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    net.SetGain(nan);
    Settle(net, noise);
    net.SetGain(nan);
    EXPECT_TRUE(net.Filter().Dirty());
    // A NaN rate cannot leave the fade running for ever: a later rate lands.
    net.SetFs(nan);
    net.Output(0.0);
    net.Output(0.0);
    EXPECT_FALSE(net.Filter().Fading());
    net.SetGain(0.5);
    net.SetFs(88200);
    // The old set was computed from NaN values and is mixed in until the fade ends, so finite
    // output can be asked for only after settling.
    Settle(net, noise);
    Settle(net, noise);
    EXPECT_TRUE(std::isfinite(net.Output(0.5)));
}

// A negative rate gives a negative step, which would move the position up from 31/30 and never
// below 0. The fade must be over within two samples all the same.
TYPED_TEST(NetworkCrossFade, NegativeRateDoesNotLockTheFade)
{
    Noise noise;
    TypeParam net;
    Settle(net, noise);
    net.SetFs(-44100);
    net.Output(0.0);
    net.Output(0.0);
    EXPECT_FALSE(net.Filter().Fading());
    net.SetFs(44100);
    Settle(net, noise);
    Settle(net, noise);
    EXPECT_TRUE(std::isfinite(net.Output(0.5)));
}

TYPED_TEST(NetworkCrossFade, AudioPathAllocatesNothing)
{
    Noise noise;
    TypeParam net;
    // Created after the network and the noise source, so allocations during construction are not
    // counted.
    measure::AllocationCounter counter;
    for (int n = 0; n < 3000; ++n) {
        // By now the first fade of 1368 samples is over; the second ends near sample 2868, so 3000
        // samples cover two fades and the steady state after each.
        if (n == 1500) net.SetGain(0.2);
        net.Output(noise.Next());
    }
    EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
