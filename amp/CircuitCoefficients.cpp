/*
 * Turns an analog prototype into digital coefficients by expanding the bilinear substitution into
 * powers of z^-1, then has Normalised divide by a0.
 */
#include "CircuitCoefficients.h"

#include <cmath>

namespace circuit {

double PrewarpConstant(double fs)
{
    return filtering::PrewarpAt(1000.0, filtering::Pi() * 1000.0 / fs).k;
}

template <int N>
Coefficients<N> Bilinear(const Prototype<N>& h, double fs)
{
    const double K = PrewarpConstant(fs);
    double power[N + 1];
    power[0] = 1.0;
    for (int i = 1; i <= N; ++i) power[i] = power[i - 1] * K;

    // c[i][j]: coefficient of z^-j in (1 - z^-1)^i (1 + z^-1)^(N - i).
    double c[N + 1][N + 1];
    for (int i = 0; i <= N; ++i) {
        double poly[N + 1] = {1.0};
        for (int f = 0; f < N; ++f) {
            const double sign = f < i ? -1.0 : 1.0;
            // Runs downwards so that poly[j - 1] is still the value before this factor. For N = 2
            // and i = 1 the result is 1, 0, -1.
            for (int j = f + 1; j > 0; --j) poly[j] += sign * poly[j - 1];
        }
        for (int j = 0; j <= N; ++j) c[i][j] = poly[j];
    }

    double a[N + 1];
    double b[N + 1];
    for (int j = 0; j <= N; ++j) {
        a[j] = 0.0;
        b[j] = 0.0;
        for (int i = 0; i <= N; ++i) {
            // Besides saving work, the skip keeps a zero coefficient from turning an infinite
            // product into NaN.
            if (c[i][j] == 0.0) continue;
            a[j] += c[i][j] * (h.A[i] * power[i]);
            b[j] += c[i][j] * (h.B[i] * power[i]);
        }
    }

    return Normalised<N>(a, b);
}

// These match the extern declarations in the header; another order needs a line in both places.
template Coefficients<1> Bilinear<1>(const Prototype<1>& h, double fs);
template Coefficients<2> Bilinear<2>(const Prototype<2>& h, double fs);
template Coefficients<3> Bilinear<3>(const Prototype<3>& h, double fs);
template Coefficients<4> Bilinear<4>(const Prototype<4>& h, double fs);

}  // namespace circuit
