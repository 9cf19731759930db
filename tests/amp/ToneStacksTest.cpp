/*
 * Tests the tone stacks in two layers: the filter design, from knob to pot position to analog
 * prototype to digital coefficients, and the running filter that crossfades between two
 * coefficient sets. The design tests rebuild each prototype from the tables here and hold the
 * stack's active set against it. The fade tests run a stack beside a twin that keeps the old set
 * and a reference filter loaded with the new one. A setter only marks a change; the next
 * processing call, even an empty one, takes it up, so the active set is read after such a call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "Measure.h"
#include "NodalAnalysis.h"
#include "ReferenceFilters.h"
#include "ToneStackChecks.h"
#include "FurtherToneStacks.h"
#include "ToneStacks.h"

namespace {

using nodal::cplx;
using nodal::Prewarp;
using stacktest::ActiveSet;
using stacktest::ExpectGains;
using stacktest::Point;

// The prototypes as polynomials in the pot positions: one row per term
// L^l M^m T^t, its share of A0..A3 and B0..B3.
struct Term {
    // Exponents of the three pot positions. A row with all three 0 is the constant part, present
    // at each setting.
    int l, m, t;
    double a[4];
    double b[4];
};

// Example: at L = 0, M = 0, T = 1 only the rows with l = m = 0 count, so A0 = 542000 + 220000 =
// 762000. B0 is 0 in each row, which makes the DC gain zero. At M = 1 the M and M^2 shares of B3
// cancel, as do the T and MT shares, so with L = 0 the whole B3 vanishes.
const Term kMarshall[] = {
    {0,
     0,
     0,
     {542000, 1164.785112, 0.338027215834, 2.23127244131e-5},
     {0, 290.42475, 0.038222327, 0}},
    {1, 0, 0, {1000000, 13230.201, 10.275601446, 0.000892508976524}, {0, 11616.99, 1.52889308, 0}},
    {0,
     1,
     0,
     {0, 298.1, -0.0138029441, -2.6371403806e-6},
     {0, 284.35, 0.1891354025, 1.8596632175e-5}},
    {0,
     0,
     1,
     {220000, 473.32142, 0.13451710844, 9.494776346e-6},
     {0, 53.4578, 0.0776207256, 2.134569954e-5}},
    {1, 1, 0, {0, 550, 6.86158055, 0.0007870233613}, {0, 0, 6.3893445, 0.000743865287}},
    {1, 0, 1, {0, 4736.6, 3.99962596, 0.00037979105384}, {0, 0, 0, 0.0008538279816}},
    {0,
     2,
     0,
     {0, -13.75, -0.17153951375, -1.96755840325e-5},
     {0, 0, -0.1597336125, -1.8596632175e-5}},
    {0, 1, 1, {0, 121, -0.013593019, -3.645696846e-6}, {0, 0, 0, -2.134569954e-5}},
    {0, 0, 2, {0, -22.748, -0.0468426816, -9.44110244e-6}, {0, 0, 0, 0}},
    {1, 1, 1, {0, 0, 2.60513, 0.00023396318}, {0, 0, 0, 0}},
    {1, 0, 2, {0, 0, -0.500456, -0.0003776440976}, {0, 0, 0, 0}},
    {0, 2, 1, {0, 0, -0.06512825, -5.8490795e-6}, {0, 0, 0, 0}},
    {0, 1, 2, {0, 0, -0.0125114, 2.55983244e-6}, {0, 0, 0, 0}},
    {1, 1, 2, {0, 0, 0, -0.0002752508}, {0, 0, 0, 0}},
    {0, 2, 2, {0, 0, 0, 6.88127e-6}, {0, 0, 0, 0}},
};

// The constant row has no numerator at all: with the three pots at 0 the stack passes nothing at
// any frequency. Tests that use a tolerance relative to the response have to keep at least one pot
// above 0.
const Term kFender[] = {
    {0, 0, 0, {4000000, 81432, 5.6301, 0}, {0, 0, 0, 0}},
    {1, 0, 0, {1000000, 120608, 660.379025, 0.0450025}, {0, 100250, 9.925, 0}},
    {0, 1, 0, {40000, 6704.32, 0.570801, 0}, {0, 5890, 0.5145, 0}},
    {0, 0, 1, {1000000, 20358, 1.407525, 0}, {0, 250, 3.675, 0}},
    {1, 1, 0, {0, 470, 53.63734, 0.004562525}, {0, 0, 47.1175, 0.0041125}},
    {1, 0, 1, {0, 24937.5, 162.682125, 0.011250625}, {0, 0, 0, 0.029375}},
    {0, 1, 1, {0, 1467.5, 0.055125, 0}, {0, 0, 0, 0}},
    {0, 0, 2, {0, -62.5, -1.267875, 0}, {0, 0, 0, 0}},
    {1, 1, 1, {0, 0, 11.720625, 0.000440625}, {0, 0, 0, 0}},
    {1, 0, 2, {0, 0, -1.5625, -0.010134375}, {0, 0, 0, 0}},
    {0, 1, 2, {0, 0, -0.091875, 0}, {0, 0, 0, 0}},
    {1, 1, 2, {0, 0, 0, -0.000734375}, {0, 0, 0, 0}},
};

// Two pots only, so t is 0 in each row and the T handed to FromTable has no effect. Unlike the
// other two tables this one has a B0, so the stack passes DC; M has no share in A0 or B0, which
// leaves the DC gain to L alone.
const Term kMatchless[] = {
    {0,
     0,
     0,
     {60490, 99.954065, 0.00987041066, 1.5690675e-7},
     {14217.5, 2.701325, 0.00184395288, 3.941091e-8}},
    {1,
     0,
     0,
     {367262.5, 790.55295, 0.2735045038, 1.68656334e-5},
     {0, 34.40635, 0.0057802668, 4.3352001e-6}},
    {0, 1, 0, {0, 151.225, 0.0197701625, 3.478629e-7}, {0, 35.54375, 0.0067533125, 1.313697e-7}},
    {1, 1, 0, {0, 918.15625, 0.440198, 3.6951222e-5}, {0, 0, 0.086015875, 1.4450667e-5}},
};

// Evaluates a table at one setting by adding up its rows, each weighted by its product of pot
// powers. It takes pot positions, not knob values: a caller that starts from knobs applies the
// taper first.
template <size_t Rows>
circuit::Prototype<3> FromTable(const Term (&table)[Rows], double L, double M, double T)
{
    // The braces zero the coefficients, which the loop below then adds to.
    circuit::Prototype<3> h{};
    for (const Term& term : table) {
        // std::pow(0, 0) is 1, so a pot at 0 removes just the rows that contain it and keeps the
        // constant row. At L = 0.5, M = 0, T = 1 the row {1, 0, 1} weighs 0.5 and the row {1, 1,
        // 0} weighs 0.
        const double w = std::pow(L, term.l) * std::pow(M, term.m) * std::pow(T, term.t);
        for (int i = 0; i < 4; ++i) {
            h.A[i] += term.a[i] * w;
            h.B[i] += term.b[i] * w;
        }
    }
    return h;
}

// H(s) = B(s) / A(s) on the imaginary axis, with both cubics in Horner form. The coefficients are
// stored in rising powers of s, so index 3 is the innermost factor.
cplx Analog(const circuit::Prototype<3>& h, double omega)
{
    const cplx s(0.0, omega);
    return (((h.B[3] * s + h.B[2]) * s + h.B[1]) * s + h.B[0])
           / (((h.A[3] * s + h.A[2]) * s + h.A[1]) * s + h.A[0]);
}

// The tolerance is relative to the wanted value, so a coefficient that should be 0 has to come out
// as exactly 0, as the Marshall B0 does.
void ExpectSamePrototype(const circuit::Prototype<3>& got, const circuit::Prototype<3>& want)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(got.A[i], want.A[i], 1e-12 * std::abs(want.A[i])) << "A" << i;
        EXPECT_NEAR(got.B[i], want.B[i], 1e-12 * std::abs(want.B[i])) << "B" << i;
    }
}

// Both ends are included because terms drop out at 0 and cancel at 1. No table goes above the
// second power of a pot, and three distinct values fix a quadratic, so five per pot leave room to
// expose a wrong or surplus term.
const double kPots[] = {0.0, 0.1, 0.5, 0.75, 1.0};

TEST(ToneStacks, PrototypesFollowTheirTables)
{
    for (double L : kPots) {
        for (double M : kPots) {
            for (double T : kPots) {
                SCOPED_TRACE(testing::Message() << "L=" << L << " M=" << M << " T=" << T);
                ExpectSamePrototype(MarshallToneStackPrototype({L, M, T}),
                                    FromTable(kMarshall, L, M, T));
                ExpectSamePrototype(FenderToneStackPrototype({L, M, T}),
                                    FromTable(kFender, L, M, T));
            }
            // Outside the T loop, since this prototype has no treble pot.
            ExpectSamePrototype(MatchlessBassMidsPrototype({L, M}), FromTable(kMatchless, L, M, 0));
        }
    }
}

// The numerator is 517000 times that of the passive network: treble pot
// R1 = 220k, bass pot R2 = 1M, mid pot R3 = 25k, slope R4 = 33k, C1 = 470p,
// C2 = C3 = 22n, with pot fractions t, l, m.
TEST(MarshallToneStack, NumeratorIsThePassiveNetworks)
{
    const double R1 = 220e3, R2 = 1e6, R3 = 25e3, R4 = 33e3;
    const double C1 = 470e-12, C2 = 22e-9, C3 = 22e-9;
    for (double l : kPots) {
        for (double m : kPots) {
            for (double t : kPots) {
                SCOPED_TRACE(testing::Message() << "l=" << l << " m=" << m << " t=" << t);
                // The network's terms before scaling. With all pots at 0, b1 = (470e-12 + 22e-9) *
                // 25e3 = 5.6175e-4, and 517000 times that is 290.42475, the B1 in the constant row
                // of kMarshall.
                const double b1 =
                    t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
                const double b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4)
                                  - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                                  + m * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
                                  + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4)
                                  + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
                                  + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
                const double c123 = C1 * C2 * C3;
                const double b3 = l * m * c123 * (R1 * R2 * R3 + R2 * R3 * R4)
                                  - m * m * c123 * (R1 * R3 * R3 + R3 * R3 * R4)
                                  + m * c123 * (R1 * R3 * R3 + R3 * R3 * R4)
                                  + t * c123 * R1 * R3 * R4 - t * m * c123 * R1 * R3 * R4
                                  + t * l * c123 * R1 * R2 * R4;
                const auto h = MarshallToneStackPrototype({l, m, t});
                EXPECT_EQ(h.B[0], 0.0);
                EXPECT_NEAR(h.B[1], 517000 * b1, 1e-9 * 517000 * b1);
                EXPECT_NEAR(h.B[2], 517000 * b2, 1e-9 * 517000 * b2);
                // The extra 1e-20 is for settings such as l = 0, m = 1, where the cubic terms
                // cancel and b3 is 0. A purely relative tolerance would shrink to nothing there
                // and fail on a rounding residue.
                EXPECT_NEAR(h.B[3], 517000 * b3, 1e-9 * 517000 * b3 + 1e-20);
            }
        }
    }
}

// Digital response against the prototype H(s) at the analog frequency
// K tan(pi f / fs) that the bilinear transform maps f to (exactly 2 pi 1000
// at 1 kHz).
TEST(ToneStacks, DigitalResponseMatchesThePrototype)
{
    const double freqs[] = {20, 100, 300, 1000, 3000, 10000, 18000};
    const double rates[] = {44100, 96000, 192000};
    const double knobs[] = {0.0, 0.3, 0.5, 1.0};
    for (double fs : rates) {
        for (double kb : knobs) {
            for (double km : knobs) {
                // Treble stays off 0 because the Fender response is zero when all its pots are at
                // 0. The bound 1e-6 * |H| would then be 0 too, and a strict less-than could not
                // hold.
                for (double kt : {0.2, 0.9}) {
                    MarshallToneStack marshall;
                    FenderToneStack fender;
                    MatchlessBassMidsStack matchless;
                    marshall.SetFs(fs);
                    fender.SetFs(fs);
                    matchless.SetFs(fs);
                    marshall.SetBass(kb);
                    fender.SetBass(kb);
                    matchless.SetBass(kb);
                    marshall.SetMids(km);
                    fender.SetMids(km);
                    matchless.SetMids(km);
                    marshall.SetTreble(kt);
                    fender.SetTreble(kt);
                    // Each stack was just given a new rate and new knobs; ActiveSet's empty
                    // process call turns them into coefficients before the set is read.
                    const auto sm = ActiveSet(marshall);
                    const auto sf = ActiveSet(fender);
                    const auto sx = ActiveSet(matchless);
                    // The tapers are applied by hand here, so the comparison covers the setters as
                    // well as the transform. Marshall bends bass only, Fender bass and treble, and
                    // the Matchless bass runs backwards: knob 0 gives L = 0.25 and knob 1 gives L
                    // = 0.
                    const auto hm = FromTable(kMarshall, std::pow(kb, 2.5), km, kt);
                    const auto hf = FromTable(kFender, std::pow(kb, 2.5), km, std::pow(kt, 2.5));
                    const auto hx = FromTable(kMatchless, 1.0 - (0.75 + 0.25 * kb), km, 0);
                    for (double f : freqs) {
                        SCOPED_TRACE(testing::Message() << "fs=" << fs << " bass=" << kb << " mids="
                                                        << km << " treble=" << kt << " f=" << f);
                        // The digital filter at f is compared with the analog one at the warped
                        // frequency. Using 2 pi f instead would agree only at 1 kHz and drift
                        // apart towards half the sample rate, most visibly for 18000 Hz at 44100
                        // Hz.
                        const double w = nodal::WarpedOmega(Prewarp(fs), f, fs);
                        const cplx am = Analog(hm, w), af = Analog(hf, w), ax = Analog(hx, w);
                        EXPECT_LT(std::abs(nodal::Digital(sm, 3, f, fs) - am), 1e-6 * std::abs(am));
                        EXPECT_LT(std::abs(nodal::Digital(sf, 3, f, fs) - af), 1e-6 * std::abs(af));
                        EXPECT_LT(std::abs(nodal::Digital(sx, 3, f, fs) - ax), 1e-6 * std::abs(ax));
                    }
                }
            }
        }
    }
}

// Pins one setting to fixed numbers, so an error shared by the prototype tables and the transform
// would still show.
TEST(MarshallToneStack, ProductSetting)
{
    MarshallToneStack stack;
    stack.SetFs(44100);
    stack.SetBass(1.0);
    stack.SetMids(0.2);
    stack.SetTreble(0.75);
    const auto s = ActiveSet(stack);
    // Each tolerance is half a unit of the last digit written, so 2.7327 accepts 2.73265 to
    // 2.73275.
    EXPECT_NEAR(s.fb[0], 2.7327, 0.5e-4);
    EXPECT_NEAR(s.fb[1], -2.47262, 0.5e-5);
    EXPECT_NEAR(s.fb[2], 0.73991, 0.5e-5);
    const double b[] = {0.634539, -1.84857, 1.79821, -0.584174};
    const double tolerance[] = {0.5e-6, 0.5e-5, 0.5e-5, 0.5e-6};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(s.b[j], b[j], tolerance[j]) << "b" << j;

    // Gains to 0.1 dB; the prototype gives -11.25 dB at 1 kHz.
    const Point points[] = {{20, -5.2},    {100, -4.2},  {300, -9.3},
                            {1000, -11.3}, {3000, -4.7}, {10000, -3.2}};
    // ActiveSet above has already started the fade to this setting. ExpectGains runs 2000 samples
    // first, which outlasts the 1368 of a fade at 44100 Hz, so the gains belong to the new set
    // alone.
    ExpectGains(stack, points);
}

// At z = 1 a digital filter's gain is the sum of its b over 1 minus the sum of its fb. Where the
// prototype has B0 = 0 the b coefficients must sum to zero, up to rounding; the Matchless stack
// has a real DC gain to compare.
TEST(ToneStacks, DcGains)
{
    MarshallToneStack marshall;
    FenderToneStack fender;
    const auto sm = ActiveSet(marshall);
    const auto sf = ActiveSet(fender);
    EXPECT_LT(std::abs(sm.b[0] + sm.b[1] + sm.b[2] + sm.b[3]), 1e-15);
    EXPECT_LT(std::abs(sf.b[0] + sf.b[1] + sf.b[2] + sf.b[3]), 1e-15);

    for (double L : {0.5, 0.0, 0.25}) {
        SCOPED_TRACE(L);
        const double want = 14217.5 / (60490 + 367262.5 * L);
        const auto h = MatchlessBassMidsPrototype({L, 0.3});
        EXPECT_NEAR(h.B[0] / h.A[0], want, 1e-15);
        MatchlessBassMidsStack stack;
        // Inverts the taper L = 0.25 * (1 - knob). L = 0.25 needs knob 0 and L = 0 needs knob 1,
        // but L = 0.5 needs knob -1, so the setter must pass on a value outside 0 to 1 without
        // clamping it.
        stack.SetBass(1.0 - L / 0.25);
        EXPECT_DOUBLE_EQ(stack.Pots().bass, L);
        const auto s = ActiveSet(stack);
        const double dc = (s.b[0] + s.b[1] + s.b[2] + s.b[3]) / (1.0 - s.fb[0] - s.fb[1] - s.fb[2]);
        EXPECT_NEAR(dc, want, 1e-9);
    }
    EXPECT_NEAR(20 * std::log10(14217.5 / (60490 + 367262.5 * 0.5)), -24.7, 0.05);
}

TEST(ToneStacks, Tapers)
{
    MarshallToneStack marshall;
    FenderToneStack fender;
    MatchlessBassMidsStack matchless;
    marshall.SetBass(0.6);
    marshall.SetMids(0.6);
    marshall.SetTreble(0.6);
    fender.SetBass(0.6);
    fender.SetMids(0.6);
    fender.SetTreble(0.6);
    EXPECT_EQ(marshall.Pots().bass, std::pow(0.6, 2.5));
    EXPECT_EQ(marshall.Pots().mids, 0.6);
    EXPECT_EQ(marshall.Pots().treble, 0.6);
    EXPECT_EQ(fender.Pots().bass, std::pow(0.6, 2.5));
    EXPECT_EQ(fender.Pots().mids, 0.6);
    EXPECT_EQ(fender.Pots().treble, std::pow(0.6, 2.5));
    matchless.SetBass(0.0);
    EXPECT_EQ(matchless.Pots().bass, 0.25);
    matchless.SetBass(1.0);
    EXPECT_EQ(matchless.Pots().bass, 0.0);
    matchless.SetMids(0.6);
    EXPECT_EQ(matchless.Pots().mids, 0.6);
}

// --- The two-set mechanism as the stacks run it, one call per block ---

using reference::Noise;
using reference::ReferenceSet;

const std::uint64_t kNoiseSeed = 777;

// Left undefined on purpose of the typed tests: a stack added to the type list without its own
// specialization does not compile.
template <typename Stack>
struct StackTraits;

// kOrder: the stack's order; Change and Other: two different pot changes;
// Knobs: a full setting.
template <>
struct StackTraits<MarshallToneStack> {
    static constexpr int kOrder = 3;
    static void Change(MarshallToneStack& s) { s.SetTreble(0.1); }
    static void Other(MarshallToneStack& s) { s.SetMids(0.05); }
    static void Knobs(MarshallToneStack& s)
    {
        s.SetBass(0.3);
        s.SetMids(0.6);
        s.SetTreble(0.8);
    }
};

template <>
struct StackTraits<FenderToneStack> {
    static constexpr int kOrder = 3;
    static void Change(FenderToneStack& s) { s.SetTreble(0.1); }
    static void Other(FenderToneStack& s) { s.SetMids(0.05); }
    static void Knobs(FenderToneStack& s)
    {
        s.SetBass(0.3);
        s.SetMids(0.6);
        s.SetTreble(0.8);
    }
};

template <>
struct StackTraits<MatchlessBassMidsStack> {
    static constexpr int kOrder = 3;
    // With no treble pot, both moves act on mids. Their values differ, so Other is still a change
    // after Change.
    static void Change(MatchlessBassMidsStack& s) { s.SetMids(0.9); }
    static void Other(MatchlessBassMidsStack& s) { s.SetMids(0.05); }
    static void Knobs(MatchlessBassMidsStack& s)
    {
        s.SetBass(0.3);
        s.SetMids(0.6);
    }
};

template <>
struct StackTraits<VoxToneStack> {
    static constexpr int kOrder = 3;
    static void Change(VoxToneStack& s) { s.SetTreble(0.1); }
    static void Other(VoxToneStack& s) { s.SetBass(0.05); }
    static void Knobs(VoxToneStack& s)
    {
        s.SetBass(0.3);
        s.SetTreble(0.8);
    }
};

template <>
struct StackTraits<BoogieToneStack> {
    // Fourth order, so a set has five b coefficients; the loops and the reference filter take
    // their size from this constant.
    static constexpr int kOrder = 4;
    static void Change(BoogieToneStack& s) { s.SetPresence(0.1); }
    static void Other(BoogieToneStack& s) { s.SetMids(0.05); }
    static void Knobs(BoogieToneStack& s)
    {
        s.SetBass(0.3);
        s.SetMids(0.6);
        s.SetTreble(0.8);
        s.SetPresence(0.2);
    }
};

template <>
struct StackTraits<PeaveyToneStack> {
    static constexpr int kOrder = 3;
    static void Change(PeaveyToneStack& s) { s.SetTreble(0.1); }
    static void Other(PeaveyToneStack& s) { s.SetMids(0.05); }
    static void Knobs(PeaveyToneStack& s)
    {
        s.SetBass(0.3);
        s.SetMids(0.6);
        s.SetTreble(0.8);
    }
};

template <>
struct StackTraits<MatchlessTrebleVolumeStack> {
    static constexpr int kOrder = 3;
    static void Change(MatchlessTrebleVolumeStack& s) { s.SetVolume(0.9); }
    static void Other(MatchlessTrebleVolumeStack& s) { s.SetTreble(0.05); }
    static void Knobs(MatchlessTrebleVolumeStack& s)
    {
        s.SetTreble(0.3);
        s.SetVolume(0.6);
    }
};

// Runs noise until the current fade ends. The first sample comes before the loop because a pending
// change becomes a fade only inside process; testing Fading first could return at once. A change
// made while a fade is running would still be pending on return.
template <typename Stack>
void Settle(Stack& stack, Noise& noise)
{
    double x = noise.Next();
    stack.process(&x, 1);
    while (stack.Filter().Fading()) {
        x = noise.Next();
        stack.process(&x, 1);
    }
}

template <typename Stack>
class ToneStackCrossFade : public testing::Test {
};

using Stacks =
    testing::Types<MarshallToneStack, FenderToneStack, MatchlessBassMidsStack, VoxToneStack,
                   BoogieToneStack, PeaveyToneStack, MatchlessTrebleVolumeStack>;
TYPED_TEST_SUITE(ToneStackCrossFade, Stacks);

// Predicts each output sample exactly. The twin never gets the change and so supplies the old
// set's output, a reference filter supplies the new set's, and the test repeats the fade
// arithmetic itself.
TYPED_TEST(ToneStackCrossFade, FadeMixesOldAndNewSetsByTheRule)
{
    struct RateCase {
        double fs;
        // The position falls from 31/30 by 1/(0.03 fs) per sample. At 44100 Hz that is 1323 steps
        // per unit: 44.1 steps lie above 1, giving 45 held samples, and 1367.1 above 0, giving
        // 1368 in all. At 48000, 96000 and 192000 Hz the quotients are whole, so rounding in the
        // repeated subtraction decides the last sample, and a closed formula for the position
        // could be off by one.
        int hold, length;
    } rates[] = {
        {44100, 45, 1368}, {48000, 48, 1488},   {88200, 89, 2735},
        {96000, 96, 2976}, {192000, 193, 5952},
    };
    for (const RateCase& r : rates) {
        SCOPED_TRACE(testing::Message() << "fs=" << r.fs);
        TypeParam stack, twin;
        Noise noise(kNoiseSeed);
        stack.SetFs(r.fs);
        twin.SetFs(r.fs);
        // A new stack starts with a change pending, so both run through that first fade on the
        // same input and enter the test with equal states.
        do {
            double a = noise.Next(), b = a;
            stack.process(&a, 1);
            twin.process(&b, 1);
        } while (stack.Filter().Fading());

        StackTraits<TypeParam>::Change(stack);
        const double step = 1.0 / (r.fs * 0.03);
        double pos = 31.0 / 30.0;
        bool fading = true;
        int hold = 0, length = 0;
        constexpr int kOrder = StackTraits<TypeParam>::kOrder;
        std::vector<ReferenceSet<kOrder>> fresh;
        for (int n = 0; n < r.length + 100; ++n) {
            const double x = noise.Next();
            double got = x, old = x;
            stack.process(&got, 1);
            twin.process(&old, 1);
            // The new set exists only once process has taken up the change, so the reference is
            // built after the first call. It starts from cleared state and then sees the same
            // input as the stack, including during the hold, when its output is not yet heard.
            if (n == 0) fresh.emplace_back(stack.Filter().Set(stack.Filter().Active()));
            const double yNew = fresh[0].Run(x);
            double expected = yNew;
            if (fading) {
                const double w = std::fmin(1.0, pos);
                if (w == 1.0) {
                    ++hold;
                    ASSERT_EQ(got, old) << "sample " << n << " must be the old set's";
                }
                // Equality is exact, so the stack has to form the mix in this way and step the
                // position after using it.
                expected = (1.0 - w) * yNew + w * old;
                pos -= step;
                ++length;
                if (pos < 0.0) fading = false;
            }
            ASSERT_EQ(got, expected) << "sample " << n;
            // The loop runs 100 samples past the fade, where the output must be the new set's
            // alone and Fading must stay false.
            ASSERT_EQ(stack.Filter().Fading(), fading) << "sample " << n;
        }
        EXPECT_EQ(hold, r.hold);
        EXPECT_EQ(length, r.length);
    }
}

// Blocks of any size, and empty calls, give what one sample per call gives,
// across fades that start and end inside blocks.
TYPED_TEST(ToneStackCrossFade, BlocksEqualSingleSamples)
{
    Noise noise(kNoiseSeed);
    std::vector<double> input(12000);
    for (double& v : input) v = noise.Next();
    const int sizes[] = {1, 2, 7, 64, 333, 1000};
    TypeParam single;
    std::vector<double> want(input);
    for (size_t n = 0; n < want.size(); ++n) {
        // Sample 3000 lies well after the first fade, which ends at 1368, so this starts a second
        // one that runs to sample 4368.
        if (n == 3000) StackTraits<TypeParam>::Change(single);
        single.process(&want[n], 1);
    }
    for (int size : sizes) {
        SCOPED_TRACE(size);
        TypeParam stack;
        std::vector<double> got(input);
        size_t n = 0;
        while (n < got.size()) {
            if (n == 3000) StackTraits<TypeParam>::Change(stack);
            size_t count = static_cast<size_t>(size);
            // Cuts the block so that one begins exactly at 3000, where the single-sample run made
            // its change. With size 333, nine blocks reach 2997 and the next is cut to 3.
            if (n < 3000 && n + count > 3000) count = 3000 - n;
            if (n + count > got.size()) count = got.size() - n;
            // The empty call may take up a pending change but must not advance the fade, or the
            // output would shift against the reference run.
            stack.process(nullptr, 0);
            stack.process(&got[n], static_cast<int>(count));
            n += count;
        }
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
    }
}

// Only two sets exist and both are in use during a fade, so a further change has to wait. The twin
// shows that the running fade is not disturbed: outputs stay equal even after Other at sample 700.
TYPED_TEST(ToneStackCrossFade, ChangeDuringFadeWaitsForItsEnd)
{
    Noise noise(kNoiseSeed);
    TypeParam stack, twin;
    StackTraits<TypeParam>::Change(stack);
    StackTraits<TypeParam>::Change(twin);
    int n = 0;
    do {
        if (n == 700) StackTraits<TypeParam>::Other(stack);
        double a = noise.Next(), b = a;
        stack.process(&a, 1);
        twin.process(&b, 1);
        ASSERT_EQ(a, b) << "sample " << n;
        ++n;
    } while (stack.Filter().Fading());
    EXPECT_EQ(n, 1368);
    // The fade is over but the second change has not been taken up yet; that happens in the next
    // call, not in the sample that ended the fade.
    EXPECT_TRUE(stack.Filter().Dirty());
    const int before = stack.Filter().Active();
    stack.process(nullptr, 0);  // an empty call still starts the change
    EXPECT_TRUE(stack.Filter().Fading());
    EXPECT_FALSE(stack.Filter().Dirty());
    EXPECT_NE(stack.Filter().Active(), before);
    // Still the full starting value, because an empty call steps nothing.
    EXPECT_EQ(stack.Filter().FadePos(), 31.0 / 30.0);
}

TYPED_TEST(ToneStackCrossFade, ConstructionAndUnchangedValues)
{
    TypeParam stack;
    // A reference, so the later checks see the filter's current values.
    const auto& f = stack.Filter();
    EXPECT_EQ(f.Active(), 1);
    EXPECT_TRUE(f.Dirty());
    EXPECT_EQ(f.FadeStep(), 0.0007558578987150416);
    EXPECT_EQ(f.FadeStep(), 1.0 / 1323.0);
    const auto s0 = f.Set(0), s1 = f.Set(1);
    // Both sets start with the same b coefficients, so the first fade has a defined old set to
    // come from.
    for (int j = 0; j <= StackTraits<TypeParam>::kOrder; ++j) EXPECT_EQ(s0.b[j], s1.b[j]);
    stack.SetFs(44100);
    EXPECT_EQ(f.FadeStep(), 1.0 / 1323.0);

    // Knob values whose tapered positions are already stored start nothing.
    Noise noise(kNoiseSeed);
    StackTraits<TypeParam>::Knobs(stack);
    Settle(stack, noise);
    StackTraits<TypeParam>::Knobs(stack);
    // Repeating the knobs and the rate must not mark a change, or a host that resends its values
    // would keep the stack fading.
    stack.SetFs(44100);
    EXPECT_FALSE(f.Dirty());
    stack.SetFs(96000);
    // The step follows the new rate at once, while the coefficients wait for process.
    EXPECT_EQ(f.FadeStep(), 1.0 / (96000 * 0.03));
    EXPECT_TRUE(f.Dirty());
    int length = 0;
    do {
        double x = noise.Next();
        stack.process(&x, 1);
        ++length;
    } while (f.Fading());
    EXPECT_EQ(length, 2976);
}

TYPED_TEST(ToneStackCrossFade, AudioPathAllocatesNothing)
{
    Noise noise(kNoiseSeed);
    TypeParam stack;
    double block[64];
    // Created after the stack, so only the loop is counted. The first fade ends in block 22 and
    // the change at block 50 starts another at sample 3200, so the count covers fading, steady
    // running and the computation of a new set.
    measure::AllocationCounter counter;
    for (int n = 0; n < 100; ++n) {
        if (n == 50) StackTraits<TypeParam>::Change(stack);
        for (double& v : block) v = noise.Next();
        stack.process(block, 64);
    }
    EXPECT_EQ(counter.Count(), 0u);
}

template <typename Stack>
class ProcessIphone : public testing::Test {
};

using IphoneStacks = testing::Types<MarshallToneStack, FenderToneStack, BoogieToneStack>;
TYPED_TEST_SUITE(ProcessIphone, IphoneStacks);

// process_iphone switches to the new set at once and from cleared state. Settle first leaves the
// stack with a history, so agreement with a fresh reference proves that none of it carries over.
TYPED_TEST(ProcessIphone, RestartsWithoutFadeOrFlush)
{
    Noise noise(kNoiseSeed);
    TypeParam stack;
    Settle(stack, noise);
    stack.SetBass(0.3);
    const int before = stack.Filter().Active();
    double x = 1e-30;
    stack.process_iphone(&x, 1);
    EXPECT_FALSE(stack.Filter().Fading());
    EXPECT_FALSE(stack.Filter().Dirty());
    EXPECT_NE(stack.Filter().Active(), before);
    // Built after the first call, which computed the new set, and then fed that same first sample.
    // The false argument keeps the reference from flushing tiny values.
    ReferenceSet<StackTraits<TypeParam>::kOrder> ref(stack.Filter().Set(stack.Filter().Active()));
    EXPECT_EQ(x, ref.Run(1e-30, false));
    EXPECT_NE(x, 0.0);  // the flush would have zeroed it
    for (int n = 0; n < 50; ++n) {
        const double in = noise.Next();
        double y = in;
        stack.process_iphone(&y, 1);
        EXPECT_EQ(y, ref.Run(in, false));
    }
}

}  // namespace
