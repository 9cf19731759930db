// Envelopes, switches and dynamics: small per-sample library blocks.
//
// SoftSwitch: selects one of two signals; the outgoing weight decays by
// exp(-1 / (0.03 fs)) per sample (30 ms time constant), the weights always
// summing to 1. CrossFader: a fixed weighted mix. EnvelopeFollower: peak
// detector, instant attack, release given as a half-life. LinearEnvelope:
// follows |x| with rise and fall limited to fixed steps per sample. Clamp:
// subtracts a share of the peak envelope from the signal. NoiseSuppressor:
// gate gain rising linearly from 0 at gating * threshold to 1 at threshold.
//
// Every block is set for 44100 Hz at construction. Exponentials and powers
// are taken in the setters only; the per-sample calls allocate nothing.
// Times and rates must not be negative. All calls on one object come from one
// thread, except the switch position (SetState, ToggleState) and the
// cross-fader's mix, which a settings thread may change while the audio
// thread runs Output.
#pragma once

#include <cmath>
#include <limits>

#include "SignalPrimitives.h"
#include "StereoSample.h"

class SoftSwitch {
public:
    SoftSwitch();

    // Any value from 0.5 up, and NaN, selects the second input.
    void SetState(double x) { selected.Store(x < 0.5 ? 0 : 1); }
    void SetState(int n) { selected.Store(n); }
    void ToggleState();
    void SetFs(double fsHz);

    double Output(double a, double b)
    {
        const double y = weight1 * a + weight2 * b;
        Advance();
        return y;
    }

    StereoSample Output(StereoSample a, StereoSample b)
    {
        const StereoSample y(weight1 * a.left + weight2 * b.left,
                             weight1 * a.right + weight2 * b.right);
        Advance();
        return y;
    }

    int Selected() const { return selected.Load(); }
    double Weight1() const { return weight1; }
    double Weight2() const { return weight2; }
    double FadeCoefficient() const { return fadeCoefficient; }

private:
    void Advance()
    {
        if (selected.Load() != 0) {
            weight1 = weight1 * fadeCoefficient;
            weight2 = 1.0 - weight1;
        } else {
            weight2 = weight2 * fadeCoefficient;
            weight1 = 1.0 - weight2;
        }
    }

    filtering::SharedValue<int> selected;
    double weight1;
    double weight2;
    double fadeCoefficient;
};

// The two weights are written one after the other, so a mix changed during
// Output may be read half-changed for that one sample.
class CrossFader {
public:
    CrossFader();

    // No clamping: a mix outside [0, 1] extrapolates.
    void SetMix(double m);

    double Output(double a, double b) const { return a * mix1.Load() + b * mix2.Load(); }

    StereoSample Output(StereoSample a, StereoSample b) const
    {
        const double m1 = mix1.Load();
        const double m2 = mix2.Load();
        return StereoSample(m1 * a.left + m2 * b.left, m1 * a.right + m2 * b.right);
    }

    double Mix1() const { return mix1.Load(); }
    double Mix2() const { return mix2.Load(); }

private:
    filtering::SharedDouble mix1;
    filtering::SharedDouble mix2;
};

class EnvelopeFollower {
public:
    EnvelopeFollower();

    void SetFs(double fsHz);
    // The envelope halves in t seconds; 0 makes it the current magnitude.
    void SetRelease(double t);
    void Update();

    // The larger of the decayed envelope and |x|. A sample that is not finite
    // leaves the decayed envelope, so one bad sample cannot stick in it.
    double Output(double x)
    {
        envelope = filtering::flush(envelope * releaseCoefficient);
        if (x > envelope) {
            if (x <= kLargest) envelope = x;
        } else if (x < -envelope) {
            if (x >= -kLargest) envelope = -x;
        }
        return envelope;
    }

    double Output() const { return envelope; }

    double ReleaseTime() const { return releaseTime; }
    double SampleRate() const { return sampleRate; }
    double ReleaseCoefficient() const { return releaseCoefficient; }

private:
    static constexpr double kLargest = std::numeric_limits<double>::max();

    double releaseTime;
    double sampleRate;
    double releaseCoefficient;
    double envelope;
};

class LinearEnvelope {
public:
    LinearEnvelope();

    void SetAttack(double t);
    void SetRelease(double t);
    void SetFs(double fsHz);
    void Update();

    double Output(double x)
    {
        const double v = std::fabs(x);
        const double up = level + attackStep;
        if (v > up) {
            level = up;
            if (up > 1.0) level = 1.0;
            return level;
        }
        const double down = level - releaseStep;
        if (v < down) {
            level = down;
            if (down < 0.0) level = 0.0;
            return level;
        }
        level = v;
        return level;
    }

    double Output() const { return level; }

    double AttackTime() const { return attackTime; }
    double ReleaseTime() const { return releaseTime; }
    double SampleRate() const { return sampleRate; }
    double AttackStep() const { return attackStep; }
    double ReleaseStep() const { return releaseStep; }

private:
    double attackTime;
    double releaseTime;
    double sampleRate;
    double attackStep;
    double releaseStep;
    double level;
};

class Clamp {
public:
    Clamp();

    void SetClamp(double c) { clampAmount = c; }
    void SetRelease(double t) { follower.SetRelease(t); }
    void SetFs(double fsHz) { follower.SetFs(fsHz); }

    double Output(double x) { return x - clampAmount * follower.Output(x); }

    double ClampAmount() const { return clampAmount; }
    const EnvelopeFollower& Follower() const { return follower; }

private:
    double clampAmount;
    EnvelopeFollower follower;
};

class NoiseSuppressor {
public:
    NoiseSuppressor();

    void SetThreshold(double t);
    // From 0 up to (not including) 1; exactly 1 is taken as 0.999.
    void SetGating(double g);
    void SetFs(double fsHz);
    void Update();

    // Advances the envelope with x and returns the gate gain. At the opening
    // level itself the gain is 1, so a threshold of 0 (the gate off) never
    // meets the 0 * infinity of its degenerate ramp.
    double Gain(double x)
    {
        const double e = follower.Output(x);
        if (e > threshold) return 1.0;
        if (e < closeThreshold) return 0.0;
        if (e < threshold) return e * slope + offset;
        return 1.0;
    }

    double Output(double x) { return Gain(x) * x; }

    const EnvelopeFollower& Follower() const { return follower; }
    double Threshold() const { return threshold; }
    double Gating() const { return gating; }
    double CloseThreshold() const { return closeThreshold; }
    double Slope() const { return slope; }
    double Offset() const { return offset; }

private:
    EnvelopeFollower follower;
    double threshold;
    double gating;
    double closeThreshold;
    double slope;
    double offset;
};
