#pragma once
// One decimating analysis level in the frequency domain, for the RI
// engine's FFT routes: with real sequences, Y = H A, and c[k] = y[2k] has the
// half spectrum (Y[g] + conj(Y[n - g])) / 2 on the grid of n.
#include <fftw3.h>

// One level of both halves: srcRe / srcIm are the half spectra (n + 1
// values) of sequences of 2n, T the level's responses (8 doubles per g).
// Writes the half spectra (n / 2 + 1 values) of the low bands, times
// nScaleLow, to aRe / aIm and of the high bands, times nScaleHigh, to
// dRe / dIm (either pair may be null). aRe may be srcRe (and aIm srcIm):
// entry g is written after the last read of it.
inline void FoldLevel(const double* srcRe, const double* srcIm, int n, const double* T, double* aRe, double* aIm,
           double nScaleLow, double* dRe, double* dIm, double nScaleHigh)
{
    const int nHalf = n / 2;
    const bool bApprox = aRe != nullptr, bDetail = dRe != nullptr;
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
