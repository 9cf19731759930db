/*
 * Computes FIR sums and a three-branch transfer curve over sample arrays, with SSE2 and AVX2
 * versions on x86 and plain loops elsewhere. Two tables of function pointers hold the versions,
 * and an atomic pointer, read through Active, names the one in use. Static initialisation detects
 * AVX2 first and then selects the wide table if it can run. The vector loops handle whole groups
 * and leave the remainder to FirOne and CurveSample, so a change to the arithmetic must be made in
 * the scalar and the vector code alike.
 */
#include "BlockKernels.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NTS_X86_KERNELS 1
#endif

namespace blockkernels {

namespace {

// One output, in the fixed order: the reference the lanes repeat.
inline double FirOne(const FirArgs& a, int i)
{
    double sum = 0.0;
    int stream = 0;
    int back = 0;
    for (int c = 0; c < a.tapCount; ++c) {
        sum = sum + a.taps[c * a.tapStride] * a.streams[stream][i - back];
        // Stepping the two counters replaces c % streamCount and c / streamCount. With streamCount
        // 2, taps 0 to 3 read streams[0][i], streams[1][i], streams[0][i - 1] and streams[1][i -
        // 1].
        if (++stream == a.streamCount) {
            stream = 0;
            ++back;
        }
    }
    return sum;
}

#ifdef NTS_X86_KERNELS

// --- SSE2: two lanes; 16 outputs (8 accumulators) per pass hide the add
// latency.

void FirSse2(const FirArgs& a, double* y, int count)
{
    constexpr int kGroup = 16;
    int i = 0;
    // A count of 40 takes two passes for outputs 0 to 31 and leaves 32 to 39 to FirOne. y must not
    // overlap the streams' samples: a later pass reads from i - back, which an earlier pass would
    // have overwritten.
    for (; i + kGroup <= count; i += kGroup) {
        __m128d acc[kGroup / 2];
        for (__m128d& r : acc) r = _mm_setzero_pd();
        int stream = 0;
        int back = 0;
        for (int c = 0; c < a.tapCount; ++c) {
            const __m128d tap = _mm_set1_pd(a.taps[c * a.tapStride]);
            const double* src = a.streams[stream] + i - back;
            for (int k = 0; k < kGroup / 2; ++k) {
                acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(tap, _mm_loadu_pd(src + 2 * k)));
            }
            if (++stream == a.streamCount) {
                stream = 0;
                ++back;
            }
        }
        for (int k = 0; k < kGroup / 2; ++k) _mm_storeu_pd(y + i + 2 * k, acc[k]);
    }
    for (; i < count; ++i) y[i] = FirOne(a, i);
}

inline __m128d SelectSse2(__m128d mask, __m128d ifSet, __m128d otherwise)
{
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, otherwise));
}

// All three branches are computed in both lanes and the masks then pick one, so a division by zero
// in a branch not picked does not reach y. Each pair is loaded before it is stored, so y may be x
// itself.
template <bool Staged>
void CurveSse2(const CurveArgs& a, const double* x, double* y, int count)
{
    const __m128d offset = _mm_set1_pd(a.offset);
    const __m128d stageGain = _mm_set1_pd(a.stageGain);
    const __m128d curveGain = _mm_set1_pd(a.curveGain);
    const __m128d bias = _mm_set1_pd(a.bias);
    const __m128d sign = _mm_set1_pd(a.sign);
    const __m128d lowerKnee = _mm_set1_pd(a.shape.lowerKnee);
    const __m128d upperKnee = _mm_set1_pd(a.shape.upperKnee);
    const __m128d lowerNum = _mm_set1_pd(a.shape.lowerNum);
    const __m128d lowerDen = _mm_set1_pd(a.shape.lowerDen);
    const __m128d upperNum = _mm_set1_pd(a.shape.upperNum);
    const __m128d upperDen = _mm_set1_pd(a.shape.upperDen);
    const __m128d linearOffset = _mm_set1_pd(a.shape.linearOffset);
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        __m128d t = _mm_loadu_pd(x + i);
        if (Staged) t = _mm_mul_pd(_mm_sub_pd(t, offset), stageGain);
        const __m128d u = _mm_mul_pd(t, curveGain);
        const __m128d low = _mm_div_pd(_mm_add_pd(u, lowerNum), _mm_sub_pd(lowerDen, u));
        const __m128d high = _mm_div_pd(_mm_sub_pd(u, upperNum), _mm_add_pd(u, upperDen));
        const __m128d linear = _mm_add_pd(u, linearOffset);
        // Both comparisons are strict: u equal to a knee takes the linear branch, and so does a
        // NaN, which fails both tests and passes on through the sum.
        const __m128d below = _mm_cmpgt_pd(lowerKnee, u);
        const __m128d above = _mm_cmpgt_pd(u, upperKnee);
        __m128d v = SelectSse2(below, low, SelectSse2(above, high, linear));
        v = _mm_sub_pd(v, bias);
        if (Staged) v = _mm_mul_pd(sign, v);
        _mm_storeu_pd(y + i, v);
    }
    for (; i < count; ++i) y[i] = CurveSample<Staged>(a, x[i]);
}

// --- AVX2: four lanes; 32 outputs (8 accumulators) per pass. No FMA: the
// products are rounded before the adds, as in the scalar sums.

__attribute__((target("avx2"))) void FirAvx2(const FirArgs& a, double* y, int count)
{
    // The target attribute lets this function use AVX2 while the rest of the file keeps the
    // build's own instruction set, so it may run only where DetectWide returns true. A count of
    // 100 gives three passes and four FirOne calls.
    constexpr int kGroup = 32;
    int i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        __m256d acc[kGroup / 4];
        for (__m256d& r : acc) r = _mm256_setzero_pd();
        int stream = 0;
        int back = 0;
        for (int c = 0; c < a.tapCount; ++c) {
            const __m256d tap = _mm256_set1_pd(a.taps[c * a.tapStride]);
            const double* src = a.streams[stream] + i - back;
            for (int k = 0; k < kGroup / 4; ++k) {
                acc[k] = _mm256_add_pd(acc[k], _mm256_mul_pd(tap, _mm256_loadu_pd(src + 4 * k)));
            }
            if (++stream == a.streamCount) {
                stream = 0;
                ++back;
            }
        }
        for (int k = 0; k < kGroup / 4; ++k) _mm256_storeu_pd(y + i + 4 * k, acc[k]);
    }
    for (; i < count; ++i) y[i] = FirOne(a, i);
}

template <bool Staged>
__attribute__((target("avx2"))) void CurveAvx2(const CurveArgs& a, const double* x, double* y,
                                               int count)
{
    const __m256d offset = _mm256_set1_pd(a.offset);
    const __m256d stageGain = _mm256_set1_pd(a.stageGain);
    const __m256d curveGain = _mm256_set1_pd(a.curveGain);
    const __m256d bias = _mm256_set1_pd(a.bias);
    const __m256d sign = _mm256_set1_pd(a.sign);
    const __m256d lowerKnee = _mm256_set1_pd(a.shape.lowerKnee);
    const __m256d upperKnee = _mm256_set1_pd(a.shape.upperKnee);
    const __m256d lowerNum = _mm256_set1_pd(a.shape.lowerNum);
    const __m256d lowerDen = _mm256_set1_pd(a.shape.lowerDen);
    const __m256d upperNum = _mm256_set1_pd(a.shape.upperNum);
    const __m256d upperDen = _mm256_set1_pd(a.shape.upperDen);
    const __m256d linearOffset = _mm256_set1_pd(a.shape.linearOffset);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256d t = _mm256_loadu_pd(x + i);
        if (Staged) t = _mm256_mul_pd(_mm256_sub_pd(t, offset), stageGain);
        const __m256d u = _mm256_mul_pd(t, curveGain);
        const __m256d low = _mm256_div_pd(_mm256_add_pd(u, lowerNum), _mm256_sub_pd(lowerDen, u));
        const __m256d high = _mm256_div_pd(_mm256_sub_pd(u, upperNum), _mm256_add_pd(u, upperDen));
        const __m256d linear = _mm256_add_pd(u, linearOffset);
        const __m256d below = _mm256_cmp_pd(lowerKnee, u, _CMP_GT_OQ);
        const __m256d above = _mm256_cmp_pd(u, upperKnee, _CMP_GT_OQ);
        // A set mask takes the second operand: the inner blend puts high over linear, the outer
        // one low over both, the same precedence as the SSE2 selects.
        __m256d v = _mm256_blendv_pd(_mm256_blendv_pd(linear, high, above), low, below);
        v = _mm256_sub_pd(v, bias);
        if (Staged) v = _mm256_mul_pd(sign, v);
        _mm256_storeu_pd(y + i, v);
    }
    for (; i < count; ++i) y[i] = CurveSample<Staged>(a, x[i]);
}

// The order is fir, stageCurve, curve. Both curve slots have the same type, so swapping the true
// and false instances would still compile.
const Table kBaseline = {FirSse2, CurveSse2<true>, CurveSse2<false>};
const Table kWide = {FirAvx2, CurveAvx2<true>, CurveAvx2<false>};

bool DetectWide()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

void FirScalar(const FirArgs& a, double* y, int count)
{
    for (int i = 0; i < count; ++i) y[i] = FirOne(a, i);
}

template <bool Staged>
void CurveScalar(const CurveArgs& a, const double* x, double* y, int count)
{
    for (int i = 0; i < count; ++i) y[i] = CurveSample<Staged>(a, x[i]);
}

const Table kBaseline = {FirScalar, CurveScalar<true>, CurveScalar<false>};
const Table kWide = kBaseline;

bool DetectWide() { return false; }

#endif

// Constant-initialised to the baseline, so a block run during static
// initialisation elsewhere still finds a table; start-up then picks the
// widest path available.
std::atomic<const Table*> active{&kBaseline};
// Must stay above chosen: these variables are initialised in order of definition, and Use reads
// this flag. Until then it is zero, so WideAvailable reports false.
const bool wideAvailable = DetectWide();
[[maybe_unused]] const bool chosen = Use(Path::Wide);

}  // namespace

CurveArgs CurveOf(const DistortionCurve& curve)
{
    CurveArgs a;
    a.shape = curve.Shape();
    a.bias = curve.Bias();
    a.curveGain = curve.Gain();
    a.offset = 0.0;
    a.stageGain = 1.0;
    a.sign = 1.0;
    return a;
}

// Takes shape, bias and curveGain from the stage's curve and replaces the three neutral values
// CurveOf sets. The sign of a zero offset matters for x = -0: subtracting 0 gives -0, subtracting
// -0 gives +0, hence the product instead of a literal 0.
CurveArgs StaticOutputOf(const GainStage& stage)
{
    CurveArgs a = CurveOf(stage.Curve());
    // The feedback term of StaticOutput, 0 k, which may be -0.
    a.offset = 0.0 * stage.Feedback();
    a.stageGain = stage.Gain();
    a.sign = stage.Sign();
    return a;
}

// Relaxed order is enough because the pointer refers to one of two constant tables, so no other
// data has to become visible along with it.
const Table& Active() { return *active.load(std::memory_order_relaxed); }

bool WideAvailable() { return wideAvailable; }

bool Use(Path path)
{
    if (path == Path::Wide && !wideAvailable) return false;
    active.store(path == Path::Wide ? &kWide : &kBaseline, std::memory_order_relaxed);
    return true;
}

Path InUse() { return &Active() == &kBaseline ? Path::Baseline : Path::Wide; }

}  // namespace blockkernels
