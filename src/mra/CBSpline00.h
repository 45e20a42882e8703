#pragma once

// The fixed digital filters of one spline wavelet of order 4 (cubic) or 3
// (quadratic): analysis low/high-pass, synthesis low/high-pass, and the three
// short sequences that convert between spline coefficients and samples.
// Each table is a run of 256 doubles addressed by a signed index through its
// origin slot; only [Min, Max] is valid and every accessor reads 0.0 outside.
class CBSpline00 {
public:
    CBSpline00() = default;
    ~CBSpline00();
    CBSpline00(const CBSpline00&) = delete;
    CBSpline00& operator=(const CBSpline00&) = delete;

    // Builds all seven tables for spline order 4 or 3; any other order
    // leaves the bounds as they were and every table reading 0.0. False only
    // when the storage cannot be allocated (then no table exists).
    bool SetOrder(int nOrder);

    double GetDecLow(int k) const { return Read(m_pDecLow, k, m_nDecLowMin, m_nDecLowMax, m_nDecLowOrg); }
    double GetDecHigh(int k) const { return Read(m_pDecHigh, k, m_nDecHighMin, m_nDecHighMax, m_nDecHighOrg); }
    double GetRecLow(int k) const { return Read(m_pRecLow, k, m_nRecLowMin, m_nRecLowMax, m_nRecLowOrg); }
    double GetRecHigh(int k) const { return Read(m_pRecHigh, k, m_nRecHighMin, m_nRecHighMax, m_nRecHighOrg); }
    double GetPhi(int k) const { return Read(m_pPhi, k, m_nPhiMin, m_nPhiMax, m_nPhiOrg); }
    double GetPhiCentered(int k) const
    {
        return Read(m_pPhiCentered, k, m_nPhiCenteredMin, m_nPhiCenteredMax, m_nPhiCenteredOrg);
    }
    double GetPhiInverse(int k) const
    {
        return Read(m_pPhiInverse, k, m_nPhiInverseMin, m_nPhiInverseMax, m_nPhiInverseOrg);
    }

    int GetDecLowMin() const { return m_nDecLowMin; }
    int GetDecLowMax() const { return m_nDecLowMax; }
    int GetDecHighMin() const { return m_nDecHighMin; }
    int GetDecHighMax() const { return m_nDecHighMax; }
    int GetRecLowMin() const { return m_nRecLowMin; }
    int GetRecLowMax() const { return m_nRecLowMax; }
    int GetRecHighMin() const { return m_nRecHighMin; }
    int GetRecHighMax() const { return m_nRecHighMax; }
    int GetPhiMin() const { return m_nPhiMin; }
    int GetPhiMax() const { return m_nPhiMax; }
    int GetPhiCenteredMin() const { return m_nPhiCenteredMin; }
    int GetPhiCenteredMax() const { return m_nPhiCenteredMax; }
    int GetPhiInverseMin() const { return m_nPhiInverseMin; }
    int GetPhiInverseMax() const { return m_nPhiInverseMax; }

    static constexpr int kTableSlots = 256;
    static constexpr int kTableCount = 7;
    static constexpr int kBlockSlots = 2048;

private:
    // The slot check keeps a read inside the table even if bounds and origin
    // were ever inconsistent; for orders 3 and 4 it never triggers.
    static double Read(const double* pTable, int k, int nMin, int nMax, int nOrg)
    {
        if (pTable == nullptr || k < nMin || k > nMax)
            return 0.0;
        const long long nSlot = static_cast<long long>(nOrg) + k;
        if (nSlot < 0 || nSlot >= kTableSlots)
            return 0.0;
        return pTable[nSlot];
    }

    void FreeTable();

    int m_nDecLowMin = 0, m_nDecLowMax = 0, m_nDecLowOrg = 0;
    int m_nDecHighMin = 0, m_nDecHighMax = 0, m_nDecHighOrg = 0;
    int m_nRecLowMin = 0, m_nRecLowMax = 0, m_nRecLowOrg = 0;
    int m_nRecHighMin = 0, m_nRecHighMax = 0, m_nRecHighOrg = 0;
    int m_nPhiMin = 0, m_nPhiMax = 0, m_nPhiOrg = 0;
    int m_nPhiCenteredMin = 0, m_nPhiCenteredMax = 0, m_nPhiCenteredOrg = 0;
    int m_nPhiInverseMin = 0, m_nPhiInverseMax = 0, m_nPhiInverseOrg = 0;

    double* m_pTable = nullptr;   // kBlockSlots doubles, owned
    double* m_pDecLow = nullptr;
    double* m_pDecHigh = nullptr;
    double* m_pRecLow = nullptr;
    double* m_pRecHigh = nullptr;
    double* m_pPhi = nullptr;
    double* m_pPhiCentered = nullptr;
    double* m_pPhiInverse = nullptr;
};
