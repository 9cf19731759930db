// Four more passive tone stacks of the same design as ToneStacks.h: pot
// positions -> analog prototype H(s) (polynomials in the pots, no DC) ->
// bilinear transform prewarped at 1000 Hz, two cross-faded coefficient sets,
// setters that store and raise dirty, blocks filtered in place. Library
// blocks: no chain builds them.
//
// VoxToneStack is the exception to the transform: its third-order digital
// coefficients come straight from the pots, so its response in Hz scales
// with the rate (SetFs still cross-fades, between equal sets).
//
// When A3 = B3 = 0 (MatchlessTrebleVolumeStack at volume 1, VoxToneStack at
// bass 0 within rounding) the digital filter has a pole at z = -1 cancelled
// by a zero there: a half-rate component that nothing damps, excited only by
// rounding.
#pragma once

#include "CircuitNetwork.h"
#include "ToneStacks.h"

struct BassTreblePots {
    double bass;
    double treble;
};

struct PresencePots {
    double bass;
    double mids;
    double treble;
    double presence;
};

// treble is the stored position, 1 - knob.
struct TrebleVolumePots {
    double treble;
    double volume;
};

circuit::Coefficients<3> VoxToneStackCoefficients(const BassTreblePots& p);
circuit::Prototype<4> BoogieToneStackPrototype(const PresencePots& p);
circuit::Prototype<3> PeaveyToneStackPrototype(const ToneStackPots& p);
circuit::Prototype<3> MatchlessTrebleVolumePrototype(const TrebleVolumePots& p);

// Bass taper pow(range(x, 0, 0.98), 2.5); treble pow(x, 2.5).
class VoxToneStack : public circuit::BlockNetwork<BassTreblePots, 3, VoxToneStackCoefficients> {
public:
    VoxToneStack();

    void SetBass(double x);
    void SetTreble(double x);

    const BassTreblePots& Pots() const { return values; }
};

// Fourth order. Bass taper pow(x, 2.5); mids, treble and presence linear.
class BoogieToneStack : public circuit::BlockNetwork<PresencePots, 4, BoogieToneStackPrototype> {
public:
    BoogieToneStack();

    void SetBass(double x);
    void SetMids(double x);
    void SetTreble(double x);
    void SetPresence(double x);
    // A change restarts set Active() from cleared history, without a fade
    // and without the flush.
    void process_iphone(double* samples, int count) { ProcessWithoutFade(samples, count); }

    const PresencePots& Pots() const { return values; }
};

// Bass taper pow(x, 2.5); mids and treble linear.
class PeaveyToneStack : public circuit::BlockNetwork<ToneStackPots, 3, PeaveyToneStackPrototype> {
public:
    PeaveyToneStack();

    void SetBass(double x);
    void SetMids(double x);
    void SetTreble(double x);

    const ToneStackPots& Pots() const { return values; }
};

// Treble reversed (1 - x), volume linear. Volume 0 makes every b exactly 0.
class MatchlessTrebleVolumeStack
    : public circuit::BlockNetwork<TrebleVolumePots, 3, MatchlessTrebleVolumePrototype> {
public:
    MatchlessTrebleVolumeStack();

    void SetTreble(double x);
    void SetVolume(double x);

    const TrebleVolumePots& Pots() const { return values; }
};
