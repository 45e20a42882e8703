/*
 * Tests for the CBSpline00 filter bank. A bank reads zero everywhere until SetOrder(4) or
 * SetOrder(3) fills seven tables. Each table is read by integer index through a getter, with its
 * own Min and Max bounds. The kTables array of member pointers lets one loop run a check over
 * every table, and kFacts rows name a table by its position in that array. The checks cover
 * reference bounds and moments, mirror symmetries, binomial RecLow, sample shapes, PhiInverse
 * undoing PhiCentered, a one-level periodic round trip, and how other orders behave.
 */
#include "CBSpline00.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Getter = double (CBSpline00::*)(int) const;
using Bound = int (CBSpline00::*)() const;

// A name for failure messages plus member pointers to one table's getter and bounds, so every
// check can call them uniformly as (bank.*t.pGet)(k).
struct TableAccess {
    const char* szName;
    Getter pGet;
    Bound pMin;
    Bound pMax;
};

// Order matters: TableFacts::nTable indexes this array, so inserting or reordering entries changes
// which table each fact row checks.
const TableAccess kTables[] = {
    {"DecLow", &CBSpline00::GetDecLow, &CBSpline00::GetDecLowMin, &CBSpline00::GetDecLowMax},
    {"DecHigh", &CBSpline00::GetDecHigh, &CBSpline00::GetDecHighMin, &CBSpline00::GetDecHighMax},
    {"RecLow", &CBSpline00::GetRecLow, &CBSpline00::GetRecLowMin, &CBSpline00::GetRecLowMax},
    {"RecHigh", &CBSpline00::GetRecHigh, &CBSpline00::GetRecHighMin, &CBSpline00::GetRecHighMax},
    {"Phi", &CBSpline00::GetPhi, &CBSpline00::GetPhiMin, &CBSpline00::GetPhiMax},
    {"PhiCentered", &CBSpline00::GetPhiCentered, &CBSpline00::GetPhiCenteredMin,
     &CBSpline00::GetPhiCenteredMax},
    {"PhiInverse", &CBSpline00::GetPhiInverse, &CBSpline00::GetPhiInverseMin,
     &CBSpline00::GetPhiInverseMax},
};

// Bounds and moments sum v(k), sum k v(k), sum k^2 v(k) over the whole valid
// range of each table. The moments were computed with Python's math.fsum from
// the published decimal lists (the unstored half expanded by each table's
// mirror rule by hand in that script), so they check values, positions and
// mirroring without reusing this code's tables.
struct TableFacts {
    int nOrder;
    int nTable;   // index into kTables
    int nMin;
    int nMax;
    double dSum0;
    double dSum1;
    double dSum2;
};

const TableFacts kFacts[] = {
    {4, 0, -37, 37, 1.414316363405, 0, -1.2937758242540007},
    {4, 1, -35, 33, 2.0000393519353874e-12, -2.0000280999497161e-12, 7.4800041074268853e-10},
    {4, 2, -2, 2, 1.414213562372, 0, 1.4142135623700001},
    {4, 3, -4, 6, 1.0000429981728634e-12, 9.999875005741593e-13, 1.6999929350509924e-11},
    {4, 4, -1, 1, 1.444331213836, 0, 0.48144373794599998},
    {4, 5, -1, 1, 1.444331213836, 0, 0.48144373794599998},
    {4, 6, -17, 17, 0.69236195716400006, 0, -0.23078724327399996},
    {3, 0, -36, 35, 1.4142155325600001, -0.70710776627999994, -0.70481883777600041},
    {3, 1, -34, 33, 0, -4.3999875229238026e-11, 4.399973868731517e-11},
    {3, 2, -1, 2, 1.414213562374, 0.70710678118699999, 1.4142135623749998},
    {3, 3, -3, 4, 0, 1.999882898173766e-12, 1.9999141231963335e-12},
    {3, 4, 0, 1, 1.3483996703579999, 0.67419983517899995, 0.67419983517899995},
    {3, 5, -1, 1, 1.348399670359, 0, 0.33709991759000002},
    {3, 6, -15, 15, 0.74161984870999997, 0, -0.18540496227200004},
};

// Both banks, set up once per test.
struct Banks {
    // The constructor cannot return from the test, so SetOrder failures are only reported by
    // EXPECT and the test body still runs.
    CBSpline00 b4, b3;
    Banks()
    {
        EXPECT_TRUE(b4.SetOrder(4));
        EXPECT_TRUE(b3.SetOrder(3));
    }
    // Any order other than 4 yields the order-3 bank.
    const CBSpline00& Of(int nOrder) const { return nOrder == 4 ? b4 : b3; }
};

} // namespace

// A default-constructed bank reports bounds 0..0 and zero at every index from -130 to 130, which
// is past both ends of -128..127.
TEST(CBSpline00, EmptyBankReadsZeroEverywhere)
{
    const CBSpline00 bank;
    for (const TableAccess& t : kTables) {
        EXPECT_EQ((bank.*t.pMin)(), 0) << t.szName;
        EXPECT_EQ((bank.*t.pMax)(), 0) << t.szName;
        for (int k = -130; k <= 130; ++k)
            ASSERT_EQ((bank.*t.pGet)(k), 0.0) << t.szName << " k=" << k;
    }
}

TEST(CBSpline00, BoundsAndMomentsMatchThePublishedTables)
{
    for (const TableFacts& f : kFacts) {
        CBSpline00 bank;
        ASSERT_TRUE(bank.SetOrder(f.nOrder));
        const TableAccess& t = kTables[f.nTable];
        SCOPED_TRACE(testing::Message() << "order " << f.nOrder << " " << t.szName);
        EXPECT_EQ((bank.*t.pMin)(), f.nMin);
        EXPECT_EQ((bank.*t.pMax)(), f.nMax);
        // The sums run in long double so their own rounding stays well under the 1e-13 tolerance;
        // k is widened before squaring in s2.
        long double s0 = 0, s1 = 0, s2 = 0;
        for (int k = f.nMin; k <= f.nMax; ++k) {
            const long double v = (bank.*t.pGet)(k);
            s0 += v;
            s1 += k * v;
            s2 += static_cast<long double>(k) * k * v;
        }
        EXPECT_NEAR(static_cast<double>(s0), f.dSum0, 1e-13);
        EXPECT_NEAR(static_cast<double>(s1), f.dSum1, 1e-13);
        EXPECT_NEAR(static_cast<double>(s2), f.dSum2, 1e-13);
        // Zero just outside the range and anywhere in the 256 slots beyond.
        for (int k : {f.nMin - 1, f.nMax + 1, -128, 127, -129, 128, 1000, -1000})
            EXPECT_EQ((bank.*t.pGet)(k), 0.0) << "k=" << k;
    }
}

// Exact equality holds because the tables store typed constants. PhiInverse's range ends at ±17
// even though both end entries are zero, and order-3 DecHigh starts one slot later than order 4.
TEST(CBSpline00, EdgeValues)
{
    const Banks banks;
    const CBSpline00& b4 = banks.b4;
    const CBSpline00& b3 = banks.b3;
    EXPECT_EQ(b4.GetDecLow(-37), 3.18e-9);
    EXPECT_EQ(b4.GetDecLow(37), 3.18e-9);
    EXPECT_EQ(b4.GetDecLow(38), 0.0);
    EXPECT_EQ(b4.GetPhiInverseMax(), 17);
    EXPECT_EQ(b4.GetPhiInverse(17), 0.0);
    EXPECT_EQ(b4.GetPhiInverse(-17), 0.0);
    EXPECT_EQ(b4.GetPhiInverse(16), 7.86e-10);
    EXPECT_EQ(b4.GetDecHigh(-35), 4.717085e-6);
    EXPECT_EQ(b3.GetDecHigh(-35), 0.0);
    EXPECT_EQ(b3.GetDecHigh(-34), -2.58282e-7);
    EXPECT_EQ(b3.GetPhiInverse(-15), -3e-12);
}

// Order 4 DecLow is even about 0 and DecHigh is even about -1 (k pairs with -2-k). Order 3 mirrors
// about -1/2: DecLow is even and DecHigh is odd. For k=0, b3 DecHigh(-1) equals minus DecHigh(0).
TEST(CBSpline00, SymmetryOfTheAnalysisFilters)
{
    const Banks banks;
    const CBSpline00& b4 = banks.b4;
    const CBSpline00& b3 = banks.b3;
    for (int k = 0; k <= 40; ++k) {
        EXPECT_EQ(b4.GetDecLow(-k), b4.GetDecLow(k)) << k;
        EXPECT_EQ(b4.GetDecHigh(-2 - k), b4.GetDecHigh(k)) << k;
        EXPECT_EQ(b3.GetDecLow(-1 - k), b3.GetDecLow(k)) << k;
        EXPECT_EQ(b3.GetDecHigh(-1 - k), -b3.GetDecHigh(k)) << k;
    }
}

TEST(CBSpline00, RecLowIsTheScaledBinomialSequence)
{
    const Banks banks;
    for (int nOrder : {4, 3}) {
        const CBSpline00& bank = banks.Of(nOrder);
        const int nMin = bank.GetRecLowMin();
        ASSERT_EQ(bank.GetRecLowMax() - nMin, nOrder);
        double dBinomial = 1.0;   // C(m, i), built up multiplicatively
        for (int i = 0; i <= nOrder; ++i) {
            // The expected value is sqrt(2)·C(m,i)/2^m. For m=4 this is sqrt(2)·{1,4,6,4,1}/16,
            // which sums to the sqrt(2) in kFacts.
            const double dExpected = std::sqrt(2.0) * std::ldexp(dBinomial, -nOrder);
            EXPECT_NEAR(bank.GetRecLow(nMin + i), dExpected, 1e-12) << "order " << nOrder << " i=" << i;
            // This steps C(m,i) to C(m,i+1); for m=4 it runs 1, 4, 6, 4, 1, and every step is
            // exact in double.
            dBinomial = dBinomial * (nOrder - i) / (i + 1);
        }
    }
}

// Sampled B-spline ratios: order 4 Phi is 1:4:1 at -1, 0, 1, and order 3 centred is 1:6:1. Order 3
// uncentred Phi is equal at 0 and 1, and order 4's centred table equals Phi.
TEST(CBSpline00, SampleTablesHaveTheirShapes)
{
    const Banks banks;
    const CBSpline00& b4 = banks.b4;
    const CBSpline00& b3 = banks.b3;
    EXPECT_NEAR(b4.GetPhi(0) / b4.GetPhi(-1), 4.0, 1e-11);
    EXPECT_EQ(b4.GetPhi(1), b4.GetPhi(-1));
    EXPECT_EQ(b3.GetPhi(0), b3.GetPhi(1));
    EXPECT_NEAR(b3.GetPhiCentered(0) / b3.GetPhiCentered(-1), 6.0, 1e-11);
    EXPECT_EQ(b3.GetPhiCentered(1), b3.GetPhiCentered(-1));
    for (int k = -1; k <= 1; ++k)
        EXPECT_EQ(b4.GetPhiCentered(k), b4.GetPhi(k));
}

TEST(CBSpline00, PhiInverseUndoesPhiCentered)
{
    const Banks banks;
    for (int nOrder : {4, 3}) {
        const CBSpline00& bank = banks.Of(nOrder);
        for (int n = -25; n <= 25; ++n) {
            double s = 0.0;
            // PhiCentered is nonzero only at -1..1, so m in -25..25 covers it fully. The 5e-8
            // tolerance absorbs the inverse table's finite length.
            for (int m = -25; m <= 25; ++m)
                s += bank.GetPhiCentered(m) * bank.GetPhiInverse(n - m);
            EXPECT_NEAR(s, n == 0 ? 1.0 : 0.0, 5e-8) << "order " << nOrder << " n=" << n;
        }
    }
}

// One periodic analysis level and one synthesis level, written out plainly:
// the output is the input plus echoes 34 ... 38 samples away from the finite
// length of the analysis filters; elsewhere only the rounding of the typed
// constants remains.
TEST(CBSpline00, OneLevelRoundTripHasOnlyTheKnownEchoes)
{
    // A 256-sample periodic signal and 128 coefficients per band after halving.
    const int N = 256, n = N / 2;
    const struct {
        int nOrder;
        double dEcho;
    } cases[] = {{4, 3.3e-5}, {3, 6.7e-7}};
    const Banks banks;
    for (const auto& c : cases) {
        const CBSpline00& bank = banks.Of(c.nOrder);
        // Impulses at an even and an odd position, because downsampling by 2 treats the two
        // parities differently.
        for (int p : {100, 101}) {
            std::vector<double> x(N, 0.0), a(n), d(n), y(N, 0.0);
            x[p] = 1.0;
            for (int k = 0; k < n; ++k) {
                a[k] = d[k] = 0.0;
                // -60..60 covers both analysis ranges (order 4 DecLow reaches ±37). The double
                // modulo wraps negative indices onto the period.
                for (int m = -60; m <= 60; ++m) {
                    const double v = x[((2 * k - m) % N + N) % N];
                    a[k] += bank.GetDecLow(m) * v;
                    d[k] += bank.GetDecHigh(m) * v;
                }
            }
            // Synthesis needs no range limit on i-2k, since the getters return zero outside their
            // bounds.
            for (int i = 0; i < N; ++i)
                for (int k = 0; k < n; ++k)
                    y[i] += bank.GetRecLow(i - 2 * k) * a[k] + bank.GetRecHigh(i - 2 * k) * d[k];
            for (int i = 0; i < N; ++i) {
                const int nDist = std::abs(i - p);
                const double dErr = std::fabs(y[i] - x[i]);
                if (nDist >= 34 && nDist <= 38)
                    EXPECT_LE(dErr, c.dEcho) << "order " << c.nOrder << " p=" << p << " i=" << i;
                else
                    EXPECT_LE(dErr, 5e-12) << "order " << c.nOrder << " p=" << p << " i=" << i;
            }
        }
    }
}

TEST(CBSpline00, OtherOrderKeepsBoundsAndReadsZero)
{
    CBSpline00 fresh;
    ASSERT_TRUE(fresh.SetOrder(5));
    for (const TableAccess& t : kTables) {
        EXPECT_EQ((fresh.*t.pMin)(), 0) << t.szName;
        EXPECT_EQ((fresh.*t.pMax)(), 0) << t.szName;
        EXPECT_EQ((fresh.*t.pGet)(0), 0.0) << t.szName;
    }

    // After order 4, other orders still return true but keep order-4's bounds (-37, -35, 17 from
    // kFacts) and read zero across them.
    CBSpline00 bank;
    ASSERT_TRUE(bank.SetOrder(4));
    for (int nOrder : {5, 0, -4, 2}) {
        ASSERT_TRUE(bank.SetOrder(nOrder));
        EXPECT_EQ(bank.GetDecLowMin(), -37);
        EXPECT_EQ(bank.GetDecHighMin(), -35);
        EXPECT_EQ(bank.GetPhiInverseMax(), 17);
        for (const TableAccess& t : kTables)
            for (int k = (bank.*t.pMin)(); k <= (bank.*t.pMax)(); ++k)
                ASSERT_EQ((bank.*t.pGet)(k), 0.0) << t.szName << " k=" << k;
    }
}

// Setting 4, 3 and then 4 again must give values identical to a bank set once, checked over the
// whole -128..127 span.
TEST(CBSpline00, SetOrderRebuildsTheSameTables)
{
    const Banks banks;
    const CBSpline00& once = banks.b4;
    CBSpline00 again;
    ASSERT_TRUE(again.SetOrder(4));
    ASSERT_TRUE(again.SetOrder(3));
    ASSERT_TRUE(again.SetOrder(4));
    for (const TableAccess& t : kTables) {
        EXPECT_EQ((again.*t.pMin)(), (once.*t.pMin)()) << t.szName;
        EXPECT_EQ((again.*t.pMax)(), (once.*t.pMax)()) << t.szName;
        for (int k = -128; k < 128; ++k)
            ASSERT_EQ((again.*t.pGet)(k), (once.*t.pGet)(k)) << t.szName << " k=" << k;
    }
}
