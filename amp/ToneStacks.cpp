/*
 * Computes the coefficients of three analog tone networks from pot positions, and turns knob
 * positions into those pot positions. A setter applies its taper and stores the result in values;
 * the polynomials are evaluated later, through the prototype function that BlockNetwork takes as a
 * template argument. The prototypes read nothing but their argument, so equal pots give equal
 * coefficients. In A and B the index is the power of s, so A[0] and B[0] settle the gain at DC.
 */
#include "ToneStacks.h"

#include <cmath>

#include "ParameterLaws.h"

circuit::Prototype<3> MarshallToneStackPrototype(const ToneStackPots& p)
{
    const double L = p.bass;
    const double M = p.mids;
    const double T = p.treble;
    const double LM = L * M, LT = L * T, MM = M * M, MT = M * T, TT = T * T;
    const double LMT = L * M * T, LTT = L * T * T, MMT = M * M * T, MTT = M * T * T;
    const double LMTT = L * M * T * T, MMTT = M * M * T * T;

    circuit::Prototype<3> h;
    h.A[0] = 542000.0 + 1000000.0 * L + 220000.0 * T;
    h.A[1] = 1164.785112 + 13230.201 * L + 298.1 * M + 473.32142 * T + 550.0 * LM + 4736.6 * LT
             - 13.75 * MM + 121.0 * MT - 22.748 * TT;
    h.A[2] = 0.338027215834 + 10.275601446 * L - 0.0138029441 * M + 0.13451710844 * T
             + 6.86158055 * LM + 3.99962596 * LT - 0.17153951375 * MM - 0.013593019 * MT
             - 0.0468426816 * TT + 2.60513 * LMT - 0.500456 * LTT - 0.06512825 * MMT
             - 0.0125114 * MTT;
    h.A[3] = 2.23127244131e-5 + 0.000892508976524 * L - 2.6371403806e-6 * M + 9.494776346e-6 * T
             + 0.0007870233613 * LM + 0.00037979105384 * LT - 1.96755840325e-5 * MM
             - 3.645696846e-6 * MT - 9.44110244e-6 * TT + 0.00023396318 * LMT
             - 0.0003776440976 * LTT - 5.8490795e-6 * MMT + 2.55983244e-6 * MTT
             - 0.0002752508 * LMTT + 6.88127e-6 * MMTT;
    h.B[0] = 0.0;
    h.B[1] = 290.42475 + 11616.99 * L + 284.35 * M + 53.4578 * T;
    h.B[2] = 0.038222327 + 1.52889308 * L + 0.1891354025 * M + 0.0776207256 * T + 6.3893445 * LM
             - 0.1597336125 * MM;
    // Grouped, the M and T terms are 1.8596632175e-5 * M * (1 - M) and 2.134569954e-5 * T * (1 -
    // M), so at M = 1 just the LM and LT terms are left.
    h.B[3] = 1.8596632175e-5 * M + 2.134569954e-5 * T + 0.000743865287 * LM + 0.0008538279816 * LT
             - 1.8596632175e-5 * MM - 2.134569954e-5 * MT;
    return h;
}

// With the three pots at 0 each B is 0 and the stack is silent, whereas the Marshall B[1] keeps
// its constant 290.42475.
circuit::Prototype<3> FenderToneStackPrototype(const ToneStackPots& p)
{
    const double L = p.bass;
    const double M = p.mids;
    const double T = p.treble;
    const double LM = L * M, LT = L * T, MT = M * T, TT = T * T;
    const double LMT = L * M * T, LTT = L * T * T, MTT = M * T * T, LMTT = L * M * T * T;

    circuit::Prototype<3> h;
    h.A[0] = 4000000.0 + 1000000.0 * L + 40000.0 * M + 1000000.0 * T;
    h.A[1] = 81432.0 + 120608.0 * L + 6704.32 * M + 20358.0 * T + 470.0 * LM + 24937.5 * LT
             + 1467.5 * MT - 62.5 * TT;
    h.A[2] = 5.6301 + 660.379025 * L + 0.570801 * M + 1.407525 * T + 53.63734 * LM + 162.682125 * LT
             + 0.055125 * MT - 1.267875 * TT + 11.720625 * LMT - 1.5625 * LTT - 0.091875 * MTT;
    // L is a factor of each term here and in B[3], so at bass 0 both s^3 coefficients vanish and
    // the response drops to second order. Code that uses the prototype must not divide by A[3].
    h.A[3] = 0.0450025 * L + 0.004562525 * LM + 0.011250625 * LT + 0.000440625 * LMT
             - 0.010134375 * LTT - 0.000734375 * LMTT;
    h.B[0] = 0.0;
    h.B[1] = 100250.0 * L + 5890.0 * M + 250.0 * T;
    h.B[2] = 9.925 * L + 0.5145 * M + 3.675 * T + 47.1175 * LM;
    h.B[3] = 0.0041125 * LM + 0.029375 * LT;
    return h;
}

circuit::Prototype<3> MatchlessBassMidsPrototype(const BassMidsPots& p)
{
    const double L = p.bass;
    const double M = p.mids;
    const double LM = L * M;

    circuit::Prototype<3> h;
    h.A[0] = 60490.0 + 367262.5 * L;
    h.A[1] = 99.954065 + 790.55295 * L + 151.225 * M + 918.15625 * LM;
    h.A[2] = 0.00987041066 + 0.2735045038 * L + 0.0197701625 * M + 0.440198 * LM;
    h.A[3] = 1.5690675e-7 + 1.68656334e-5 * L + 3.478629e-7 * M + 3.6951222e-5 * LM;
    // The DC gain depends on L alone: 14217.5 / 60490 = 0.235 at L = 0, and 14217.5 / 152305.6 =
    // 0.093 at L = 0.25.
    h.B[0] = 14217.5;
    h.B[1] = 2.701325 + 34.40635 * L + 35.54375 * M;
    h.B[2] = 0.00184395288 + 0.0057802668 * L + 0.0067533125 * M + 0.086015875 * LM;
    h.B[3] = 3.941091e-8 + 4.3352001e-6 * L + 1.313697e-7 * M + 1.4450667e-5 * LM;
    return h;
}

// --- MarshallToneStack ---

MarshallToneStack::MarshallToneStack() : BlockNetwork({0.5, 0.5, 0.5}) {}

// The constructor's 0.5 is a pot position that skips this taper: knob 0.5 stores pow(0.5, 2.5) =
// 0.177, and pot 0.5 matches a knob near 0.758. x must not be negative, since pow then gives NaN.
void MarshallToneStack::SetBass(double x) { Store(values.bass, std::pow(x, 2.5)); }
void MarshallToneStack::SetMids(double x) { Store(values.mids, x); }
void MarshallToneStack::SetTreble(double x) { Store(values.treble, x); }

// --- FenderToneStack ---

FenderToneStack::FenderToneStack() : BlockNetwork({0.5, 0.5, 0.5}) {}

void FenderToneStack::SetBass(double x) { Store(values.bass, std::pow(x, 2.5)); }
void FenderToneStack::SetMids(double x) { Store(values.mids, x); }
void FenderToneStack::SetTreble(double x) { Store(values.treble, std::pow(x, 2.5)); }

// --- MatchlessBassMidsStack ---

MatchlessBassMidsStack::MatchlessBassMidsStack() : BlockNetwork({0.5, 0.5}) {}

// Inverted, so turning the knob up lowers L and raises the gain at DC. The constructor's 0.5 lies
// outside the 0 to 0.25 that knobs from 0 to 1 reach here.
void MatchlessBassMidsStack::SetBass(double x) { Store(values.bass, 1.0 - range(x, 0.75, 1.0)); }
void MatchlessBassMidsStack::SetMids(double x) { Store(values.mids, x); }
