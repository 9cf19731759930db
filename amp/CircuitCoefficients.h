// Coefficient design of the circuit-derived blocks (gain-control networks,
// tone stacks): an analog prototype H(s) = B(s)/A(s) of order N taken to z by
// the bilinear transform s = K (1 - z^-1)/(1 + z^-1), prewarped at 1000 Hz so
// that the digital response equals H(j 2 pi 1000) exactly there, normalised
// by a0 and flushed. Pure functions: component values and rate in, one
// coefficient set out; valid for fs above 2000 Hz.
#pragma once

#include "SignalPrimitives.h"

namespace circuit {

// A(s) = A[0] + A[1] s + ... + A[N] s^N, B(s) likewise.
template <int N>
struct Prototype {
    double A[N + 1];
    double B[N + 1];
};

// One digital coefficient set: fb[j - 1] = fbj = -aj/a0 (j = 1 ... N) and
// b[j] = bj/a0 (j = 0 ... N), each flushed.
template <int N>
struct Coefficients {
    double fb[N];
    double b[N + 1];
};

// The set of the digital transfer function with numerator b0 + b1 z^-1 + ...
// and denominator a0 + a1 z^-1 + ...:
// fbj = flush(-aj / a0), bj = flush(bj / a0).
template <int N>
Coefficients<N> Normalised(const double (&a)[N + 1], const double (&b)[N + 1])
{
    Coefficients<N> out;
    for (int j = 1; j <= N; ++j) out.fb[j - 1] = filtering::flush(-a[j] / a[0]);
    for (int j = 0; j <= N; ++j) out.b[j] = filtering::flush(b[j] / a[0]);
    return out;
}

// K = 2 pi 1000 / tan(pi 1000 / fs), with pi = acos(-1).
double PrewarpConstant(double fs);

template <int N>
Coefficients<N> Bilinear(const Prototype<N>& h, double fs);

extern template Coefficients<1> Bilinear<1>(const Prototype<1>& h, double fs);
extern template Coefficients<2> Bilinear<2>(const Prototype<2>& h, double fs);
extern template Coefficients<3> Bilinear<3>(const Prototype<3>& h, double fs);
extern template Coefficients<4> Bilinear<4>(const Prototype<4>& h, double fs);

}  // namespace circuit
