#include "SelectableFilter.h"

#include <cmath>

circuit::Coefficients<2> FilterCoefficients(const FilterParameters& p, double fs)
{
    const double pi = filtering::Pi();
    const double G = p.gain;
    const double f = p.frequency;
    const double Q = p.q;
    const double A = std::pow(10.0, G * 0.05);
    const double B = std::pow(10.0, G * 0.025);
    const double w = (pi + pi) * f / fs;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double alpha = s * 0.5 / Q;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    if (p.type >= 1 && p.type <= 5) {
        const double T = std::tan(w * 0.5);
        const double K = 1.0 / T;
        a0 = K + 1.0;
        a1 = 1.0 - K;
        switch (p.type) {
        case 1:
            b0 = A;
            b1 = A;
            break;
        case 2:
            b0 = A;
            b1 = -A;
            a0 = T + 1.0;
            a1 = T - 1.0;
            break;
        case 3:
            b0 = A + K;
            b1 = A - K;
            break;
        case 4:
            b0 = K * A + 1.0;
            b1 = 1.0 - K * A;
            break;
        default:
            b0 = A * (1.0 - K);
            b1 = A * (K + 1.0);
            break;
        }
    } else if (p.type >= 6 && p.type <= 13) {
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
        const double sq = 2.0 * std::sqrt(B) * alpha;
        switch (p.type) {
        case 6:
            b0 = (1.0 - c) * A / 2.0;
            b1 = (1.0 - c) * A;
            b2 = (1.0 - c) * A / 2.0;
            break;
        case 7:
            b0 = (1.0 + c) * A / 2.0;
            b1 = -(1.0 + c) * A;
            b2 = (1.0 + c) * A / 2.0;
            break;
        case 8:
            b0 = A * alpha;
            b1 = 0.0;
            b2 = -A * alpha;
            break;
        case 9:
            b0 = A;
            b1 = -2.0 * c * A;
            b2 = A;
            break;
        case 10:
            b0 = 1.0 + alpha * B;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha * B;
            a0 = 1.0 + alpha / B;
            a2 = 1.0 - alpha / B;
            break;
        case 11:
            b0 = B * ((B + 1.0) - (B - 1.0) * c + sq);
            b1 = 2.0 * B * ((B - 1.0) - (B + 1.0) * c);
            b2 = B * ((B + 1.0) - (B - 1.0) * c - sq);
            a0 = (B + 1.0) + (B - 1.0) * c + sq;
            a1 = -2.0 * ((B - 1.0) + (B + 1.0) * c);
            a2 = (B + 1.0) + (B - 1.0) * c - sq;
            break;
        case 12:
            b0 = B * ((B + 1.0) + (B - 1.0) * c + sq);
            b1 = -2.0 * B * ((B - 1.0) + (B + 1.0) * c);
            b2 = B * ((B + 1.0) + (B - 1.0) * c - sq);
            a0 = (B + 1.0) - (B - 1.0) * c + sq;
            a1 = 2.0 * ((B - 1.0) - (B + 1.0) * c);
            a2 = (B + 1.0) - (B - 1.0) * c - sq;
            break;
        default:
            b0 = A * (1.0 - alpha);
            b1 = -2.0 * c * A;
            b2 = A * (1.0 + alpha);
            break;
        }
    } else if (p.type == 0) {
        b0 = A;
    }
    const double m = 1.0 / a0;
    circuit::Coefficients<2> out;
    out.fb[0] = filtering::flush(a1 * (-m));
    out.fb[1] = filtering::flush(a2 * (-m));
    out.b[0] = filtering::flush(b0 * m);
    out.b[1] = filtering::flush(b1 * m);
    out.b[2] = filtering::flush(b2 * m);
    return out;
}

Filter::Filter() : on(true), type(6), frequency(1000.0), q(0.7071), gain(0.0), fs(0.0)
{
    SetFs(44100.0);
    Update();
    sets.SwapSets();
    Update();
}

void Filter::SetParameter(int index, double value)
{
    switch (index) {
    case kOn: {
        const bool engaged = value >= 0.5;
        on.Store(engaged);
        bypass.SetState(engaged ? 1.0 : 0.0);
        return;
    }
    case kType: {
        // Range-checked as a double first: NaN or a huge value never
        // reaches the conversion.
        const double t = std::floor(value + 0.5);
        if (!(t >= 0.0 && t <= kTypeCount - 1)) return;
        const int n = static_cast<int>(t);
        if (n == type.Load()) return;
        type.Store(n);
        break;
    }
    case kFrequency:
        if (!(value > 0.0 && value < 0.5 * fs.Load()) || value == frequency.Load()) return;
        frequency.Store(value);
        break;
    case kQ:
        if (!(value > 0.0) || std::isinf(value) || value == q.Load()) return;
        q.Store(value);
        break;
    case kGain:
        if (!std::isfinite(value) || value == gain.Load()) return;
        gain.Store(value);
        break;
    default: return;
    }
    sets.MarkDirty();
}

double Filter::GetParameter(int index) const
{
    switch (index) {
    case kOn: return on.Load() ? 1.0 : 0.0;
    case kType: return static_cast<double>(type.Load());
    case kFrequency: return frequency.Load();
    case kQ: return q.Load();
    case kGain: return gain.Load();
    default: return 0.0;
    }
}

// The values are stored one at a time. A block that begins in between fades to those already
// stored, and the rest follow in a later fade.
void Filter::SetParameters(FilterParameters p)
{
    SetParameter(kOn, p.on ? 1.0 : 0.0);
    SetParameter(kType, static_cast<double>(p.type));
    SetParameter(kFrequency, p.frequency);
    SetParameter(kQ, p.q);
    SetParameter(kGain, p.gain);
}

FilterParameters Filter::GetParameters() const
{
    FilterParameters p;
    p.on = on.Load();
    p.type = type.Load();
    p.frequency = frequency.Load();
    p.q = q.Load();
    p.gain = gain.Load();
    return p;
}

void Filter::SetFs(double rate)
{
    if (!(rate > 0.0) || std::isinf(rate) || rate == fs.Load()) return;
    fs.Store(rate);
    if (frequency.Load() >= rate * 0.5) frequency.Store(rate * 0.499);
    bypass.SetFs(rate);
    sets.SetFadeStep(rate);
    sets.MarkDirty();
}

void Filter::Update() { sets.Load(FilterCoefficients(GetParameters(), fs.Load())); }

void Filter::BeginBlock()
{
    if (!sets.TakeChange()) return;
    sets.SwapSets();
    Update();
    sets.StartFade();
}

void Filter::process(double* buffer, int count)
{
    if (!bypass.Active()) return;
    if (buffer == nullptr || count < 0) count = 0;
    bypass.senddry(buffer, count);
    BeginBlock();
    sets.Process(buffer, count);
    bypass.process(buffer, count);
}

void Filter::process(double* left, double* right, int count)
{
    if (!bypass.Active()) return;
    if (left == nullptr || right == nullptr || count < 0) count = 0;
    bypass.senddry(left, right, count);
    BeginBlock();
    sets.Process(left, right, count);
    bypass.process(left, right, count);
}
