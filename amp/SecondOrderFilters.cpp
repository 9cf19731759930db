#include "SecondOrderFilters.h"

#include <cmath>

using filtering::flush;

namespace {

double Pi()
{
    return std::acos(-1.0);
}

// The bilinear constant prewarped at f, and the quantities every Update shares.
struct Prewarp {
    double w;
    double k;
};

Prewarp PrewarpAt(double f, double fs)
{
    const double pi = Pi();
    const double w = (pi + pi) * f;
    return {w, w / std::tan(pi * (f / fs))};
}

// k^2 + w k / q + w^2
double Denominator(const Prewarp& p, double q)
{
    return p.k * p.k + p.w * p.k / q + p.w * p.w;
}

}  // namespace

// ---------------------------------------------------------------------------

LowPass2::LowPass2()
    : fc(1000.0), q(0.7071), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), b1(0.0), gliding(true),
      y1(0.0), y2(0.0), x1(0.0), x2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    b1 = targetB1.Load();
    gliding.Publish();
    y1 = 1.0;
}

void LowPass2::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void LowPass2::SetQ(double quality)
{
    q = quality;
    Update();
}

void LowPass2::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void LowPass2::SetComponents(double r1Ohm, double r2Ohm, double c1Farad, double c2Farad)
{
    const double pi = Pi();
    fc = 1.0 / (std::sqrt(r1Ohm * r2Ohm * c1Farad * c2Farad) * (pi + pi));
    q = 1.0 / (std::sqrt((c2Farad * r2Ohm) / (c1Farad * r1Ohm)) +
               std::sqrt((r1Ohm * c2Farad) / (r2Ohm * c1Farad)));
    Update();
}

void LowPass2::Update()
{
    gliding.Lower();
    const Prewarp p = PrewarpAt(fc, fs);
    const double w = p.w;
    const double k = p.k;
    const double D = Denominator(p, q);
    const double bb0 = w * w / D;
    targetFb1.Store(flush((2 * k * k - 2 * w * w) / D));
    targetFb2.Store(flush((w * k / q - k * k - w * w) / D));
    targetB0.Store(flush(bb0));
    targetB1.Store(flush(2 * bb0));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}

// ---------------------------------------------------------------------------

HighPass2::HighPass2()
    : fc(11025.0), q(0.7071), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), b1(0.0), gliding(true),
      y1(0.0), y2(0.0), x1(0.0), x2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    b1 = targetB1.Load();
    gliding.Publish();
}

void HighPass2::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void HighPass2::SetQ(double quality)
{
    q = quality;
    Update();
}

void HighPass2::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

// Stored unflushed.
void HighPass2::Update()
{
    gliding.Lower();
    const Prewarp p = PrewarpAt(fc, fs);
    const double w = p.w;
    const double k = p.k;
    const double D = Denominator(p, q);
    const double bb0 = k * k / D;
    targetFb1.Store((2 * k * k - 2 * w * w) / D);
    targetFb2.Store((w * k / q - k * k - w * w) / D);
    targetB0.Store(bb0);
    targetB1.Store(-2 * bb0);
    glide.Store(filtering::GlideFactor(fs));
    gliding.Publish();
}

// ---------------------------------------------------------------------------

LowShelf2::LowShelf2()
    : level(1.0), fc(1000.0), q(0.7071), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), b1(0.0),
      b2(0.0), gliding(true), x1(0.0), x2(0.0), y1(0.0), y2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    b1 = targetB1.Load();
    b2 = targetB2.Load();
    gliding.Publish();
}

void LowShelf2::SetLevel(double linearGain)
{
    level = linearGain;
    Update();
}

void LowShelf2::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void LowShelf2::SetQ(double quality)
{
    q = quality;
    Update();
}

void LowShelf2::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void LowShelf2::Update()
{
    gliding.Lower();
    const Prewarp p = PrewarpAt(fc, fs);
    const double w = p.w;
    const double k = p.k;
    const double D = Denominator(p, q);
    const double sq = std::sqrt(level);
    targetFb1.Store(flush((2 * k * k - 2 * w * w) / D));
    targetFb2.Store(flush(-(w * w + k * k - w * k / q) / D));
    targetB0.Store(flush((k * k + sq * k * w / q + level * (w * w)) / D));
    targetB1.Store(flush((2 * level * (w * w) - 2 * k * k) / D));
    targetB2.Store(flush((k * k - sq * k * w / q + level * (w * w)) / D));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}

// ---------------------------------------------------------------------------

HighShelf2::HighShelf2()
    : level(1.0), fc(1000.0), q(0.7071), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), b1(0.0),
      b2(0.0), gliding(true), x1(0.0), x2(0.0), y1(0.0), y2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    b1 = targetB1.Load();
    b2 = targetB2.Load();
    gliding.Publish();
}

void HighShelf2::SetLevel(double linearGain)
{
    level = linearGain;
    Update();
}

void HighShelf2::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void HighShelf2::SetQ(double quality)
{
    q = quality;
    Update();
}

void HighShelf2::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void HighShelf2::Update()
{
    gliding.Lower();
    const Prewarp p = PrewarpAt(fc, fs);
    const double w = p.w;
    const double k = p.k;
    const double D = Denominator(p, q);
    const double sq = std::sqrt(level);
    targetFb1.Store(flush((2 * k * k - 2 * w * w) / D));
    targetFb2.Store(flush(-(w * w + k * k - w * k / q) / D));
    targetB0.Store(flush((level * (k * k) + sq * k * w / q + w * w) / D));
    targetB1.Store(flush((2 * (w * w) - 2 * level * (k * k)) / D));
    targetB2.Store(flush((level * (k * k) - sq * k * w / q + w * w) / D));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}

// ---------------------------------------------------------------------------

BandPass::BandPass()
    : f0(11025.0), q(1.0), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), gliding(true), x1(0.0),
      x2(0.0), y1(0.0), y2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    gliding.Publish();
}

void BandPass::SetF0(double f0Hz)
{
    f0 = f0Hz;
    Update();
}

void BandPass::SetQ(double quality)
{
    q = quality;
    Update();
}

void BandPass::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

// Stored unflushed.
void BandPass::Update()
{
    gliding.Lower();
    const Prewarp p = PrewarpAt(f0, fs);
    const double w = p.w;
    const double k = p.k;
    const double D = Denominator(p, q);
    targetFb1.Store((2 * k * k - 2 * w * w) / D);
    targetFb2.Store(-(w * w + k * k - w * k / q) / D);
    targetB0.Store(w * k / q / D);
    glide.Store(filtering::GlideFactor(fs));
    gliding.Publish();
}

// ---------------------------------------------------------------------------

Notch::Notch()
    : f0(11025.0), q(1.0), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), gliding(true), x1(0.0),
      x2(0.0), y1(0.0), y2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    gliding.Publish();
}

void Notch::SetF0(double f0Hz)
{
    f0 = f0Hz;
    Update();
}

void Notch::SetQ(double quality)
{
    q = quality;
    Update();
}

void Notch::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

// Stored unflushed.
void Notch::Update()
{
    gliding.Lower();
    const Prewarp p = PrewarpAt(f0, fs);
    const double w = p.w;
    const double k = p.k;
    const double D = Denominator(p, q);
    targetFb1.Store((2 * k * k - 2 * w * w) / D);
    targetFb2.Store(-(w * w + k * k - w * k / q) / D);
    targetB0.Store((k * k + w * w) / D);
    glide.Store(filtering::GlideFactor(fs));
    gliding.Publish();
}

// ---------------------------------------------------------------------------

Parametric::Parametric()
    : level(1.0), f0(11025.0), q(1.0), fs(44100.0), fb1(0.0), fb2(0.0), b0(0.0), b2(0.0),
      gliding(true), x1(0.0), x2(0.0), y1(0.0), y2(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    fb2 = targetFb2.Load();
    b0 = targetB0.Load();
    b2 = targetB2.Load();
    gliding.Publish();
}

void Parametric::SetLevel(double linearGain)
{
    level = linearGain;
    Update();
}

void Parametric::SetF0(double f0Hz)
{
    f0 = f0Hz;
    Update();
}

void Parametric::SetQ(double quality)
{
    q = quality;
    Update();
}

void Parametric::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

// A boost narrows its q by level so that a cut of 1/level is the exact
// reciprocal of the boost.
void Parametric::Update()
{
    gliding.Lower();
    const Prewarp p = PrewarpAt(f0, fs);
    const double w = p.w;
    const double k = p.k;
    const double qd = level > 1.0 ? q * level : q;
    const double D = Denominator(p, qd);
    targetFb1.Store(flush((2 * k * k - 2 * w * w) / D));
    targetFb2.Store(flush(-(k * k - w * k / qd + w * w) / D));
    targetB0.Store(flush((k * k + k * level * w / qd + w * w) / D));
    targetB2.Store(flush((w * w + (k * k - k * level * w / qd)) / D));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}
