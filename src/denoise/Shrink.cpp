// The shrink rules, without a branch per coefficient: every lane computes
// the magnitude and the rule's value and keeps or zeroes it by a bit mask,
// a whole vector at a time (SSE2, AVX2 or AVX-512, chosen at run time). The
// arithmetic per coefficient is that of the plain rule, operation for
// operation, so the results are the same bits. This file is built with
// -fno-math-errno so that the square root is the bare instruction.
#include "Shrink.h"

#include <cmath>

#include "SimdVec.h"

namespace denoise {

namespace {

constexpr double kPi = 3.141592653589793;

using simd::Load;
using simd::Store;

// Lane by lane; without errno the compiler turns this into one vector
// square root of the width at hand.
template <class V>
WB_INLINE V Sqrt(V x)
{
    V r;
    for (int l = 0; l < simd::Lanes<V>::n; ++l)
        r[l] = __builtin_sqrt(x[l]);
    return r;
}

// x where the mask lane is all ones, +0.0 where it is zero.
template <class V, class M>
WB_INLINE V Keep(V x, M mask)
{
    return (V)((M)x & mask);
}

// One vector of coefficients through the rule.
template <Shape kShape, class V, class M>
WB_INLINE void ShrinkVector(V t, const double* re, const double* im, double* outRe, double* outIm)
{
    const V a = Load<V>(re);
    const V b = Load<V>(im);
    const V m = Sqrt(a * a + b * b);
    if constexpr (kShape == Shape::Hard) {
        const M keep = (M)(m > t);
        Store(outRe, Keep(a, keep));
        Store(outIm, Keep(b, keep));
    } else if constexpr (kShape == Shape::Soft) {
        const M keep = (M)(m > t) & (M)(m > V{});
        const V d = m - t;
        Store(outRe, Keep((d * a) / m, keep));
        Store(outIm, Keep((d * b) / m, keep));
    } else {
        // Below the threshold (and above 0) the raised-cosine weight, above
        // it the coefficient itself; the cosine is taken only of the lanes
        // that use it (the others of 0.0).
        const M positive = (M)(m > V{});
        const M below = (M)(m <= t);
        const M fade = positive & below;
        const M pass = positive & ~below;
        const V x = Keep((kPi * m) / t, fade);
        V c;
        for (int l = 0; l < simd::Lanes<V>::n; ++l)
            c[l] = std::cos(x[l]);
        const V w = (1 - c) * 0.5;
        Store(outRe, (V)((M)Keep(a * w, fade) | (M)Keep(a, pass)));
        Store(outIm, (V)((M)Keep(b * w, fade) | (M)Keep(b, pass)));
    }
}

template <Shape kShape, class V, class M>
WB_INLINE void ShrinkRun(double dT, const double* re, const double* im, double* outRe, double* outIm, int n)
{
    constexpr int W = simd::Lanes<V>::n;
    const V t = simd::Splat<V>(dT);
    int k = 0;
    for (; k + W <= n; k += W)
        ShrinkVector<kShape, V, M>(t, re + k, im + k, outRe + k, outIm + k);
    if (k < n) {
        // The last few through one padded vector: the same code, so the
        // same bits.
        double aRe[W] = {}, aIm[W] = {}, aOutRe[W], aOutIm[W];
        for (int l = 0; l < n - k; ++l) {
            aRe[l] = re[k + l];
            aIm[l] = im[k + l];
        }
        ShrinkVector<kShape, V, M>(t, aRe, aIm, aOutRe, aOutIm);
        for (int l = 0; l < n - k; ++l) {
            outRe[k + l] = aOutRe[l];
            outIm[k + l] = aOutIm[l];
        }
    }
}

template <class V, class M>
WB_INLINE void ShrinkAny(Shape shape, double t, const double* re, const double* im, double* outRe, double* outIm,
                         int n)
{
    switch (shape) {
    case Shape::Hard:
        ShrinkRun<Shape::Hard, V, M>(t, re, im, outRe, outIm, n);
        return;
    case Shape::Soft:
        ShrinkRun<Shape::Soft, V, M>(t, re, im, outRe, outIm, n);
        return;
    case Shape::Smooth:
        ShrinkRun<Shape::Smooth, V, M>(t, re, im, outRe, outIm, n);
        return;
    }
}

void ShrinkSse2(Shape shape, double t, const double* re, const double* im, double* outRe, double* outIm, int n)
{
    ShrinkAny<simd::Vec2, simd::Mask2>(shape, t, re, im, outRe, outIm, n);
}

#if WB_SIMD_X86
WB_TARGET_AVX2 void ShrinkAvx2(Shape shape, double t, const double* re, const double* im, double* outRe,
                               double* outIm, int n)
{
    ShrinkAny<simd::Vec4, simd::Mask4>(shape, t, re, im, outRe, outIm, n);
}

WB_TARGET_AVX512 void ShrinkAvx512(Shape shape, double t, const double* re, const double* im, double* outRe,
                                   double* outIm, int n)
{
    ShrinkAny<simd::Vec8, simd::Mask8>(shape, t, re, im, outRe, outIm, n);
}
#endif

} // namespace

void shrinkBand(Shape shape, double t, const double* re, const double* im, double* outRe, double* outIm, int n)
{
    if (n <= 0)
        return;
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        ShrinkAvx512(shape, t, re, im, outRe, outIm, n);
        return;
    case simd::Path::Avx2:
        ShrinkAvx2(shape, t, re, im, outRe, outIm, n);
        return;
    case simd::Path::Sse2:
        break;
    }
#endif
    ShrinkSse2(shape, t, re, im, outRe, outIm, n);
}

} // namespace denoise
