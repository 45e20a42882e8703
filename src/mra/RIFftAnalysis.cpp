/*
 * Computes up to kMaxLevels analysis levels of a whole periodic block with one FFT of its length.
 * SetFilters copies both halves' prefilter and band taps. Prepare(L) makes the buffers and plans
 * for one length and samples the filter responses for every level. Run then folds the spectrum
 * level by level, inverting only the requested detail bands and, if asked, the last approximation.
 * The prepared state is tied to L and is dropped when the taps or the length change; Pays decides
 * which sizes use this route.
 */
#include "RIFftAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <functional>

#include "FftLevelFold.h"
#include "FftwPlanner.h"

namespace {

// Below this length the direct sums cost about as much as the FFTs; above
// that one the pieces (RIChunkedLevel), which carry three levels, cost less.
constexpr int kMinLength = 2048;
constexpr int kMaxLength = 1 << 15;

double* NewComplex(long long nCount)
{
    // Two doubles per complex value, the fftw_complex layout.
    return static_cast<double*>(fftw_malloc(sizeof(double) * 2 * static_cast<std::size_t>(nCount)));
}

} // namespace

RIFftAnalysis::~RIFftAnalysis()
{
    Release();
}

bool RIFftAnalysis::SetFilters(const HalfTaps& re, const HalfTaps& im)
{
    const HalfTaps* apHalf[2] = {&re, &im};
    // The same taps again (an engine's Init before every use): the prepared
    // tables and plans stay.
    bool bSame = m_bFilters;
    for (int h = 0; h < 2 && bSame; ++h) {
        const Taps* apTaps[3] = {&apHalf[h]->pre, &apHalf[h]->low, &apHalf[h]->high};
        for (int f = 0; f < 3 && bSame; ++f) {
            const Taps& t = *apTaps[f];
            const OwnTaps& own = m_aTaps[h][f];
            bSame = t.h != nullptr && t.nMin == own.nMin && t.nCount == own.nCount &&
                    std::equal(t.h, t.h + t.nCount, own.h);
        }
    }
    if (bSame)
        return true;
    // New taps drop every table and plan, and m_nLength becomes 0, so the next Prepare rebuilds
    // for any L.
    Release();
    m_bFilters = false;
    for (int h = 0; h < 2; ++h) {
        const Taps* apTaps[3] = {&apHalf[h]->pre, &apHalf[h]->low, &apHalf[h]->high};
        for (int f = 0; f < 3; ++f) {
            const Taps& t = *apTaps[f];
            // A bad filter leaves m_bFilters false, so Prepare refuses every length until
            // SetFilters succeeds.
            if (t.h == nullptr || t.nCount <= 0 || t.nCount > kMaxTaps)
                return false;
            OwnTaps& own = m_aTaps[h][f];
            own.nMin = t.nMin;
            own.nCount = t.nCount;
            for (int k = 0; k < t.nCount; ++k)
                own.h[k] = t.h[k];
        }
    }
    m_bFilters = true;
    return true;
}

bool RIFftAnalysis::Pays(int nLevel, int nCoarse)
{
    if (nLevel < 1 || nLevel > kMaxLevels || nCoarse <= 0)
        return false;
    // For example, nCoarse = 768 (2^8 3) at nLevel 3 gives L = 6144, which passes. nCoarse = 704
    // (11 2^6) fails on the factor 11.
    const long long L = static_cast<long long>(nCoarse) << nLevel;
    if (L < kMinLength || L > kMaxLength)
        return false;
    // Lengths with large prime factors make slow FFTs.
    int c = nCoarse;
    for (int p : {2, 3, 5, 7})
        while (c % p == 0)
            c /= p;
    return c == 1;
}

void RIFftAnalysis::Release()
{
    {
        const auto lock = LockFftwPlanner();
        if (m_pForward != nullptr)
            fftw_destroy_plan(static_cast<fftw_plan>(m_pForward));
        m_pForward = nullptr;
        for (void*& p : m_apInverse) {
            if (p != nullptr)
                fftw_destroy_plan(static_cast<fftw_plan>(p));
            p = nullptr;
        }
    }
    // std::ref lets the loop null each member itself rather than a copy.
    for (double*& p : {std::ref(m_pReal), std::ref(m_pSpectrum), std::ref(m_pSpectrumIm), std::ref(m_pResponses),
                       std::ref(m_apDetail[0]),
                       std::ref(m_apDetail[1]), std::ref(m_apApprox[0]), std::ref(m_apApprox[1])}) {
        fftw_free(p);
        p = nullptr;
    }
    m_nLength = 0;
}

void RIFftAnalysis::Response(const OwnTaps& taps, int L)
{
    // Tap m goes to index m mod L, wrapped for negative m. Taps that meet at one index are summed,
    // which can only happen when the filter is longer than L.
    for (int i = 0; i < L; ++i)
        m_pReal[i] = 0.0;
    for (int k = 0; k < taps.nCount; ++k) {
        int m = (taps.nMin + k) % L;
        if (m < 0)
            m += L;
        m_pReal[m] += taps.h[k];
    }
    fftw_execute_dft_r2c(static_cast<fftw_plan>(m_pForward), m_pReal, reinterpret_cast<fftw_complex*>(m_pSpectrum));
}

bool RIFftAnalysis::BuildTables(int L)
{
    long long nTotal = 0;
    int nLevels = 0;
    // Levels go as deep as kMaxLevels while L stays divisible by 2^j, the same test Prepare uses
    // for planning inverses. For L = 6144, the levels start at offsets 0, 24584 and 36880.
    for (int j = 1; j <= kMaxLevels && (L >> j) >= 1 && ((L >> j) << j) == L; ++j) {
        m_aLevelAt[j] = nTotal;
        nTotal += 8LL * ((L >> j) + 1);
        nLevels = j;
    }
    m_pResponses = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(nTotal)));
    if (m_pResponses == nullptr)
        return false;
    // Level j reads the responses on the grid of L at every 2^(j - 1)-th
    // point; the prefilter multiplies level 1's.
    for (int h = 0; h < 2; ++h)
        for (int b = 1; b <= 2; ++b) {
            Response(m_aTaps[h][b], L);
            const int nSlot = 4 * h + 2 * (b - 1);
            for (int j = 1; j <= nLevels; ++j) {
                const long long n = L >> j, nStep = 1LL << (j - 1);
                double* T = m_pResponses + m_aLevelAt[j] + nSlot;
                for (long long g = 0; g <= n; ++g) {
                    T[8 * g] = m_pSpectrum[2 * g * nStep];
                    T[8 * g + 1] = m_pSpectrum[2 * g * nStep + 1];
                }
            }
        }
    // Level 1 applies the prefilter before the band filter, so the prefilter's spectrum multiplies
    // level 1's low and high entries in place. Deeper levels keep the bare band responses.
    for (int h = 0; h < 2; ++h) {
        Response(m_aTaps[h][0], L);
        double* T = m_pResponses + m_aLevelAt[1] + 4 * h;
        for (long long g = 0; g <= L / 2; ++g) {
            const double pr = m_pSpectrum[2 * g], pi = m_pSpectrum[2 * g + 1];
            for (int b = 0; b < 2; ++b) {
                double* e = T + 8 * g + 2 * b;
                const double hr = e[0], hi = e[1];
                e[0] = pr * hr - pi * hi;
                e[1] = pr * hi + pi * hr;
            }
        }
    }
    return true;
}

bool RIFftAnalysis::Prepare(int L)
{
    if (L == m_nLength)
        return true;
    Release();
    if (!m_bFilters || L < 4)
        return false;
    // m_pReal is both the forward input and every inverse's output; the band buffers fit the
    // level-1 fold's L / 4 + 1 bins.
    m_pReal = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(L)));
    m_pSpectrum = NewComplex(L / 2 + 1);
    m_pSpectrumIm = NewComplex(L / 2 + 1);
    bool bHave = m_pReal != nullptr && m_pSpectrum != nullptr && m_pSpectrumIm != nullptr;
    for (int h = 0; h < 2; ++h) {
        m_apDetail[h] = NewComplex(L / 4 + 1);
        m_apApprox[h] = NewComplex(L / 4 + 1);
        bHave = bHave && m_apDetail[h] != nullptr && m_apApprox[h] != nullptr;
    }
    if (!bHave) {
        Release();
        return false;
    }
    bool bPlanned = true;
    {
        // FFTW_ESTIMATE: the same plan (and so the same bits) on every run.
        const auto lock = LockFftwPlanner();
        m_pForward = fftw_plan_dft_r2c_1d(L, m_pReal, reinterpret_cast<fftw_complex*>(m_pSpectrum), FFTW_ESTIMATE);
        bPlanned = m_pForward != nullptr;
        for (int j = 1; bPlanned && j <= kMaxLevels && (L >> j) >= 1 && ((L >> j) << j) == L; ++j) {
            m_apInverse[j] = fftw_plan_dft_c2r_1d(L >> j, reinterpret_cast<fftw_complex*>(m_apDetail[0]), m_pReal,
                                                  FFTW_ESTIMATE);
            bPlanned = m_apInverse[j] != nullptr;
        }
    }
    if (!bPlanned) {
        Release();
        return false;
    }
    // BuildTables runs the forward plan, so it must come after planning. m_nLength is set only
    // when every step has succeeded.
    if (!BuildTables(L)) {
        Release();
        return false;
    }
    m_nLength = L;
    return true;
}

bool RIFftAnalysis::Analyze(double* outRe, double* outIm, double* pApproxRe, double* pApproxIm,
                            const double* signal, int L, int nLevels, const IndexSpan* pDetail, CancelPoll& poll)
{
    // For a real signal, both halves' filters read the one spectrum.
    return Run(outRe, outIm, pApproxRe, pApproxIm, signal, nullptr, L, nLevels, pDetail, poll);
}

bool RIFftAnalysis::AnalyzePair(double* outRe, double* outIm, double* pApproxRe, double* pApproxIm,
                                const double* signalRe, const double* signalIm, int L, int nLevels,
                                const IndexSpan* pDetail, CancelPoll& poll)
{
    // The real half's filters apply to signalRe and the imaginary half's to signalIm.
    return signalIm != nullptr &&
           Run(outRe, outIm, pApproxRe, pApproxIm, signalRe, signalIm, L, nLevels, pDetail, poll);
}

bool RIFftAnalysis::Run(double* outRe, double* outIm, double* pApproxRe, double* pApproxIm, const double* signal,
                        const double* signalIm, int L, int nLevels, const IndexSpan* pDetail, CancelPoll& poll)
{
    if (nLevels < 1 || nLevels > kMaxLevels || ((L >> nLevels) << nLevels) != L || (L >> nLevels) < 1)
        return false;
    if (!Prepare(L))
        return false;
    // The input is copied into m_pReal because that is the planned input, and the inverses
    // overwrite it.
    for (int i = 0; i < L; ++i)
        m_pReal[i] = signal[i];
    fftw_execute(static_cast<fftw_plan>(m_pForward));
    if (signalIm != nullptr) {
        for (int i = 0; i < L; ++i)
            m_pReal[i] = signalIm[i];
        fftw_execute_dft_r2c(static_cast<fftw_plan>(m_pForward), m_pReal,
                             reinterpret_cast<fftw_complex*>(m_pSpectrumIm));
    }

    double* const apOut[2] = {outRe, outIm};
    double* const apApprox[2] = {pApproxRe, pApproxIm};
    // The last approximation is produced only when both pointers are given.
    const bool bApprox = pApproxRe != nullptr && pApproxIm != nullptr;
    for (int j = 1; j <= nLevels; ++j) {
        if (poll.Stop())
            return false;
        const int n = L >> j;
        IndexSpan span{0, n};
        // Without pDetail, every level's whole detail band [0, n) is written.
        if (pDetail != nullptr)
            span = pDetail[j];
        const bool bLast = j == nLevels;
        // At the deepest level, with nothing wanted, the fold is skipped.
        if (bLast && !bApprox && span.Empty())
            break;
        // The last approximation goes back to samples with the 1 / n of the
        // inverse FFT folded in, the details likewise.
        const double* srcRe = j == 1 ? m_pSpectrum : m_apApprox[0];
        const double* srcIm = j > 1 ? m_apApprox[1] : signalIm != nullptr ? m_pSpectrumIm : m_pSpectrum;
        const bool bLowOut = !bLast || bApprox;
        // Example with L = 4096 and nLevels = 2: level 1 has n = 2048, approximation scale 0.5 and
        // detail scale 0.5 / 2048. Level 2 has approximation scale 0.5 / 1024, written over its
        // own source.
        FoldLevel(srcRe, srcIm, n, m_pResponses + m_aLevelAt[j], bLowOut ? m_apApprox[0] : nullptr,
              bLowOut ? m_apApprox[1] : nullptr, bLast ? 0.5 / n : 0.5, span.Empty() ? nullptr : m_apDetail[0],
              span.Empty() ? nullptr : m_apDetail[1], 0.5 / n);
        if (!span.Empty())
            for (int h = 0; h < 2; ++h) {
                // c2r may overwrite m_apDetail[h], which no later level reads.
                fftw_execute_dft_c2r(static_cast<fftw_plan>(m_apInverse[j]),
                                     reinterpret_cast<fftw_complex*>(m_apDetail[h]), m_pReal);
                // Level j's details start at L >> j = n in the pyramid layout.
                double* out = apOut[h] + n;
                for (int k = span.lo; k < span.hi; ++k)
                    out[k] = m_pReal[k];
            }
    }
    if (bApprox) {
        // One more poll before the final inverses; a cancel here leaves the details already
        // written.
        if (poll.Stop())
            return false;
        const int nCoarse = L >> nLevels;
        for (int h = 0; h < 2; ++h) {
            fftw_execute_dft_c2r(static_cast<fftw_plan>(m_apInverse[nLevels]),
                                 reinterpret_cast<fftw_complex*>(m_apApprox[h]), m_pReal);
            for (int k = 0; k < nCoarse; ++k)
                apApprox[h][k] = m_pReal[k];
        }
    }
    return true;
}
