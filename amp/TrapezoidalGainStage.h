// A valve gain stage whose feedback state is advanced by the trapezoidal rule.
//
// Same parts as GainStage: gain G, the drive curve's shape C (clipping,
// symmetry, offset b) and a first-order state v that follows the output and is
// subtracted from the input: y = C(G (x - k v)) - b, dv/dt = w (y - v) with
// w = 2 pi frequency. Small signals see G (s + w) / (s + w 10^(-L/20)): G at
// high frequencies, G 10^(L/20) at DC. The trapezoidal step
// v' = decay v + blend (y + y') is implicit in v', but on each of the curve's
// three regions it is a linear or a quadratic equation, solved in closed form
// with coefficients prepared in Update.
//
// Unlike GainStage, nothing is flushed, the default sign is -1 and there is no
// curve object. The closed form needs k G > 0 (G not 0, lowGain below 0 dB);
// with no feedback at all (lowGain 0, or G 0) the stage runs memoryless. The
// offset must lie strictly inside (-1, 1) and fs must be positive.
#pragma once

#include <cmath>

#include "GainStages.h"

class TrapezoidalGainStage {
public:
    TrapezoidalGainStage();

    // A negative g makes the stage inverting: sign -1, magnitude -g.
    void SetGain(double g);
    void SetOffset(double offset);
    void SetClipping(double c);
    void SetSymmetry(double s);
    void SetLowGain(double lowGainDb);
    void SetFrequency(double frequencyHz);
    void SetFs(double fsHz);
    void SetParameters(double g, double offset, double lowGainDb, double frequencyHz);
    void Update();

    double StaticOutput(double x) const { return sign * (shape.Value(gain * x) - offset); }

    double DynamicOutput(double x)
    {
        previousState = state;
        previousOutput = output;
        const double P = decay * previousState + previousOutput * blend;
        if (!(std::fabs(negKG) > 0.0)) {
            // No feedback: the output does not depend on the state.
            output = shape.Value(gain * x) - offset;
            state = P + blend * output;
            return sign * output;
        }
        // The side of each knee the solution lies on, from the state at which
        // the curve's input would reach the knee.
        if (P + lowerBound > x * invFeedback + lowerEdge) {
            const double B = P * negKG + x * negG + lowerB;
            const double D = P * discPX * x + P * lowerDiscP + x * lowerDiscX + lowerDisc0 + B * B;
            state = (Root(D) - B) * halfInvKG;
        } else if (x * invFeedback + upperEdge > P + upperBound) {
            const double B = P * negKG + x * negG + upperB;
            const double D = P * discPX * x + P * upperDiscP + x * upperDiscX + upperDisc0 + B * B;
            state = (B + Root(D)) * negHalfInvKG;
        } else {
            state = P * linearP + x * linearX + linear0;
        }
        const double u = (x - feedback * state) * gain;
        output = shape.Value(u) - offset;
        return sign * output;
    }

    double Gain() const { return gain; }
    double Offset() const { return offset; }
    double Clipping() const { return clipping; }
    double Symmetry() const { return symmetry; }
    double LowGain() const { return lowGain; }
    double Frequency() const { return frequency; }
    double Fs() const { return fs; }
    double Sign() const { return sign; }
    double Feedback() const { return feedback; }
    const CurveShape& Shape() const { return shape; }
    double PreviousState() const { return previousState; }
    double State() const { return state; }
    double PreviousOutput() const { return previousOutput; }
    double Output() const { return output; }
    double Decay() const { return decay; }
    double Blend() const { return blend; }

private:
    // Rounding can push a vanishing discriminant below 0; its root is then 0.
    static double Root(double d) { return d > 0.0 ? std::sqrt(d) : 0.0; }

    double gain;
    double offset;
    double clipping;
    double symmetry;
    double lowGain;
    double frequency;
    double fs;
    double sign;
    double feedback;
    CurveShape shape;
    double previousState;
    double state;
    double previousOutput;
    double output;
    double invFeedback;
    double lowerEdge;
    double upperEdge;
    double decay;
    double blend;
    double lowerBound;
    double upperBound;
    double halfInvKG;
    double negHalfInvKG;
    double negKG;
    double negG;
    double lowerB;
    double upperB;
    double discPX;
    double lowerDiscP;
    double lowerDiscX;
    double lowerDisc0;
    double upperDiscP;
    double upperDiscX;
    double upperDisc0;
    double linearP;
    double linearX;
    double linear0;
};
