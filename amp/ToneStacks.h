// Passive bass/mids/treble networks between two valve stages. Each turns its
// pot positions into a third-order analog prototype H(s) (polynomials in the
// pots), discretised by the bilinear transform prewarped at 1000 Hz, and
// filters blocks in place. Setters apply the class's taper, store and raise
// dirty; the next process call computes the idle coefficient set and
// cross-fades to it (1 ms of the old set alone, then 30 ms linear), a change
// during a fade waiting for its end. fs above 2000 Hz.
//
// MarshallToneStack and FenderToneStack block DC; MatchlessBassMidsStack (no
// treble pot) passes it with gain B0/A0.
#pragma once

#include "CircuitNetwork.h"

// Pot positions after the taper, 0 to 1.
struct ToneStackPots {
    double bass;
    double mids;
    double treble;
};

struct BassMidsPots {
    double bass;
    double mids;
};

circuit::Prototype<3> MarshallToneStackPrototype(const ToneStackPots& p);
circuit::Prototype<3> FenderToneStackPrototype(const ToneStackPots& p);
circuit::Prototype<3> MatchlessBassMidsPrototype(const BassMidsPots& p);

// Bass taper pow(x, 2.5); mids and treble linear.
class MarshallToneStack
    : public circuit::BlockNetwork<ToneStackPots, 3, MarshallToneStackPrototype> {
public:
    MarshallToneStack();

    void SetBass(double x);
    void SetMids(double x);
    void SetTreble(double x);
    // A change restarts set Active() from cleared history, without a fade
    // and without the flush.
    void process_iphone(double* samples, int count) { ProcessWithoutFade(samples, count); }

    const ToneStackPots& Pots() const { return values; }
};

// Bass and treble taper pow(x, 2.5); mids linear.
class FenderToneStack : public circuit::BlockNetwork<ToneStackPots, 3, FenderToneStackPrototype> {
public:
    FenderToneStack();

    void SetBass(double x);
    void SetMids(double x);
    void SetTreble(double x);
    void process_iphone(double* samples, int count) { ProcessWithoutFade(samples, count); }

    const ToneStackPots& Pots() const { return values; }
};

// Bass knob x sets the pot to 1 - range(x, 0.75, 1): 0.25 at 0, 0 at 1; mids
// linear.
class MatchlessBassMidsStack
    : public circuit::BlockNetwork<BassMidsPots, 3, MatchlessBassMidsPrototype> {
public:
    MatchlessBassMidsStack();

    void SetBass(double x);
    void SetMids(double x);

    const BassMidsPots& Pots() const { return values; }
};
