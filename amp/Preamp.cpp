#include "Preamp.h"

#include <cmath>

namespace {

void CopyTaps(const double (&from)[Preamp::kTaps], double* to)
{
    for (int i = 0; i < Preamp::kTaps; ++i) to[i] = from[i];
}

}  // namespace

Preamp::Preamp()
    : type(1), boost(0), baseRate(44100.0), oversampledRate(88200.0), factor(2), inIndex(0),
      outIndex(0), inRing(), outRing(), interpTaps(), decimTaps()
{
    SetFs(44100.0);
    for (int i = 0; i < kTaps; ++i) {
        inRing[i] = 0.0;
        outRing[i] = 0.0;
    }
    inIndex = 0;
    outIndex = 0;
    // Type 1 is stored without configuring it.
    type = 1;
    boost = 0;
    for (GainStage& stage : stages) {
        stage.SetClipping(0.9);
        stage.SetOffset(0.0);
        stage.SetSymmetry(0.0);
    }
    gainControl1.SetComponents(1500.0, 1000000.0, 2.2e-8, 517000.0);
    potCap1.SetComponents(1500.0, 1000000.0, 2.2e-8, 1.2e-10, 517000.0);
    groundedPotCap.SetComponents(1500.0, 1000000.0, 4.7e-10, 4.7e-10, 517000.0);
    potCap2.SetComponents(1500.0, 940000.0, 2.2e-8, 4.7e-10, 1000000.0);
    fenderStack.SetBass(0.5);
    fenderStack.SetMids(0.5);
    fenderStack.SetTreble(0.5);
    highPass1.SetFc(55.0);
    highPass2.SetFc(55.0);
    lowPass.SetFc(1600.0);
    soldano.SetComponents(220000.0, 500000.0, 2e-8, 470000.0, 2e-9, 517000.0);
    boogie.SetComponents(220000.0, 1000000.0, 2e-8, 2200000.0, 1e-9, 8.2e-11, 2200000.0, 517000.0);
    matchlessStack.SetBass(0.5);
    matchlessStack.SetMids(0.5);
    marshall1.SetComponents(1500.0, 1000000.0, 2.2e-8, 1e-9, 4.7e-10, 470000.0, 517000.0);
    marshall2.SetComponents(1500.0, 470000.0, 2.2e-8, 1e-9, 4.7e-10, 470000.0, 517000.0);
    marshall2.SetGain(1.0);
    highPass3.SetFc(500.0);
    gainControl2.SetComponents(250000.0, 1000000.0, 2.2e-8, 1000000.0);
}

void Preamp::SetFs(double fs)
{
    // A NaN rate falls into the lowest band.
    if (fs >= 144000.0) {
        baseRate = 192000.0;
        factor = 1;
        CopyTaps(hint192000, interpTaps);
        CopyTaps(hdec192000, decimTaps);
    } else if (fs >= 72000.0) {
        baseRate = 96000.0;
        factor = 1;
        CopyTaps(hint96000, interpTaps);
        CopyTaps(hdec96000, decimTaps);
    } else if (fs >= 46050.0) {
        baseRate = 48000.0;
        factor = 2;
        CopyTaps(hint48000, interpTaps);
        CopyTaps(hdec48000, decimTaps);
    } else {
        baseRate = 44100.0;
        factor = 2;
        CopyTaps(hint44100, interpTaps);
        CopyTaps(hdec44100, decimTaps);
    }
    oversampledRate = factor * baseRate;

    // Rings, indices and feedback states run on across the change.
    for (GainStage& stage : stages) stage.SetFs(oversampledRate);
    gainControl1.SetFs(oversampledRate);
    potCap1.SetFs(oversampledRate);
    groundedPotCap.SetFs(oversampledRate);
    potCap2.SetFs(oversampledRate);
    fenderStack.SetFs(oversampledRate);
    highPass1.SetFs(oversampledRate);
    highPass2.SetFs(oversampledRate);
    lowPass.SetFs(oversampledRate);
    soldano.SetFs(oversampledRate);
    boogie.SetFs(oversampledRate);
    matchlessStack.SetFs(oversampledRate);
    marshall1.SetFs(oversampledRate);
    marshall2.SetFs(oversampledRate);
    highPass3.SetFs(oversampledRate);
    gainControl2.SetFs(oversampledRate);
}

void Preamp::SetGain(double g)
{
    const double p = std::pow(g, 2.5);
    gainControl1.SetGain(p);
    potCap1.SetGain(p);
    groundedPotCap.SetGain(p);
    soldano.SetGain(p);
    boogie.SetGain(p);
    marshall1.SetGain(p);
    gainControl2.SetGain(p);
}

void Preamp::SetBoost(double x) { boost = x < 0.5 ? 1 : 0; }

void Preamp::SetBass(double v)
{
    fenderStack.SetBass(v);
    matchlessStack.SetBass(v);
}

void Preamp::SetMids(double v)
{
    fenderStack.SetMids(v);
    matchlessStack.SetMids(v);
}

void Preamp::SetTreble(double v) { fenderStack.SetTreble(v); }
