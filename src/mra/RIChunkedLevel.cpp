/*
 * Computes the RI engine's first one to three analysis levels of a periodic signal piece by piece,
 * each piece being one 4096-sample real FFT. SetFilters combines each half's prefilter with its
 * band filters and builds, for each depth that fits, a Grid of where pieces read and what they
 * keep. Prepare allocates the buffers and FFTW plans and samples the level responses; Release
 * undoes both whenever the taps change. Run maps the requested ranges to pieces and folds each
 * piece's spectrum level by level, inverting only the bands it writes.
 */
#include "RIChunkedLevel.h"

#include <fftw3.h>

#include <algorithm>

#include "FftLevelFold.h"
#include "FftwPlanner.h"

namespace {

// fftw_malloc gives FFTW's alignment, which the new-array execute calls in Run need to run plans
// made on other buffers.
double* NewDoubles(long long nCount)
{
    return static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(nCount)));
}

} // namespace

RIChunkedLevel::~RIChunkedLevel()
{
    Release();
}

bool RIChunkedLevel::SetFilters(const HalfTaps& re, const HalfTaps& im)
{
    const HalfTaps* apHalf[2] = {&re, &im};
    int nMin = 0, nMax = 0, nLevelMin = 0, nLevelMax = 0;
    bool bFirst = true;
    for (const HalfTaps* h : apHalf)
        for (const Taps* b : {&h->low, &h->high}) {
            // A half or band without taps leaves MaxLevels at 0, so every later Run is refused.
            if (h->pre.h == nullptr || b->h == nullptr || h->pre.nCount <= 0 || b->nCount <= 0) {
                m_nMaxLevels = 0;
                return m_bFilters = false;
            }
            // The convolution of pre and band has pre.nCount + b.nCount - 1 taps. For example, pre
            // from -3 with 7 taps and a band from -1 with 4 taps give lo = -4 and hi = 5.
            const int lo = h->pre.nMin + b->nMin, hi = lo + h->pre.nCount + b->nCount - 2;
            nMin = bFirst ? lo : std::min(nMin, lo);
            nMax = bFirst ? hi : std::max(nMax, hi);
            nLevelMin = bFirst ? b->nMin : std::min(nLevelMin, b->nMin);
            nLevelMax = bFirst ? b->nMin + b->nCount - 1 : std::max(nLevelMax, b->nMin + b->nCount - 1);
            bFirst = false;
        }
    // Every combined filter and every bare band filter must fit kMaxSpan slots, and the combined
    // span must also fit a quarter of kSize.
    if (nMax - nMin + 1 > kMaxSpan || nMax - nMin + 1 > kSize / 4 || nLevelMax - nLevelMin + 1 > kMaxSpan) {
        m_nMaxLevels = 0;
        return m_bFilters = false;
    }
    // Zero-initialized, so filters narrower than the common range are padded with zero taps; slot
    // 0 is m = nMin (or nLevelMin).
    double aTaps[2][2][kMaxSpan] = {};
    double aLevelTaps[2][2][kMaxSpan] = {};
    for (int h = 0; h < 2; ++h) {
        const Taps* apBand[2] = {&apHalf[h]->low, &apHalf[h]->high};
        for (int b = 0; b < 2; ++b) {
            for (int i = 0; i < apHalf[h]->pre.nCount; ++i)
                for (int k = 0; k < apBand[b]->nCount; ++k)
                    aTaps[h][b][apHalf[h]->pre.nMin + i + apBand[b]->nMin + k - nMin] +=
                        apHalf[h]->pre.h[i] * apBand[b]->h[k];
            for (int k = 0; k < apBand[b]->nCount; ++k)
                aLevelTaps[h][b][apBand[b]->nMin + k - nLevelMin] = apBand[b]->h[k];
        }
    }
    // The ranges and padded tables are compared exactly; equal taps keep the plans, responses and
    // grids already made.
    const bool bSame = m_bFilters && nMin == m_nMin && nMax == m_nMax && nLevelMin == m_nLevelMin &&
                       nLevelMax == m_nLevelMax &&
                       std::equal(&aTaps[0][0][0], &aTaps[0][0][0] + 4 * kMaxSpan, &m_aTaps[0][0][0]) &&
                       std::equal(&aLevelTaps[0][0][0], &aLevelTaps[0][0][0] + 4 * kMaxSpan, &m_aLevelTaps[0][0][0]);
    if (bSame)
        return true;
    // Release drops everything built from the old taps and clears m_bPrepared, so the next Run
    // prepares again.
    Release();
    std::copy(&aTaps[0][0][0], &aTaps[0][0][0] + 4 * kMaxSpan, &m_aTaps[0][0][0]);
    std::copy(&aLevelTaps[0][0][0], &aLevelTaps[0][0][0] + 4 * kMaxSpan, &m_aLevelTaps[0][0][0]);
    m_nMin = nMin;
    m_nMax = nMax;
    m_nLevelMin = nLevelMin;
    m_nLevelMax = nLevelMax;
    m_bFilters = true;
    m_nMaxLevels = 0;
    // Depths are tried from 1 upward and stop at the first whose grid keeps no outputs.
    for (int p = 1; p <= kMaxLevels; ++p) {
        m_aGrid[p] = MakeGrid(p);
        if (m_aGrid[p].nK <= 0)
            break;
        m_nMaxLevels = p;
    }
    return true;
}

// Level j's sequence in a piece, c_j[r] for r in [0, n_j), n_j = kSize >> j,
// is the circular convolution of c_(j-1) with the level's taps placed at
// m + s_j, decimated: c_j[r] = sum over m of h[m] c_(j-1)[(2r - m - s_j) mod
// n_(j-1)]. With s_j = -(lowest m) - 1 no read wraps at the top, so c_j[r]
// is the true value a_j[o_j + r] (o_(j-1) = 2 o_j + s_j) for r from v_j on,
// v_j = ceil((v_(j-1) + s_j + highest m) / 2), v_0 = 0.
RIChunkedLevel::Grid RIChunkedLevel::MakeGrid(int nLevels) const
{
    Grid g;
    long long aValid[kMaxLevels + 1] = {}, aShift[kMaxLevels + 1] = {};
    for (int j = 1; j <= nLevels; ++j) {
        const long long nLow = j == 1 ? m_nMin : m_nLevelMin, nHigh = j == 1 ? m_nMax : m_nLevelMax;
        aShift[j] = -nLow - 1;
        // The + 1 makes the integer division round up, and max turns a negative sum into 0.
        aValid[j] = std::max(0LL, (aValid[j - 1] + aShift[j] + nHigh + 1) / 2);
    }
    // Example: nLevels = 1 with taps over [-4, 5] gives s_1 = 3 and v_1 = (0 + 3 + 5 + 1) / 2 = 4,
    // so K = 2048 - 4 = 2044, aOffset[1] = -4 and aOffset[0] = -5. Piece c reads from sample 4088c
    // - 5 and keeps its level-1 values from index 4 on.
    const long long K = (kSize >> nLevels) - aValid[nLevels];
    if (K <= 0)
        return g;
    g.aOffset[nLevels] = -aValid[nLevels];
    for (int j = nLevels; j >= 1; --j)
        g.aOffset[j - 1] = 2 * g.aOffset[j] + aShift[j];
    // Each shallower level keeps what the deeper ones were computed from:
    // its kept outputs must lie where its values are true.
    for (int j = 1; j < nLevels; ++j) {
        // nKept = K 2^(nLevels - j) is what level j must supply to the deeper levels; failing this
        // test leaves nK at 0.
        const long long r = -g.aOffset[j], nKept = K << (nLevels - j);
        if (r < aValid[j] || r + nKept > (kSize >> j))
            return g;
    }
    g.nK = static_cast<int>(K);
    return g;
}

void RIChunkedLevel::Release()
{
    {
        // Plans are destroyed under the process-wide planner lock; the buffers are freed outside
        // it.
        const auto lock = LockFftwPlanner();
        if (m_pForward != nullptr)
            fftw_destroy_plan(static_cast<fftw_plan>(m_pForward));
        for (void*& p : m_apInverse) {
            if (p != nullptr)
                fftw_destroy_plan(static_cast<fftw_plan>(p));
            p = nullptr;
        }
    }
    m_pForward = nullptr;
    fftw_free(m_pIn);
    fftw_free(m_pSpectrum);
    fftw_free(m_pOut);
    for (double*& p : m_apResponses) {
        fftw_free(p);
        p = nullptr;
    }
    for (double*& p : m_apBand) {
        fftw_free(p);
        p = nullptr;
    }
    m_pIn = m_pSpectrum = m_pOut = nullptr;
    m_bPrepared = false;
}

bool RIChunkedLevel::Prepare()
{
    if (m_bPrepared)
        return true;
    if (!m_bFilters || m_nMaxLevels < 1)
        return false;
    // m_pOut fits the longest inverse (level 1, kSize / 2 reals), and each band fits the level-1
    // fold's kSize / 4 + 1 bins.
    m_pIn = NewDoubles(kSize);
    m_pSpectrum = NewDoubles(2 * (kSize / 2 + 1));
    m_pOut = NewDoubles(kSize / 2);
    bool bHave = m_pIn != nullptr && m_pSpectrum != nullptr && m_pOut != nullptr;
    for (int j = 1; j <= m_nMaxLevels; ++j) {
        m_apResponses[j] = NewDoubles(8 * ((kSize >> j) + 1));
        bHave = bHave && m_apResponses[j] != nullptr;
    }
    for (double*& p : m_apBand) {
        p = NewDoubles(2 * (kSize / 4 + 1));
        bHave = bHave && p != nullptr;
    }
    bool bPlanned = false;
    if (bHave) {
        // FFTW_ESTIMATE: the same plans (and so the same bits) on every run.
        const auto lock = LockFftwPlanner();
        m_pForward = fftw_plan_dft_r2c_1d(kSize, m_pIn, reinterpret_cast<fftw_complex*>(m_pSpectrum), FFTW_ESTIMATE);
        bPlanned = m_pForward != nullptr;
        for (int j = 1; bPlanned && j <= m_nMaxLevels; ++j) {
            // Each inverse is planned on m_apBand[0] but later run on every band through
            // fftw_execute_dft_c2r.
            m_apInverse[j] = fftw_plan_dft_c2r_1d(kSize >> j, reinterpret_cast<fftw_complex*>(m_apBand[0]), m_pOut,
                                                  FFTW_ESTIMATE);
            bPlanned = m_apInverse[j] != nullptr;
        }
    }
    // Any failed allocation or plan frees everything made so far, and m_bPrepared stays false.
    if (!bHave || !bPlanned) {
        Release();
        return false;
    }
    // Level j's response on the grid of n = kSize >> (j - 1): the taps at
    // m + s_j (mod n), whose spectrum is every 2^(j - 1)-th bin of the same
    // placement on the grid of kSize. Level 1's carries the fold's 1/2 and
    // the inverse's 1 / (kSize / 2); deeper levels need no scale, as their
    // sources are already scaled spectra.
    for (int j = 1; j <= m_nMaxLevels; ++j) {
        const int nLow = j == 1 ? m_nMin : m_nLevelMin, nHigh = j == 1 ? m_nMax : m_nLevelMax;
        const int nSpan = nHigh - nLow + 1;
        const double nScale = j == 1 ? 1.0 / kSize : 1.0;
        const int nStep = 1 << (j - 1), nBins = kSize >> j;
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < 2; ++b) {
                const double* pTaps = j == 1 ? m_aTaps[h][b] : m_aLevelTaps[h][b];
                std::fill(m_pIn, m_pIn + kSize, 0.0);
                // Tap m sits at m + s_j = (m - nLow) - 1: the first one at -1.
                m_pIn[kSize - 1] = pTaps[0];
                // With taps over [-4, 5], tap -4 lands at kSize - 1 and taps -3 to 5 land at
                // indices 0 to 8.
                std::copy(pTaps + 1, pTaps + nSpan, m_pIn);
                fftw_execute(static_cast<fftw_plan>(m_pForward));
                double* T = m_apResponses[j];
                // Bin g of the coarser grid is bin g 2^(j - 1) here; for j = 3, bins 0 to 512 are
                // read in steps of 4.
                for (int g = 0; g <= nBins; ++g) {
                    T[8 * g + 4 * h + 2 * b] = m_pSpectrum[2 * g * nStep] * nScale;
                    T[8 * g + 4 * h + 2 * b + 1] = m_pSpectrum[2 * g * nStep + 1] * nScale;
                }
            }
    }
    m_bPrepared = true;
    return true;
}

bool RIChunkedLevel::Run(const double* signal, int L, int nLevels, const IndexSpan* pDetail, double* pdRe,
                         double* pdIm, IndexSpan approx, double* apRe, double* apIm, CancelPoll& poll)
{
    // L only has to be a multiple of 2^nLevels and at least 2; an L shorter than kSize is read
    // round and round, since a piece always takes kSize samples.
    if (nLevels < 1 || nLevels > m_nMaxLevels || L < 2 || ((L >> nLevels) << nLevels) != L || !Prepare())
        return false;
    const Grid& grid = m_aGrid[nLevels];
    const long long K = grid.nK;
    // The pieces whose kept outputs hold anything asked for, at any level.
    long long cLo = 0, cHi = 0;
    bool bAny = false;
    // Piece c keeps outputs [c nStep, (c + 1) nStep) of a level, so a span maps to pieces by floor
    // and ceiling. With nStep = 2044, outputs [3000, 5000) need pieces 1 and 2.
    auto take = [&](IndexSpan s, long long nStep) {
        if (s.Empty())
            return;
        const long long lo = s.lo / nStep, hi = (s.hi + nStep - 1) / nStep;
        cLo = bAny ? std::min(cLo, lo) : lo;
        cHi = bAny ? std::max(cHi, hi) : hi;
        bAny = true;
    };
    // Levels below the deepest one asked for are left out.
    int nNeed = approx.Empty() ? 0 : nLevels;
    for (int j = 1; j <= nLevels; ++j) {
        take(pDetail[j], K << (nLevels - j));
        if (!pDetail[j].Empty())
            nNeed = std::max(nNeed, j);
    }
    take(approx, K);
    // When nothing is requested, the result is true and nothing is written.
    if (!bAny)
        return true;

    double* const apDetailOut[2] = {pdRe, pdIm};
    double* const apApproxOut[2] = {apRe, apIm};
    for (long long c = cLo; c < cHi; ++c) {
        // The poll runs once per piece, before its FFT; a cancel leaves the pieces already done
        // written.
        if (poll.Stop())
            return false;
        // C++ % keeps the dividend's sign, and aOffset[0] can be negative, so the start is moved
        // into [0, L).
        long long idx = (grid.aOffset[0] + c * (K << nLevels)) % L;
        if (idx < 0)
            idx += L;
        for (int t = 0; t < kSize;) {
            // Straight runs up to each wrap of the period.
            const int nRun = static_cast<int>(std::min<long long>(kSize - t, L - idx));
            std::copy(signal + idx, signal + idx + nRun, m_pIn + t);
            t += nRun;
            idx = 0;
        }
        fftw_execute(static_cast<fftw_plan>(m_pForward));
        // Each level's fold reads the approximation bands the previous level wrote. Level 1 feeds
        // the signal's single spectrum to both halves.
        for (int j = 1; j <= nNeed; ++j) {
            const long long nStep = K << (nLevels - j), nFirst = c * nStep;
            const long long nOrigin = grid.aOffset[j] + nFirst;   // c_j[r] is output nOrigin + r
            const long long from = std::max<long long>(nFirst, pDetail[j].lo);
            const long long to = std::min<long long>(nFirst + nStep, pDetail[j].hi);
            const bool bDetail = from < to;
            // An approximation is folded if a deeper needed level reads it, or, at the deepest
            // level, if the approximation span meets this piece. When approx is empty, the test is
            // false.
            const bool bApprox = j < nNeed || std::max<long long>(nFirst, approx.lo) <
                                                    std::min<long long>(nFirst + nStep, approx.hi);
            if (!bDetail && !bApprox)
                continue;
            const double* srcRe = j == 1 ? m_pSpectrum : m_apBand[0];
            const double* srcIm = j == 1 ? m_pSpectrum : m_apBand[2];
            // Both scales are 1.0 because the responses built in Prepare carry all the scaling.
            // The approximation overwrites its own source.
            FoldLevel(srcRe, srcIm, kSize >> j, m_apResponses[j], bApprox ? m_apBand[0] : nullptr,
                      bApprox ? m_apBand[2] : nullptr, 1.0, bDetail ? m_apBand[1] : nullptr,
                      bDetail ? m_apBand[3] : nullptr, 1.0);
            if (!bDetail)
                continue;
            const long long nBase = L >> j;
            for (int h = 0; h < 2; ++h) {
                // FFTW's c2r may overwrite its input, so only detail bands go through it inside
                // the loop; the approximation bands are inverted only after the last fold.
                fftw_execute_dft_c2r(static_cast<fftw_plan>(m_apInverse[j]),
                                     reinterpret_cast<fftw_complex*>(m_apBand[2 * h + 1]), m_pOut);
                // Output k is at index k - nOrigin of the inverse, and details go to the pyramid
                // band starting at L >> j.
                std::copy(m_pOut + (from - nOrigin), m_pOut + (to - nOrigin), apDetailOut[h] + nBase + from);
            }
        }
        const long long nFirst = c * K;
        const long long from = std::max<long long>(nFirst, approx.lo);
        const long long to = std::min<long long>(nFirst + K, approx.hi);
        if (from < to) {
            const long long nOrigin = grid.aOffset[nLevels] + nFirst;
            for (int h = 0; h < 2; ++h) {
                fftw_execute_dft_c2r(static_cast<fftw_plan>(m_apInverse[nLevels]),
                                     reinterpret_cast<fftw_complex*>(m_apBand[2 * h]), m_pOut);
                std::copy(m_pOut + (from - nOrigin), m_pOut + (to - nOrigin), apApproxOut[h] + from);
            }
        }
    }
    return true;
}
