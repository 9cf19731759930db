// Equaliser blocks built from Filter sections, one knob per band with a law
// linear in dB (the knob clamped to [0, 1], then low + (high - low) v):
//   BasicToneControls, JMP1ToneControls: bass (low shelf), mids (peaking),
//     treble and presence (high shelves), each with its own corners, Qs,
//     knob ranges and processing order;
//   PresenceControl: a first-order high shelf; MidsControl: a peaking band.
// Every band starts on and flat; its first block cross-fades from the
// Filter's construction defaults to the band. Blocks run in place.
#pragma once

#include "SelectableFilter.h"

// One band's fixed setting and knob range.
struct ToneBand {
    int type;
    double frequencyHz;
    double q;
    double lowDb;   // gain at knob 0
    double highDb;  // gain at knob 1
};

namespace tone {

// The band's record (on, 0 dB) through SetParameters.
void Configure(Filter& filter, const ToneBand& band);
// The knob law; hands the gain to the filter and returns it.
double SetKnob(Filter& filter, const ToneBand& band, double v);

// Index of each band in kBands and in the declared order of the members.
constexpr int kBass = 0;
constexpr int kMids = 1;
constexpr int kTreble = 2;
constexpr int kPresence = 3;

}  // namespace tone

// Bass, mids, treble and presence bands, as BandSet gives them: kBands (in
// the order of tone::kBass ...) and kOrder, the order in which they run.
template <class BandSet>
class FourBandToneControls {
public:
    FourBandToneControls()
    {
        for (int i = 0; i < 4; ++i) tone::Configure(bands[i], BandSet::kBands[i]);
    }

    double SetBass(double v) { return Knob(tone::kBass, v); }
    double SetMids(double v) { return Knob(tone::kMids, v); }
    double SetTreble(double v) { return Knob(tone::kTreble, v); }
    double SetPresence(double v) { return Knob(tone::kPresence, v); }
    void SetFs(double fs)
    {
        for (Filter& f : bands) f.SetFs(fs);
    }
    void process(double* buffer, int count)
    {
        for (int i : BandSet::kOrder) bands[i].process(buffer, count);
    }

    const Filter& Bass() const { return bands[tone::kBass]; }
    const Filter& Mids() const { return bands[tone::kMids]; }
    const Filter& Treble() const { return bands[tone::kTreble]; }
    const Filter& Presence() const { return bands[tone::kPresence]; }

private:
    double Knob(int i, double v) { return tone::SetKnob(bands[i], BandSet::kBands[i], v); }

    Filter bands[4];
};

struct BasicToneBands {
    static constexpr ToneBand kBands[4] = {
        {11, 250.0, 0.7071, -12.0, 12.0},
        {10, 950.0, 0.7071, -18.0, 12.0},
        {12, 2500.0, 0.7071, -12.0, 6.0},
        {12, 4000.0, 0.7071, -12.0, 6.0},
    };
    // Treble before mids.
    static constexpr int kOrder[4] = {tone::kBass, tone::kTreble, tone::kMids, tone::kPresence};
};

struct JMP1ToneBands {
    static constexpr ToneBand kBands[4] = {
        {11, 156.0, 0.692, -6.0, 6.0},
        {10, 778.0, 0.959, -8.0, 8.0},
        {12, 2321.0, 0.466, -8.0, 8.0},
        {12, 5000.0, 0.7071, -5.0, 5.0},
    };
    static constexpr int kOrder[4] = {tone::kBass, tone::kMids, tone::kTreble, tone::kPresence};
};

using BasicToneControls = FourBandToneControls<BasicToneBands>;
using JMP1ToneControls = FourBandToneControls<JMP1ToneBands>;

class PresenceControl {
public:
    static constexpr ToneBand kPresence = {4, 3000.0, 1.0, -12.0, 3.0};  // type 4 ignores Q

    PresenceControl() { tone::Configure(presence, kPresence); }

    double SetPresence(double v) { return tone::SetKnob(presence, kPresence, v); }
    void SetFs(double fs) { presence.SetFs(fs); }
    void process(double* buffer, int count) { presence.process(buffer, count); }

    const Filter& Presence() const { return presence; }

private:
    Filter presence;
};

class MidsControl {
public:
    static constexpr ToneBand kMids = {10, 900.0, 1.5, -12.0, 3.0};

    MidsControl() { tone::Configure(mids, kMids); }

    double SetMids(double v) { return tone::SetKnob(mids, kMids, v); }
    void SetFs(double fs) { mids.SetFs(fs); }
    void process(double* buffer, int count) { mids.process(buffer, count); }

    const Filter& Mids() const { return mids; }

private:
    Filter mids;
};
