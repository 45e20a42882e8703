// Periodic multi-level transform with the semi-orthogonal spline wavelet.
//
// Legend: L = nCoarse * 2^J values; at level j the input has 2n values,
// n = L / 2^j; W is the work buffer, T the temporary one; D0, D1, R0, R1, P
// and C are the taps DecLow, DecHigh, RecLow, RecHigh, PhiInverse and
// PhiCentered (0.0 outside their ranges); "mod P" wraps an index into
// [0, P) (periodic boundary at every level).
//
// Analysis, level j = 1 ... J, from W[0 ... 2n):
//   T[i]     = sum_{k = D0min + 2i ... D0limit + 2i} D0(k - 2i) W[k mod 2n]
//   T[n + i] = sum_{k = D1min + 2i ... D1limit + 2i} D1(k - 2i) W[k mod 2n]
// then W[0 ... n) = T[0 ... n). The pyramid ends up in T: approximation of
// level J at [0, L / 2^J), detail of level j at [L / 2^j, L / 2^(j-1)).
//
// Synthesis, level j = J ... 1, e = L / 2^j, f = floor(i / 2), i < 2e:
//   T[i] = sum_{m = f - R0limit/2 - 5 ... f - R0min/2 + 5} R0(i - 2m) W[m mod e]
//        + sum_{m = f - R1limit/2 - 5 ... f - R1min/2 + 5} R1(i - 2m) W[e + (m mod e)]
// (halvings truncate toward zero; the windows are wider than the filters
// and the extra terms are zero), then W[0 ... 2e) = T[0 ... 2e).
//
// With bSampled, the level-0 input is W[i] = sum_{k = Pmin ... Plimit}
// P(k) in[(i - k) mod L] and the output out[i] = sum_{k = Cmin ... Climit}
// C(k) W[(i - k) mod L].
//
// Every sum starts from 0.0 and adds its terms one by one in increasing
// order of the summation index, over exactly the windows above (one index
// past each table). The two arrays W and T live in the block of Init; the
// transforms allocate nothing.
#include "CNBSplineMra00.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "CancelPoll.h"
#include "SimdVec.h"

namespace {

using V2 = simd::Vec2;

// Four neighbouring outputs at once, in two vectors of two (registers on
// every x86-64), each lane its own sum with the scalar code's terms in the
// scalar code's order (no fused multiply-add), so the lanes give the scalar
// bits.
struct V4 {
    V2 lo, hi;
};
inline V4 Load4(const double* p)
{
    V4 v;
    std::memcpy(&v.lo, p, sizeof v.lo);
    std::memcpy(&v.hi, p + 2, sizeof v.hi);
    return v;
}
inline void Add(V4& sum, double tap, const V4& x)
{
    sum.lo += tap * x.lo;
    sum.hi += tap * x.hi;
}
inline void Store4(double* p, const V4& v)
{
    std::memcpy(p, &v.lo, sizeof v.lo);
    std::memcpy(p + 2, &v.hi, sizeof v.hi);
}

// out[i] = sum_{t = 0 ... nTaps - 1} pTaps[t] src[(nFirst + nStride i + t) mod nPeriod],
// from 0.0, in increasing t: the sums of the legend, with the taps (zeros
// included) read from a plain array and the wrap only where a window
// leaves [0, nPeriod).
// The poll is asked before the first output and after every
// CancelProbe::kChunk more, without changing which outputs go together;
// once it says cancel the rest stays unwritten.
void CorrelateForward(CancelPoll& poll, double* pOut, int nCount, const double* pTaps, int nTaps,
                      const double* pSrc, int nPeriod, int nFirst, int nStride, const double* pEven = nullptr,
                      const double* pOdd = nullptr)
{
    int nNextPoll = 0;
    for (int i = 0; i < nCount; ++i) {
        if (i >= nNextPoll) {
            if (poll.Stop())
                return;
            nNextPoll = i + CancelProbe::kChunk;
        }
        const int nStart = nFirst + nStride * i;
        // Four outputs inside the period: from the even and odd halves of
        // the source (stride 2) or from the source itself (stride 1).
        if (i + 4 <= nCount && nStart >= 0 && nFirst + nStride * (i + 3) + nTaps <= nPeriod &&
            (nStride == 1 || (nStride == 2 && pEven != nullptr))) {
            V4 sum = {{0.0, 0.0}, {0.0, 0.0}};
            if (nStride == 1) {
                for (int t = 0; t < nTaps; ++t)
                    Add(sum, pTaps[t], Load4(pSrc + nStart + t));
            } else {
                for (int t = 0; t < nTaps; ++t) {
                    const int k = nStart + t;
                    Add(sum, pTaps[t], Load4(((k & 1) ? pOdd : pEven) + (k >> 1)));
                }
            }
            Store4(pOut + i, sum);
            i += 3;
            continue;
        }
        double sum = 0.0;
        if (nStart >= 0 && nStart + nTaps <= nPeriod) {
            const double* p = pSrc + nStart;
            for (int t = 0; t < nTaps; ++t)
                sum += pTaps[t] * p[t];
        } else {
            for (int t = 0; t < nTaps; ++t)
                sum += pTaps[t] * CNBSplineMra00::GetPeriodic(pSrc, nStart + t, nPeriod, 0);
        }
        pOut[i] = sum;
    }
}

// out[i] = sum_{t = 0 ... nTaps - 1} pTaps[t] src[(nFirst + i - t) mod nPeriod],
// from 0.0, in increasing t.
void CorrelateBackward(CancelPoll& poll, double* pOut, int nCount, const double* pTaps, int nTaps,
                       const double* pSrc, int nPeriod, int nFirst)
{
    int nNextPoll = 0;
    for (int i = 0; i < nCount; ++i) {
        if (i >= nNextPoll) {
            if (poll.Stop())
                return;
            nNextPoll = i + CancelProbe::kChunk;
        }
        const int nStart = nFirst + i;
        if (i + 4 <= nCount && nStart - (nTaps - 1) >= 0 && nStart + 3 < nPeriod) {
            V4 sum = {{0.0, 0.0}, {0.0, 0.0}};
            for (int t = 0; t < nTaps; ++t)
                Add(sum, pTaps[t], Load4(pSrc + nStart - t));
            Store4(pOut + i, sum);
            i += 3;
            continue;
        }
        double sum = 0.0;
        if (nStart - (nTaps - 1) >= 0 && nStart < nPeriod) {
            const double* p = pSrc + nStart;
            for (int t = 0; t < nTaps; ++t)
                sum += pTaps[t] * p[-t];
        } else {
            for (int t = 0; t < nTaps; ++t)
                sum += pTaps[t] * CNBSplineMra00::GetPeriodic(pSrc, nStart - t, nPeriod, 0);
        }
        pOut[i] = sum;
    }
}

} // namespace

CNBSplineMra00::CNBSplineMra00()
    : m_nOrder(0),
      m_nMaxLength(0),
      m_nLevels(0),
      m_nTotal(0),
      m_pBlock(nullptr),
      m_pWorkBuf(nullptr),
      m_pTempBuf(nullptr)
{
}


CNBSplineMra00::~CNBSplineMra00()
{
    FreeBlock();
}

void CNBSplineMra00::FreeBlock()
{
    delete[] m_pTaps;
    m_pTaps = nullptr;
    delete[] m_pBlock;
    m_pBlock = nullptr;
    m_pWorkBuf = nullptr;
    m_pTempBuf = nullptr;
}

bool CNBSplineMra00::Init(int nOrder, int nMaxLength)
{
    m_nMaxLength = nMaxLength;
    m_nOrder = nOrder;
    FreeBlock();
    if (nMaxLength < 0)
        return false;
    // Four arrays of nMaxLength doubles and 256 spare ones: the work and
    // temporary arrays, and the even and odd halves of a level's input.
    const std::size_t nLength = static_cast<std::size_t>(nMaxLength);
    m_pBlock = new (std::nothrow) double[4 * nLength + 256];
    if (m_pBlock == nullptr)
        return false;
    m_pWorkBuf = m_pBlock;
    m_pTempBuf = m_pBlock + nLength;
    if (!m_Spline.SetOrder(nOrder)) {
        // Without filters the transforms must not run.
        FreeBlock();
        return false;
    }
    // Every window's taps in one array, zeros included, in summation order.
    const CNBSpline00& sp = m_Spline;
    m_nDecLowTaps = sp.GetDecLowLimit() - sp.GetDecLowMin() + 1;
    m_nDecHighTaps = sp.GetDecHighLimit() - sp.GetDecHighMin() + 1;
    m_nRecLowFrom = -(sp.GetRecLowLimit() / 2) - 5;
    m_nRecLowTaps = -(sp.GetRecLowMin() / 2) + 5 - m_nRecLowFrom + 1;
    m_nRecHighFrom = -(sp.GetRecHighLimit() / 2) - 5;
    m_nRecHighTaps = -(sp.GetRecHighMin() / 2) + 5 - m_nRecHighFrom + 1;
    m_nPhiInverseTaps = sp.GetPhiInverseLimit() - sp.GetPhiInverseMin() + 1;
    m_nPhiCenteredTaps = sp.GetPhiCenteredLimit() - sp.GetPhiCenteredMin() + 1;
    const int nTaps = m_nDecLowTaps + m_nDecHighTaps + 2 * m_nRecLowTaps + 2 * m_nRecHighTaps + m_nPhiInverseTaps +
                      m_nPhiCenteredTaps;
    m_pTaps = new (std::nothrow) double[nTaps > 0 ? nTaps : 1];
    if (m_pTaps == nullptr) {
        FreeBlock();
        return false;
    }
    double* p = m_pTaps;
    m_pDecLowTaps = p;
    for (int t = 0; t < m_nDecLowTaps; ++t)
        *p++ = sp.GetDecLow(sp.GetDecLowMin() + t);
    m_pDecHighTaps = p;
    for (int t = 0; t < m_nDecHighTaps; ++t)
        *p++ = sp.GetDecHigh(sp.GetDecHighMin() + t);
    // Output i = 2f + q reads m = f + from + u with the tap (q - 2 from - 2u).
    for (int q = 0; q < 2; ++q) {
        m_pRecLowTaps[q] = p;
        for (int u = 0; u < m_nRecLowTaps; ++u)
            *p++ = sp.GetRecLow(q - 2 * m_nRecLowFrom - 2 * u);
        m_pRecHighTaps[q] = p;
        for (int u = 0; u < m_nRecHighTaps; ++u)
            *p++ = sp.GetRecHigh(q - 2 * m_nRecHighFrom - 2 * u);
    }
    m_pPhiInverseTaps = p;
    for (int t = 0; t < m_nPhiInverseTaps; ++t)
        *p++ = sp.GetPhiInverse(sp.GetPhiInverseMin() + t);
    m_pPhiCenteredTaps = p;
    for (int t = 0; t < m_nPhiCenteredTaps; ++t)
        *p++ = sp.GetPhiCentered(sp.GetPhiCenteredMin() + t);
    return true;
}

bool CNBSplineMra00::Admit(int nLevel, int nCoarse, int64_t& nTotal)
{
    m_nLevels = nLevel;
    nTotal = 0;
    if (nLevel >= 0 && nLevel <= kMaxLevels)
        nTotal = static_cast<int64_t>(nCoarse) * (static_cast<int64_t>(1) << nLevel);
    m_nTotal = nTotal;
    if (nLevel <= 0 || nLevel > kMaxLevels)
        return false;
    if (nTotal > m_nMaxLength || m_pBlock == nullptr)
        return false;
    return true;
}

bool CNBSplineMra00::Decompose(double* pOut, const double* pIn, int nLevel, int nCoarse,
                               int bSampled)
{
    int64_t nTotal = 0;
    if (!Admit(nLevel, nCoarse, nTotal))
        return false;
    if (nTotal <= 0)
        return true;
    if (pOut == nullptr || pIn == nullptr)
        return false;
    const int L = static_cast<int>(nTotal);
    const CNBSpline00& s = m_Spline;
    double* W = m_pWorkBuf;
    double* T = m_pTempBuf;

    m_Poll.Begin(m_pCancel);
    if (bSampled != 0) {
        CorrelateBackward(m_Poll, W, L, m_pPhiInverseTaps, m_nPhiInverseTaps, pIn, L, -s.GetPhiInverseMin());
    } else {
        for (int i = 0; i < L; ++i)
            W[i] = pIn[i];
    }

    // The even and odd entries of the level's input apart, so that four
    // outputs read four neighbours.
    double* E = m_pBlock + 2 * static_cast<std::size_t>(m_nMaxLength);
    double* O = E + m_nMaxLength / 2 + 1;
    for (int j = 1; j <= nLevel; ++j) {
        if (m_Poll.Stop())
            return false;
        const int n = L >> j;
        for (int a = 0; a < n; ++a) {
            E[a] = W[2 * a];
            O[a] = W[2 * a + 1];
        }
        CorrelateForward(m_Poll, T, n, m_pDecLowTaps, m_nDecLowTaps, W, 2 * n, s.GetDecLowMin(), 2, E, O);
        CorrelateForward(m_Poll, T + n, n, m_pDecHighTaps, m_nDecHighTaps, W, 2 * n, s.GetDecHighMin(), 2, E, O);
        for (int i = 0; i < n; ++i)
            W[i] = T[i];
    }

    // T holds the whole pyramid: each level wrote [0, 2n) and later levels
    // only rewrote its lower half. out is written only by a finished
    // analysis.
    if (m_Poll.Stop())
        return false;
    for (int i = 0; i < L; ++i)
        pOut[i] = T[i];
    return true;
}

bool CNBSplineMra00::Reconstruct(double* pOut, const double* pIn, int nLevel, int nCoarse,
                                 int bSampled)
{
    int64_t nTotal = 0;
    if (!Admit(nLevel, nCoarse, nTotal))
        return false;
    if (nTotal <= 0)
        return true;
    if (pOut == nullptr || pIn == nullptr)
        return false;
    const int L = static_cast<int>(nTotal);
    const CNBSpline00& s = m_Spline;
    double* W = m_pWorkBuf;
    double* T = m_pTempBuf;

    for (int i = 0; i < L; ++i)
        W[i] = pIn[i];

    const int nLowFrom = m_nRecLowFrom;
    const int nHighFrom = m_nRecHighFrom;
    const int nLowTaps = m_nRecLowTaps;
    const int nHighTaps = m_nRecHighTaps;
    m_Poll.Begin(m_pCancel);
    for (int j = nLevel; j >= 1; --j) {
        const int e = L >> j;
        if (e <= 0)
            continue;
        int nNextPoll = 0;
        for (int f = 0; f < e; ++f) {
            if (f >= nNextPoll) {
                if (m_Poll.Stop())
                    return false;
                nNextPoll = f + CancelProbe::kChunk;
            }
            const int nLow = f + nLowFrom, nHigh = f + nHighFrom;
            if (f + 4 <= e && nLow >= 0 && nLow + 3 + nLowTaps <= e && nHigh >= 0 && nHigh + 3 + nHighTaps <= e) {
                // Outputs 2f ... 2f + 7, four of each parity at once.
                for (int q = 0; q < 2; ++q) {
                    const double* pLow = m_pRecLowTaps[q];
                    const double* pHigh = m_pRecHighTaps[q];
                    V4 sumLow = {{0.0, 0.0}, {0.0, 0.0}};
                    V4 sumHigh = {{0.0, 0.0}, {0.0, 0.0}};
                    for (int u = 0; u < nLowTaps; ++u)
                        Add(sumLow, pLow[u], Load4(W + nLow + u));
                    for (int u = 0; u < nHighTaps; ++u)
                        Add(sumHigh, pHigh[u], Load4(W + e + nHigh + u));
                    const V2 lo = sumLow.lo + sumHigh.lo, hi = sumLow.hi + sumHigh.hi;
                    T[2 * f + q] = lo[0];
                    T[2 * f + 2 + q] = lo[1];
                    T[2 * f + 4 + q] = hi[0];
                    T[2 * f + 6 + q] = hi[1];
                }
                f += 3;
                continue;
            }
            const bool bInside = nLow >= 0 && nLow + nLowTaps <= e && nHigh >= 0 && nHigh + nHighTaps <= e;
            for (int q = 0; q < 2; ++q) {
                const double* pLow = m_pRecLowTaps[q];
                const double* pHigh = m_pRecHighTaps[q];
                double sumLow = 0.0;
                double sumHigh = 0.0;
                if (bInside) {
                    const double* w = W + nLow;
                    for (int u = 0; u < nLowTaps; ++u)
                        sumLow += pLow[u] * w[u];
                    const double* h = W + e + nHigh;
                    for (int u = 0; u < nHighTaps; ++u)
                        sumHigh += pHigh[u] * h[u];
                } else {
                    for (int u = 0; u < nLowTaps; ++u)
                        sumLow += pLow[u] * GetPeriodic(W, nLow + u, e, 0);
                    for (int u = 0; u < nHighTaps; ++u)
                        sumHigh += pHigh[u] * GetPeriodic(W, nHigh + u, e, e);
                }
                T[2 * f + q] = sumLow + sumHigh;
            }
        }
        for (int i = 0; i < 2 * e; ++i)
            W[i] = T[i];
    }

    if (bSampled != 0) {
        CorrelateBackward(m_Poll, pOut, L, m_pPhiCenteredTaps, m_nPhiCenteredTaps, W, L, -s.GetPhiCenteredMin());
    } else {
        for (int i = 0; i < L; ++i)
            pOut[i] = W[i];
    }
    return !m_Poll.Stop();
}
