/*
 * Folds one decimating analysis level in the frequency domain. For each output bin g of both
 * halves, it multiplies source bins g and n - g by the level's low and high responses, then adds
 * the first product to the conjugate of the second. A scalar loop and an AVX2 loop do the same
 * operations. FoldLevel picks one of them at run time, so callers get identical results on every
 * CPU.
 */
#include "FftLevelFold.h"

#include "SimdPath.h"
#include "SimdVec.h"

#if WB_SIMD_X86
#include <immintrin.h>
#endif

// T holds 8 doubles per bin as T[8g + 4h + 2b] (re, im), for half h (0 real, 1 imaginary) and band
// b (0 low, 1 high). It is read at bins 0 to n, so it needs n + 1 entries, as do both sources.
void FoldLevelPlain(const double* srcRe, const double* srcIm, int n, const double* T, double* aRe, double* aIm,
                    double nScaleLow, double* dRe, double* dIm, double nScaleHigh)
{
    const int nHalf = n / 2;
    const bool bApprox = aRe != nullptr, bDetail = dRe != nullptr;
    // g stops at n / 2, so the n / 2 + 1 outputs are written in rising order while bin n - g is
    // not yet overwritten. For n = 2048 that is outputs 0 to 1024, and g = 0 pairs bins 0 and
    // 2048.
    for (int g = 0; g <= nHalf; ++g) {
        const double* t = T + 8LL * g;
        const double* u = T + 8LL * (n - g);
        const double* const apSrc[2] = {srcRe, srcIm};
        double* const apA[2] = {aRe, aIm};
        double* const apD[2] = {dRe, dIm};
        for (int h = 0; h < 2; ++h) {
            const double ar = apSrc[h][2 * g], ai = apSrc[h][2 * g + 1];
            const double br = apSrc[h][2 * (n - g)], bi = apSrc[h][2 * (n - g) + 1];
            // H[g] A[g] + conj(H[n - g] A[n - g])
            if (bDetail) {
                const double hr = t[4 * h + 2], hi = t[4 * h + 3], kr = u[4 * h + 2], ki = u[4 * h + 3];
                apD[h][2 * g] = nScaleHigh * ((hr * ar - hi * ai) + (kr * br - ki * bi));
                apD[h][2 * g + 1] = nScaleHigh * ((hr * ai + hi * ar) - (kr * bi + ki * br));
            }
            if (bApprox) {
                const double hr = t[4 * h], hi = t[4 * h + 1], kr = u[4 * h], ki = u[4 * h + 1];
                apA[h][2 * g] = nScaleLow * ((hr * ar - hi * ai) + (kr * br - ki * bi));
                apA[h][2 * g + 1] = nScaleLow * ((hr * ai + hi * ar) - (kr * bi + ki * br));
            }
        }
    }
}

#if WB_SIMD_X86
namespace {

// Both bands of one half at once: a vector holds the low and the high
// band's complex value. The products and sums are the plain loop's, term by
// term (addition commutes exactly), and the target has no FMA, so nothing
// is contracted: the same bits.
WB_TARGET_AVX2 void FoldLevelAvx2(const double* srcRe, const double* srcIm, int n, const double* T, double* aRe,
                                  double* aIm, double nScaleLow, double* dRe, double* dIm, double nScaleHigh)
{
    const int nHalf = n / 2;
    const bool bApprox = aRe != nullptr, bDetail = dRe != nullptr;
    // _mm256_set_pd lists lanes from high to low. Lanes 0 and 1 (the low band's re, im) take
    // nScaleLow and lanes 2 and 3 take nScaleHigh; vNegOdd's sign bits flip lanes 1 and 3, the
    // imaginary parts.
    const __m256d vScale = _mm256_set_pd(nScaleHigh, nScaleHigh, nScaleLow, nScaleLow);
    const __m256d vNegOdd = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const double* const apSrc[2] = {srcRe, srcIm};
    double* const apA[2] = {aRe, aIm};
    double* const apD[2] = {dRe, dIm};
    for (int g = 0; g <= nHalf; ++g) {
        const double* t = T + 8LL * g;
        const double* u = T + 8LL * (n - g);
        for (int h = 0; h < 2; ++h) {
            const double* a = apSrc[h] + 2LL * g;
            const double* b = apSrc[h] + 2LL * (n - g);
            const __m256d tv = _mm256_loadu_pd(t + 4 * h);   // low (re, im), high (re, im)
            const __m256d uv = _mm256_loadu_pd(u + 4 * h);
            // (hr ar - hi ai, hi ar + hr ai) per band
            const __m256d p = _mm256_addsub_pd(_mm256_mul_pd(tv, _mm256_broadcast_sd(a)),
                                               _mm256_mul_pd(_mm256_permute_pd(tv, 0x5), _mm256_broadcast_sd(a + 1)));
            const __m256d q = _mm256_addsub_pd(_mm256_mul_pd(uv, _mm256_broadcast_sd(b)),
                                               _mm256_mul_pd(_mm256_permute_pd(uv, 0x5), _mm256_broadcast_sd(b + 1)));
            // The xor negates q's imaginary lanes, giving conj(K B); adding a negated value gives
            // the same bits as the plain loop's subtraction.
            const __m256d r = _mm256_mul_pd(vScale, _mm256_add_pd(p, _mm256_xor_pd(q, vNegOdd)));
            // Both bands are always computed, and only the requested ones are stored: the lower
            // 128 bits to the approximation, the upper to the detail.
            if (bApprox)
                _mm_storeu_pd(apA[h] + 2LL * g, _mm256_castpd256_pd128(r));
            if (bDetail)
                _mm_storeu_pd(apD[h] + 2LL * g, _mm256_extractf128_pd(r, 1));
        }
    }
}

} // namespace
#endif

void FoldLevel(const double* srcRe, const double* srcIm, int n, const double* T, double* aRe, double* aIm,
               double nScaleLow, double* dRe, double* dIm, double nScaleHigh)
{
#if WB_SIMD_X86
    // Any path other than Sse2 takes the AVX2 kernel; without WB_SIMD_X86 only the plain loop
    // exists.
    if (simd::Current() != simd::Path::Sse2) {
        FoldLevelAvx2(srcRe, srcIm, n, T, aRe, aIm, nScaleLow, dRe, dIm, nScaleHigh);
        return;
    }
#endif
    FoldLevelPlain(srcRe, srcIm, n, T, aRe, aIm, nScaleLow, dRe, dIm, nScaleHigh);
}
