/*
 * Turns the pot positions of four passive tone stacks into filter coefficients. Each setter shapes
 * its knob and stores the result, and the design function given to the base class as a template
 * argument works from those stored positions alone. Three of the functions return analog
 * polynomials in which A[i] and B[i] multiply s^i, while VoxToneStackCoefficients goes straight to
 * digital a and b. The functions neither taper nor limit, so they take positions from 0 to 1 as
 * already shaped.
 */
#include "FurtherToneStacks.h"

#include <cmath>

#include "ParameterLaws.h"

namespace {

// k L^j (T - s)(T + q): one term of a VoxToneStack denominator coefficient.
struct VoxPoleTerm {
    // The treble roots are s and -q. Every s in the table is above 1.4 and every q is positive, so
    // for T from 0 to 1 the product (T - s)(T + q) is negative and never vanishes.
    double k, s, q;
};

// g (L - u)(L - v) + h T (L - 1.01)(L - w): one numerator coefficient.
struct VoxZeroTerm {
    // The root at 1.01 lies just outside the travel of the pot, so L - 1.01 keeps its sign for
    // every L up to 1.
    double g, u, v, h, w;
};

// Rows are a[0] to a[3], columns the powers of L. The late digits of s and q matter: at L = 0,
// a[0] and a[2] have opposite k and differ only through s = 1.52170 against 1.52161 and a similar
// gap in q, and a[1] and a[3] pair up likewise. Rounded to three digits the pairs would cancel and
// move a pole to z = 1.
const VoxPoleTerm kVoxA[4][3] = {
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

// The g column and the h column each add up to 0 within rounding, h in the ratio -1 : 3 : -3 : 1,
// and u, v and w are matched to them. So b[0] + b[1] + b[2] + b[3], the numerator at z = 1, stays
// near 0 for every L and T, which blocks DC. Changing a single entry breaks this.
const VoxZeroTerm kVoxB[4] = {
    {-1.4129412260846552e24, 1.000126963428531, -0.000233715173154788, -1.2072351949462014e25,
     -0.000236903696652014},
    {4.067271412632348e24, 1.0000402110762328, -7.3401719511879e-5, 3.621705584838604e25,
     -7.8874470583009e-5},
    {-3.8988936316786306e24, 0.9999539743816054, 8.4711962569252e-5, -3.621705584838604e25,
     7.8967898884005e-5},
    {1.2445634451309383e24, 0.9998685477888831, 0.000239920248728082, 1.2072351949462014e25,
     0.000236623411749026},
};

}  // namespace

circuit::Coefficients<3> VoxToneStackCoefficients(const BassTreblePots& p)
{
    const double L = p.bass;
    const double T = p.treble;
    // power[0] is 1 even at L = 0, so a[i] then keeps its j = 0 term: a[0] is about 5.3e21 at L =
    // T = 0, not 0.
    const double power[3] = {1.0, L, L * L};
    double a[4];
    double b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = 0.0;
        for (int j = 0; j < 3; ++j) {
            const VoxPoleTerm& t = kVoxA[i][j];
            a[i] += t.k * power[j] * (T - t.s) * (T + t.q);
        }
        const VoxZeroTerm& z = kVoxB[i];
        b[i] = z.g * (L - z.u) * (L - z.v) + z.h * T * (L - 1.01) * (L - z.w);
    }

    // Both arrays still carry the huge common scale of the tables; the response depends on their
    // ratio alone.
    return circuit::Normalised<3>(a, b);
}

circuit::Prototype<4> BoogieToneStackPrototype(const PresencePots& p)
{
    const double L = p.bass;
    const double M = p.mids;
    const double T = p.treble;
    const double P = p.presence;
    // The letters name the factors, so LMTT is L M T T. Longer products reuse shorter ones, so
    // these lines must keep their order.
    const double LM = L * M, LT = L * T, LP = L * P, MM = M * M, MT = M * T, MP = M * P;
    const double TT = T * T, TP = T * P;
    const double LMT = LM * T, LMP = LM * P, LTT = LT * T, LTP = LT * P, MMT = MM * T;
    const double MMP = MM * P, MTT = MT * T, MTP = MT * P, TTP = TT * P;
    const double LMTT = LMT * T, LMTP = LMT * P, LTTP = LTT * P, MMTT = MMT * T, MMTP = MMT * P;
    const double MTTP = MTT * P, LMTTP = LMTT * P, MMTTP = MMTT * P;

    circuit::Prototype<4> h;
    // At least 1355000 for positions from 0 to 1, so with B[0] = 0 the gain at s = 0 is a true 0
    // and never 0 / 0.
    h.A[0] = 1355000.0 + 2500000.0 * L + 625000.0 * T;
    h.A[1] = 3703.99782 + 36028.61 * L + 677.5 * M + 2626.8025 * T + 101.625 * P + 1250.0 * LM
             + 12075.0 * LT + 187.5 * LP - 31.25 * MM + 312.5 * MT - 106.25 * TT + 46.875 * TP;
    h.A[2] = 1.65931960547 + 42.13105417 * L - 0.05216366 * M + 3.1544214675 * T + 0.263822274 * P
             + 16.806805 * LM + 32.915225 * LT + 2.39895825 * LP - 0.420170125 * MM
             + 0.40777625 * MT + 0.0508125 * MP - 0.43020625 * TT + 0.1212133125 * TP + 6.0375 * LMT
             + 0.09375 * LMP - 2.125 * LTT + 0.905625 * LTP - 0.1509375 * MMT - 0.00234375 * MMP
             - 0.053125 * MTT + 0.0234375 * MTP - 0.00796875 * TTP;
    h.A[3] = 0.0002194017450856 + 0.007649696032 * L + 9.262401915e-6 * M + 0.00092647640665 * T
             + 9.1748076495e-5 * P + 0.005996627185 * LM + 0.02371468615 * LT + 0.002389952865 * LP
             - 0.000149915679625 * MM - 0.00018772579125 * MT - 1.090105575e-5 * MP
             - 0.00046915155 * TT + 4.057968375e-5 * TP + 0.0106253875 * LMT + 0.001108916625 * LMP
             - 0.005488875 * LTT + 0.00100424625 * LTP - 0.0002656346875 * MMT
             - 2.7722915625e-5 * MMP - 6.1146875e-5 * MTT - 7.31521875e-6 * MTP - 1.938e-5 * TTP
             - 0.0010625 * LMTT + 0.0004528125 * LMTP - 0.000159375 * LTTP + 2.65625e-5 * MMTT
             - 1.13203125e-5 * MMTP - 3.984375e-6 * MTTP;
    // Large terms nearly cancel at full treble, such as 3.336e-6 LT against 3.319e-6 LTT, so the
    // coefficients need all their digits.
    h.A[4] = 7.0398360714e-9 + 2.81593442856e-7 * L + 5.6074447011e-9 * M + 8.3402313225e-8 * T
             + 7.9998137175e-9 * P + 5.058912309e-7 * LM + 3.336092529e-6 * LT + 3.199925487e-7 * LP
             - 1.26472807725e-8 * MM - 4.8525644475e-8 * MT - 2.718601155e-9 * MP
             - 8.298241875e-8 * TT + 3.868381875e-9 * TP + 1.39506675e-6 * LMT
             + 2.112485025e-7 * LMP - 3.31929675e-6 * LTT + 1.54735275e-7 * LTP
             - 3.487666875e-8 * MMT - 5.2812125625e-9 * MMP + 4.003085625e-8 * MTT
             - 2.250725625e-9 * MTP - 3.84890625e-9 * TTP - 1.7180625e-6 * LMTT + 6.470625e-8 * LMTP
             - 1.5395625e-7 * LTTP + 4.29515625e-8 * MMTT - 1.61765625e-9 * MMTP
             + 1.85671875e-9 * MTTP - 7.96875e-8 * LMTTP + 1.9921875e-9 * MMTTP;
    h.B[0] = 0.0;
    // With every pot at 0 this is still 668.2225, so that position is not silent. Bass enters as 1
    // + 40 L: 26728.9 is 40 times 668.2225.
    h.B[1] = 668.2225 + 26728.9 * L + 646.25 * M + 219.725 * T;
    h.B[2] = 0.195273485 + 7.8109394 * L + 0.48662625 * M + 0.42758485 * T + 0.0501166875 * P
             + 13.36445 * LM + 2.0046675 * LP - 0.33411125 * MM + 0.04846875 * MP
             + 0.016479375 * TP;
    h.B[3] = 9.9772728e-6 + 0.000399090912 * L + 9.45605925e-5 * M + 0.000130534228 * T
             + 1.133781e-5 * P + 0.0034923867 * LM + 0.00413083 * LT + 0.0004535124 * LP
             - 8.73096675e-5 * MM - 0.00010327075 * MT + 3.329803125e-5 * MP + 3.0981225e-5 * TP
             + 0.00100233375 * LMP - 2.505834375e-5 * MMP;
    // Equals (1 + 40 L - M)(4.30704945e-9 M + 6.8158695e-9 T)(1 + 1.13636 P) within rounding. It
    // vanishes at M = T = 0 and at L = 0 with M = 1; with all four pots at 0.5 it is about
    // 1.788e-7.
    h.B[4] = 4.30704945e-9 * M + 6.8158695e-9 * T + 1.72281978e-7 * LM + 2.7263478e-7 * LT
             - 4.30704945e-9 * MM - 6.8158695e-9 * MT + 4.894374375e-9 * MP + 7.74530625e-9 * TP
             + 1.95774975e-7 * LMP + 3.0981225e-7 * LTP - 4.894374375e-9 * MMP
             - 7.74530625e-9 * MTP;
    return h;
}

circuit::Prototype<3> PeaveyToneStackPrototype(const ToneStackPots& p)
{
    const double L = p.bass;
    const double M = p.mids;
    const double T = p.treble;
    const double LM = L * M, LT = L * T, MM = M * M, MT = M * T, TT = T * T;
    const double LMT = L * M * T, LTT = L * T * T, MMT = M * M * T, MTT = M * T * T;
    const double LMTT = L * M * T * T, MMTT = M * M * T * T;

    circuit::Prototype<3> h;
    // Never below 338750 for positions from 0 to 1, which keeps the gain at s = 0 defined.
    h.A[0] = 338750.0 + 625000.0 * L + 137500.0 * T;
    h.A[1] = 1233.056995 + 9139.088125 * L + 186.3125 * M + 502.1776375 * T + 343.75 * LM
             + 2987.875 * LT - 8.59375 * MM + 75.625 * MT - 8.1675 * TT;
    h.A[2] = 0.34980570442125 + 11.63764639125 * L - 0.1478954613125 * M + 0.142035248025 * T
             + 4.50241721875 * LM + 4.679460225 * LT - 0.11256043046875 * MM - 0.069695924375 * MT
             - 0.029396466 * TT + 1.64333125 * LMT - 0.179685 * LTT - 0.04108328125 * MMT
             - 0.004492125 * MTT;
    h.A[3] = 1.6187749776e-5 + 0.00064750999104 * L - 7.804301076e-6 * M + 6.88840416e-6 * T
             + 0.000335337948 * LM + 0.0002755361664 * LT - 8.3834487e-6 * MM - 5.18139666e-6 * MT
             - 6.848693775e-6 * TT + 6.82803e-5 * LMT - 0.000273947751 * LTT - 1.7070075e-6 * MMT
             + 4.378025025e-6 * MTT - 9.882675e-5 * LMTT + 2.47066875e-6 * MMTT;
    h.B[0] = 0.0;
    h.B[1] = 179.89984375 + 7195.99375 * L + 177.71875 * M + 19.193625 * T;
    h.B[2] = 0.01708232625 + 0.68329305 * L + 0.1095014078125 * M + 0.057427326 * T
             + 3.9577965625 * LM - 0.0989449140625 * MM;
    // Equals (1 + 40 L - M)(7.6006755e-6 M + 1.579251465e-5 T), about 2.398e-4 with all pots at
    // 0.5. At M = T = 0 it is 0, so the gain falls towards 0 at high frequencies.
    h.B[3] = 7.6006755e-6 * M + 1.579251465e-5 * T + 0.00030402702 * LM + 0.000631700586 * LT
             - 7.6006755e-6 * MM - 1.579251465e-5 * MT;
    return h;
}

// Factored so that volume 1 gives A3 = B3 = 0 and volume 0 every B = 0
// exactly.
circuit::Prototype<3> MatchlessTrebleVolumePrototype(const TrebleVolumePots& p)
{
    // This is the reversed position: T = 0 is the treble knob fully up.
    const double T = p.treble;
    const double V = p.volume;

    circuit::Prototype<3> h;
    h.A[0] = 413600.0 + 200000.0 * V;
    h.A[1] = 5333.372 - 1943.92 * T + 2568.66 * V - 940.0 * T * V - 1105.0 * V * V;
    h.A[2] = 16.1135458 - 15.016782 * T + 7.7725142 * V - 7.212902 * T * V - 5.78072 * V * V
             + 5.1935 * T * V * V;
    // Multiplied out, the terms would leave a rounding residue at V = 1 instead of 0. A[3] is also
    // 0 at T = 1 with V = 0, where every B is 0 as well.
    h.A[3] = (1.0 - V) * (0.0001069156 * (1.0 - T) + (0.0003457179 - 0.000318989 * T) * V);
    h.B[0] = 0.0;
    h.B[1] = 2274.8 * V;
    // Unlike B[3] this has no 1 - V factor, so full volume still passes signal.
    h.B[2] = V * (10.74843 - 10.69156 * T - 0.05687 * V);
    h.B[3] = 0.000267289 * V * (1.0 - T) * (1.0 - V);
    return h;
}

// --- VoxToneStack ---

VoxToneStack::VoxToneStack() : BlockNetwork({0.5, 0.5}) {}

// A knob at 0.5 stores 0.177. The limit holds L to at most 0.98^2.5 = 0.951, short of 1, where the
// L and L * L terms of kVoxA nearly cancel (3.373e25 against 3.342e25 in a[0]).
void VoxToneStack::SetBass(double x) { Store(values.bass, std::pow(range(x, 0.0, 0.98), 2.5)); }
// x must not be negative: pow with the exponent 2.5 would return NaN.
void VoxToneStack::SetTreble(double x) { Store(values.treble, std::pow(x, 2.5)); }

// --- BoogieToneStack ---

BoogieToneStack::BoogieToneStack() : BlockNetwork({0.5, 0.5, 0.5, 0.5}) {}

// Needs x >= 0 for a real result; x = 0 and x = 1 map to themselves.
void BoogieToneStack::SetBass(double x) { Store(values.bass, std::pow(x, 2.5)); }
void BoogieToneStack::SetMids(double x) { Store(values.mids, x); }
void BoogieToneStack::SetTreble(double x) { Store(values.treble, x); }
void BoogieToneStack::SetPresence(double x) { Store(values.presence, x); }

// --- PeaveyToneStack ---

PeaveyToneStack::PeaveyToneStack() : BlockNetwork({0.5, 0.5, 0.5}) {}

void PeaveyToneStack::SetBass(double x) { Store(values.bass, std::pow(x, 2.5)); }
void PeaveyToneStack::SetMids(double x) { Store(values.mids, x); }
void PeaveyToneStack::SetTreble(double x) { Store(values.treble, x); }

// --- MatchlessTrebleVolumeStack ---

MatchlessTrebleVolumeStack::MatchlessTrebleVolumeStack() : BlockNetwork({0.5, 0.5}) {}

// A knob at 0.3 stores 0.7, and Pots() reports the stored value.
void MatchlessTrebleVolumeStack::SetTreble(double x) { Store(values.treble, 1.0 - x); }
void MatchlessTrebleVolumeStack::SetVolume(double x) { Store(values.volume, x); }
