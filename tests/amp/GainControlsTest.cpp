#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "SignalPrimitives.h"
#include "GainControls.h"
#include "Measure.h"
#include "NodalAnalysis.h"

namespace {

using nodal::cplx;
using nodal::Prewarp;

const double kPi = filtering::Pi();

// Nodes: 1 input, 2 between R1 and C, 3 pot top, 4 wiper (output).
enum class Cap { kNone, kAcrossTop, kWiperToGround };

cplx CircuitResponse(Cap cap, const PotCapParts& p, double omega)
{
    nodal::Circuit c(5, cplx(0.0, omega));
    c.R(1, 2, p.R1);
    c.C(2, 3, p.C);
    // The gain is the fraction of the track below the wiper: 0.25 of a 250k pot leaves 187.5k
    // above and 62.5k below. Gains of 0 and 1 would make one of these zero ohms, so callers stay
    // strictly between them.
    c.R(3, 4, (1.0 - p.gain) * p.Rpot);
    c.R(4, 0, p.gain * p.Rpot);
    c.R(4, 0, p.Rload);
    if (cap == Cap::kAcrossTop) c.C(3, 4, p.Cp);
    if (cap == Cap::kWiperToGround) c.C(4, 0, p.Cp);
    return c.Solve(4);
}

template <typename Net>
auto ActiveSet(Net& net)
{
    // One silent sample lets the net act on the setters called before it; only then does Active()
    // point to the set that belongs to them. The set is returned by value, so later changes to the
    // net do not alter it.
    net.Output(0.0);
    return net.Filter().Set(net.Filter().Active());
}

TEST(GainControl, ConstructionExample)
{
    GainControl net;
    const auto& f = net.Filter();
    EXPECT_NEAR(circuit::PrewarpConstant(44100), 88050.75, 0.005);
    EXPECT_NEAR(f.fbj(1, 0), 0.997533, 0.5e-6);
    EXPECT_NEAR(f.bj(0, 0), 0.398264, 0.5e-6);
    // Equal and opposite b values place a zero exactly at DC, as a series capacitor demands.
    EXPECT_EQ(f.bj(1, 0), -f.bj(0, 0));

    // Past the first fade, then steady-state sine gains.
    for (int n = 0; n < 2000; ++n) net.Output(0.0);
    auto run = [&net](double x) { return net.Output(x); };
    EXPECT_NEAR(measure::SineGainDb(run, 1000, 44100), -7.99, 0.005);
    // The pole at 0.997533 corresponds to 88050.75 * 0.002467 / 1.997533, about 108.7 rad/s or
    // 17.3 Hz. At 20 Hz this costs some 2.4 dB against the gain at 1 kHz, which takes -7.99 to
    // -10.4.
    EXPECT_NEAR(measure::SineGainDb(run, 20, 44100, 44100, 2 * 44100), -10.4, 0.05);
}

// Digital response against the circuit solved by its node equations. At f
// the bilinear transform shows the analog response at K tan(pi f / fs); at
// 1000 Hz that is 2 pi 1000 itself.
TEST(GainControls, DigitalResponseMatchesTheCircuit)
{
    const double gains[] = {0.02, 0.25, 0.5, 0.8, 0.99};
    const double freqs[] = {5, 20, 100, 1000, 3000, 10000, 20000};
    const double rates[] = {44100, 88200, 192000};
    for (double fs : rates) {
        for (double g : gains) {
            GainControl a;
            GainControlPotCap b;
            GainControlGroundedPotCap c;
            a.SetComponents(4700, 250000, 4.7e-8, 330000);
            b.SetComponents(2200, 470000, 1e-8, 4.7e-10, 680000);
            c.SetComponents(3300, 1000000, 2.2e-8, 1e-9, 220000);
            a.SetGain(g);
            b.SetGain(g);
            c.SetGain(g);
            a.SetFs(fs);
            b.SetFs(fs);
            c.SetFs(fs);
            const auto sa = ActiveSet(a);
            const auto sb = ActiveSet(b);
            const auto sc = ActiveSet(c);
            // The fields run gain, R1, C, Cp, Rpot, Rload, while SetComponents takes Rpot before
            // the capacitors. Cp is 0 because the plain circuit does not use it.
            const PotCapParts pa{g, 4700, 4.7e-8, 0.0, 250000, 330000};
            for (double f : freqs) {
                SCOPED_TRACE(testing::Message() << "fs=" << fs << " g=" << g << " f=" << f);
                const double w = nodal::WarpedOmega(Prewarp(fs), f, fs);
                const cplx ha = CircuitResponse(Cap::kNone, pa, w);
                const cplx hb = CircuitResponse(Cap::kAcrossTop, b.Parts(), w);
                const cplx hc = CircuitResponse(Cap::kWiperToGround, c.Parts(), w);
                EXPECT_LT(std::abs(nodal::Digital(sa, 1, f, fs) - ha), 1e-9 * std::abs(ha));
                EXPECT_LT(std::abs(nodal::Digital(sb, 2, f, fs) - hb), 1e-9 * std::abs(hb));
                EXPECT_LT(std::abs(nodal::Digital(sc, 2, f, fs) - hc), 1e-9 * std::abs(hc));
                if (f == 1000) {
                    const double w1k = 2.0 * kPi * 1000.0;
                    EXPECT_LT(std::abs(ha - CircuitResponse(Cap::kNone, pa, w1k)), 1e-12);
                }
            }
        }
    }
}

TEST(GainControls, NoDcAndSilenceAtZeroGain)
{
    GainControl a;
    GainControlPotCap b;
    GainControlGroundedPotCap c;
    const auto sa = ActiveSet(a);
    const auto sb = ActiveSet(b);
    const auto sc = ActiveSet(c);
    EXPECT_EQ(sa.b[0] + sa.b[1], 0.0);
    // Three rounded coefficients need not cancel to the last bit, so a tiny bound replaces the
    // exact zero asked of the first-order net.
    EXPECT_LT(std::abs(sb.b[0] + sb.b[1] + sb.b[2]), 1e-18);
    EXPECT_LT(std::abs(sc.b[0] + sc.b[1] + sc.b[2]), 1e-18);

    for (int n = 0; n < 1500; ++n) {  // past the fade the first Output began
        a.Output(0.7);
        b.Output(0.7);
        c.Output(0.7);
    }
    a.SetGain(0.0);
    b.SetGain(0.0);
    c.SetGain(0.0);
    // After the gain change the old set is still heard until its fade ends; these samples let it
    // finish before exact silence is required.
    for (int n = 0; n < 1500; ++n) {
        a.Output(0.7);
        b.Output(0.7);
        c.Output(0.7);
    }
    ASSERT_FALSE(a.Filter().Fading());
    for (int n = 0; n < 100; ++n) {
        const double x = std::sin(0.1 * n);
        EXPECT_EQ(a.Output(x), 0.0);
        EXPECT_EQ(b.Output(x), 0.0);
        EXPECT_EQ(c.Output(x), 0.0);
    }
}

TEST(GainControlPotCap, PotCapHasNoEffectAtFullGain)
{
    const PotCapParts p{1.0, 1300, 1e-6, 4.7e-9, 1000000, 470000};
    const auto h = GainControlPotCapPrototype(p);
    const auto plain = GainControlPrototype({1.0, 1300, 1e-6, 1000000, 470000});
    // At full gain the part of the track above the wiper is zero ohms and shorts the capacitor
    // across it. The second-order terms drop out and the rest must equal the plain network's
    // coefficients.
    EXPECT_EQ(h.A[2], 0.0);
    EXPECT_EQ(h.B[2], 0.0);
    EXPECT_EQ(h.A[1], plain.A[1]);
    EXPECT_EQ(h.A[0], plain.A[0]);
    EXPECT_EQ(h.B[1], plain.B[1]);
}

TEST(GainControlGroundedPotCap, StoresNoB1)
{
    for (double g : {0.5, 0.1, 0.9}) {
        SCOPED_TRACE(g);
        GainControlGroundedPotCap net;
        net.SetGain(g);
        const auto s = ActiveSet(net);
        // With b1 = 0 and b2 = -b0 the numerator is b0 (1 - z^-2), which is zero at DC and at half
        // the rate: the series capacitor blocks one end and the grounded capacitor shorts the
        // other.
        EXPECT_EQ(s.b[1], 0.0);
        EXPECT_EQ(s.b[2], -s.b[0]);
        EXPECT_NE(s.b[0], 0.0);
    }
}

// All-distinct values, so that any swapped pair shows.
TEST(GainControls, ComponentArgumentOrder)
{
    GainControl a;
    a.SetComponents(11, 22, 33, 44);
    EXPECT_EQ(a.Parts().R1, 11);
    EXPECT_EQ(a.Parts().Rpot, 22);
    EXPECT_EQ(a.Parts().C, 33);
    EXPECT_EQ(a.Parts().Rload, 44);
    // SetComponents must leave the gain alone, so the construction value is still there.
    EXPECT_EQ(a.Parts().gain, 0.5);

    GainControlPotCap b;
    b.SetComponents(11, 22, 33, 44, 55);
    GainControlGroundedPotCap c;
    c.SetComponents(11, 22, 33, 44, 55);
    for (const PotCapParts& p : {b.Parts(), c.Parts()}) {
        EXPECT_EQ(p.R1, 11);
        EXPECT_EQ(p.Rpot, 22);
        EXPECT_EQ(p.C, 33);
        EXPECT_EQ(p.Cp, 44);
        EXPECT_EQ(p.Rload, 55);
        EXPECT_EQ(p.gain, 0.5);
    }
    // The single setters are called after the full set, with values not used before, so a setter
    // that wrote to the wrong capacitor would show.
    b.SetC(66);
    b.SetCp(77);
    EXPECT_EQ(b.Parts().C, 66);
    EXPECT_EQ(b.Parts().Cp, 77);
}

TEST(GainControls, ConstructionValues)
{
    // The nets are const, so the values are read straight from construction, with no setter or
    // Output call before them.
    const GainControl a;
    EXPECT_EQ(a.Parts().R1, 1300);
    EXPECT_EQ(a.Parts().C, 2.2e-8);
    EXPECT_EQ(a.Parts().Rpot, 500000);
    EXPECT_EQ(a.Parts().Rload, 500000);
    const GainControlPotCap b;
    const GainControlGroundedPotCap c;
    for (const PotCapParts& p : {b.Parts(), c.Parts()}) {
        EXPECT_EQ(p.gain, 0.5);
        EXPECT_EQ(p.R1, 1300);
        EXPECT_EQ(p.C, 1e-6);
        EXPECT_EQ(p.Cp, 1e-6);
        EXPECT_EQ(p.Rpot, 1000000);
        EXPECT_EQ(p.Rload, 470000);
    }
}

}  // namespace
