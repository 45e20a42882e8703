#pragma once
// The RI engine's prefilter and first analysis level by FFT in pieces, for
// blocks too long for the whole-block FFT (RIFftAnalysis) to stay in the
// cache: both halves' prefilter-and-filter pairs (about 140 taps each) by
// overlap-save on FFTs of 4096 samples, the decimation a fold of each
// piece's spectrum. The pieces lie on a fixed grid of outputs, so every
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

    // Level 1 of a periodic signal of L (even) samples, n = L / 2: the
    // approximations a[k] of both halves for k in approx to apRe / apIm
    // (index k), the details for k in detail to pdRe / pdIm (index k); an
    // empty span writes nothing. False when storage or a plan cannot be had
    // (nothing written) or the poll says cancel (partly written).
    bool Run(const double* signal, int L, IndexSpan approx, double* apRe, double* apIm, IndexSpan detail,
             double* pdRe, double* pdIm, CancelPoll& poll);

    static constexpr int kSize = 4096;          // the FFT length of a piece
    static constexpr int kMaxSpan = 512;        // combined taps at most

private:
    bool Prepare();
    void Release();

    // Combined taps g[m] = (pre * band)[m] for m in [m_nMin, m_nMax], per
    // half and band (0 low, 1 high); zero outside each filter's own range.
    double m_aTaps[2][2][kMaxSpan] = {};
    int m_nMin = 0, m_nMax = 0;
    bool m_bFilters = false;

    bool m_bPrepared = false;
    double* m_pIn = nullptr;         // kSize real
    double* m_pSpectrum = nullptr;   // kSize / 2 + 1 complex
    double* m_pResponses = nullptr;  // (kSize / 2 + 1) x 8 doubles
    double* m_apBand[4] = {};        // kSize / 4 + 1 complex each
    double* m_pOut = nullptr;        // kSize / 2 real
    void* m_pForward = nullptr;
    void* m_pInverse = nullptr;
};
