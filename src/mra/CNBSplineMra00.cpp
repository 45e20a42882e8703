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
#include <new>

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
    // Four arrays of nMaxLength doubles and 256 spare ones; only the first
    // two arrays are used.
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

    if (bSampled != 0) {
        const int kMin = s.GetPhiInverseMin();
        const int kLimit = s.GetPhiInverseLimit();
        for (int i = 0; i < L; ++i) {
            double sum = 0.0;
            for (int k = kMin; k <= kLimit; ++k)
                sum += s.GetPhiInverse(k) * GetPeriodic(pIn, i - k, L, 0);
            W[i] = sum;
        }
    } else {
        for (int i = 0; i < L; ++i)
            W[i] = pIn[i];
    }

    const int nLowMin = s.GetDecLowMin();
    const int nLowLimit = s.GetDecLowLimit();
    const int nHighMin = s.GetDecHighMin();
    const int nHighLimit = s.GetDecHighLimit();
    for (int j = 1; j <= nLevel; ++j) {
        const int n = L >> j;
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int k = nLowMin + 2 * i; k <= nLowLimit + 2 * i; ++k)
                sum += s.GetDecLow(k - 2 * i) * GetPeriodic(W, k, 2 * n, 0);
            T[i] = sum;
        }
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int k = nHighMin + 2 * i; k <= nHighLimit + 2 * i; ++k)
                sum += s.GetDecHigh(k - 2 * i) * GetPeriodic(W, k, 2 * n, 0);
            T[n + i] = sum;
        }
        for (int i = 0; i < n; ++i)
            W[i] = T[i];
    }

    // T holds the whole pyramid: each level wrote [0, 2n) and later levels
    // only rewrote its lower half.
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

    const int nLowFrom = -(s.GetRecLowLimit() / 2) - 5;
    const int nLowTo = -(s.GetRecLowMin() / 2) + 5;
    const int nHighFrom = -(s.GetRecHighLimit() / 2) - 5;
    const int nHighTo = -(s.GetRecHighMin() / 2) + 5;
    for (int j = nLevel; j >= 1; --j) {
        const int e = L >> j;
        if (e <= 0)
            continue;
        for (int i = 0; i < 2 * e; ++i) {
            const int f = i / 2;
            double sumLow = 0.0;
            for (int m = f + nLowFrom; m <= f + nLowTo; ++m)
                sumLow += s.GetRecLow(i - 2 * m) * GetPeriodic(W, m, e, 0);
            double sumHigh = 0.0;
            for (int m = f + nHighFrom; m <= f + nHighTo; ++m)
                sumHigh += s.GetRecHigh(i - 2 * m) * GetPeriodic(W, m, e, e);
            T[i] = sumLow + sumHigh;
        }
        for (int i = 0; i < 2 * e; ++i)
            W[i] = T[i];
    }

    if (bSampled != 0) {
        const int kMin = s.GetPhiCenteredMin();
        const int kLimit = s.GetPhiCenteredLimit();
        for (int i = 0; i < L; ++i) {
            double sum = 0.0;
            for (int k = kMin; k <= kLimit; ++k)
                sum += s.GetPhiCentered(k) * GetPeriodic(W, i - k, L, 0);
            pOut[i] = sum;
        }
    } else {
        for (int i = 0; i < L; ++i)
            pOut[i] = W[i];
    }
    return true;
}
