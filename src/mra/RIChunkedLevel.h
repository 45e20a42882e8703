#pragma once
// The RI engine's first analysis levels by FFT in pieces, for blocks too
// long for the whole-block FFT (RIFftAnalysis) to stay in the cache. A piece
// is one real FFT of 4096 input samples; level 1 (both halves' prefilter and
// decimating filter combined, about 140 taps each) and up to two deeper
// levels (the decimating filters, about 70 taps) are products with their
// responses and folds of the spectrum, so the approximations between the
// levels never go back to samples: per piece only the details (and the
// deepest level's approximation) take an inverse FFT. Each level loses its
// filter's reach at the piece's edges, so the pieces step by fewer samples
// the more levels they carry. They lie on a fixed grid of outputs, so every
// output is computed the same way whatever range a caller asks for; the
// results agree with the direct sums to rounding, not to the bit.
#include "CancelPoll.h"
#include "IndexSpan.h"
#include "RITaps.h"

class RIChunkedLevel {
public:
    using Taps = RITaps;
    using HalfTaps = RIHalfTaps;

    RIChunkedLevel() = default;
    ~RIChunkedLevel();
    RIChunkedLevel(const RIChunkedLevel&) = delete;
    RIChunkedLevel& operator=(const RIChunkedLevel&) = delete;

    // The combined filters of both halves; false when they do not fit. The
    // same taps again keep what was prepared.
    bool SetFilters(const HalfTaps& re, const HalfTaps& im);

    // How many levels (1 ... kMaxLevels) the pieces can carry with these
    // filters; 0 before SetFilters succeeded.
    int MaxLevels() const { return m_nMaxLevels; }

    // Levels 1 ... nLevels (at most MaxLevels()) of a periodic signal of L
    // samples (a multiple of 2^nLevels): for each j the details k in
    // pDetail[j] (pDetail[0] unused) of both halves to pdRe / pdIm
    // [(L >> j) + k] (the pyramid layout), and the approximations of level
    // nLevels for k in approx to apRe / apIm (index k). Empty spans write
    // nothing, and levels below the deepest one asked for are not computed;
    // the grid depends on nLevels only, so a caller that wants the same bits
    // for every range passes the same nLevels. False when storage or a plan cannot be had (nothing written)
    // or the poll says cancel (partly written).
    bool Run(const double* signal, int L, int nLevels, const IndexSpan* pDetail, double* pdRe, double* pdIm,
             IndexSpan approx, double* apRe, double* apIm, CancelPoll& poll);

    static constexpr int kSize = 4096;     // the FFT length of a piece
    static constexpr int kMaxSpan = 512;   // combined taps at most
    static constexpr int kMaxLevels = 3;

private:
    bool Prepare();
    void Release();

    // Where a piece of nLevels levels reads and what it keeps: piece c
    // keeps level j's outputs [c K 2^(nLevels - j), (c + 1) K 2^(nLevels - j)),
    // found in its own level-j sequence at index k - aOffset[j] -
    // c K 2^(nLevels - j); it reads the samples from aOffset[0] + c K 2^nLevels.
    struct Grid {
        int nK = 0;   // 0: these levels do not fit a piece
        long long aOffset[kMaxLevels + 1] = {};
    };
    Grid MakeGrid(int nLevels) const;

    // Combined taps g[m] = (pre * band)[m] for m in [m_nMin, m_nMax], per
    // half and band (0 low, 1 high); zero outside each filter's own range.
    double m_aTaps[2][2][kMaxSpan] = {};
    int m_nMin = 0, m_nMax = 0;
    // The decimating filters alone (levels 2 and deeper), h[m] for m in
    // [m_nLevelMin, m_nLevelMax].
    double m_aLevelTaps[2][2][kMaxSpan] = {};
    int m_nLevelMin = 0, m_nLevelMax = 0;
    bool m_bFilters = false;
    int m_nMaxLevels = 0;
    Grid m_aGrid[kMaxLevels + 1];

    bool m_bPrepared = false;
    double* m_pIn = nullptr;         // kSize real
    double* m_pSpectrum = nullptr;   // kSize / 2 + 1 complex
    // Per level j, the responses on the grid of kSize >> (j - 1), bins 0 ...
    // kSize >> j, 8 doubles each (low and high of the real half, then of the
    // imaginary one).
    double* m_apResponses[kMaxLevels + 1] = {};
    double* m_apBand[4] = {};        // kSize / 4 + 1 complex each: approx re, detail re, approx im, detail im
    double* m_pOut = nullptr;        // kSize / 2 real
    void* m_pForward = nullptr;
    void* m_apInverse[kMaxLevels + 1] = {};   // c2r of kSize >> j
};
