/*
 * Holds the constructors and setters of the envelope and switching blocks, which turn times, rates
 * and levels into the coefficients their per-sample Output calls use. Setters store a value and
 * recompute what depends on it, so they may be called in any order.
 */
#include "Envelopes.h"

#include <cmath>

using filtering::flush;

SoftSwitch::SoftSwitch()
    : selected(1), weight1(0.0), weight2(1.0),
      // The 44100 Hz value of exp(-1 / (0.03 fs)).
      fadeCoefficient(std::exp(-0.0007558578987150416))
{
}

void SoftSwitch::ToggleState()
{
    // Any non-zero selection counts as the second input, so a stored 2 toggles to 0.
    selected.Modify([](int current) { return current == 0 ? 1 : 0; });
}

void SoftSwitch::SetFs(double fsHz) { fadeCoefficient = std::exp(-1.0 / (fsHz * 0.03)); }

CrossFader::CrossFader() : mix1(0.5), mix2(0.5) {}

void CrossFader::SetMix(double m)
{
    mix1.Store(m);
    mix2.Store(1.0 - m);
}

EnvelopeFollower::EnvelopeFollower()
    : releaseTime(0.05), sampleRate(44100.0), releaseCoefficient(0.0), envelope(0.0)
{
    Update();
}

void EnvelopeFollower::SetFs(double fsHz)
{
    sampleRate = fsHz;
    Update();
}

void EnvelopeFollower::SetRelease(double t)
{
    releaseTime = t;
    Update();
}

void EnvelopeFollower::Update()
{
    // The default 0.05 s at 44100 Hz is 2205 samples, giving about 0.999686 per sample and half
    // the envelope after 2205 of them.
    const double samples = releaseTime * sampleRate;
    // A release of -0 would give 0.5^-inf = inf and a NaN envelope; like 0 it
    // means no hold.
    releaseCoefficient = samples == 0.0 ? 0.0 : flush(std::pow(0.5, 1.0 / samples));
}

LinearEnvelope::LinearEnvelope()
    : attackTime(0.0001), releaseTime(0.05), sampleRate(44100.0),
      // 1 / (t fs + 1) for the default times at 44100 Hz.
      attackStep(0.18484288354898337), releaseStep(0.00045330915684496827), level(0.0)
{
}

void LinearEnvelope::SetAttack(double t)
{
    attackTime = t;
    Update();
}

void LinearEnvelope::SetRelease(double t)
{
    releaseTime = t;
    Update();
}

void LinearEnvelope::SetFs(double fsHz)
{
    sampleRate = fsHz;
    Update();
}

void LinearEnvelope::Update()
{
    attackStep = 1.0 / (attackTime * sampleRate + 1.0);
    releaseStep = 1.0 / (releaseTime * sampleRate + 1.0);
}

Clamp::Clamp() : clampAmount(0.0), follower() { follower.SetRelease(0.0); }

NoiseSuppressor::NoiseSuppressor()
    : follower(), threshold(0.0001), gating(0.5), closeThreshold(0.0), slope(0.0), offset(0.0)
{
    follower.SetRelease(0.012);
    Update();
}

void NoiseSuppressor::SetThreshold(double t)
{
    threshold = flush(t);
    Update();
}

void NoiseSuppressor::SetGating(double g)
{
    // A gating of exactly 1 would make Update divide by zero in both slope and offset.
    gating = g == 1.0 ? 0.999 : g;
    Update();
}

void NoiseSuppressor::SetFs(double fsHz)
{
    follower.SetFs(fsHz);
    Update();
}

void NoiseSuppressor::Update()
{
    // The ramp is 0 at closeThreshold and 1 at threshold. With the defaults 0.0001 and 0.5, slope
    // is 20000, offset -1 and closeThreshold 0.00005: 0.00005 * 20000 - 1 = 0 and 0.0001 * 20000 -
    // 1 = 1.
    slope = flush(1.0 / ((1.0 - gating) * threshold));
    offset = flush(-gating / (1.0 - gating));
    closeThreshold = flush(gating * threshold);
}
