/*
 * Checks three gain-control networks, each a pot with capacitors around it, from two sides:
 * against fixed figures for coefficients and responses, and against their circuits solved node by
 * node. The circuit functions take the parts a network reports through Parts() and give its
 * complex response at one angular frequency, while ActiveSet and GainDb read the digital side of
 * the running network. A changed setting reaches the output through Output, which fades to the new
 * coefficient set, so samples are run between a setter and a measurement. Other tests cover
 * silence at gain 0, limiting cases of the prototypes and the field each setter writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "FamilyGainControls.h"
#include "GainControls.h"
#include "Measure.h"
#include "NodalAnalysis.h"

namespace {

using nodal::cplx;
using nodal::Prewarp;

// Nodes: 1 input, 2 after R1, 3 pot top, 4 wiper, 5 output.
cplx MarshallCircuit(const MarshallGainParts& p, double omega)
{
    // Six nodes are the five listed above plus node 0, the common return for the pot and the load.
    // The second argument is s = j omega.
    nodal::Circuit c(6, cplx(0.0, omega));
    c.R(1, 2, p.R1);
    c.C(2, 3, p.C);
    // The wiper splits the pot: gain 0.5 of 1 M leaves 500 k above it and 500 k below. The test
    // that solves this circuit keeps gain within 0.02 to 0.99, so neither part becomes zero ohms.
    c.R(3, 4, (1.0 - p.gain) * p.Rpot);
    c.C(3, 4, p.Cp);
    c.R(4, 0, p.gain * p.Rpot);
    c.R(4, 5, p.R2);
    c.C(4, 5, p.C2);
    c.R(5, 0, p.Rload);
    return c.Solve(5);
}

// Nodes: 1 input, 2 after R1, 3 behind C, 4 pot top, 5 wiper (output).
cplx BoogieCircuit(const BoogieGainParts& p, double omega)
{
    nodal::Circuit c(6, cplx(0.0, omega));
    c.R(1, 2, p.R1);
    c.C(2, 3, p.C);
    c.R(3, 0, p.Rshunt);
    c.R(3, 4, p.Rs);
    c.C(3, 4, p.Cs);
    c.R(4, 5, (1.0 - p.gain) * p.Rpot);
    c.C(4, 5, p.Cp);
    c.R(5, 0, p.gain * p.Rpot);
    // The load sits straight on the wiper, parallel to the lower part of the pot: at gain 0.5, 500
    // k and 470 k act together as about 242 k.
    c.R(5, 0, p.Rload);
    return c.Solve(5);
}

// Nodes: 1 input, 2 after R1, 3 behind C, 4 pot top, 5 wiper (output).
cplx SoldanoCircuit(const SoldanoGainParts& p, double omega)
{
    nodal::Circuit c(6, cplx(0.0, omega));
    c.R(1, 2, p.R1);
    c.C(2, 3, p.C);
    c.R(3, 4, p.Rs);
    c.C(3, 4, p.Cs);
    // No capacitor bridges this part of the pot, so C and Cs are the two reactive parts and the
    // response is of second order, where the other two circuits are of third.
    c.R(4, 5, (1.0 - p.gain) * p.Rpot);
    c.R(5, 0, p.gain * p.Rpot);
    c.R(5, 0, p.Rload);
    return c.Solve(5);
}

template <typename Net>
auto ActiveSet(Net& net)
{
    // One sample must run after the setters, so that the active set read next is the one computed
    // from them. The plain auto return type hands the caller a copy, which stays unchanged while
    // the network runs on.
    net.Output(0.0);
    return net.Filter().Set(net.Filter().Active());
}

// Steady-state gain of the running network, past any fade.
template <typename Net>
double GainDb(Net& net, double f, double fs)
{
    // The silence also lets the tail of an earlier measurement die away, since the tests reuse one
    // network for several frequencies. The two sample counts below are one second each, so a
    // whole-number frequency fits whole cycles: 20 Hz gives 20.
    for (int n = 0; n < 6000; ++n) net.Output(0.0);
    return measure::SineGainDb([&net](double x) { return net.Output(x); }, f, fs,
                               static_cast<int>(fs), static_cast<int>(fs));
}

TEST(GainControlMarshall, ConstructionExample)
{
    GainControlMarshall net;
    const auto& f = net.Filter();
    // The figures are rounded to six decimals, hence the tolerance of half a unit in the last
    // place. The feedback terms sum to 0.999936, the mark of a pole close to z = 1, and the
    // forward terms below sum to 0.000001, zero within rounding, because the series capacitor
    // blocks DC.
    const double want[] = {2.450749, -1.956223, 0.505410};
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(f.fbj(j, 0), want[j - 1], 0.5e-6) << j;
    const double wantB[] = {0.853941, -2.318478, 2.090766, -0.626228};
    for (int j = 0; j <= 3; ++j) EXPECT_NEAR(f.bj(j, 0), wantB[j], 0.5e-6) << j;

    struct Point {
        double f, db, tolerance;
    } points[] = {{20, -11.46, 0.005}, {1000, -7.88, 0.005}, {15000, -0.11, 0.005}};
    for (const Point& p : points) {
        SCOPED_TRACE(p.f);
        EXPECT_NEAR(GainDb(net, p.f, 44100), p.db, p.tolerance);
    }
}

TEST(GainControlMarshall, ProductFirstNetworkAt88200)
{
    struct Row {
        double g;
        double db[4];
    } rows[] = {{1.0, {-7.25, -4.64, -2.72, -2.28}}, {0.1, {-26.28, -12.56, -7.88, -6.92}}};
    const double freqs[] = {100, 1000, 3000, 10000};
    for (const Row& r : rows) {
        // A fresh network per row keeps the previous gain and its fade out of the measurement.
        GainControlMarshall net;
        net.SetComponents(100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
        net.SetGain(r.g);
        net.SetFs(88200);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "g=" << r.g << " f=" << freqs[i]);
            EXPECT_NEAR(GainDb(net, freqs[i], 88200), r.db[i], 0.005);
        }
    }
}

TEST(FamilyGainControls, ConstructionResponses)
{
    struct Point {
        double f, boogie, soldano;
    } points[] = {{20, -16.35, -14.05}, {1000, -3.87, -11.40}, {15000, -0.07, -9.47}};
    GainControlBoogie boogie;
    GainControlSoldano soldano;
    for (const Point& p : points) {
        SCOPED_TRACE(p.f);
        EXPECT_NEAR(GainDb(boogie, p.f, 44100), p.boogie, 0.005);
        EXPECT_NEAR(GainDb(soldano, p.f, 44100), p.soldano, 0.005);
    }
}

// Digital response against the circuit solved by its node equations, at the
// analog frequency K tan(pi f / fs) that the bilinear transform maps f to
// (2 pi 1000 itself at 1000 Hz). Poles close to z = 1 at 192 kHz cost some
// digits near DC, hence 1e-6.
TEST(FamilyGainControls, DigitalResponseMatchesTheCircuit)
{
    const double gains[] = {0.02, 0.25, 0.5, 0.8, 0.99};
    const double freqs[] = {5, 20, 100, 1000, 3000, 10000, 20000};
    const double rates[] = {44100, 88200, 192000};
    for (double fs : rates) {
        for (double g : gains) {
            GainControlMarshall m;
            GainControlBoogie b;
            GainControlSoldano s;
            m.SetComponents(100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
            b.SetComponents(1500, 1000000, 2e-8, 2200000, 1e-9, 2e-9, 680000, 470000);
            s.SetComponents(1300, 500000, 4.7e-8, 330000, 1e-9, 517000);
            m.SetGain(g);
            b.SetGain(g);
            s.SetGain(g);
            m.SetFs(fs);
            b.SetFs(fs);
            s.SetFs(fs);
            // The sets are read after the last setter, since gain, parts and sample rate all enter
            // the coefficients.
            const auto sm = ActiveSet(m);
            const auto sb = ActiveSet(b);
            const auto ss = ActiveSet(s);
            for (double f : freqs) {
                SCOPED_TRACE(testing::Message() << "fs=" << fs << " g=" << g << " f=" << f);
                // The warp is large near half the sample rate: at fs = 44100, 20000 Hz corresponds
                // to an analog frequency of about 95 kHz, so solving the circuit at 2 pi f would
                // not match.
                const double w = nodal::WarpedOmega(Prewarp(fs), f, fs);
                const cplx hm = MarshallCircuit(m.Parts(), w);
                const cplx hb = BoogieCircuit(b.Parts(), w);
                const cplx hs = SoldanoCircuit(s.Parts(), w);
                // The second argument is the filter order, 3 or 2, matching the number of
                // capacitors in the circuit. The error is taken relative to the circuit's
                // response, so strongly attenuated points are held to the same precision as loud
                // ones.
                EXPECT_LT(std::abs(nodal::Digital(sm, 3, f, fs) - hm), 1e-6 * std::abs(hm));
                EXPECT_LT(std::abs(nodal::Digital(sb, 3, f, fs) - hb), 1e-6 * std::abs(hb));
                EXPECT_LT(std::abs(nodal::Digital(ss, 2, f, fs) - hs), 1e-6 * std::abs(hs));
            }
        }
    }
}

TEST(FamilyGainControls, NoDcAndSilenceAtZeroGain)
{
    GainControlMarshall m;
    GainControlBoogie b;
    GainControlSoldano s;
    for (int n = 0; n < 1500; ++n) {  // past the first fade
        m.Output(0.3);
        b.Output(0.3);
        s.Output(0.3);
    }
    const auto sm = m.Filter().Set(m.Filter().Active());
    const auto sb = b.Filter().Set(b.Filter().Active());
    const auto ss = s.Filter().Set(s.Filter().Active());
    // The sum of the forward coefficients is the numerator at z = 1. If it vanishes, a constant
    // input settles to zero output.
    EXPECT_LT(std::abs(sm.b[0] + sm.b[1] + sm.b[2] + sm.b[3]), 1e-15);
    EXPECT_LT(std::abs(sb.b[0] + sb.b[1] + sb.b[2] + sb.b[3]), 1e-15);
    EXPECT_LT(std::abs(ss.b[0] + ss.b[1] + ss.b[2]), 1e-15);

    m.SetGain(0.0);
    b.SetGain(0.0);
    s.SetGain(0.0);
    for (int n = 0; n < 1500; ++n) {
        m.Output(0.3);
        b.Output(0.3);
        s.Output(0.3);
    }
    // While a fade runs, the old set still contributes to the output and the exact comparisons
    // below would fail, so the test stops here in that case.
    ASSERT_FALSE(m.Filter().Fading());
    for (int n = 0; n < 100; ++n) {
        const double x = std::cos(0.2 * n);
        // Exactly zero is demanded, not merely small: with the wiper at ground no input may pass
        // and no remnant of earlier output may keep circulating in the feedback.
        EXPECT_EQ(m.Output(x), 0.0);
        EXPECT_EQ(b.Output(x), 0.0);
        EXPECT_EQ(s.Output(x), 0.0);
    }
}

TEST(FamilyGainControls, PotCapHasNoEffectAtFullGain)
{
    // The initialiser order is not that of SetComponents: Rpot follows Cp here, but is the second
    // argument there.
    MarshallGainParts m{1.0, 100000, 2.2e-8, 1e-9, 1000000, 4.7e-10, 470000, 517000};
    BoogieGainParts b{1.0, 1500, 2e-8, 2200000, 1e-9, 1000000, 2e-9, 680000, 470000};
    const auto hm = GainControlMarshallPrototype(m);
    const auto hb = GainControlBoogiePrototype(b);
    // At full gain the part of the pot under Cp is zero ohms and shorts it. Raising Cp 47 times
    // must leave every coefficient identical to the last bit, which holds when Cp enters
    // multiplied by 1 - gain, exactly 0 here.
    m.Cp = 4.7e-8;
    b.Cp = 4.7e-8;
    const auto hm2 = GainControlMarshallPrototype(m);
    const auto hb2 = GainControlBoogiePrototype(b);
    for (int i = 0; i <= 3; ++i) {
        EXPECT_EQ(hm.A[i], hm2.A[i]) << i;
        EXPECT_EQ(hm.B[i], hm2.B[i]) << i;
        EXPECT_EQ(hb.A[i], hb2.A[i]) << i;
        EXPECT_EQ(hb.B[i], hb2.B[i]) << i;
    }
}

TEST(GainControlSoldano, WithoutCsIsGainControlWithRsAddedToR1)
{
    for (double g : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(g);
        const auto h = GainControlSoldanoPrototype({g, 1300, 2.2e-8, 0.0, 470000, 1000000, 517000});
        // With Cs at 0 the Rs branch is a plain resistor in series with R1 and C, and series order
        // does not matter: 1300 + 470000 acts as one 471300 ohm resistor. A[1] gets a rounding
        // allowance because the sum may be formed in a different order.
        const auto plain = GainControlPrototype({g, 1300 + 470000, 2.2e-8, 1000000, 517000});
        EXPECT_EQ(h.A[2], 0.0);
        EXPECT_EQ(h.B[2], 0.0);
        EXPECT_EQ(h.A[0], plain.A[0]);
        EXPECT_NEAR(h.A[1], plain.A[1], 1e-15 * plain.A[1]);
        EXPECT_EQ(h.B[1], plain.B[1]);
    }
}

// All-distinct values, so that any swapped pair shows.
TEST(FamilyGainControls, ComponentArgumentOrder)
{
    GainControlMarshall m;
    m.SetComponents(11, 22, 33, 44, 55, 66, 77);
    // These references must stay views of the live parts: the checks after the single-value
    // setters read through them without calling Parts() again.
    const MarshallGainParts& pm = m.Parts();
    EXPECT_EQ(pm.R1, 11);
    EXPECT_EQ(pm.Rpot, 22);
    EXPECT_EQ(pm.C, 33);
    EXPECT_EQ(pm.Cp, 44);
    EXPECT_EQ(pm.C2, 55);
    EXPECT_EQ(pm.R2, 66);
    EXPECT_EQ(pm.Rload, 77);
    // The gain is not an argument of SetComponents and must keep its construction value.
    EXPECT_EQ(pm.gain, 0.5);

    GainControlBoogie b;
    b.SetComponents(11, 22, 33, 44, 55, 66, 77, 88);
    const BoogieGainParts& pb = b.Parts();
    EXPECT_EQ(pb.R1, 11);
    EXPECT_EQ(pb.Rpot, 22);
    EXPECT_EQ(pb.C, 33);
    EXPECT_EQ(pb.Rshunt, 44);
    EXPECT_EQ(pb.Cp, 55);
    EXPECT_EQ(pb.Cs, 66);
    EXPECT_EQ(pb.Rs, 77);
    EXPECT_EQ(pb.Rload, 88);
    EXPECT_EQ(pb.gain, 0.5);

    GainControlSoldano s;
    s.SetComponents(11, 22, 33, 44, 55, 66);
    const SoldanoGainParts& ps = s.Parts();
    EXPECT_EQ(ps.R1, 11);
    EXPECT_EQ(ps.Rpot, 22);
    EXPECT_EQ(ps.C, 33);
    EXPECT_EQ(ps.Rs, 44);
    EXPECT_EQ(ps.Cs, 55);
    EXPECT_EQ(ps.Rload, 66);
    EXPECT_EQ(ps.gain, 0.5);

    // The single-value setters reach their own fields.
    m.SetC(1);
    m.SetCp(2);
    b.SetCs(3);
    b.SetRs(4);
    s.SetCs(5);
    s.SetRs(6);
    EXPECT_EQ(pm.C, 1);
    EXPECT_EQ(pm.Cp, 2);
    EXPECT_EQ(pb.Cs, 3);
    EXPECT_EQ(pb.Rs, 4);
    EXPECT_EQ(ps.Cs, 5);
    EXPECT_EQ(ps.Rs, 6);
}

TEST(FamilyGainControls, ConstructionValues)
{
    // The fixed figures in ConstructionExample and ConstructionResponses rest on these values, so
    // changing a default here means recomputing those tables.
    const GainControlMarshall m;
    const MarshallGainParts& pm = m.Parts();
    EXPECT_EQ(pm.gain, 0.5);
    EXPECT_EQ(pm.R1, 1300);
    EXPECT_EQ(pm.C, 2.2e-8);
    EXPECT_EQ(pm.Cp, 2.2e-10);
    EXPECT_EQ(pm.Rpot, 1000000);
    EXPECT_EQ(pm.C2, 4.7e-10);
    EXPECT_EQ(pm.R2, 470000);
    EXPECT_EQ(pm.Rload, 1000000);
    const GainControlBoogie b;
    const BoogieGainParts& pb = b.Parts();
    EXPECT_EQ(pb.gain, 0.5);
    EXPECT_EQ(pb.R1, 1500);
    EXPECT_EQ(pb.C, 2e-8);
    EXPECT_EQ(pb.Cp, 1e-9);
    EXPECT_EQ(pb.Rshunt, 2200000);
    EXPECT_EQ(pb.Cs, 2e-9);
    EXPECT_EQ(pb.Rs, 680000);
    EXPECT_EQ(pb.Rpot, 1000000);
    EXPECT_EQ(pb.Rload, 470000);
    const GainControlSoldano s;
    const SoldanoGainParts& ps = s.Parts();
    EXPECT_EQ(ps.gain, 0.5);
    EXPECT_EQ(ps.R1, 1300);
    EXPECT_EQ(ps.C, 2.2e-8);
    EXPECT_EQ(ps.Cs, 4.7e-10);
    EXPECT_EQ(ps.Rs, 470000);
    EXPECT_EQ(ps.Rpot, 1000000);
    EXPECT_EQ(ps.Rload, 517000);
}

}  // namespace
