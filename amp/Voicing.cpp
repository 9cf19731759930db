/*
 * Filters sample blocks in place, through a table-driven FIR and through three second-order
 * low-pass sections. Voicing keeps its latest 256 inputs in a ring that process and Output share,
 * so calls to the two can follow each other in any order. Its setters store just two indices,
 * which a block reads once per piece, so a new table starts at a piece boundary.
 */
#include "Voicing.h"

#include <cmath>

// Indexing the array at run time needs this definition outside the class before C++17.
constexpr double Voicing::kTableRates[Voicing::kRateClasses];

Voicing::Voicing() : type(0), rateClass(0), ringIndex(0), history{} {}

void Voicing::SetType(int voicingType)
{
    const int clamped = voicingType < 1 ? 1 : (voicingType > 2 ? 2 : voicingType);
    type.store(clamped - 1, std::memory_order_relaxed);
}

// The boundary between 48000 and 88200 is 68100: a rate of 68000 gets class 1, 68100 gets class 2.
// Rates below 44100 stay in class 0 and rates above 192000 in class 5.
int Voicing::RateClassOf(double fs)
{
    if (std::isnan(fs)) return -1;
    int r = 0;
    // Each boundary lies halfway between neighbouring table rates; a rate on
    // a boundary belongs to the class above it.
    while (r + 1 < kRateClasses && fs >= (kTableRates[r] + kTableRates[r + 1]) / 2.0) ++r;
    return r;
}

void Voicing::SetFs(double fs)
{
    const int r = RateClassOf(fs);
    if (r >= 0) rateClass.store(r, std::memory_order_relaxed);
}

void Voicing::process(double* samples, int count)
{
    blockkernels::ForEachPiece(count, [&](int start, int n) { ProcessPiece(samples + start, n); });
}

void Voicing::ProcessPiece(double* samples, int count)
{
    // now[0] is the first new sample and now[-1] the newest old one. 255 old samples are enough,
    // because tap 0 falls on a new sample.
    double* const now = recent + (kTaps - 1);
    std::uint8_t slot = ringIndex;
    for (int age = 0; age < kTaps - 1; ++age, ++slot) now[-1 - age] = history[slot];
    for (int n = 0; n < count; ++n) now[n] = samples[n];

    const double* taps =
        Table(type.load(std::memory_order_relaxed), rateClass.load(std::memory_order_relaxed));
    const double* const streams[1] = {now};
    blockkernels::Active().fir({taps, 1, kTaps, streams, 1}, samples, count);

    // The index wraps modulo 256: from 10, a piece of 64 samples leads to 202, where the newest
    // sample then goes.
    ringIndex = static_cast<std::uint8_t>(ringIndex - count);
    slot = ringIndex;
    // count must be at least 1: with 1 the oldest read is now[-255], the first element of recent.
    for (int age = 0; age < kTaps; ++age, ++slot) history[slot] = now[count - 1 - age];
}

constexpr double RedBox::kMaxCutoffRatio;

RedBox::RedBox()
{
    lowPassA.SetComponents(12000, 10000, 1e-8, 1e-9);
    lowPassB.SetComponents(12000, 10000, 4.7e-9, 1.2e-9);
    lowPassC.SetComponents(12000, 10000, 4.7e-9, 2.2e-9);
    nominalCutoff[0] = lowPassA.Fc();
    nominalCutoff[1] = lowPassB.Fc();
    nominalCutoff[2] = lowPassC.Fc();
    for (int i = 0; i < 3; ++i) cutoff[i] = nominalCutoff[i];
}

void RedBox::SetFs(double fs)
{
    LowPass2* sections[3] = {&lowPassA, &lowPassB, &lowPassC};
    for (int i = 0; i < 3; ++i) {
        sections[i]->SetFs(fs);
        // At 8000 Hz the limit is 3600 Hz. Comparing with the nominal cutoff, not the current one,
        // lets a later higher rate restore it. A NaN or zero rate yields a NaN or zero cutoff,
        // which the test below rejects.
        const double limit = kMaxCutoffRatio * fs;
        const double wanted = nominalCutoff[i] < limit ? nominalCutoff[i] : limit;
        // Only a rate that calls for the limit (or leaves it) moves the
        // cutoff; at the planned rates the sections keep their components'.
        if (wanted != cutoff[i] && std::isfinite(wanted) && wanted > 0) {
            sections[i]->SetFc(wanted);
            cutoff[i] = wanted;
        }
    }
}

void RedBox::process(double* samples, int count)
{
    if (lowPassA.Steady() && lowPassB.Steady() && lowPassC.Steady()) {
        // No section glides: the three in one loop, held in locals.
        LowPass2::Running a = lowPassA.Take();
        LowPass2::Running b = lowPassB.Take();
        LowPass2::Running c = lowPassC.Take();
        for (int n = 0; n < count; ++n) {
            const double first = a.Run(samples[n]);
            const double second = b.Run(first);
            const double third = c.Run(first);
            samples[n] = mixComplement * second + mix * third;
        }
        // The locals hold the advanced filter state, so without these the next block would
        // continue from old history.
        lowPassA.Put(a);
        lowPassB.Put(b);
        lowPassC.Put(c);
        return;
    }
    // Sections work in place and A's output feeds both B and C, so one of them needs a copy.
    // Working in pieces keeps the copy within this buffer.
    double branch[blockkernels::kMaxBlock];
    blockkernels::ForEachPiece(count, [&](int start, int n) {
        double* const first = samples + start;
        lowPassA.process(first, n);
        for (int i = 0; i < n; ++i) branch[i] = first[i];
        lowPassB.process(branch, n);
        lowPassC.process(first, n);
        for (int i = 0; i < n; ++i) first[i] = mixComplement * branch[i] + mix * first[i];
    });
}
