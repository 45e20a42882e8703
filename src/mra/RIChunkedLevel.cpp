#include "RIChunkedLevel.h"

#include <fftw3.h>

#include <algorithm>

#include "FftLevelFold.h"
#include "FftwPlanner.h"

namespace {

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
    int nMin = 0, nMax = 0;
    bool bFirst = true;
    for (const HalfTaps* h : apHalf)
        for (const Taps* b : {&h->low, &h->high}) {
            if (h->pre.h == nullptr || b->h == nullptr || h->pre.nCount <= 0 || b->nCount <= 0)
                return m_bFilters = false;
            const int lo = h->pre.nMin + b->nMin, hi = lo + h->pre.nCount + b->nCount - 2;
            nMin = bFirst ? lo : std::min(nMin, lo);
            nMax = bFirst ? hi : std::max(nMax, hi);
            bFirst = false;
        }
    // An even reach, so that a piece's decimated outputs fall on whole
    // samples of its circular result.
    if ((nMax - nMin) % 2 != 0)
        ++nMax;
    if (nMax - nMin + 1 > kMaxSpan || nMax - nMin + 1 > kSize / 4)
        return m_bFilters = false;
    double aTaps[2][2][kMaxSpan] = {};
    for (int h = 0; h < 2; ++h) {
        const Taps* apBand[2] = {&apHalf[h]->low, &apHalf[h]->high};
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < apHalf[h]->pre.nCount; ++i)
                for (int k = 0; k < apBand[b]->nCount; ++k)
                    aTaps[h][b][apHalf[h]->pre.nMin + i + apBand[b]->nMin + k - nMin] +=
                        apHalf[h]->pre.h[i] * apBand[b]->h[k];
    }
    const bool bSame = m_bFilters && nMin == m_nMin && nMax == m_nMax &&
                       std::equal(&aTaps[0][0][0], &aTaps[0][0][0] + 4 * kMaxSpan, &m_aTaps[0][0][0]);
    if (bSame)
        return true;
    Release();
    std::copy(&aTaps[0][0][0], &aTaps[0][0][0] + 4 * kMaxSpan, &m_aTaps[0][0][0]);
    m_nMin = nMin;
    m_nMax = nMax;
    m_bFilters = true;
    return true;
}

void RIChunkedLevel::Release()
{
    if (m_pForward != nullptr || m_pInverse != nullptr) {
        const auto lock = LockFftwPlanner();
        if (m_pForward != nullptr)
            fftw_destroy_plan(static_cast<fftw_plan>(m_pForward));
        if (m_pInverse != nullptr)
            fftw_destroy_plan(static_cast<fftw_plan>(m_pInverse));
    }
    m_pForward = m_pInverse = nullptr;
    fftw_free(m_pIn);
    fftw_free(m_pSpectrum);
    fftw_free(m_pResponses);
    fftw_free(m_pOut);
    for (double*& p : m_apBand) {
        fftw_free(p);
        p = nullptr;
    }
    m_pIn = m_pSpectrum = m_pResponses = m_pOut = nullptr;
    m_bPrepared = false;
}

bool RIChunkedLevel::Prepare()
{
    if (m_bPrepared)
        return true;
    if (!m_bFilters)
        return false;
    m_pIn = NewDoubles(kSize);
    m_pSpectrum = NewDoubles(2 * (kSize / 2 + 1));
    m_pResponses = NewDoubles(8 * (kSize / 2 + 1));
    m_pOut = NewDoubles(kSize / 2);
    bool bHave = m_pIn != nullptr && m_pSpectrum != nullptr && m_pResponses != nullptr && m_pOut != nullptr;
    for (double*& p : m_apBand) {
        p = NewDoubles(2 * (kSize / 4 + 1));
        bHave = bHave && p != nullptr;
    }
    if (bHave) {
        // FFTW_ESTIMATE: the same plans (and so the same bits) on every run.
        const auto lock = LockFftwPlanner();
        m_pForward = fftw_plan_dft_r2c_1d(kSize, m_pIn, reinterpret_cast<fftw_complex*>(m_pSpectrum), FFTW_ESTIMATE);
        m_pInverse = fftw_plan_dft_c2r_1d(kSize / 2, reinterpret_cast<fftw_complex*>(m_apBand[0]), m_pOut,
                                          FFTW_ESTIMATE);
    }
    if (!bHave || m_pForward == nullptr || m_pInverse == nullptr) {
        Release();
        return false;
    }
    // The responses of the combined filters, q[s] = g[s + nMin], with the
    // fold's 1/2 and the inverse's 1 / (kSize / 2) folded in; per frequency
    // low and high of the real half, then of the imaginary one.
    const int nSpan = m_nMax - m_nMin + 1;
    for (int h = 0; h < 2; ++h)
        for (int b = 0; b < 2; ++b) {
            std::fill(m_pIn, m_pIn + kSize, 0.0);
            std::copy(m_aTaps[h][b], m_aTaps[h][b] + nSpan, m_pIn);
            fftw_execute(static_cast<fftw_plan>(m_pForward));
            for (int g = 0; g <= kSize / 2; ++g) {
                m_pResponses[8 * g + 4 * h + 2 * b] = m_pSpectrum[2 * g] / kSize;
                m_pResponses[8 * g + 4 * h + 2 * b + 1] = m_pSpectrum[2 * g + 1] / kSize;
            }
        }
    m_bPrepared = true;
    return true;
}

bool RIChunkedLevel::Run(const double* signal, int L, IndexSpan approx, double* apRe, double* apIm, IndexSpan detail,
                         double* pdRe, double* pdIm, CancelPoll& poll)
{
    if (L < 2 || L % 2 != 0 || !Prepare())
        return false;
    // Piece c: outputs k in [c K, (c + 1) K) from the samples 2 c K - nMax
    // on; its circular result at 2r is output k = c K + r - nReach.
    const int nReach = (m_nMax - m_nMin) / 2;
    const int K = kSize / 2 - nReach;
    const bool bApprox = !approx.Empty(), bDetail = !detail.Empty();
    if (!bApprox && !bDetail)
        return true;
    const int lo = !bApprox ? detail.lo : !bDetail ? approx.lo : std::min(approx.lo, detail.lo);
    const int hi = !bApprox ? detail.hi : !bDetail ? approx.hi : std::max(approx.hi, detail.hi);
    double* const apDest[4] = {apRe, pdRe, apIm, pdIm};   // the order of the bands below
    const IndexSpan aSpan[4] = {approx, detail, approx, detail};
    for (long long k0 = static_cast<long long>(lo / K) * K; k0 < hi; k0 += K) {
        if (poll.Stop())
            return false;
        long long idx = (2 * k0 - m_nMax) % L;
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
        FoldLevel(m_pSpectrum, m_pSpectrum, kSize / 2, m_pResponses, m_apBand[0], m_apBand[2], 1.0, m_apBand[1],
                  m_apBand[3], 1.0);
        for (int b = 0; b < 4; ++b) {
            const long long from = std::max<long long>(k0, aSpan[b].lo);
            const long long to = std::min<long long>(k0 + K, aSpan[b].hi);
            if (from >= to)
                continue;
            fftw_execute_dft_c2r(static_cast<fftw_plan>(m_pInverse), reinterpret_cast<fftw_complex*>(m_apBand[b]),
                                 m_pOut);
            for (long long k = from; k < to; ++k)
                apDest[b][k] = m_pOut[k - k0 + nReach];
        }
    }
    return true;
}
