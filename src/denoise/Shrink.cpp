// The shrink rules, without a branch per coefficient: every lane computes
// the magnitude and the rule's value and keeps or zeroes it by a bit mask,
// a whole vector at a time (SSE2, AVX2 or AVX-512, chosen at run time). The
// arithmetic per coefficient is that of the plain rule, operation for
// operation, so the results are the same bits. This file is built with
// -fno-math-errno so that the square root is the bare instruction.
#include "Shrink.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "SimdVec.h"

namespace denoise {

namespace {

constexpr double kPi = 3.141592653589793;

namespace sse2 {
using V = simd::Vec2;
using M = simd::Mask2;
#include "ShrinkKernel.inc"
} // namespace sse2

#if WB_SIMD_X86
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
using V = simd::Vec4;
using M = simd::Mask4;
#include "ShrinkKernel.inc"
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
#endif
namespace avx512 {
using V = simd::Vec8;
using M = simd::Mask8;
#include "ShrinkKernel.inc"
} // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

} // namespace

void shrinkBand(Shape shape, double t, const double* re, const double* im, double* outRe, double* outIm, int n)
{
    if (n <= 0)
        return;
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        avx512::Shrink(shape, t, re, im, outRe, outIm, n);
        return;
    case simd::Path::Avx2:
        avx2::Shrink(shape, t, re, im, outRe, outIm, n);
        return;
    case simd::Path::Sse2:
        break;
    }
#endif
    sse2::Shrink(shape, t, re, im, outRe, outIm, n);
}

bool removeBand(Shape shape, double t, double* re, double* im, int n)
{
    if (n <= 0)
        return false;
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        return avx512::Remove(shape, t, re, im, n);
    case simd::Path::Avx2:
        return avx2::Remove(shape, t, re, im, n);
    case simd::Path::Sse2:
        break;
    }
#endif
    return sse2::Remove(shape, t, re, im, n);
}

} // namespace denoise
