#pragma once
// One orthonormal scaling filter out of 23 built-in ones, its wavelet filter,
// and the scaling function phi at the integers and at dyadic points.
//
// Positions are true filter positions: the refinement mask h (sum 2) covers
// [m_nHStart, m_nHEnd] = [t, t + N - 1], the wavelet mask g covers
// [m_nGStart, m_nGEnd] = [2 - N - t, 1 - t]. The Get...Low/High accessors
// return the orthonormal taps (mask / sqrt 2), 0.0 outside the support.

#include <cmath>
#include <cstdint>

class COrthoWavelet00 {
public:
    static constexpr int kKinds = 23;
    static constexpr int kMaxLevel = 12;

    COrthoWavelet00() = default;
    ~COrthoWavelet00();
    COrthoWavelet00(const COrthoWavelet00&) = delete;
    COrthoWavelet00& operator=(const COrthoWavelet00&) = delete;

    // Load the filter of `kind`, derive g, find phi at the integers and
    // sample phi at spacing 2^-level. False for level outside 0..12 or when
    // storage cannot be had; the object must then be set up again before use.
    bool Setup(int kind, int level);

    // N, t and mask[0..N-1] of `kind`; kinds above 22 (negative kinds seen as
    // unsigned) give kind 0. Needs the storage of a successful Setup.
    void LoadFilter(unsigned kind);

    // phi(k / 2^j); 0.0 outside the sampled range.
    double GetPhi(int j, int k) const
    {
        if (!m_pPhi)
            return 0.0;
        const int d = PhiShift(j);
        const int64_t index = static_cast<int64_t>(k) * (int64_t{1} << d);
        if (index < m_nPhiStart || index >= m_nPhiEnd)
            return 0.0;
        return m_pPhi[index - m_nPhiStart];
    }
    int GetPhiStart(int j) const { return m_nPhiStart >> PhiShift(j); }
    int GetPhiEnd(int j) const { return m_nPhiEnd >> PhiShift(j); }

    double GetDecLow(int m) const { return Tap(m_pH, m_nHStart, m_nHEnd, -static_cast<int64_t>(m)); }
    double GetDecHigh(int m) const { return Tap(m_pG, m_nGStart, m_nGEnd, -static_cast<int64_t>(m)); }
    double GetRecLow(int m) const { return Tap(m_pH, m_nHStart, m_nHEnd, m); }
    double GetRecHigh(int m) const { return Tap(m_pG, m_nGStart, m_nGEnd, m); }

    int GetDecLowStart() const { return -m_nHEnd; }
    int GetDecLowEnd() const { return -m_nHStart; }
    int GetDecHighStart() const { return -m_nGEnd; }
    int GetDecHighEnd() const { return -m_nGStart; }
    int GetRecLowStart() const { return m_nHStart; }
    int GetRecLowEnd() const { return m_nHEnd; }
    int GetRecHighStart() const { return m_nGStart; }
    int GetRecHighEnd() const { return m_nGEnd; }

    int GetKind() const { return m_nKind; }
    int GetLevel() const { return m_nLevel; }
    int GetTaps() const { return m_nTaps; }
    int GetOffset() const { return m_nOffset; }
    int GetPhiRate() const { return m_nPhiRate; }
    int GetPhiCount() const { return m_nPhiCount; }
    // Mask entries by table index (entry i at position start + i), and phi at
    // the integers (entry i = phi(t + i)); null before a Setup.
    const double* GetMaskH() const { return m_pH; }
    const double* GetMaskG() const { return m_pG; }
    const double* GetPhiInt() const { return m_pPhiInt; }

private:
    // Shift from level j to the sampling level, clamped to 0..m_nPhiLevel.
    int PhiShift(int j) const
    {
        const int64_t d = static_cast<int64_t>(m_nPhiLevel) - j;
        return d < 0 ? 0 : (d > m_nPhiLevel ? m_nPhiLevel : static_cast<int>(d));
    }
    static double Tap(const double* pMask, int nStart, int nEnd, int64_t nPos)
    {
        if (!pMask || nPos < nStart || nPos > nEnd)
            return 0.0;
        return pMask[nPos - nStart] / std::sqrt(2.0);
    }
    void FreeFilterBlock();
    void FreeSampleBlock();

    int m_nMaxTaps = 0;
    int m_nKind = 2;
    int m_nLevel = 8;
    int m_nPhiLevel = 0;
    int m_nHStart = 0, m_nHEnd = 0;
    int m_nGStart = 0, m_nGEnd = 0;
    int m_nPhiStart = 0, m_nPhiEnd = 0;
    int m_nPhiRate = 256;
    int m_nPhiCount = 0;
    double* m_pFilterBlock = nullptr;
    double* m_pSampleBlock = nullptr;
    double* m_pPhi = nullptr;
    int m_nTaps = 0;
    int m_nOffset = 0;
    double* m_pH = nullptr;
    double* m_pG = nullptr;
    double* m_pPhiInt = nullptr;
    double* m_pWorkA = nullptr;
    double* m_pWorkB = nullptr;
};
