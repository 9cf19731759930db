// A small nodal-analysis solver for the circuit tests: node 0 is ground,
// node 1 the input driven at 1 V; branches are admittances at one complex
// frequency s. Solve gives the voltage of any node, i.e. H(s) at that node.
#pragma once

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "SignalPrimitives.h"

namespace nodal {

using cplx = std::complex<double>;

class Circuit {
public:
    Circuit(int nodes, cplx s) : n(nodes), freq(s), y(static_cast<size_t>(nodes * nodes)) {}

    void R(int a, int b, double ohm) { Branch(a, b, 1.0 / ohm); }
    void C(int a, int b, double farad) { Branch(a, b, freq * farad); }

    cplx Solve(int node) const
    {
        // Unknowns are nodes 2 .. n-1: KCL rows with V0 = 0 and V1 = 1.
        const int m = n - 2;
        std::vector<std::vector<cplx>> a(static_cast<size_t>(m), std::vector<cplx>(m + 1));
        for (int r = 0; r < m; ++r) {
            for (int c = 0; c < m; ++c) a[r][c] = At(r + 2, c + 2);
            a[r][m] = -At(r + 2, 1);
        }
        for (int col = 0; col < m; ++col) {
            int pivot = col;
            for (int r = col + 1; r < m; ++r) {
                if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
            }
            std::swap(a[col], a[pivot]);
            for (int r = 0; r < m; ++r) {
                if (r == col) continue;
                const cplx f = a[r][col] / a[col][col];
                for (int c = col; c <= m; ++c) a[r][c] -= f * a[col][c];
            }
        }
        if (node == 1) return 1.0;
        if (node == 0) return 0.0;
        return a[node - 2][m] / a[node - 2][node - 2];
    }

private:
    void Branch(int a, int b, cplx adm)
    {
        Ref(a, a) += adm;
        Ref(b, b) += adm;
        Ref(a, b) -= adm;
        Ref(b, a) -= adm;
    }
    cplx& Ref(int r, int c) { return y[static_cast<size_t>(r * n + c)]; }
    cplx At(int r, int c) const { return y[static_cast<size_t>(r * n + c)]; }

    int n;
    cplx freq;
    std::vector<cplx> y;
};

// The digital response of one coefficient set at f: sum bj z^-j over
// 1 - sum fbj z^-j.
template <typename Set>
cplx Digital(const Set& set, int order, double f, double fs)
{
    const double pi = filtering::Pi();
    const cplx zinv = std::polar(1.0, -2.0 * pi * f / fs);
    cplx num = 0.0, den = 1.0, zj = 1.0;
    for (int j = 0; j <= order; ++j) {
        num += set.b[j] * zj;
        if (j > 0) den -= set.fb[j - 1] * zj;
        zj *= zinv;
    }
    return num / den;
}

// The bilinear transform's constant K, prewarped at 1 kHz:
// 2 pi 1000 / tan(pi 1000 / fs).
inline double Prewarp(double fs)
{
    const double pi = filtering::Pi();
    return 2.0 * pi * 1000.0 / std::tan(pi * 1000.0 / fs);
}

// The analog angular frequency at which the bilinear transform with constant
// K shows the response of digital frequency f: K tan(pi f / fs).
inline double WarpedOmega(double K, double f, double fs)
{
    return K * std::tan(filtering::Pi() * f / fs);
}

}  // namespace nodal
