/*
 * Configures the amplifier chain and steers it while it runs. The constructor gives each block its
 * starting values, and the band frequencies and Qs are set nowhere else. SetFs later passes one
 * host rate to the blocks that depend on it. SetParameter turns a knob value into a linear
 * quantity through KnobLaw and hands it to a single block.
 */
#include "NorthernTubeSelect.h"

#include <cmath>

#include "ParameterLaws.h"

constexpr double NorthernTubeSelect::kMinFs;

NorthernTubeSelect::NorthernTubeSelect() : inputGain(1.0)
{
    preamp.SetFs(44100);
    preamp.SetType(5);
    preamp.SetBoost(1.0);
    // Stays at 0.5, a pot position of 0.5^2.5 = 0.177: the Gain knob moves inputGain ahead of the
    // preamp instead.
    preamp.SetGain(0.5);

    toneStack.SetFs(44100);
    toneStack.SetBass(1.0);
    toneStack.SetMids(0.2);
    toneStack.SetTreble(0.75);

    bassBand.SetFc(275);
    bassBand.SetQ(1.0);
    bassBand.SetFs(44100);
    bassBand.SetLevel(1.0);

    // Band 0 follows the Mids knob, band 1 the Treble knob.
    midTrebleBands[0].SetF0(900);
    midTrebleBands[0].SetQ(1.5);
    midTrebleBands[0].SetFs(44100);
    midTrebleBands[0].SetLevel(1.0);

    midTrebleBands[1].SetF0(2000);
    midTrebleBands[1].SetQ(0.7071);
    midTrebleBands[1].SetFs(44100);
    midTrebleBands[1].SetLevel(1.0);

    presenceBand.SetFc(3000);
    presenceBand.SetQ(0.9);
    presenceBand.SetFs(44100);
    presenceBand.SetLevel(1.0);

    driveCurve.SetBias(0.0);
    driveCurve.SetClipping(0.5);
    driveCurve.SetSymmetry(0.0);
    driveCurve.SetGain(1.0);

    voicing.SetType(1);
    voicing.SetFs(44100);

    redBox.SetFs(44100);
    redBox.SetMix(1.0);

    inputGain.Store(1.0);
}

void NorthernTubeSelect::SetFs(float fs)
{
    double rate = static_cast<double>(fs);
    if (!std::isfinite(rate) || !(rate > 0.0)) return;
    if (rate < kMinFs) rate = kMinFs;
    // The preamp snaps to a nominal rate while the other blocks take the exact one: at 50000 Hz it
    // runs as for 48000.
    preamp.SetFs(rate);
    toneStack.SetFs(rate);
    bassBand.SetFs(rate);
    midTrebleBands[0].SetFs(rate);
    midTrebleBands[1].SetFs(rate);
    presenceBand.SetFs(rate);
    voicing.SetFs(rate);
    redBox.SetFs(rate);
}

double NorthernTubeSelect::KnobLaw(int index, double value)
{
    switch (index) {
    // Runs from 0.02 at 0 through 0.52 at 0.5 to 2.02 at 1, so the knob never mutes the input.
    case kGain: return value * value * 2 + 0.02;
    // Unity gain sits at 0.5 here, but at 0.8 for Mids and Presence: -12 + 15 * 0.8 = 0 dB.
    case kBass: return rangeDb(value, -6, 6);
    case kMids: return rangeDb(value, -12, 3);
    case kTreble: return rangeDb(value, -3, 6);
    case kPresence: return rangeDb(value, -12, 3);
    case kDrive: return rangeDb(value, 0, 12);
    default: return std::nan("");
    }
}

void NorthernTubeSelect::SetParameter(int index, double value)
{
    // A NaN or infinite value, or one whose law overflows, would poison the
    // filter memories downstream for good; such values are ignored, as are
    // indices out of range (their law is NaN).
    if (!std::isfinite(value)) return;
    const double v = KnobLaw(index, value);
    if (!std::isfinite(v)) return;
    switch (index) {
    case kGain: inputGain.Store(v); break;
    case kBass: bassBand.SetLevel(v); break;
    case kMids: midTrebleBands[0].SetLevel(v); break;
    case kTreble: midTrebleBands[1].SetLevel(v); break;
    case kPresence: presenceBand.SetLevel(v); break;
    case kDrive: driveCurve.SetGain(v); break;
    default: break;
    }
}
