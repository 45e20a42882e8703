#pragma once
// The RI engine's analysis by FFT: a fast path beside the direct sums.
//
// The whole analysis is periodic, so it is a product in the frequency
// domain: one real FFT of the signal, then per level the two decimating
// filters as products with their responses and the decimation as a fold of
// the half spectrum (c[k] = y[2k] has the spectrum (Y[g] + Y[g + n]) / 2),
// the prefilter folded into the first level's responses; only the details
// (and the last approximation) go back to samples. About 60 multiply-adds
// per sample instead of 420, at the price of results that agree with the
// direct sums to rounding, not to the bit. Each output is computed the same
// way whatever part of it a caller keeps, so windowed and whole analyses
// agree bit for bit.
#include "CancelPoll.h"
#include "IndexSpan.h"
#include "RITaps.h"

class RIFftAnalysis {
public:
    using Taps = RITaps;
    using HalfTaps = RIHalfTaps;

    RIFftAnalysis() = default;
    ~RIFftAnalysis();
    RIFftAnalysis(const RIFftAnalysis&) = delete;
    RIFftAnalysis& operator=(const RIFftAnalysis&) = delete;

    // Keeps copies of the taps (each at most kMaxTaps); new taps drop any
    // prepared length, the same taps keep it. False, keeping nothing, for
    // taps that do not fit.
    bool SetFilters(const HalfTaps& re, const HalfTaps& im);

    // Whether the FFT route is worth taking for a signal of nCoarse * 2^nLevel
    // samples: long enough, and a length whose FFT is fast.
    static bool Pays(int nLevel, int nCoarse);

    // Both halves' details of levels 1 ... nLevels (level j of n = L >> j
    // values to outRe / outIm [n + span.lo, n + span.hi), span = pDetail[j]
    // or the whole band without pDetail), and with pApproxRe / pApproxIm the
    // approximation of level nLevels (L >> nLevels values). Prepares tables
    // and plans when L differs from the last call. False when storage or a
    // plan cannot be had (nothing written) or the poll says cancel (outputs
    // then partly written).
    bool Analyze(double* outRe, double* outIm, double* pApproxRe, double* pApproxIm, const double* signal, int L,
                 int nLevels, const IndexSpan* pDetail, CancelPoll& poll);
    // The same with a signal of its own per half (signalRe, signalIm): the
    // deeper levels of an analysis whose first levels ran elsewhere, with
    // taps whose prefilter is the unit impulse.
    bool AnalyzePair(double* outRe, double* outIm, double* pApproxRe, double* pApproxIm, const double* signalRe,
                     const double* signalIm, int L, int nLevels, const IndexSpan* pDetail, CancelPoll& poll);

    static constexpr int kMaxTaps = 96;
    static constexpr int kMaxLevels = 16;

private:
    bool Run(double* outRe, double* outIm, double* pApproxRe, double* pApproxIm, const double* signal,
             const double* signalIm, int L, int nLevels, const IndexSpan* pDetail, CancelPoll& poll);
    struct OwnTaps {
        double h[kMaxTaps] = {};
        int nMin = 0;
        int nCount = 0;
    };
    bool Prepare(int L);
    void Release();
    // The response of taps on the grid of L: spectrum of the taps wrapped
    // into L samples, L / 2 + 1 complex values to m_pSpectrum.
    void Response(const OwnTaps& taps, int L);
    bool BuildTables(int L);

    OwnTaps m_aTaps[2][3];   // [re, im][pre, low, high]
    bool m_bFilters = false;

    int m_nLength = 0;        // the prepared L (0: none)
    double* m_pReal = nullptr;      // L real
    double* m_pSpectrum = nullptr;  // L / 2 + 1 complex
    double* m_pSpectrumIm = nullptr;   // the imaginary half's own, for AnalyzePair
    double* m_apDetail[2] = {};     // per half, L / 4 + 1 complex
    double* m_apApprox[2] = {};     // per half, the running approximation's half spectrum, L / 4 + 1 complex
    // Per level j (2n = L >> (j - 1)), for g = 0 ... n, the four responses
    // low and high of the real, then of the imaginary half, side by side
    // (8 doubles), so that a step reads two cache lines per g; level 1's
    // include the prefilter.
    double* m_pResponses = nullptr;
    long long m_aLevelAt[kMaxLevels + 1] = {};   // offsets into m_pResponses
    void* m_pForward = nullptr;                 // r2c of L
    void* m_apInverse[kMaxLevels + 1] = {};     // c2r of L >> j
};
