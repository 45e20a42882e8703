#pragma once
#include <cstdint>

// Filter bank of the semi-orthogonal spline wavelet of order m = 2 ... 7
// (B-spline scaling function, minimally supported spline wavelet): the
// analysis pair, the synthesis pair, the B-spline at the integers and the
// inverse filter of its centred samples. Each table is a run of 256 doubles
// addressed by a signed tap index through the origin slot 128; the accessors
// return 0.0 outside a table's valid range [Min, Limit) and when there is no
// block, and the transforms rely on that.
class CNBSpline00 {
public:
    // Table numbers, the position of each table in m_Range and in the block.
    enum {
        kDecLow = 0,
        kDecHigh = 1,
        kRecLow = 2,
        kRecHigh = 3,
        kPhiInverse = 4,
        kPhi = 5,
        kPhiCentered = 6,
        kTableCount = 7
    };

    // Valid indices nMin <= k < nLimit; index 0 sits in slot nOrg; nShift is
    // the index offset at which the table's first value was placed.
    struct TableRange {
        int32_t nMin;
        int32_t nLimit;
        int32_t nOrg;
        int32_t nShift;
    };

    CNBSpline00();
    ~CNBSpline00();
    CNBSpline00(const CNBSpline00&) = delete;
    CNBSpline00& operator=(const CNBSpline00&) = delete;

    // Builds the tables of order nOrder. False only when the block cannot be
    // allocated; an order outside 2 ... 7 gives all-zero tables and true.
    bool SetOrder(int nOrder);

    double GetDecLow(int k) const { return Tap(m_pDecLow, m_Range[kDecLow], k); }
    double GetDecHigh(int k) const { return Tap(m_pDecHigh, m_Range[kDecHigh], k); }
    double GetRecLow(int k) const { return Tap(m_pRecLow, m_Range[kRecLow], k); }
    double GetRecHigh(int k) const { return Tap(m_pRecHigh, m_Range[kRecHigh], k); }
    double GetPhiInverse(int k) const { return Tap(m_pPhiInverse, m_Range[kPhiInverse], k); }
    double GetPhiCentered(int k) const { return Tap(m_pPhiCentered, m_Range[kPhiCentered], k); }

    int GetDecLowMin() const { return m_Range[kDecLow].nMin; }
    int GetDecLowLimit() const { return m_Range[kDecLow].nLimit; }
    int GetDecHighMin() const { return m_Range[kDecHigh].nMin; }
    int GetDecHighLimit() const { return m_Range[kDecHigh].nLimit; }
    int GetRecLowMin() const { return m_Range[kRecLow].nMin; }
    int GetRecLowLimit() const { return m_Range[kRecLow].nLimit; }
    int GetRecHighMin() const { return m_Range[kRecHigh].nMin; }
    int GetRecHighLimit() const { return m_Range[kRecHigh].nLimit; }
    int GetPhiInverseMin() const { return m_Range[kPhiInverse].nMin; }
    int GetPhiInverseLimit() const { return m_Range[kPhiInverse].nLimit; }
    int GetPhiCenteredMin() const { return m_Range[kPhiCentered].nMin; }
    int GetPhiCenteredLimit() const { return m_Range[kPhiCentered].nLimit; }

    // The order and the wavelet scale c of the last supported SetOrder.
    int GetOrder() const { return m_nOrder; }
    double GetHighScale() const { return m_dHighScale; }
    // The range record of table nTable (kDecLow ... kPhiCentered); an all-zero
    // record for any other number.
    TableRange GetRange(int nTable) const
    {
        return (nTable >= 0 && nTable < kTableCount) ? m_Range[nTable] : TableRange{0, 0, 0, 0};
    }

private:
    static double Tap(const double* pTable, const TableRange& range, int k)
    {
        return (pTable != nullptr && k >= range.nMin && k < range.nLimit)
                   ? pTable[range.nOrg + k]
                   : 0.0;
    }

    void FreeBlock();

    TableRange m_Range[kTableCount];
    double m_dHighScale;
    int32_t m_nOrder;
    double* m_pTable;
    double* m_pDecLow;
    double* m_pDecHigh;
    double* m_pRecLow;
    double* m_pRecHigh;
    double* m_pPhiInverse;
    double* m_pPhi;
    double* m_pPhiCentered;
};
