// The oversampled valve preamp. Each host sample is interpolated by a 32-tap
// FIR to factor x the host rate (factor 2 below 72 kHz, 1 from there on), every
// oversampled sample runs through the signal road of the selected amp type,
// and a second 32-tap FIR brings the result back to the host rate. Both FIRs
// are linear phase with a delay of 15.5 oversampled samples each, so the
// preamp is 15 host samples late at factor 2 and 31 at factor 1.
//
// Every block inside runs at the nominal rate of the host rate's band
// (88200, 96000, 96000 or 192000 Hz), not at the host rate itself.
// The object owns all its members by value; Output allocates nothing.
#pragma once

#include "FamilyGainControls.h"
#include "FirstOrderFilters.h"
#include "GainControls.h"
#include "GainStages.h"
#include "ToneStacks.h"

class Preamp {
public:
    static constexpr int kTaps = 32;
    static constexpr int kStages = 7;

    Preamp();

    void SetFs(double fs);
    // Stores t; types 1 to 10 also configure their blocks. Other values
    // configure nothing and run as type 0 (pass-through).
    void SetType(int t);
    // Type floor(5 v + 0.5) + 1. A NaN, an infinity or a value whose type
    // does not fit an int is ignored.
    void SetType(double v);
    // Gain law pow(g, 2.5), passed to every network the gain pot reaches.
    void SetGain(double g);
    // boost = 1 (the boosted roads) for x below 0.5, else 0, also for a NaN:
    // SetBoost(1) switches the boost off.
    void SetBoost(double x);
    void SetBass(double v);
    void SetMids(double v);
    void SetTreble(double v);

    double Output(double x)
    {
        inIndex = (inIndex - 1) & (kTaps - 1);
        inRing[inIndex] = x;
        for (int j = 0; j < factor; ++j) {
            double u = 0.0;
            for (int m = 0; j + m * factor < kTaps; ++m) {
                u += interpTaps[j + m * factor] * inRing[(inIndex + m) & (kTaps - 1)];
            }
            u = Road(u);
            outIndex = (outIndex - 1) & (kTaps - 1);
            outRing[outIndex] = filtering::flush(u);
        }
        double y = 0.0;
        for (int c = 0; c < kTaps; ++c) {
            y += decimTaps[c] * outRing[(outIndex + c) & (kTaps - 1)];
        }
        return y;
    }

    // Read access for tests and diagnostics.
    int Type() const { return type; }
    int Boost() const { return boost; }
    double BaseRate() const { return baseRate; }
    double OversampledRate() const { return oversampledRate; }
    int Factor() const { return factor; }
    const double* InterpTaps() const { return interpTaps; }
    const double* DecimTaps() const { return decimTaps; }
    const GainStage (&Stages() const)[kStages] { return stages; }
    const GainControl& GainControl1() const { return gainControl1; }
    const GainControlPotCap& PotCap1() const { return potCap1; }
    const GainControlGroundedPotCap& GroundedPotCap() const { return groundedPotCap; }
    const GainControlPotCap& PotCap2() const { return potCap2; }
    const FenderToneStack& FenderStack() const { return fenderStack; }
    const HighPass& HighPass1() const { return highPass1; }
    const HighPass& HighPass2() const { return highPass2; }
    const LowPass& LowPassFilter() const { return lowPass; }
    const GainControlBoogie& Boogie() const { return boogie; }
    const GainControlSoldano& Soldano() const { return soldano; }
    const MatchlessBassMidsStack& MatchlessStack() const { return matchlessStack; }
    const GainControlMarshall& Marshall1() const { return marshall1; }
    const GainControlMarshall& Marshall2() const { return marshall2; }
    const HighPass& HighPass3() const { return highPass3; }
    const GainControl& GainControl2() const { return gainControl2; }

    // Linear-phase interpolation and decimation tables, one pair per rate band.
    static const double hint44100[32];
    static const double hint48000[32];
    static const double hint96000[32];
    static const double hint192000[32];
    static const double hdec44100[32];
    static const double hdec48000[32];
    static const double hdec96000[32];
    static const double hdec192000[32];

private:
    double D(int i, double u) { return stages[i].DynamicOutput(u); }
    double S(int i, double u) const { return stages[i].StaticOutput(u); }
    static double Stack(FenderToneStack& s, double u)
    {
        s.process(&u, 1);
        return u;
    }
    static double Stack(MatchlessBassMidsStack& s, double u)
    {
        s.process(&u, 1);
        return u;
    }

    // One oversampled sample through the road of the selected type.
    double Road(double u)
    {
        switch (type) {
        case 1:
            u = D(0, u);
            u = Stack(fenderStack, u);
            u = boost ? 2.0 * potCap1.Output(u) : gainControl1.Output(u);
            return D(1, u);
        case 2:
            if (boost) {
                u = D(0, 2.0 * u);
                u = potCap1.Output(u);
                return D(2, u);
            }
            u = D(0, u);
            u = gainControl1.Output(u);
            return S(1, u);
        case 3:
            u = D(0, u);
            u = groundedPotCap.Output(u);
            if (boost) u = D(1, u);
            u = potCap2.Output(u);
            return D(2, u);
        case 4:
            if (boost) {
                u = D(2, 2.0 * u);
                u = potCap1.Output(u);
                return S(3, u);
            }
            u = D(0, 2.0 * u);
            u = gainControl1.Output(u);
            return 10.0 * u;
        case 5:
            if (boost) u = highPass3.Output(u);
            u = D(0, u);
            u = marshall1.Output(u);
            u = S(boost ? 3 : 1, u);
            u = marshall2.Output(u);
            return S(2, u);
        case 6:
            if (boost) {
                u = D(0, u);
                u = gainControl1.Output(u);
                u = D(1, u);
                u = highPass1.Output(u);
            } else {
                u = D(0, 5.0 * u);
                u = gainControl1.Output(u);
            }
            u = S(2, u);
            u = potCap2.Output(u);
            return S(3, u);
        case 7:
            u = gainControl2.Output(4.0 * u);
            u = S(0, u);
            u = Stack(matchlessStack, u);
            if (boost) u = 5.0 * u;
            return D(1, u);
        case 8:
            if (boost) {
                u = D(4, u);
                u = soldano.Output(u);
                u = D(5, u);
            } else {
                u = S(0, u);
                u = boogie.Output(u);
                u = S(1, u);
            }
            u = highPass1.Output(u);
            u = S(2, u);
            u = lowPass.Output(u);
            u = highPass2.Output(u);
            return S(boost ? 6 : 3, u);
        case 9: u = S(0, u); return S(1, 0.0168 * u);
        case 10:
            u = highPass3.Output(u);
            u = D(0, u);
            u = marshall1.Output(u);
            u = D(1, u);
            u = marshall2.Output(u);
            return D(2, u);
        default: return u;
        }
    }

    int type;
    int boost;
    double baseRate;
    double oversampledRate;
    int factor;
    int inIndex;
    int outIndex;
    double inRing[kTaps];
    double outRing[kTaps];
    double interpTaps[kTaps];
    double decimTaps[kTaps];
    GainStage stages[kStages];
    GainControl gainControl1;
    GainControlPotCap potCap1;
    GainControlGroundedPotCap groundedPotCap;
    GainControlPotCap potCap2;
    FenderToneStack fenderStack;
    HighPass highPass1;
    HighPass highPass2;
    LowPass lowPass;
    GainControlBoogie boogie;
    GainControlSoldano soldano;
    MatchlessBassMidsStack matchlessStack;
    GainControlMarshall marshall1;
    GainControlMarshall marshall2;
    HighPass highPass3;
    GainControl gainControl2;
};
