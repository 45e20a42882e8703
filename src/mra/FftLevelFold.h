#pragma once
// One decimating analysis level in the frequency domain, for the RI
// engine's FFT routes: with real sequences, Y = H A, and c[k] = y[2k] has the
// half spectrum (Y[g] + conj(Y[n - g])) / 2 on the grid of n.

// One level of both halves: srcRe / srcIm are the half spectra (n + 1
// values) of sequences of 2n, T the level's responses (8 doubles per g).
// Writes the half spectra (n / 2 + 1 values) of the low bands, times
// nScaleLow, to aRe / aIm and of the high bands, times nScaleHigh, to
// dRe / dIm (either pair may be null). aRe may be srcRe (and aIm srcIm):
// entry g is written after the last read of it. Every path of the run-time
// dispatch does the same multiplies and adds in the same order (no fused
// multiply-add): the same bits on every CPU.
void FoldLevel(const double* srcRe, const double* srcIm, int n, const double* T, double* aRe, double* aIm,
               double nScaleLow, double* dRe, double* dIm, double nScaleHigh);

// The plain loop, the reference for the vector path.
void FoldLevelPlain(const double* srcRe, const double* srcIm, int n, const double* T, double* aRe, double* aIm,
                    double nScaleLow, double* dRe, double* dIm, double nScaleHigh);
