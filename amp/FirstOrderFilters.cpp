#include "FirstOrderFilters.h"

#include <cmath>

using filtering::flush;

namespace {
// A function, not a global, so that filters built during static
// initialisation elsewhere see the right value.
double Pi()
{
    return std::acos(-1.0);
}
}  // namespace

LowPass::LowPass()
    : fc(11025.0), fs(44100.0), fb1(0.0), b(0.0), gliding(true), y1(0.0), x1(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    b = targetB.Load();
    gliding.Publish();
}

void LowPass::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void LowPass::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void LowPass::Update()
{
    gliding.Lower();
    const double pi = Pi();
    const double K = 1.0 / std::tan((pi * fc) / fs);
    targetFb1.Store(flush((K - 1.0) / (K + 1.0)));
    targetB.Store(flush(1.0 / (K + 1.0)));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}

HighPass::HighPass()
    : fc(11025.0), fs(44100.0), fb1(0.0), b(0.0), gliding(true), y1(0.0), x1(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    b = targetB.Load();
    gliding.Publish();
}

void HighPass::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void HighPass::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void HighPass::Update()
{
    gliding.Lower();
    const double pi = Pi();
    const double K = 1.0 / std::tan((pi * fc) / fs);
    targetFb1.Store(flush((K - 1.0) / (K + 1.0)));
    targetB.Store(flush(K / (K + 1.0)));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}

LowShelf::LowShelf()
    : level(1.0), fc(11025.0), fs(44100.0), fb1(0.0), b0(0.0), b1(0.0), gliding(true), y1(0.0),
      x1(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    b0 = targetB0.Load();
    b1 = targetB1.Load();
    gliding.Publish();
}

void LowShelf::SetLevel(double linearGain)
{
    level = linearGain;
    Update();
}

void LowShelf::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void LowShelf::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void LowShelf::Update()
{
    gliding.Lower();
    const double pi = Pi();
    const double w = (pi + pi) * fc;
    const double k = w / std::tan((fc * pi) / fs);
    targetFb1.Store(flush(-(w - k) / (w + k)));
    targetB0.Store(flush((k + w * level) / (w + k)));
    targetB1.Store(flush((w * level - k) / (w + k)));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}

HighShelf::HighShelf()
    : level(1.0), fc(11025.0), fs(44100.0), fb1(0.0), b0(0.0), b1(0.0), gliding(true), y1(0.0),
      x1(0.0)
{
    Update();
    fb1 = targetFb1.Load();
    b0 = targetB0.Load();
    b1 = targetB1.Load();
    gliding.Publish();
}

void HighShelf::SetLevel(double linearGain)
{
    level = linearGain;
    Update();
}

void HighShelf::SetFc(double fcHz)
{
    fc = fcHz;
    Update();
}

void HighShelf::SetFs(double fsHz)
{
    fs = fsHz;
    Update();
}

void HighShelf::Update()
{
    gliding.Lower();
    const double pi = Pi();
    const double w = (pi + pi) * fc;
    const double k = w / std::tan((fc * pi) / fs);
    targetFb1.Store(flush(-(w - k) / (w + k)));
    targetB0.Store(flush((w + k * level) / (w + k)));
    targetB1.Store(flush((w - k * level) / (w + k)));
    glide.Store(flush(filtering::GlideFactor(fs)));
    gliding.Publish();
}
