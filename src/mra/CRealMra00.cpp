// Selector between the two real-valued MRAs. The length rule of Decompose
// is computed in 64 bits so that no depth or coarse length can overflow.
#include "CRealMra00.h"

#include <cstdint>
#include <new>

#include "CNBSplineMra00.h"
#include "COrthoMra00.h"

namespace {

// Kinds at or above this value go to the B-spline MRA; lower kinds go to the orthogonal one.
constexpr int kFirstSplineKind = 32;
// Subtracted from the kind to form the spline component's Init argument: kind 32 passes 2, kind 35
// passes 5.
constexpr int kSplineOrderOffset = 30;

} // namespace

// The nothrow allocations leave a null pointer on failure, and Init then reports failure instead
// of the constructor throwing.
CRealMra00::CRealMra00()
    : m_pOrthoMra(new (std::nothrow) COrthoMra00)
{
    m_pBSplineMra.reset(new (std::nothrow) CNBSplineMra00);
}

CRealMra00::~CRealMra00()
{
    m_pBSplineMra.reset();
    m_pOrthoMra.reset();
}

bool CRealMra00::Init(int kind, int nMaxLength)
{
    // Length and kind are stored even when set-up fails, so m_bReady alone decides whether the
    // transforms run.
    m_nMaxLength = nMaxLength;
    m_nKind = kind;
    // A component that could not be created counts as a failed set-up.
    if (kind >= kFirstSplineKind)
        m_bReady = m_pBSplineMra && m_pBSplineMra->Init(kind - kSplineOrderOffset, nMaxLength) ? 1 : 0;
    else
        m_bReady = m_pOrthoMra && m_pOrthoMra->Init(kind, nMaxLength) ? 1 : 0;
    return m_bReady != 0;
}

bool CRealMra00::Decompose(const CoefPair& coef, const double* signal, int nLevel, int nCoarse, int bSampled)
{
    if (nLevel < 0 || nCoarse <= 0) return false;
    // nCoarse * 2^nLevel, stopping as soon as it passes the prepared length.
    int64_t L = nCoarse;
    // With nCoarse 3, nLevel 40 and a prepared length of 1000, L goes 3, 6, …, 768, 1536 and stops
    // after nine doublings, far from overflow.
    for (int j = 0; j < nLevel && L <= m_nMaxLength; ++j) L *= 2;
    if (L > m_nMaxLength) return false;
    if (signal == nullptr || coef.re == nullptr || coef.im == nullptr) return false;

    // The imaginary half is cleared before the readiness check, so even a call refused for lack of
    // Init leaves coef.im zero over L.
    for (int64_t i = 0; i < L; ++i) coef.im[i] = 0.0;
    if (!m_bReady) return false;
    if (m_nKind >= kFirstSplineKind) return m_pBSplineMra->Decompose(coef.re, signal, nLevel, nCoarse, bSampled);
    return m_pOrthoMra->Decompose(coef.re, signal, nLevel, nCoarse, bSampled);
}

bool CRealMra00::Reconstruct(double* signal, const CoefPair& coef, int nLevel, int nCoarse, int bSampled)
{
    // No length check here, and coef.im is never read.
    if (signal == nullptr || coef.re == nullptr) return false;
    if (!m_bReady) return false;
    if (m_nKind >= kFirstSplineKind) return m_pBSplineMra->Reconstruct(signal, coef.re, nLevel, nCoarse, bSampled);
    return m_pOrthoMra->Reconstruct(signal, coef.re, nLevel, nCoarse, bSampled);
}

void CRealMra00::SetCancelProbe(CancelProbe* pProbe)
{
    if (m_pOrthoMra) m_pOrthoMra->SetCancelProbe(pProbe);
    if (m_pBSplineMra) m_pBSplineMra->SetCancelProbe(pProbe);
}

bool CRealMra00::HasWindow() const
{
    // Only the orthogonal kinds offer the windowed transforms.
    return m_bReady && m_nKind < kFirstSplineKind && m_pOrthoMra;
}

bool CRealMra00::DetailWindow(const WindowSpec& win, int j, IndexSpan& band) const
{
    return HasWindow() && m_pOrthoMra->DetailWindow(win, j, band);
}

bool CRealMra00::DecomposeWindow(const CoefPair& coef, const double* signal, const WindowSpec& win)
{
    if (!HasWindow() || signal == nullptr || coef.re == nullptr || coef.im == nullptr) return false;
    if (!m_pOrthoMra->DecomposeWindow(coef.re, signal, win)) return false;
    for (int j = 1; j <= win.nActive; ++j) {
        IndexSpan band;
        if (!m_pOrthoMra->DetailWindow(win, j, band)) return false;
        // n is L >> j, the offset added to the band indices; nCoarse 4, nLevel 3, j 1 gives 32 >>
        // 1 = 16.
        const int n = (win.nCoarse << win.nLevel) >> j;
        for (int k = band.lo; k < band.hi; ++k) coef.im[n + k] = 0.0;
    }
    return true;
}

bool CRealMra00::ReconstructWindow(double* signal, const CoefPair& coef, const WindowSpec& win)
{
    if (!HasWindow() || signal == nullptr || coef.re == nullptr) return false;
    return m_pOrthoMra->ReconstructWindow(signal, coef.re, win);
}
