// The inner loops of the block path: FIR sums and the gain stages' transfer
// curve over arrays of samples, several outputs at once across SIMD lanes.
// Each lane is one output and sums its own products in the fixed order
// (tap 0 first, from 0.0), with separate multiplies and adds, so every result
// is bit for bit the one-sample-at-a-time sum. A portable baseline (SSE2 on
// x86) always exists; a wider path (AVX2) is chosen at run time where the
// processor and the OS have it. The same bits come out of every path.
#pragma once

#include "GainStages.h"

namespace blockkernels {

// The block path's own block size: the longest piece a block's process call
// takes at once (longer calls are split), sized for its scratch storage.
constexpr int kMaxBlock = 128;

// Calls piece(start, length) over [0, count) in order, in pieces of at most
// kMaxBlock samples.
template <class Piece>
void ForEachPiece(int count, Piece piece)
{
    for (int done = 0; done < count;) {
        const int left = count - done;
        const int length = left < kMaxBlock ? left : kMaxBlock;
        piece(done, length);
        done += length;
    }
}

// y[i] = sum over c = 0 .. tapCount-1 of
//        taps[c * tapStride] * streams[c % streamCount][i - c / streamCount],
// for i = 0 .. count-1, added from c = 0 on, starting from 0.0. Each stream
// must be readable from index -(tapCount - 1) / streamCount on.
struct FirArgs {
    const double* taps;
    int tapStride;
    int tapCount;
    const double* const* streams;
    int streamCount;
};

// The transfer curve of a stage or of the drive curve over an array:
//   staged:   y = sign * (shape(((x - offset) * stageGain) * curveGain) - bias)
//   unstaged: y = shape(x * curveGain) - bias
// with shape the branches of CurveShape::Value.
struct CurveArgs {
    CurveShape shape;
    double bias;
    double curveGain;
    double offset;
    double stageGain;
    double sign;
};

// One sample of the curve, staged (StaticOutput with its settings in
// locals) or not: the reference every lane repeats.
template <bool Staged>
inline double CurveSample(const CurveArgs& a, double x)
{
    const double t = Staged ? (x - a.offset) * a.stageGain : x;
    const double v = a.shape.Value(t * a.curveGain) - a.bias;
    return Staged ? a.sign * v : v;
}

// The arguments for a curve as the drive curve runs it (Output), and for a
// stage's StaticOutput.
CurveArgs CurveOf(const DistortionCurve& curve);
CurveArgs StaticOutputOf(const GainStage& stage);

struct Table {
    void (*fir)(const FirArgs& a, double* y, int count);
    void (*stageCurve)(const CurveArgs& a, const double* x, double* y, int count);
    void (*curve)(const CurveArgs& a, const double* x, double* y, int count);
};

enum class Path { Baseline, Wide };

// The table in use: read once per block by the audio thread, never locks.
const Table& Active();

// Whether this processor (and OS) can run the wide path.
bool WideAvailable();

// Selects a path; false (and nothing changes) if Wide is not available. The
// wide path is selected at start-up where it is available; tests and the
// benchmarks switch between the two.
bool Use(Path path);
Path InUse();

}  // namespace blockkernels
