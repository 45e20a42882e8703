#include "RIFftAnalysis.h"

#include <fftw3.h>

#include <mutex>

namespace {

// Below this length the direct sums cost about as much as the FFTs.
constexpr int kMinLength = 2048;

void MakePlannerThreadSafe()
{
    // Engines on worker threads plan their own transforms; FFTW's planner
    // is shared by the whole process.
    static std::once_flag once;
    std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}

double* NewComplex(long long nCount)
{
    return static_cast<double*>(fftw_malloc(sizeof(double) * 2 * static_cast<std::size_t>(nCount)));
}

// One level of one half: src is the half spectrum (n + 1 values) of a
// sequence of 2n, pLow / pHigh the filters' responses on its grid read at
// stride s. Writes the half spectra (n / 2 + 1 values) of the low band,
// times nScaleLow, to approx and of the high band, times nScaleHigh, to
// detail (each without a null pointer). approx may be src: entry g is
// written after the last read of it.
void Level(const double* src, int n, const double* pLow, const double* pHigh, long long s, double* approx,
           double nScaleLow, double* detail, double nScaleHigh)
{
    const int nHalf = n / 2;
    for (int g = 0; g <= nHalf; ++g) {
        const double ar = src[2 * g], ai = src[2 * g + 1];
        const double br = src[2 * (n - g)], bi = src[2 * (n - g) + 1];
        const long long p = 2 * s * g, q = 2 * s * (n - g);
        if (detail != nullptr) {
            // H[g] A[g] + conj(H[n - g] A[n - g])
            const double hr = pHigh[p], hi = pHigh[p + 1], kr = pHigh[q], ki = pHigh[q + 1];
            const double re = (hr * ar - hi * ai) + (kr * br - ki * bi);
            const double im = (hr * ai + hi * ar) - (kr * bi + ki * br);
            detail[2 * g] = nScaleHigh * re;
            detail[2 * g + 1] = nScaleHigh * im;
        }
        if (approx != nullptr) {
            const double hr = pLow[p], hi = pLow[p + 1], kr = pLow[q], ki = pLow[q + 1];
            const double re = (hr * ar - hi * ai) + (kr * br - ki * bi);
            const double im = (hr * ai + hi * ar) - (kr * bi + ki * br);
            approx[2 * g] = nScaleLow * re;
            approx[2 * g + 1] = nScaleLow * im;
        }
    }
}

} // namespace

RIFftAnalysis::~RIFftAnalysis()
{
    Release();
}

bool RIFftAnalysis::SetFilters(const HalfTaps& re, const HalfTaps& im)
{
    Release();
    m_bFilters = false;
    const HalfTaps* apHalf[2] = {&re, &im};
    for (int h = 0; h < 2; ++h) {
        const Taps* apTaps[3] = {&apHalf[h]->pre, &apHalf[h]->low, &apHalf[h]->high};
        for (int f = 0; f < 3; ++f) {
            const Taps& t = *apTaps[f];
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
    const long long L = static_cast<long long>(nCoarse) << nLevel;
    if (L < kMinLength || L > (1LL << 28))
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
    if (m_pForward != nullptr)
        fftw_destroy_plan(static_cast<fftw_plan>(m_pForward));
    m_pForward = nullptr;
    for (void*& p : m_apInverse) {
        if (p != nullptr)
            fftw_destroy_plan(static_cast<fftw_plan>(p));
        p = nullptr;
    }
    for (double* p : {m_pReal, m_pSpectrum, m_pDetail})
        fftw_free(p);
    for (Tables& t : m_aHalf) {
        for (double* p : {t.preLow, t.preHigh, t.low, t.high, t.approx})
            fftw_free(p);
        t = Tables{};
    }
    m_pReal = m_pSpectrum = m_pDetail = nullptr;
    m_nLength = 0;
}

void RIFftAnalysis::Response(const OwnTaps& taps, int L)
{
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

bool RIFftAnalysis::BuildHalf(Tables& t, const OwnTaps* pTaps, int L)
{
    const long long nTop = L / 2 + 1, nSub = L / 4 + 1;
    t.preLow = NewComplex(nTop);
    t.preHigh = NewComplex(nTop);
    t.low = NewComplex(nSub);
    t.high = NewComplex(nSub);
    t.approx = NewComplex(nSub);
    if (t.preLow == nullptr || t.preHigh == nullptr || t.low == nullptr || t.high == nullptr || t.approx == nullptr)
        return false;
    Response(pTaps[0], L);
    for (long long f = 0; f < 2 * nTop; ++f)
        t.preHigh[f] = m_pSpectrum[f];
    // preLow = pre x low, preHigh = pre x high (complex products); the
    // deeper levels read every other point of the low and high responses.
    for (int b = 1; b <= 2; ++b) {
        Response(pTaps[b], L);
        double* pTop = b == 1 ? t.preLow : t.preHigh;
        double* pSub = b == 1 ? t.low : t.high;
        for (long long f = 0; f < nTop; ++f) {
            const double pr = t.preHigh[2 * f], pi = t.preHigh[2 * f + 1];
            const double hr = m_pSpectrum[2 * f], hi = m_pSpectrum[2 * f + 1];
            pTop[2 * f] = pr * hr - pi * hi;
            pTop[2 * f + 1] = pr * hi + pi * hr;
        }
        for (long long f = 0; f < nSub; ++f) {
            pSub[2 * f] = m_pSpectrum[4 * f];
            pSub[2 * f + 1] = m_pSpectrum[4 * f + 1];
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
    MakePlannerThreadSafe();
    m_pReal = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(L)));
    m_pSpectrum = NewComplex(L / 2 + 1);
    m_pDetail = NewComplex(L / 4 + 1);
    if (m_pReal == nullptr || m_pSpectrum == nullptr || m_pDetail == nullptr) {
        Release();
        return false;
    }
    // FFTW_ESTIMATE: the same plan (and so the same bits) on every run.
    m_pForward = fftw_plan_dft_r2c_1d(L, m_pReal, reinterpret_cast<fftw_complex*>(m_pSpectrum), FFTW_ESTIMATE);
    for (int j = 1; j <= kMaxLevels && (L >> j) >= 1 && ((L >> j) << j) == L; ++j) {
        m_apInverse[j] = fftw_plan_dft_c2r_1d(L >> j, reinterpret_cast<fftw_complex*>(m_pDetail), m_pReal,
                                              FFTW_ESTIMATE);
        if (m_apInverse[j] == nullptr) {
            Release();
            return false;
        }
    }
    if (m_pForward == nullptr) {
        Release();
        return false;
    }
    m_nLength = L;
    for (int h = 0; h < 2; ++h)
        if (!BuildHalf(m_aHalf[h], m_aTaps[h], L)) {
            Release();
            return false;
        }
    return true;
}

bool RIFftAnalysis::Analyze(double* outRe, double* outIm, double* pApproxRe, double* pApproxIm,
                            const double* signal, int L, int nLevels, const IndexSpan* pDetail, CancelPoll& poll)
{
    if (nLevels < 1 || nLevels > kMaxLevels || ((L >> nLevels) << nLevels) != L || (L >> nLevels) < 1)
        return false;
    if (!Prepare(L))
        return false;
    for (int i = 0; i < L; ++i)
        m_pReal[i] = signal[i];
    fftw_execute(static_cast<fftw_plan>(m_pForward));

    double* const apOut[2] = {outRe, outIm};
    double* const apApprox[2] = {pApproxRe, pApproxIm};
    const bool bApprox = pApproxRe != nullptr && pApproxIm != nullptr;
    for (int j = 1; j <= nLevels; ++j) {
        if (poll.Stop())
            return false;
        const int n = L >> j;
        IndexSpan span{0, n};
        if (pDetail != nullptr)
            span = pDetail[j];
        const bool bLast = j == nLevels;
        if (bLast && !bApprox && span.Empty())
            break;
        for (int h = 0; h < 2; ++h) {
            Tables& t = m_aHalf[h];
            const double* src = j == 1 ? m_pSpectrum : t.approx;
            const double* pLow = j == 1 ? t.preLow : t.low;
            const double* pHigh = j == 1 ? t.preHigh : t.high;
            const long long s = j == 1 ? 1 : 1LL << (j - 2);
            // The last approximation goes back to samples with the 1 / n of
            // the inverse FFT folded in, the details likewise.
            const double nScaleLow = bLast ? 0.5 / n : 0.5;
            Level(src, n, pLow, pHigh, s, (bLast && !bApprox) ? nullptr : t.approx, nScaleLow,
                  span.Empty() ? nullptr : m_pDetail, 0.5 / n);
            if (!span.Empty()) {
                fftw_execute(static_cast<fftw_plan>(m_apInverse[j]));
                double* out = apOut[h] + n;
                for (int k = span.lo; k < span.hi; ++k)
                    out[k] = m_pReal[k];
            }
        }
    }
    if (bApprox) {
        if (poll.Stop())
            return false;
        const int nCoarse = L >> nLevels;
        for (int h = 0; h < 2; ++h) {
            fftw_execute_dft_c2r(static_cast<fftw_plan>(m_apInverse[nLevels]),
                                 reinterpret_cast<fftw_complex*>(m_aHalf[h].approx), m_pReal);
            for (int k = 0; k < nCoarse; ++k)
                apApprox[h][k] = m_pReal[k];
        }
    }
    return true;
}
