// The complete amplifier: input gain, the oversampled preamp (amp type 5), the
// Marshall tone stack, a four-band equaliser (Bass, Mids, Treble, Presence),
// the drive curve, the voicing filter and the output filter, run one sample
// at a time. Exact zero input is replaced by a faint noise floor. The six
// knobs map onto the blocks through the laws of SetParameter.
#pragma once

#include "GainStages.h"
#include "Noise.h"
#include "Preamp.h"
#include "SecondOrderFilters.h"
#include "StereoSample.h"
#include "ToneStacks.h"
#include "Voicing.h"

class NorthernTubeSelect {
public:
    // Knob indices, in the order the effect publishes them.
    enum Knob { kGain = 0, kBass, kMids, kTreble, kPresence, kDrive, kKnobCount };

    // Lowest rate the blocks are set for: below it the equaliser's upper
    // bands would lie above the Nyquist frequency.
    static constexpr double kMinFs = 8000.0;

    NorthernTubeSelect();
    NorthernTubeSelect(const NorthernTubeSelect&) = delete;
    NorthernTubeSelect& operator=(const NorthernTubeSelect&) = delete;

    // A rate that is not a positive finite number is ignored; rates below
    // kMinFs set the blocks for kMinFs.
    void SetFs(float fs);

    // Applies one normalised knob value through its law; values outside
    // [0, 1] extrapolate. Indices outside 0..5 change nothing, nor does a
    // value whose law gives no finite result (a NaN, an infinity).
    void SetParameter(int index, double value);

    // The quantity the knob law gives for a value: the input gain for Gain,
    // a linear band level or drive gain for the others; NaN for other
    // indices.
    static double KnobLaw(int index, double value);

    StereoSample Output(double x)
    {
        double y = x * inputGain.Load();
        if (y == 0.0) y = noise.Output() * 1e-9;
        y = 0.14400000000000002 * y;  // one ulp above 0.144, about -16.8 dB
        y = preamp.Output(y);
        toneStack.process(&y, 1);
        y = bassBand.Output(y);
        y = midTrebleBands[0].Output(y);
        y = midTrebleBands[1].Output(y);
        y = presenceBand.Output(y);
        y = y * 0.316;  // about -10 dB
        y = driveCurve.Output(y);
        y = voicing.Output(y);
        y = redBox.Output(y);
        return StereoSample(y);
    }

    double InputGain() const { return inputGain.Load(); }

private:
    WhiteNoise noise;
    Preamp preamp;
    MarshallToneStack toneStack;
    LowShelf2 bassBand;
    Parametric midTrebleBands[2];
    HighShelf2 presenceBand;
    DistortionCurve driveCurve;
    Voicing voicing;
    RedBox redBox;
    // Written by the setter thread, read once per sample.
    filtering::SharedDouble inputGain;
};
