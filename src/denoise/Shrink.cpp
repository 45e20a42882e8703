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

#define WB_KERNEL_FILE "ShrinkKernel.inc"
#include "KernelTargets.inc"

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
