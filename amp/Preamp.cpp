/*
 * Sets up the preamp and runs it on whole blocks as the counterpart of the per-sample Output.
 * SetFs selects the tap tables and oversampling factor and tunes the blocks inside. process cuts
 * the input into pieces; ProcessPiece interpolates each one, sends it through RunRoad and
 * decimates it in place. The two rings carry the last 32 input and road samples from piece to
 * piece, in the same layout Output uses, so the two ways of running can alternate.
 */
#include "Preamp.h"

#include <cmath>

namespace {

// The array reference fixes the source length at compile time; the destination must hold kTaps
// values.
void CopyTaps(const double (&from)[Preamp::kTaps], double* to)
{
    for (int i = 0; i < Preamp::kTaps; ++i) to[i] = from[i];
}

}  // namespace

Preamp::Preamp()
    : type(1), boost(0), baseRate(44100.0), oversampledRate(88200.0), factor(2), inIndex(0),
      outIndex(0), inRing(), outRing(), interpTaps(), decimTaps()
{
    // Loads the tap tables and gives the blocks their 88200 Hz rate. It leaves the rings alone, so
    // they are cleared separately.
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
    // SetGain does not reach this network, so the Gain setting leaves it at 1.
    marshall2.SetGain(1.0);
    highPass3.SetFc(500.0);
    gainControl2.SetComponents(250000.0, 1000000.0, 2.2e-8, 1000000.0);
}

// Picks the nearest nominal rate: each threshold lies midway between two neighbours, as (44100 +
// 48000) / 2 = 46050. A 50000 Hz host thus gets the 48000 Hz tables, factor 2 and blocks set for
// 96000 Hz.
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
    // A position of 0.5 becomes 0.177; a negative g gives NaN.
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

void Preamp::process(double* samples, int count)
{
    blockkernels::ForEachPiece(count, [&](int start, int n) { ProcessPiece(samples + start, n); });
}

void Preamp::ProcessPiece(double* samples, int count)
{
    // Masking wraps indices because kTaps is a power of two, negative ones included: -5 & 31 is
    // 27.
    constexpr int kMask = kTaps - 1;
    const blockkernels::Table& kernels = blockkernels::Active();
    const int f = factor;
    const int total = f * count;

    // The kTaps - 1 slots before in hold history, so the filter can read in[-31] without wrapping.
    // Age 0 is the newest ring entry and lands at in[-1].
    double* const in = inputs + (kTaps - 1);
    for (int age = 0; age < kTaps - 1; ++age) in[-1 - age] = inRing[(inIndex + age) & kMask];
    // The copy is needed because decimation overwrites samples, while the ring update at the end
    // still reads the input.
    for (int n = 0; n < count; ++n) in[n] = samples[n];

    // Phase j of host sample n is oversampled sample f n + j.
    const double* const inStreams[1] = {in};
    for (int j = 0; j < f; ++j) {
        // Rounds (kTaps - j) / f up: 16 taps for either phase at factor 2, 32 at factor 1.
        const int taps = (kTaps - j + f - 1) / f;
        kernels.fir({interpTaps + j, f, taps, inStreams, 1}, phase, count);
        for (int n = 0; n < count; ++n) road[f * n + j] = phase[n];
    }
    RunRoad(road, total, kernels);

    double* const out = outputs + (kTaps - 1);
    for (int age = 0; age < kTaps - 1; ++age) out[-1 - age] = outRing[(outIndex + age) & kMask];
    // Flushed as in Output, so the decimator and the ring see the same values on both paths.
    for (int q = 0; q < total; ++q) out[q] = filtering::flush(road[q]);

    // Tap c of host sample n meets oversampled sample f n + f - 1 - c: phase
    // stream c % f, c / f host samples back.
    if (f == 1) {
        const double* const streams[1] = {out};
        kernels.fir({decimTaps, 1, kTaps, streams, 1}, samples, count);
    } else {
        // Stream 0 takes the odd oversampled samples, stream 1 the even ones. Tap 3 of host sample
        // n needs out[2n - 2], which is stream 1 at n - 1.
        double* streams[2];
        for (int s = 0; s < 2; ++s) {
            streams[s] = phaseOutputs[s] + kPhaseHistory;
            for (int n = -kPhaseHistory; n < count; ++n) streams[s][n] = out[2 * n + 1 - s];
        }
        const double* const read[2] = {streams[0], streams[1]};
        kernels.fir({decimTaps, 1, kTaps, read, 2}, samples, count);
    }

    // The rings grow downward, so the index steps back by count, as after that many Output calls.
    // The whole ring is rewritten, newest first; for a piece of one sample the oldest read is
    // in[-31], the first history slot.
    inIndex = (inIndex - count) & kMask;
    for (int age = 0; age < kTaps; ++age) inRing[(inIndex + age) & kMask] = in[count - 1 - age];
    outIndex = (outIndex - total) & kMask;
    for (int age = 0; age < kTaps; ++age) outRing[(outIndex + age) & kMask] = out[total - 1 - age];
}

void Preamp::RunRoad(double* samples, int count, const blockkernels::Table& kernels)
{
    // Only the unboosted type 5 road has a block form; the others go through Road sample by
    // sample.
    if (type != 5 || boost) {
        for (int q = 0; q < count; ++q) samples[q] = Road(samples[q]);
        return;
    }
    // Stages 1 and 2 are the static curves of that road in Road's case 5; a change to the order
    // there must be repeated in both branches below.
    const blockkernels::CurveArgs second = blockkernels::StaticOutputOf(stages[1]);
    const blockkernels::CurveArgs third = blockkernels::StaticOutputOf(stages[2]);
    if (!marshall1.Steady() || !marshall2.Steady()) {
        // A network fades or has a change pending: block by block, each
        // network as its own Output calls.
        stages[0].DynamicProcess(samples, count);
        // Finishing one block's whole run before the next gives the same chain as going sample by
        // sample, since no later block feeds back into an earlier one.
        marshall1.processSamples(samples, count);
        kernels.stageCurve(second, samples, samples, count);
        marshall2.processSamples(samples, count);
        kernels.stageCurve(third, samples, samples, count);
        return;
    }
    // The product's road in one loop, everything held in locals: the CPU
    // runs the blocks after stage 0 while that stage's next integration
    // step, the long chain, is under way.
    GainControlMarshall::Running network1 = marshall1.TakeActive();
    GainControlMarshall::Running network2 = marshall2.TakeActive();
    stages[0].DynamicProcessThen(samples, count, [&](double u) {
        u = network1.Run(u);
        u = blockkernels::CurveSample<true>(second, u);
        u = network2.Run(u);
        return blockkernels::CurveSample<true>(third, u);
    });
    // Hands the advanced filter states back, so that the next piece or Output call continues from
    // them.
    marshall1.PutActive(network1);
    marshall2.PutActive(network2);
}
