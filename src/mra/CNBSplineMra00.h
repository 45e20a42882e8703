#pragma once
#include <cstdint>

#include "CNBSpline00.h"
#include "CancelPoll.h"
#include "CancelProbe.h"

// Multi-level periodic transform with the semi-orthogonal spline wavelet of
// order m = 2 ... 7 (filters from CNBSpline00): decimation by 2, circular
// boundary at every level, output in the pyramid layout. Optionally the
// samples are turned into spline coefficients first (PhiInverse) and the
// reconstructed coefficients back into samples (PhiCentered).
class CNBSplineMra00 {
public:
    static constexpr int kMaxLevels = 16;

    CNBSplineMra00();
    ~CNBSplineMra00();
    CNBSplineMra00(const CNBSplineMra00&) = delete;
    CNBSplineMra00& operator=(const CNBSplineMra00&) = delete;

    // Prepares signals of up to nMaxLength values with the filters of order
    // nOrder. False when an allocation fails or nMaxLength is negative; an
    // order outside 2 ... 7 succeeds with all-zero filters.
    bool Init(int nOrder, int nMaxLength);

    // Analyses L = nCoarse * 2^nLevel values of pIn into pOut (pyramid
    // layout). False, pOut untouched, for nLevel outside 1 ... 16, L above
    // the length prepared by Init, or before a successful Init; L <= 0 gives
    // true and writes nothing. pOut may be pIn.
    bool Decompose(double* pOut, const double* pIn, int nLevel, int nCoarse, int bSampled);

    // Synthesises L values into pOut from the pyramid pIn; the same
    // refusals as Decompose. pOut may be pIn.
    bool Reconstruct(double* pOut, const double* pIn, int nLevel, int nCoarse, int bSampled);

    // Asked before each level and every CancelProbe::kChunk outputs within
    // one (null: never cancelled); a transform that sees a cancel stops and
    // returns false, its outputs then partly written. The probe must
    // outlive its use here.
    void SetCancelProbe(CancelProbe* pProbe) { m_pCancel = pProbe; }

    // pArray[nBase + (k wrapped into 0 ... nPeriod - 1)]; 0.0 for nPeriod <= 0.
    static double GetPeriodic(const double* pArray, int k, int nPeriod, int nBase)
    {
        if (nPeriod <= 0)
            return 0.0;
        int r = k % nPeriod;
        if (r < 0)
            r += nPeriod;
        return pArray[nBase + r];
    }

    // J and L of the last transform call, recorded before its checks (L is 0
    // when J is outside 0 ... 16, where it is not computed).
    int GetLevels() const { return m_nLevels; }
    int64_t GetTotal() const { return m_nTotal; }

private:
    bool Admit(int nLevel, int nCoarse, int64_t& nTotal);
    void FreeBlock();

    CNBSpline00 m_Spline;
    int32_t m_nOrder;
    int32_t m_nMaxLength;
    int32_t m_nLevels;
    int64_t m_nTotal;
    double* m_pBlock;
    double* m_pWorkBuf;
    double* m_pTempBuf;
    // The filters' taps over the windows of the sums, zeros included, in
    // summation order (built by Init).
    double* m_pTaps = nullptr;
    const double* m_pDecLowTaps = nullptr;
    const double* m_pDecHighTaps = nullptr;
    const double* m_pRecLowTaps[2] = {nullptr, nullptr};  // outputs 2f and 2f + 1
    const double* m_pRecHighTaps[2] = {nullptr, nullptr};
    const double* m_pPhiInverseTaps = nullptr;
    const double* m_pPhiCenteredTaps = nullptr;
    int m_nDecLowTaps = 0, m_nDecHighTaps = 0, m_nRecLowTaps = 0, m_nRecHighTaps = 0;
    int m_nRecLowFrom = 0, m_nRecHighFrom = 0;
    int m_nPhiInverseTaps = 0, m_nPhiCenteredTaps = 0;
    CancelProbe* m_pCancel = nullptr;
    CancelPoll m_Poll;
};
