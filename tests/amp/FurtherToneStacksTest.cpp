// The four further tone stacks: prototypes against their term tables, the
// Peavey network against nodal analysis of its circuit, digital responses
// against H(s), the responses with every pot at mid travel and the stacks'
// own edge cases. The two-set mechanism is tested with the other stacks in
// ToneStacksTest.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

#include "SignalPrimitives.h"
#include "FurtherToneStacks.h"
#include "Measure.h"
#include "NodalAnalysis.h"
#include "ToneStackChecks.h"

namespace {

using nodal::cplx;
using nodal::Prewarp;
using stacktest::ActiveSet;
using stacktest::ExpectGains;
using stacktest::Point;

const double kPi = filtering::Pi();

// One term of a prototype, a polynomial in the pot positions: the exponents
// of the positions (L M T P, or T V) and the term's share of A0..A4 and
// B0..B4.
struct Term {
    // A stack with fewer than four pots leaves the trailing exponents at 0, which makes their
    // factor 1 whatever the padded position is.
    int e[4];
    double a[5];
    double b[5];
};

// Read a column downwards for one coefficient: A0 = 338750 + 625000 L + 137500 T. The first B
// entry is 0 in every row, so B0 vanishes at any pot position and the stack passes no DC.
const Term kPeavey[] = {
    {{0, 0, 0, 0},
     {338750, 1233.056995, 0.34980570442125, 1.6187749776e-5, 0},
     {0, 179.89984375, 0.01708232625, 0, 0}},
    {{1, 0, 0, 0},
     {625000, 9139.088125, 11.63764639125, 0.00064750999104, 0},
     {0, 7195.99375, 0.68329305, 0, 0}},
    {{0, 1, 0, 0},
     {0, 186.3125, -0.1478954613125, -7.804301076e-6, 0},
     {0, 177.71875, 0.1095014078125, 7.6006755e-6, 0}},
    {{0, 0, 1, 0},
     {137500, 502.1776375, 0.142035248025, 6.88840416e-6, 0},
     {0, 19.193625, 0.057427326, 1.579251465e-5, 0}},
    {{1, 1, 0, 0},
     {0, 343.75, 4.50241721875, 0.000335337948, 0},
     {0, 0, 3.9577965625, 0.00030402702, 0}},
    {{1, 0, 1, 0}, {0, 2987.875, 4.679460225, 0.0002755361664, 0}, {0, 0, 0, 0.000631700586, 0}},
    {{0, 2, 0, 0},
     {0, -8.59375, -0.11256043046875, -8.3834487e-6, 0},
     {0, 0, -0.0989449140625, -7.6006755e-6, 0}},
    {{0, 1, 1, 0}, {0, 75.625, -0.069695924375, -5.18139666e-6, 0}, {0, 0, 0, -1.579251465e-5, 0}},
    {{0, 0, 2, 0}, {0, -8.1675, -0.029396466, -6.848693775e-6, 0}, {0, 0, 0, 0, 0}},
    {{1, 1, 1, 0}, {0, 0, 1.64333125, 6.82803e-5, 0}, {0, 0, 0, 0, 0}},
    {{1, 0, 2, 0}, {0, 0, -0.179685, -0.000273947751, 0}, {0, 0, 0, 0, 0}},
    {{0, 2, 1, 0}, {0, 0, -0.04108328125, -1.7070075e-6, 0}, {0, 0, 0, 0, 0}},
    {{0, 1, 2, 0}, {0, 0, -0.004492125, 4.378025025e-6, 0}, {0, 0, 0, 0, 0}},
    {{1, 1, 2, 0}, {0, 0, 0, -9.882675e-5, 0}, {0, 0, 0, 0, 0}},
    {{0, 2, 2, 0}, {0, 0, 0, 2.47066875e-6, 0}, {0, 0, 0, 0, 0}},
};
// The one fourth-order table, so the last column is in use here. A0 = 1355000 + 2500000 L + 625000
// T, and B0 is 0 in every row as above.
const Term kBoogie[] = {
    {{0, 0, 0, 0},
     {1355000, 3703.99782, 1.65931960547, 0.0002194017450856, 7.0398360714e-9},
     {0, 668.2225, 0.195273485, 9.9772728e-6, 0}},
    {{1, 0, 0, 0},
     {2500000, 36028.61, 42.13105417, 0.007649696032, 2.81593442856e-7},
     {0, 26728.9, 7.8109394, 0.000399090912, 0}},
    {{0, 1, 0, 0},
     {0, 677.5, -0.05216366, 9.262401915e-6, 5.6074447011e-9},
     {0, 646.25, 0.48662625, 9.45605925e-5, 4.30704945e-9}},
    {{0, 0, 1, 0},
     {625000, 2626.8025, 3.1544214675, 0.00092647640665, 8.3402313225e-8},
     {0, 219.725, 0.42758485, 0.000130534228, 6.8158695e-9}},
    {{0, 0, 0, 1},
     {0, 101.625, 0.263822274, 9.1748076495e-5, 7.9998137175e-9},
     {0, 0, 0.0501166875, 1.133781e-5, 0}},
    {{1, 1, 0, 0},
     {0, 1250, 16.806805, 0.005996627185, 5.058912309e-7},
     {0, 0, 13.36445, 0.0034923867, 1.72281978e-7}},
    {{1, 0, 1, 0},
     {0, 12075, 32.915225, 0.02371468615, 3.336092529e-6},
     {0, 0, 0, 0.00413083, 2.7263478e-7}},
    {{1, 0, 0, 1},
     {0, 187.5, 2.39895825, 0.002389952865, 3.199925487e-7},
     {0, 0, 2.0046675, 0.0004535124, 0}},
    {{0, 2, 0, 0},
     {0, -31.25, -0.420170125, -0.000149915679625, -1.26472807725e-8},
     {0, 0, -0.33411125, -8.73096675e-5, -4.30704945e-9}},
    {{0, 1, 1, 0},
     {0, 312.5, 0.40777625, -0.00018772579125, -4.8525644475e-8},
     {0, 0, 0, -0.00010327075, -6.8158695e-9}},
    {{0, 1, 0, 1},
     {0, 0, 0.0508125, -1.090105575e-5, -2.718601155e-9},
     {0, 0, 0.04846875, 3.329803125e-5, 4.894374375e-9}},
    {{0, 0, 2, 0}, {0, -106.25, -0.43020625, -0.00046915155, -8.298241875e-8}, {0, 0, 0, 0, 0}},
    {{0, 0, 1, 1},
     {0, 46.875, 0.1212133125, 4.057968375e-5, 3.868381875e-9},
     {0, 0, 0.016479375, 3.0981225e-5, 7.74530625e-9}},
    {{1, 1, 1, 0}, {0, 0, 6.0375, 0.0106253875, 1.39506675e-6}, {0, 0, 0, 0, 0}},
    {{1, 1, 0, 1},
     {0, 0, 0.09375, 0.001108916625, 2.112485025e-7},
     {0, 0, 0, 0.00100233375, 1.95774975e-7}},
    {{1, 0, 2, 0}, {0, 0, -2.125, -0.005488875, -3.31929675e-6}, {0, 0, 0, 0, 0}},
    {{1, 0, 1, 1}, {0, 0, 0.905625, 0.00100424625, 1.54735275e-7}, {0, 0, 0, 0, 3.0981225e-7}},
    {{0, 2, 1, 0}, {0, 0, -0.1509375, -0.0002656346875, -3.487666875e-8}, {0, 0, 0, 0, 0}},
    {{0, 2, 0, 1},
     {0, 0, -0.00234375, -2.7722915625e-5, -5.2812125625e-9},
     {0, 0, 0, -2.505834375e-5, -4.894374375e-9}},
    {{0, 1, 2, 0}, {0, 0, -0.053125, -6.1146875e-5, 4.003085625e-8}, {0, 0, 0, 0, 0}},
    {{0, 1, 1, 1},
     {0, 0, 0.0234375, -7.31521875e-6, -2.250725625e-9},
     {0, 0, 0, 0, -7.74530625e-9}},
    {{0, 0, 2, 1}, {0, 0, -0.00796875, -1.938e-5, -3.84890625e-9}, {0, 0, 0, 0, 0}},
    {{1, 1, 2, 0}, {0, 0, 0, -0.0010625, -1.7180625e-6}, {0, 0, 0, 0, 0}},
    {{1, 1, 1, 1}, {0, 0, 0, 0.0004528125, 6.470625e-8}, {0, 0, 0, 0, 0}},
    {{1, 0, 2, 1}, {0, 0, 0, -0.000159375, -1.5395625e-7}, {0, 0, 0, 0, 0}},
    {{0, 2, 2, 0}, {0, 0, 0, 2.65625e-5, 4.29515625e-8}, {0, 0, 0, 0, 0}},
    {{0, 2, 1, 1}, {0, 0, 0, -1.13203125e-5, -1.61765625e-9}, {0, 0, 0, 0, 0}},
    {{0, 1, 2, 1}, {0, 0, 0, -3.984375e-6, 1.85671875e-9}, {0, 0, 0, 0, 0}},
    {{1, 1, 2, 1}, {0, 0, 0, 0, -7.96875e-8}, {0, 0, 0, 0, 0}},
    {{0, 2, 2, 1}, {0, 0, 0, 0, 1.9921875e-9}, {0, 0, 0, 0, 0}},
};
// The exponents stand for T and V. Each row with a nonzero B entry has V to the first or second
// power, so volume 0 clears the whole numerator. At V = 1 the A3 and B3 columns cancel, for the
// rows without T and for those with T separately.
const Term kTrebleVolume[] = {
    {{0, 0, 0, 0}, {413600, 5333.372, 16.1135458, 0.0001069156, 0}, {0, 0, 0, 0, 0}},
    {{1, 0, 0, 0}, {0, -1943.92, -15.016782, -0.0001069156, 0}, {0, 0, 0, 0, 0}},
    {{0, 1, 0, 0},
     {200000, 2568.66, 7.7725142, 0.0002388023, 0},
     {0, 2274.8, 10.74843, 0.000267289, 0}},
    {{1, 1, 0, 0}, {0, -940, -7.212902, -0.0002120734, 0}, {0, 0, -10.69156, -0.000267289, 0}},
    {{0, 2, 0, 0}, {0, -1105, -5.78072, -0.0003457179, 0}, {0, 0, -0.05687, -0.000267289, 0}},
    {{1, 2, 0, 0}, {0, 0, 5.1935, 0.000318989, 0}, {0, 0, 0, 0.000267289, 0}},
};

// VoxToneStack: a_i = sum over j of k L^j (T - s)(T + q); b_i = g (L - u)(L - v)
// + h T (L - 1.01)(L - w).
const double kVoxA[4][3][3] = {
    {{-7.985107405128055e21, 1.5216958179652698, 0.43848947879857647},
     {-3.373020141297898e25, 1.5216987073185955, 0.43870843364965223},
     {3.342399283480419e25, 1.5216992533555103, 0.4387850562513566}},
    {{7.979411513503146e21, 1.4004729362845698, 0.42818426725498604},
     {1.0115831680753747e26, 1.4814471455283627, 0.4352707693667736},
     {-1.00224340288494e26, 1.4814413273296845, 0.43534690199046666}},
    {{7.985107405128056e21, 1.5216098512971554, 0.4384825655442703},
     {-1.0112601809714468e26, 1.4410695261660542, 0.43169529397755213},
     {1.0017670207257543e26, 1.4410636166430526, 0.43177139218370475}},
    {{-7.979411513503147e21, 1.400559907032127, 0.42819212815854896},
     {3.369790270258619e25, 1.4005560081238253, 0.42797213033234893},
     {-3.337635461888562e25, 1.4005563397091663, 0.4280487201656222}},
};
// Columns are g, u, v, h, w. The g column sums to zero within rounding and so does the h column,
// in keeping with a numerator that vanishes at z = 1. Unlike the term tables, these rows describe
// the digital coefficients directly, before division by a_0, so no sample rate enters.
const double kVoxB[4][5] = {
    {-1.4129412260846552e24, 1.000126963428531, -0.000233715173154788, -1.2072351949462014e25,
     -0.000236903696652014},
    {4.067271412632348e24, 1.0000402110762328, -7.3401719511879e-5, 3.621705584838604e25,
     -7.8874470583009e-5},
    {-3.8988936316786306e24, 0.9999539743816054, 8.4711962569252e-5, -3.621705584838604e25,
     7.8967898884005e-5},
    {1.2445634451309383e24, 0.9998685477888831, 0.000239920248728082, 1.2072351949462014e25,
     0.000236623411749026},
};

// Each coefficient summed from the terms, and the size of the largest
// partial sum, which bounds what rounding may move it by.
template <int N>
struct Expected {
    // Both members start at zero because FromTable adds into them; `size` collects the absolute
    // values of the same terms.
    circuit::Prototype<N> h{};
    circuit::Prototype<N> size{};
};

template <int N, size_t Rows>
Expected<N> FromTable(const Term (&table)[Rows], std::vector<double> pots)
{
    // Taken by value so that it can be padded: two or three positions grow to four, the added ones
    // being 0.
    pots.resize(4, 0.0);
    Expected<N> x;
    for (const Term& term : table) {
        double w = 1.0;
        // std::pow(0.0, 0) is 1, so a pot at 0 removes just the terms that contain it. With L =
        // 0.5 and M = T = 0, A0 of kPeavey becomes 338750 + 312500 = 651250.
        for (int v = 0; v < 4; ++v) w *= std::pow(pots[static_cast<size_t>(v)], term.e[v]);
        for (int i = 0; i <= N; ++i) {
            x.h.A[i] += term.a[i] * w;
            x.h.B[i] += term.b[i] * w;
            x.size.A[i] += std::abs(term.a[i] * w);
            x.size.B[i] += std::abs(term.b[i] * w);
        }
    }
    return x;
}

template <int N>
cplx Analog(const circuit::Prototype<N>& h, double omega)
{
    const cplx s(0.0, omega);
    cplx num = 0.0, den = 0.0;
    // Horner's scheme from the highest power down, for numerator and denominator together. The
    // result is complex, so comparisons based on it cover phase as well as gain.
    for (int i = N; i >= 0; --i) {
        num = num * s + h.B[i];
        den = den * s + h.A[i];
    }
    return num / den;
}

template <int N>
void ExpectSamePrototype(const circuit::Prototype<N>& got, const Expected<N>& want)
{
    for (int i = 0; i <= N; ++i) {
        // The tolerance scales with the terms and not with the result, because terms of opposite
        // sign can cancel to something far smaller than either. Where all terms are zero, as for
        // B0, the tolerance is zero too and the prototype must return exactly zero.
        EXPECT_NEAR(got.A[i], want.h.A[i], 1e-14 * want.size.A[i]) << "A" << i;
        EXPECT_NEAR(got.B[i], want.h.B[i], 1e-14 * want.size.B[i]) << "B" << i;
    }
}

// Both ends of travel are included: 0 drops every term holding that pot, and 1 makes its powers
// equal.
const double kPots[] = {0.0, 0.1, 0.5, 0.75, 1.0};

TEST(FurtherToneStacks, PrototypesFollowTheirTables)
{
    for (double a : kPots) {
        for (double b : kPots) {
            SCOPED_TRACE(testing::Message() << "first=" << a << " second=" << b);
            // The two-pot stack is checked in the outer loops, once per pair (25 sets); the
            // three-pot and four-pot stacks need the deeper loops (125 and 625 sets).
            ExpectSamePrototype(MatchlessTrebleVolumePrototype({a, b}),
                                FromTable<3>(kTrebleVolume, {a, b}));
            for (double c : kPots) {
                SCOPED_TRACE(testing::Message() << "third=" << c);
                ExpectSamePrototype(PeaveyToneStackPrototype({a, b, c}),
                                    FromTable<3>(kPeavey, {a, b, c}));
                for (double d : kPots) {
                    SCOPED_TRACE(testing::Message() << "fourth=" << d);
                    ExpectSamePrototype(BoogieToneStackPrototype({a, b, c, d}),
                                        FromTable<4>(kBoogie, {a, b, c, d}));
                }
            }
        }
    }
}

// The Peavey stack is the bass/mid/treble network driven from 1.3k and
// loaded by 517k: treble pot R1 = 220k (fraction t below the wiper), bass
// pot R2 = 1M (l, as a variable resistor), mid pot R3 = 25k (m below the
// wiper), slope R4 = 68k, C1 = 270p, C2 = C3 = 22n.
cplx PeaveyNetwork(double l, double m, double t, double f)
{
    const double R1 = 220e3, R2 = 1e6, R3 = 25e3, R4 = 68e3, Rs = 1300, Rload = 517e3;
    const double C1 = 270e-12, C2 = 22e-9, C3 = 22e-9;
    // 0 ground, 1 source, 2 stack input, 3 treble top, 4 output (treble
    // wiper), 5 treble bottom, 6 mid top, 7 mid wiper, 8 behind the slope.
    nodal::Circuit c(9, cplx(0.0, 2.0 * kPi * f));
    // Only the fraction l of the bass pot is in circuit, between nodes 5 and 6, while the treble
    // and mid pots are each split in two at the wiper. The pieces of a split pot must add up to
    // its full resistance for any position.
    c.R(1, 2, Rs);
    // Each way from the input side to the output crosses one of the three capacitors, so the
    // network's DC gain is 0. That is the circuit's reason for the zero B0 column of kPeavey.
    c.C(2, 3, C1);
    c.R(3, 4, (1.0 - t) * R1);
    c.R(4, 5, t * R1);
    c.R(5, 6, l * R2);
    c.R(6, 7, (1.0 - m) * R3);
    c.R(7, 0, m * R3);
    c.R(2, 8, R4);
    c.C(8, 5, C2);
    c.C(8, 7, C3);
    // The load is part of the transfer function: without it the treble wiper would be unloaded and
    // the coefficients would differ.
    c.R(4, 0, Rload);
    return c.Solve(4);
}

TEST(PeaveyToneStack, PrototypeIsTheNetworksTransferFunction)
{
    // The extremes stay just inside the travel: m = 0.001 leaves 25 ohms below the mid wiper,
    // whereas m = 0 would make that branch a division by zero in conductance terms.
    const double inner[] = {0.001, 0.2, 0.5, 0.8, 0.999};  // no zero-ohm branch
    for (double l : inner) {
        for (double m : inner) {
            for (double t : inner) {
                const auto h = PeaveyToneStackPrototype({l, m, t});
                for (double f : {20.0, 100.0, 300.0, 1000.0, 3000.0, 10000.0, 20000.0}) {
                    SCOPED_TRACE(testing::Message()
                                 << "l=" << l << " m=" << m << " t=" << t << " f=" << f);
                    const cplx want = PeaveyNetwork(l, m, t, f);
                    // The difference is complex and measured relative to the network's response,
                    // so weak outputs are held to the same relative accuracy as strong ones.
                    // Together with the table test this ties kPeavey to a circuit and not only to
                    // the code under test.
                    EXPECT_LT(std::abs(Analog(h, 2.0 * kPi * f) - want), 1e-9 * std::abs(want));
                }
            }
        }
    }
}

TEST(VoxToneStack, CoefficientsFollowTheirFormulas)
{
    // L and T are passed straight to the coefficient function, so these are positions after the
    // tapers, not knob values.
    for (double L : kPots) {
        for (double T : kPots) {
            SCOPED_TRACE(testing::Message() << "L=" << L << " T=" << T);
            // Expanded: k L^j (T^2 + (q - s) T - s q).
            double a[4], aSize[4], b[4], bSize[4];
            // aSize and bSize add up magnitudes alongside the signed sums. The rows for L and L^2
            // nearly cancel as L approaches 1, so a tolerance based on the result alone would be
            // too tight.
            for (int i = 0; i < 4; ++i) {
                a[i] = aSize[i] = 0.0;
                for (int j = 0; j < 3; ++j) {
                    const double* r = kVoxA[i][j];
                    const double v =
                        r[0] * std::pow(L, j) * (T * T + (r[2] - r[1]) * T - r[1] * r[2]);
                    a[i] += v;
                    aSize[i] += std::abs(v);
                }
                const double* r = kVoxB[i];
                // The roots enter with other signs than in kVoxA: here (L - u)(L - v) gives L^2 -
                // (u + v) L + u v, while there (T - s)(T + q) gives T^2 + (q - s) T - s q.
                const double g = r[0] * (L * L - (r[1] + r[2]) * L + r[1] * r[2]);
                const double h = r[3] * T * (L * L - (1.01 + r[4]) * L + 1.01 * r[4]);
                b[i] = g + h;
                bSize[i] = std::abs(g) + std::abs(h);
            }
            const auto c = VoxToneStackCoefficients({L, T});
            for (int j = 1; j <= 3; ++j) {
                // The filter adds its feedback terms, so fb holds the negated denominator
                // coefficients, with fb[j - 1] belonging to delay j. Division by a[0] also removes
                // the huge common scale of the table: at L = T = 0, a[0] is about 5.3e21.
                EXPECT_NEAR(c.fb[j - 1], -a[j] / a[0], 1e-12 * aSize[j] / std::abs(a[0])) << j;
            }
            for (int j = 0; j <= 3; ++j) {
                EXPECT_NEAR(c.b[j], b[j] / a[0], 1e-12 * bSize[j] / std::abs(a[0])) << j;
            }
        }
    }
}

// A stack set from knob values, and its prototype H(s) at the positions the
// tapers give.
struct ResponseCase {
    // The two functions receive the same knob values. `digital` lets the stack apply its tapers,
    // while `analog` applies them again by hand, so a wrong taper shows up as a wrong response.
    // Type-erased functions let stacks of different class and order share one table.
    const char* name;
    int order;
    std::function<std::vector<double>(double fs, double x, double y, double z)> digital;
    std::function<cplx(double omega, double x, double y, double z)> analog;
};

template <int N, typename Stack>
std::vector<double> Flatten(Stack& stack)
{
    // The layout is b0..bN followed by fb1..fbN, 2N + 1 values: 7 for a third-order stack and 9
    // for the fourth-order one. The vector owns its copy, so it outlives the stack it was read
    // from.
    const circuit::Coefficients<N> c = ActiveSet(stack);
    std::vector<double> v(c.b, c.b + N + 1);
    v.insert(v.end(), c.fb, c.fb + N);
    return v;
}

cplx DigitalFromFlat(const std::vector<double>& v, int order, double f, double fs)
{
    // Sized for the fourth order; with order 3 the entries b[4] and fb[3] stay zero.
    struct {
        double b[5];
        double fb[4];
    } set{};
    for (int j = 0; j <= order; ++j) set.b[j] = v[static_cast<size_t>(j)];
    // Feedback starts right after the order + 1 feedforward values, so for order 3 fb1 sits at
    // index 4. This must change together with Flatten.
    for (int j = 0; j < order; ++j) set.fb[j] = v[static_cast<size_t>(order + 1 + j)];
    return nodal::Digital(set, order, f, fs);
}

// Digital response against the prototype H(s) at the analog frequency
// K tan(pi f / fs) that the bilinear transform maps f to.
TEST(FurtherToneStacks, DigitalResponseMatchesThePrototype)
{
    const ResponseCase cases[] = {
        {"Peavey", 3,
         [](double fs, double x, double y, double z) {
             PeaveyToneStack s;
             s.SetFs(fs);
             s.SetBass(x);
             s.SetMids(y);
             s.SetTreble(z);
             return Flatten<3>(s);
         },
         [](double w, double x, double y, double z) {
             // Bass has a power taper and the other two pots are linear: a knob at 0.3 gives a
             // position of 0.3^2.5, about 0.049.
             return Analog(FromTable<3>(kPeavey, {std::pow(x, 2.5), y, z}).h, w);
         }},
        {"Boogie", 4,
         [](double fs, double x, double y, double z) {
             BoogieToneStack s;
             s.SetFs(fs);
             s.SetBass(x);
             s.SetMids(y);
             s.SetTreble(z);
             // Presence runs against treble, so that the fourth pot varies without a fourth knob
             // loop: z = 0.2 sets it to 0.8.
             s.SetPresence(1.0 - z);
             return Flatten<4>(s);
         },
         [](double w, double x, double y, double z) {
             return Analog(FromTable<4>(kBoogie, {std::pow(x, 2.5), y, z, 1.0 - z}).h, w);
         }},
        {"MatchlessTrebleVolume", 3,
         [](double fs, double x, double y, double /*z*/) {
             MatchlessTrebleVolumeStack s;
             s.SetFs(fs);
             s.SetTreble(x);
             // Volume is kept between 0.2 and 1. At 0 the expected response would be zero, and
             // with it the relative tolerance, which a strict less-than can never meet.
             s.SetVolume(0.2 + 0.8 * y);
             return Flatten<3>(s);
         },
         [](double w, double x, double y, double /*z*/) {
             // The treble knob is reversed on its way to the prototype: knob x is position 1 - x.
             return Analog(FromTable<3>(kTrebleVolume, {1.0 - x, 0.2 + 0.8 * y}).h, w);
         }},
    };
    // The highest frequency lies below half the lowest rate, 22050 Hz, as the tangent in the
    // frequency map requires.
    const double freqs[] = {20, 100, 300, 1000, 3000, 10000, 18000};
    const double knobs[] = {0.0, 0.3, 0.5, 1.0};
    for (const ResponseCase& c : cases) {
        for (double fs : {44100.0, 96000.0, 192000.0}) {
            for (double x : knobs) {
                for (double y : knobs) {
                    for (double z : {0.2, 0.9}) {
                        const std::vector<double> set = c.digital(fs, x, y, z);
                        for (double f : freqs) {
                            SCOPED_TRACE(testing::Message()
                                         << c.name << " fs=" << fs << " knobs=" << x << "," << y
                                         << "," << z << " f=" << f);
                            // The analog side is evaluated at the warped frequency, which takes
                            // the bilinear transform's bending of the axis out of the comparison;
                            // what remains is coefficient error.
                            const double w = nodal::WarpedOmega(Prewarp(fs), f, fs);
                            const cplx want = c.analog(w, x, y, z);
                            EXPECT_LT(std::abs(DigitalFromFlat(set, c.order, f, fs) - want),
                                      1e-6 * std::abs(want));
                        }
                    }
                }
            }
        }
    }
}

// At 44100 Hz with every pot at the constructor's 0.5: the response at a
// few frequencies to 0.1 dB, and the Boogie stack's coefficients.
TEST(FurtherToneStacks, ResponsesWithEveryPotAtMidTravel)
{
    {
        SCOPED_TRACE("Vox");
        VoxToneStack stack;
        const Point points[] = {{20, -13.4},   {100, -25.8},  {300, -23.4},
                                {1000, -15.1}, {3000, -12.6}, {10000, -12.2}};
        ExpectGains(stack, points);
    }
    {
        SCOPED_TRACE("Peavey");
        PeaveyToneStack stack;
        const Point points[] = {{20, -6.7}, {100, -6.3}, {1000, -14.4}, {10000, -5.8}};
        ExpectGains(stack, points);
    }
    {
        SCOPED_TRACE("Boogie");
        BoogieToneStack stack;
        const auto s = ActiveSet(stack);
        const double fb[] = {3.6949, -5.10384, 3.12268, -0.713741};
        // Each tolerance is half a unit in the last printed digit: 3.6949 is held to 0.5e-4 and
        // -0.713741 to 0.5e-6.
        const double fbTolerance[] = {0.5e-4, 0.5e-5, 0.5e-5, 0.5e-6};
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(s.fb[j], fb[j], fbTolerance[j]) << "fb" << j + 1;
        // These five values sum to 0, the DC zero, while the four feedback values above sum to
        // 0.999999, which shows how near z = 1 a pole lies.
        const double b[] = {0.198122, -0.735404, 1.02184, -0.629794, 0.145236};
        const double bTolerance[] = {0.5e-6, 0.5e-6, 0.5e-5, 0.5e-6, 0.5e-6};
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(s.b[j], b[j], bTolerance[j]) << "b" << j;
        const Point points[] = {{20, -7.0},    {100, -6.0},   {300, -12.6},
                                {1000, -15.6}, {3000, -14.4}, {10000, -14.0}};
        ExpectGains(stack, points);
    }
}

// The numerator at z = 1 against the size of its terms (the denominator
// there is small, poles lying near z = 1, so the ratio magnifies rounding).
template <typename Set>
double DcNumerator(const Set& s, int order)
{
    // At z = 1 every delay factor is 1, so the numerator is the plain sum of the b. If all of them
    // were zero the quotient would be NaN and the less-than checks would fail, so callers need a
    // set that is not silent.
    double sum = 0.0, size = 0.0;
    for (int j = 0; j <= order; ++j) {
        sum += s.b[j];
        size += std::abs(s.b[j]);
    }
    return std::abs(sum) / size;
}

TEST(FurtherToneStacks, DcIsBlocked)
{
    for (double k : {0.0, 0.4, 1.0}) {
        SCOPED_TRACE(k);
        PeaveyToneStack peavey;
        BoogieToneStack boogie;
        MatchlessTrebleVolumeStack matchless;
        VoxToneStack vox;
        peavey.SetBass(k);
        boogie.SetPresence(k);
        // Only treble moves here; volume keeps its default, which leaves a nonzero numerator to
        // measure.
        matchless.SetTreble(k);
        vox.SetTreble(k);
        EXPECT_LT(DcNumerator(ActiveSet(peavey), 3), 1e-14);
        EXPECT_LT(DcNumerator(ActiveSet(boogie), 4), 1e-14);
        EXPECT_LT(DcNumerator(ActiveSet(matchless), 3), 1e-14);
        EXPECT_LT(DcNumerator(ActiveSet(vox), 3), 1e-14);
    }
}

TEST(FurtherToneStacks, Tapers)
{
    struct Case {
        const char* name;
        std::function<double(double)> stored;  // knob -> stored position
        double knob, want;
    };
    // Given a setter and the pot member it should affect, each of these helpers returns a function
    // from knob value to stored position. A new stack is made per call, so no case depends on
    // another; the member pointers are captured by value because the helper has returned by the
    // time they are used.
    auto vox = [](void (VoxToneStack::*set)(double), double BassTreblePots::*pot) {
        return [=](double x) {
            VoxToneStack s;
            (s.*set)(x);
            return s.Pots().*pot;
        };
    };
    auto boogie = [](void (BoogieToneStack::*set)(double), double PresencePots::*pot) {
        return [=](double x) {
            BoogieToneStack s;
            (s.*set)(x);
            return s.Pots().*pot;
        };
    };
    auto peavey = [](void (PeaveyToneStack::*set)(double), double ToneStackPots::*pot) {
        return [=](double x) {
            PeaveyToneStack s;
            (s.*set)(x);
            return s.Pots().*pot;
        };
    };
    auto matchless = [](void (MatchlessTrebleVolumeStack::*set)(double),
                        double TrebleVolumePots::*pot) {
        return [=](double x) {
            MatchlessTrebleVolumeStack s;
            (s.*set)(x);
            return s.Pots().*pot;
        };
    };
    // The expected values repeat the taper arithmetic in the same order, since the comparison is
    // exact. One bass pot is scaled by 0.98 before the power, so full travel ends at 0.98^2.5,
    // about 0.951, and not at 1. The reversed treble case uses 0.25 and 0.75, both exact in
    // binary.
    const Case cases[] = {
        {"Vox bass", vox(&VoxToneStack::SetBass, &BassTreblePots::bass), 0.6,
         std::pow(0.98 * 0.6, 2.5)},
        {"Vox bass 1", vox(&VoxToneStack::SetBass, &BassTreblePots::bass), 1.0,
         std::pow(0.98, 2.5)},
        {"Vox treble", vox(&VoxToneStack::SetTreble, &BassTreblePots::treble), 0.6,
         std::pow(0.6, 2.5)},
        {"Boogie bass", boogie(&BoogieToneStack::SetBass, &PresencePots::bass), 0.6,
         std::pow(0.6, 2.5)},
        {"Boogie mids", boogie(&BoogieToneStack::SetMids, &PresencePots::mids), 0.6, 0.6},
        {"Boogie treble", boogie(&BoogieToneStack::SetTreble, &PresencePots::treble), 0.6, 0.6},
        {"Boogie presence", boogie(&BoogieToneStack::SetPresence, &PresencePots::presence), 0.6,
         0.6},
        {"Peavey bass", peavey(&PeaveyToneStack::SetBass, &ToneStackPots::bass), 0.6,
         std::pow(0.6, 2.5)},
        {"Peavey mids", peavey(&PeaveyToneStack::SetMids, &ToneStackPots::mids), 0.6, 0.6},
        {"Peavey treble", peavey(&PeaveyToneStack::SetTreble, &ToneStackPots::treble), 0.6, 0.6},
        {"Matchless treble",
         matchless(&MatchlessTrebleVolumeStack::SetTreble, &TrebleVolumePots::treble), 0.25, 0.75},
        {"Matchless volume",
         matchless(&MatchlessTrebleVolumeStack::SetVolume, &TrebleVolumePots::volume), 0.6, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stored(c.knob), c.want);
    }
}

// Deterministic test signal in [-1, 1).
double NextSample(std::mt19937& engine)
{
    // The distribution is made anew on each call, so the engine holds all the state that carries
    // over, and its seed alone fixes the sequence.
    return std::uniform_real_distribution<double>(-1.0, 1.0)(engine);
}

TEST(VoxToneStack, CoefficientsIgnoreTheRate)
{
    for (double fs : {22050.0, 48000.0, 192000.0}) {
        SCOPED_TRACE(fs);
        // Stack `a` keeps its default rate and is the reference; equality is exact because the
        // rate must not enter the calculation at all.
        VoxToneStack a, b;
        a.SetBass(0.7);
        b.SetBass(0.7);
        b.SetFs(fs);
        const auto ca = ActiveSet(a), cb = ActiveSet(b);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(ca.b[j], cb.b[j]);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(ca.fb[j], cb.fb[j]);
    }
}

// A new rate still cross-fades, between equal sets, the new one starting
// from cleared history; a call with a negative count starts it too.
TEST(VoxToneStack, NewRateFadesBetweenEqualSets)
{
    std::mt19937 engine(7);
    VoxToneStack stack;
    // A reference, so the later checks see the filter's current state without fetching it again.
    const auto& f = stack.Filter();
    double block[64];
    // 2560 samples fill the history with nonzero values and give any earlier fade time to end,
    // which the assertion after the loop confirms.
    for (int n = 0; n < 40; ++n) {
        for (double& v : block) v = NextSample(engine);
        stack.process(block, 64);
    }
    ASSERT_FALSE(f.Fading());
    // A copy, because the comparison comes after the active set has changed.
    const auto before = f.Set(f.Active());
    stack.SetFs(96000);
    // No sample is processed, so the cleared history of the new set can still be seen as zeros.
    // With a positive count the first samples would already have filled it.
    stack.process(block, -1);
    ASSERT_TRUE(f.Fading());
    // Active() is read again because the switch has changed the index; the set that was active is
    // now the spare one and still holds its old history, as the last check in the loop below
    // requires.
    const auto after = f.Set(f.Active());
    for (int j = 0; j < 4; ++j) EXPECT_EQ(after.b[j], before.b[j]);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(after.fb[j], before.fb[j]);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(f.yj(j, f.Active()), 0.0);
        EXPECT_EQ(f.xj(j, f.Active()), 0.0);
        EXPECT_NE(f.yj(j, f.Spare()), 0.0);
    }
}

// A3 = B3 = 0 puts a pole and a zero at z = -1: the denominator and the
// numerator both vanish at half the rate (exactly for the Matchless stack at
// volume 1, within rounding for the Vox stack at bass 0).
TEST(FurtherToneStacks, HalfRatePoleAndZeroCancel)
{
    auto atHalfRate = [](const circuit::Coefficients<3>& c, double& num, double& den) {
        // At z = -1 the odd delays change sign. With feedback added in the filter, the denominator
        // is 1 + fb1 - fb2 + fb3. The bilinear transform sends s to infinity there, so only A3 and
        // B3 decide the two values.
        num = c.b[0] - c.b[1] + c.b[2] - c.b[3];
        den = 1.0 + c.fb[0] - c.fb[1] + c.fb[2];
    };
    for (double t : {0.0, 0.3, 1.0}) {
        SCOPED_TRACE(t);
        // In kTrebleVolume the A3 shares at V = 1 are 0.0001069156 + 0.0002388023 - 0.0003457179 =
        // 0, and the shares multiplied by T cancel likewise, so the result holds for every treble
        // position.
        const auto h = MatchlessTrebleVolumePrototype({t, 1.0});
        EXPECT_EQ(h.A[3], 0.0);
        EXPECT_EQ(h.B[3], 0.0);
        MatchlessTrebleVolumeStack matchless;
        matchless.SetTreble(t);
        matchless.SetVolume(1.0);
        double num, den;
        atHalfRate(ActiveSet(matchless), num, den);
        EXPECT_LT(std::abs(num), 1e-14);
        EXPECT_LT(std::abs(den), 1e-14);

        VoxToneStack vox;
        // With L = 0 only the first row of each kVoxA block remains, and the leading factors of
        // those rows cancel in the alternating sum up to their last digits. Hence the wider bound
        // of 1e-9.
        vox.SetBass(0.0);
        vox.SetTreble(t);
        atHalfRate(ActiveSet(vox), num, den);
        EXPECT_LT(std::abs(num), 1e-9);
        EXPECT_LT(std::abs(den), 1e-9);
    }
}

// The undamped half-rate mode is excited only by rounding: a long run stays
// bounded, as does a knob step into that setting mid-stream.
TEST(MatchlessTrebleVolumeStack, VolumeOneStaysBounded)
{
    std::mt19937 engine(11);
    MatchlessTrebleVolumeStack stack;
    stack.SetTreble(0.3);
    double peak = 0.0;
    for (int n = 0; n < 400000; ++n) {
        // The change comes after 1000 samples, so the undamped setting is entered through a fade
        // while the signal is running, not from rest.
        if (n == 1000) stack.SetVolume(1.0);
        double x = NextSample(engine);
        // Blocks of one sample, processed in place: x goes in as input and comes back as output.
        stack.process(&x, 1);
        ASSERT_TRUE(std::isfinite(x));
        peak = std::fmax(peak, std::abs(x));
    }
    // With input magnitudes of at most 1 this is a loose limit, meant to catch growth over the
    // 400000 samples rather than to pin the gain.
    EXPECT_LT(peak, 4.0);
}

TEST(MatchlessTrebleVolumeStack, VolumeZeroIsSilentOnceTheFadeEnds)
{
    std::mt19937 engine(13);
    MatchlessTrebleVolumeStack stack;
    stack.SetVolume(0.0);
    const auto s = ActiveSet(stack);
    // Each numerator term carries a factor of the volume, so the coefficients are exactly zero and
    // need no tolerance.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s.b[j], 0.0) << "b" << j;
    double block[256];
    int blocks = 0;
    do {
        for (double& v : block) v = NextSample(engine);
        stack.process(block, 256);
        ++blocks;
    } while (stack.Filter().Fading());
    // 1368 / 256 is 5.34, so the fade ends inside the sixth block, after 88 of its samples. That
    // block's first sample still contains some of the old set's output, which the next check looks
    // for.
    EXPECT_EQ(blocks, 6);  // 1368 samples of fade
    EXPECT_NE(block[0], 0.0);
    for (double& v : block) v = NextSample(engine);
    stack.process(block, 256);
    // Exact silence needs more than a zero numerator: the new set began with cleared history, so
    // its feedback has nothing to ring on, and the old set no longer contributes.
    for (double v : block) ASSERT_EQ(v, 0.0);
}

}  // namespace
