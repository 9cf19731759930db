#include "SecondOrderFilters.h"

#include <cmath>

namespace {

using filtering::Prewarp;

// The bilinear constant prewarped at f, and the quantities every Update shares.
Prewarp PrewarpAtRate(double f, double fs)
{
    return filtering::PrewarpAt(f, filtering::Pi() * (f / fs));
}

// k^2 + w k / q + w^2
double Denominator(const Prewarp& p, double q) { return p.k * p.k + p.w * p.k / q + p.w * p.w; }

}  // namespace

// ---------------------------------------------------------------------------

// Starts at rest like every other filter: a first output memory of 1.0 would
// ring through the output filter as a click of about +13 dBFS on silence.
LowPass2::LowPass2() : PassBiquad(1000.0) { Start(); }

void LowPass2::SetComponents(double r1Ohm, double r2Ohm, double c1Farad, double c2Farad)
{
    const double pi = filtering::Pi();
    fc = 1.0 / (std::sqrt(r1Ohm * r2Ohm * c1Farad * c2Farad) * (pi + pi));
    q = 1.0
        / (std::sqrt((c2Farad * r2Ohm) / (c1Farad * r1Ohm))
           + std::sqrt((r1Ohm * c2Farad) / (r2Ohm * c1Farad)));
    Update();
}

void LowPass2::Update()
{
    const Prewarp p = PrewarpAtRate(fc, fs);
    const auto [w, k] = p;
    const double D = Denominator(p, q);
    const double bb0 = w * w / D;
    Publish((2 * k * k - 2 * w * w) / D, (w * k / q - k * k - w * w) / D, bb0, 2 * bb0);
}

void HighPass2::Update()
{
    const Prewarp p = PrewarpAtRate(fc, fs);
    const auto [w, k] = p;
    const double D = Denominator(p, q);
    const double bb0 = k * k / D;
    Publish((2 * k * k - 2 * w * w) / D, (w * k / q - k * k - w * w) / D, bb0, -2 * bb0);
}

// ---------------------------------------------------------------------------

void LowShelf2::Update()
{
    const Prewarp p = PrewarpAtRate(fc, fs);
    const auto [w, k] = p;
    const double D = Denominator(p, q);
    const double sq = std::sqrt(level);
    Publish((2 * k * k - 2 * w * w) / D, -(w * w + k * k - w * k / q) / D,
            (k * k + sq * k * w / q + level * (w * w)) / D, (2 * level * (w * w) - 2 * k * k) / D,
            (k * k - sq * k * w / q + level * (w * w)) / D);
}

void HighShelf2::Update()
{
    const Prewarp p = PrewarpAtRate(fc, fs);
    const auto [w, k] = p;
    const double D = Denominator(p, q);
    const double sq = std::sqrt(level);
    Publish((2 * k * k - 2 * w * w) / D, -(w * w + k * k - w * k / q) / D,
            (level * (k * k) + sq * k * w / q + w * w) / D, (2 * (w * w) - 2 * level * (k * k)) / D,
            (level * (k * k) - sq * k * w / q + w * w) / D);
}

// ---------------------------------------------------------------------------

void BandPass::Update()
{
    const Prewarp p = PrewarpAtRate(f0, fs);
    const auto [w, k] = p;
    const double D = Denominator(p, q);
    Publish((2 * k * k - 2 * w * w) / D, -(w * w + k * k - w * k / q) / D, w * k / q / D);
}

void Notch::Update()
{
    const Prewarp p = PrewarpAtRate(f0, fs);
    const auto [w, k] = p;
    const double D = Denominator(p, q);
    Publish((2 * k * k - 2 * w * w) / D, -(w * w + k * k - w * k / q) / D, (k * k + w * w) / D);
}

// ---------------------------------------------------------------------------

// A boost narrows its q by level so that a cut of 1/level is the exact
// reciprocal of the boost.
void Parametric::Update()
{
    const Prewarp p = PrewarpAtRate(f0, fs);
    const auto [w, k] = p;
    const double qd = level > 1.0 ? q * level : q;
    const double D = Denominator(p, qd);
    Publish((2 * k * k - 2 * w * w) / D, -(k * k - w * k / qd + w * w) / D,
            (k * k + k * level * w / qd + w * w) / D, (w * w + (k * k - k * level * w / qd)) / D);
}
