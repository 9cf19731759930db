/*
 * Loads a band's fixed settings into a Filter with flat gain, and later changes only that gain
 * from a knob.
 */
#include "ToneControls.h"

#include "ParameterLaws.h"

namespace tone {

void Configure(Filter& filter, const ToneBand& band)
{
    FilterParameters p;
    p.on = true;
    p.type = band.type;
    p.frequency = band.frequencyHz;
    p.q = band.q;
    p.gain = 0.0;
    filter.SetParameters(p);
}

double SetKnob(Filter& filter, const ToneBand& band, double v)
{
    // Knob 0.5 on a -12 to 6 dB band gives -3 dB.
    const double gainDb = limitrange(v, band.lowDb, band.highDb);
    filter.SetParameter(Filter::kGain, gainDb);
    return gainDb;
}

}  // namespace tone
