// Tests of the N-th order B-spline filter bank. Reference values come from
// closed forms computed here (binomials, cardinal B-splines by the
// truncated-power formula in long double, closed-form inverse filters) and
// from published figures of the order-2 and order-4 filters.
#include "CNBSpline00.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const double kSqrt2 = std::sqrt(2.0);

long double BinomialLd(int n, int k)
{
    long double c = 1.0L;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c;
}

// Cardinal B-spline of order n (support [0, n]) by the truncated-power formula
// N_n(x) = 1/(n-1)! sum_j (-1)^j C(n, j) (x - j)_+^(n-1); the terms are exact
// in long double for the integer and half-integer points used here.
double CardinalBSpline(int n, double x)
{
    if (x <= 0.0 || x >= n)
        return 0.0;
    long double sum = 0.0L;
    for (int j = 0; j <= n; ++j) {
        const long double t = static_cast<long double>(x) - j;
        if (t <= 0.0L)
            continue;
        long double p = 1.0L;
        for (int e = 0; e < n - 1; ++e)
            p *= t;
        sum += ((j % 2 == 0) ? 1.0L : -1.0L) * BinomialLd(n, j) * p;
    }
    long double f = 1.0L;
    for (int i = 2; i < n; ++i)
        f *= i;
    return static_cast<double>(sum / f);
}

// q(k) of the spline wavelet's two-scale sequence.
double WaveletSequence(int m, int k)
{
    double sum = 0.0;
    for (int l = 0; l <= m; ++l)
        sum += static_cast<double>(BinomialLd(m, l)) * CardinalBSpline(2 * m, k + 1 - l);
    return ((k % 2 == 0) ? 1.0 : -1.0) * sum / std::ldexp(1.0, m - 1);
}

struct OrderCase {
    int m;
    int decLow[2], decHigh[2], recLow[2], recHigh[2], phiInverse[2], phiCentered[2];
    double c;
    // The truncation budget of the order: the round-trip error allowed for
    // uniform noise in [-1, 1], L = 256, J = 3. Whatever the truncation of
    // the infinite filters costs must stay inside it.
    double budget;
};

const OrderCase kOrderCases[] = {
    {2, {-34, 34}, {-32, 34}, {-1, 1}, {-1, 3}, {-16, 16}, {-1, 1}, 0.5, 6e-10},
    {3, {-35, 36}, {-33, 34}, {-1, 2}, {-3, 4}, {-16, 16}, {-2, 2}, 0.313761565869, 2e-6},
    {4, {-37, 37}, {-33, 35}, {-2, 2}, {-4, 6}, {-16, 16}, {-2, 2}, -0.203800375573, 1e-4},
    {5, {-38, 39}, {-34, 35}, {-2, 3}, {-6, 7}, {-16, 16}, {-3, 3}, -0.134494607078, 1.1e-3},
    {6, {-56, 56}, {-50, 52}, {-3, 3}, {-7, 9}, {-16, 16}, {-3, 3}, 0.089638678945, 2.3e-4},
    {7, {-57, 58}, {-51, 52}, {-3, 4}, {-9, 10}, {-16, 16}, {-4, 4}, 0.060153978572, 1.3e-3},
};

void PrintTo(const OrderCase& oc, std::ostream* os)
{
    *os << "order " << oc.m;
}

class NBSplineOrder : public ::testing::TestWithParam<OrderCase> {
protected:
    void SetUp() override { ASSERT_TRUE(bank.SetOrder(GetParam().m)); }
    CNBSpline00 bank;
};

std::string OrderName(const ::testing::TestParamInfo<OrderCase>& info)
{
    return "Order" + std::to_string(info.param.m);
}

TEST_P(NBSplineOrder, RangesScaleAndOriginsFollowTheOrderTable)
{
    const OrderCase& oc = GetParam();
    EXPECT_EQ(bank.GetOrder(), oc.m);
    EXPECT_EQ(bank.GetHighScale(), oc.c);
    const int bounds[][4] = {
        {bank.GetDecLowMin(), bank.GetDecLowLimit(), oc.decLow[0], oc.decLow[1]},
        {bank.GetDecHighMin(), bank.GetDecHighLimit(), oc.decHigh[0], oc.decHigh[1]},
        {bank.GetRecLowMin(), bank.GetRecLowLimit(), oc.recLow[0], oc.recLow[1]},
        {bank.GetRecHighMin(), bank.GetRecHighLimit(), oc.recHigh[0], oc.recHigh[1]},
        {bank.GetPhiInverseMin(), bank.GetPhiInverseLimit(), oc.phiInverse[0], oc.phiInverse[1]},
        {bank.GetPhiCenteredMin(), bank.GetPhiCenteredLimit(), oc.phiCentered[0],
         oc.phiCentered[1]},
    };
    for (const auto& b : bounds) {
        EXPECT_EQ(b[0], b[2]);
        EXPECT_EQ(b[1], b[3] + 1);  // the limit is one past the last index
    }
    const int half = oc.m / 2;
    const int shifts[CNBSpline00::kTableCount] = {half, -oc.recHigh[0], half, -oc.recHigh[0],
                                                  0,    half,          0};
    for (int t = 0; t < CNBSpline00::kTableCount; ++t) {
        EXPECT_EQ(bank.GetRange(t).nOrg, 128) << "table " << t;
        EXPECT_EQ(bank.GetRange(t).nShift, shifts[t]) << "table " << t;
    }
    // Phi has no accessor; its range is that of RecLow.
    EXPECT_EQ(bank.GetRange(CNBSpline00::kPhi).nMin, oc.recLow[0]);
    EXPECT_EQ(bank.GetRange(CNBSpline00::kPhi).nLimit, oc.recLow[1] + 1);
}

TEST_P(NBSplineOrder, SynthesisTablesFollowTheClosedFormulas)
{
    const OrderCase& oc = GetParam();
    const int m = oc.m;
    // Over the range and one index beyond each end, where the accessor gives 0.
    for (int k = oc.recLow[0] - 1; k <= oc.recLow[1] + 1; ++k) {
        const int j = k + m / 2;
        const double expected =
            (j >= 0 && j <= m) ? static_cast<double>(BinomialLd(m, j)) / std::ldexp(1.0, m - 1) / kSqrt2
                               : 0.0;
        EXPECT_NEAR(bank.GetRecLow(k), expected, 1e-16) << "k " << k;
    }
    for (int k = oc.recHigh[0] - 1; k <= oc.recHigh[1] + 1; ++k) {
        const int j = k - oc.recHigh[0];
        const double expected =
            (j >= 0 && j <= 3 * m - 2) ? WaveletSequence(m, j) / (kSqrt2 * oc.c) : 0.0;
        EXPECT_NEAR(bank.GetRecHigh(k), expected, 1e-14 * (1.0 + std::fabs(expected))) << "k " << k;
    }
    for (int k = oc.phiCentered[0] - 1; k <= oc.phiCentered[1] + 1; ++k) {
        const double expected =
            (k >= oc.phiCentered[0] && k <= oc.phiCentered[1]) ? CardinalBSpline(m, k + m / 2.0) : 0.0;
        EXPECT_NEAR(bank.GetPhiCentered(k), expected, 1e-16) << "k " << k;
    }
}

TEST_P(NBSplineOrder, SymmetriesHoldExactly)
{
    const bool even = GetParam().m % 2 == 0;
    for (int k = -70; k <= 70; ++k) {
        if (even) {
            EXPECT_EQ(bank.GetDecLow(-k), bank.GetDecLow(k)) << k;
            EXPECT_EQ(bank.GetRecLow(-k), bank.GetRecLow(k)) << k;
            EXPECT_EQ(bank.GetDecHigh(2 - k), bank.GetDecHigh(k)) << k;
            EXPECT_EQ(bank.GetRecHigh(2 - k), bank.GetRecHigh(k)) << k;
        } else {
            EXPECT_EQ(bank.GetDecLow(1 - k), bank.GetDecLow(k)) << k;
            EXPECT_EQ(bank.GetRecLow(1 - k), bank.GetRecLow(k)) << k;
            EXPECT_EQ(bank.GetDecHigh(1 - k), -bank.GetDecHigh(k)) << k;
            EXPECT_EQ(bank.GetRecHigh(1 - k), -bank.GetRecHigh(k)) << k;
        }
        EXPECT_EQ(bank.GetPhiInverse(-k), bank.GetPhiInverse(k)) << k;
        EXPECT_EQ(bank.GetPhiCentered(-k), bank.GetPhiCentered(k)) << k;
    }
}

TEST_P(NBSplineOrder, AnalysisTablesEndAtTheirRanges)
{
    const OrderCase& oc = GetParam();
    // The infinite filters are non-zero at the last kept index and read 0.0
    // one past it.
    EXPECT_NE(bank.GetDecLow(oc.decLow[0]), 0.0);
    EXPECT_NE(bank.GetDecLow(oc.decLow[1]), 0.0);
    EXPECT_EQ(bank.GetDecLow(oc.decLow[0] - 1), 0.0);
    EXPECT_EQ(bank.GetDecLow(bank.GetDecLowLimit()), 0.0);
    EXPECT_NE(bank.GetDecHigh(oc.decHigh[0]), 0.0);
    EXPECT_NE(bank.GetDecHigh(oc.decHigh[1]), 0.0);
    EXPECT_EQ(bank.GetDecHigh(oc.decHigh[0] - 1), 0.0);
    EXPECT_EQ(bank.GetDecHigh(bank.GetDecHighLimit()), 0.0);
    EXPECT_EQ(bank.GetPhiInverse(17), 0.0);
    EXPECT_EQ(bank.GetPhiInverse(-17), 0.0);
}

TEST_P(NBSplineOrder, FilterSums)
{
    const OrderCase& oc = GetParam();
    double recLow = 0.0, recHigh = 0.0, decLow = 0.0, decHigh = 0.0;
    for (int k = -128; k < 128; ++k) {
        recLow += bank.GetRecLow(k);
        recHigh += bank.GetRecHigh(k);
        decLow += bank.GetDecLow(k);
        decHigh += bank.GetDecHigh(k);
    }
    EXPECT_NEAR(recLow, kSqrt2, 1e-15);
    EXPECT_NEAR(recHigh, 0.0, 1e-13);
    // The analysis filters are truncated: their sums miss only the tails.
    EXPECT_NEAR(decLow, kSqrt2, oc.budget);
    EXPECT_NEAR(decHigh, 0.0, oc.budget);
}

// One level of analysis followed by synthesis, written on the taps alone:
//   sum_m R0(i - 2m) D0(k - 2m) + R1(i - 2m) D1(k - 2m) = [i == k].
// The analysis taps are the exact duals up to their truncated tails.
TEST_P(NBSplineOrder, AnalysisTapsAreTheDualsOfTheSynthesisTaps)
{
    const double budget = GetParam().budget;
    double worst = 0.0;
    for (int i = -40; i <= 40; ++i) {
        for (int k = -40; k <= 40; ++k) {
            double sum = 0.0;
            for (int m = -100; m <= 100; ++m)
                sum += bank.GetRecLow(i - 2 * m) * bank.GetDecLow(k - 2 * m) +
                       bank.GetRecHigh(i - 2 * m) * bank.GetDecHigh(k - 2 * m);
            worst = std::fmax(worst, std::fabs(sum - (i == k ? 1.0 : 0.0)));
        }
    }
    EXPECT_LT(worst, budget);
}

// PhiInverse * PhiCentered is the unit impulse at every offset of the
// window -16 ... 16; the truncation shows only beyond it.
TEST_P(NBSplineOrder, PhiInverseInvertsPhiCenteredOverItsWindow)
{
    for (int offset = -16; offset <= 16; ++offset) {
        double sum = 0.0;
        for (int k = -20; k <= 20; ++k)
            sum += bank.GetPhiInverse(k) * bank.GetPhiCentered(offset - k);
        EXPECT_NEAR(sum, offset == 0 ? 1.0 : 0.0, 5e-13) << "offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(AllOrders, NBSplineOrder, ::testing::ValuesIn(kOrderCases), OrderName);

TEST(NBSplineFigures, OrderTwoAnalysisMiddleValues)
{
    CNBSpline00 bank;
    ASSERT_TRUE(bank.SetOrder(2));
    const double low[] = {0.965925826289, 0.448287736084, -0.164084699612, -0.12011833686};
    for (int k = 0; k <= 3; ++k) {
        EXPECT_NEAR(bank.GetDecLow(k), low[k], 1e-12) << k;
        EXPECT_NEAR(bank.GetDecLow(-k), low[k], 1e-12) << k;
    }
    // The centre tap carries the truncated tails, so that the filter sums
    // to zero: it differs from the exact dual by about 1.2e-10.
    EXPECT_NEAR(bank.GetDecHigh(1), 0.612372435696, 2e-10);
    EXPECT_NEAR(bank.GetDecHigh(0), -0.224143868042, 1e-12);
    EXPECT_NEAR(bank.GetDecHigh(2), -0.224143868042, 1e-12);
    EXPECT_NEAR(bank.GetDecHigh(-1), -0.164084699612, 1e-12);
    EXPECT_NEAR(bank.GetDecHigh(3), -0.164084699612, 1e-12);
}

TEST(NBSplineFigures, LowOrderSynthesisValues)
{
    CNBSpline00 bank;
    ASSERT_TRUE(bank.SetOrder(2));
    const double recLow2[] = {0.5, 1.0, 0.5};
    for (int k = -1; k <= 1; ++k)
        EXPECT_DOUBLE_EQ(bank.GetRecLow(k), recLow2[k + 1] / kSqrt2);
    const double q2[] = {1.0 / 12, -0.5, 5.0 / 6, -0.5, 1.0 / 12};
    for (int k = -1; k <= 3; ++k)
        EXPECT_NEAR(bank.GetRecHigh(k), q2[k + 1] / (kSqrt2 * 0.5), 1e-15);
    for (int k = -16; k <= 16; ++k) {
        EXPECT_EQ(bank.GetPhiInverse(k), k == 0 ? 1.0 : 0.0) << k;
        EXPECT_EQ(bank.GetPhiCentered(k), k == 0 ? 1.0 : 0.0) << k;
    }

    ASSERT_TRUE(bank.SetOrder(3));
    const double q3[] = {1, -29, 147, -303, 303, -147, 29, -1};
    for (int k = -3; k <= 4; ++k)
        EXPECT_NEAR(bank.GetRecHigh(k), q3[k + 3] / 480.0 / (kSqrt2 * 0.313761565869), 1e-15);
    const double c3[] = {0.0, 1.0 / 8, 3.0 / 4, 1.0 / 8, 0.0};
    for (int k = -2; k <= 2; ++k)
        EXPECT_DOUBLE_EQ(bank.GetPhiCentered(k), c3[k + 2]);

    ASSERT_TRUE(bank.SetOrder(5));
    const double c5[] = {0.0, 1.0 / 384, 19.0 / 96, 115.0 / 192, 19.0 / 96, 1.0 / 384, 0.0};
    for (int k = -3; k <= 3; ++k)
        EXPECT_DOUBLE_EQ(bank.GetPhiCentered(k), c5[k + 3]);
}

// For PhiCentered = a z^-1 + b + a z the filter p on -16 ... 16 with
// p * PhiCentered = impulse on -16 ... 16 (p(+-17) = 0 closes the window) is
//   p(k) = (r^|k| - r^(34 - |k|)) / (a (r - 1/r) (1 + r^34)),
// r the root of a r^2 + b r + a inside the unit circle; order 4 has
// r = sqrt(3) - 2, order 3 has r = 2 sqrt(2) - 3.
TEST(NBSplineFigures, PhiInverseMatchesClosedFormForOrdersThreeAndFour)
{
    struct Row {
        int m;
        double a, b;
    } rows[] = {{3, 1.0 / 8, 3.0 / 4}, {4, 1.0 / 6, 2.0 / 3}};
    for (const Row& row : rows) {
        CNBSpline00 bank;
        ASSERT_TRUE(bank.SetOrder(row.m));
        const double r = (-row.b + std::sqrt(row.b * row.b - 4 * row.a * row.a)) / (2 * row.a);
        const double scale = 1.0 / (row.a * (r - 1.0 / r) * (1.0 + std::pow(r, 34)));
        for (int k = -16; k <= 16; ++k) {
            const double expected = scale * (std::pow(r, std::abs(k)) - std::pow(r, 34 - std::abs(k)));
            EXPECT_NEAR(bank.GetPhiInverse(k), expected, 1e-13 * std::fabs(expected))
                << "order " << row.m << " k " << k;
        }
    }
    CNBSpline00 bank;
    ASSERT_TRUE(bank.SetOrder(4));
    const double figures[] = {1.732050807569, -0.464101615138, 0.124355652982, -0.033320996791};
    for (int k = 0; k <= 3; ++k)
        EXPECT_NEAR(bank.GetPhiInverse(k), figures[k], 1e-12) << k;
    EXPECT_NEAR(bank.GetPhiInverse(16), 1.135123049204e-09, 1e-21);
    EXPECT_NEAR(bank.GetPhiInverse(-16), 1.135123049204e-09, 1e-21);
}

TEST(NBSplineLifecycle, FreshBankIsEmpty)
{
    CNBSpline00 bank;
    EXPECT_EQ(bank.GetOrder(), 0);
    EXPECT_EQ(bank.GetHighScale(), 0.0);
    EXPECT_EQ(bank.GetDecLowMin(), 0);
    EXPECT_EQ(bank.GetDecLowLimit(), 0);
    EXPECT_EQ(bank.GetRecHighLimit(), 0);
    EXPECT_EQ(bank.GetPhiCenteredLimit(), 0);
    for (int k = -2; k <= 2; ++k) {
        EXPECT_EQ(bank.GetDecLow(k), 0.0);
        EXPECT_EQ(bank.GetRecLow(k), 0.0);
        EXPECT_EQ(bank.GetPhiCentered(k), 0.0);
    }
}

TEST(NBSplineLifecycle, UnsupportedOrderKeepsRangesOverZeroTables)
{
    for (int order : {8, 1, 0, -1, 1000}) {
        CNBSpline00 bank;
        ASSERT_TRUE(bank.SetOrder(4));
        EXPECT_TRUE(bank.SetOrder(order)) << order;
        EXPECT_EQ(bank.GetOrder(), 4);
        EXPECT_EQ(bank.GetHighScale(), -0.203800375573);
        EXPECT_EQ(bank.GetDecLowMin(), -37);
        EXPECT_EQ(bank.GetDecLowLimit(), 38);
        EXPECT_EQ(bank.GetRecHighMin(), -4);
        EXPECT_EQ(bank.GetRecHighLimit(), 7);
        for (int k = -128; k < 128; ++k) {
            EXPECT_EQ(bank.GetDecLow(k), 0.0);
            EXPECT_EQ(bank.GetDecHigh(k), 0.0);
            EXPECT_EQ(bank.GetRecLow(k), 0.0);
            EXPECT_EQ(bank.GetRecHigh(k), 0.0);
            EXPECT_EQ(bank.GetPhiInverse(k), 0.0);
            EXPECT_EQ(bank.GetPhiCentered(k), 0.0);
        }
    }
    CNBSpline00 fresh;
    EXPECT_TRUE(fresh.SetOrder(9));
    EXPECT_EQ(fresh.GetDecHighLimit(), 0);
    EXPECT_EQ(fresh.GetDecLow(0), 0.0);
}

TEST(NBSplineLifecycle, RebuildingLeavesNothingOfTheFormerOrder)
{
    for (int order = 2; order <= 7; ++order) {
        CNBSpline00 reused;
        ASSERT_TRUE(reused.SetOrder(order == 7 ? 2 : 7));
        ASSERT_TRUE(reused.SetOrder(order));
        CNBSpline00 fresh;
        ASSERT_TRUE(fresh.SetOrder(order));
        for (int k = -200; k < 200; ++k) {
            EXPECT_EQ(reused.GetDecLow(k), fresh.GetDecLow(k));
            EXPECT_EQ(reused.GetDecHigh(k), fresh.GetDecHigh(k));
            EXPECT_EQ(reused.GetRecLow(k), fresh.GetRecLow(k));
            EXPECT_EQ(reused.GetRecHigh(k), fresh.GetRecHigh(k));
            EXPECT_EQ(reused.GetPhiInverse(k), fresh.GetPhiInverse(k));
            EXPECT_EQ(reused.GetPhiCentered(k), fresh.GetPhiCentered(k));
        }
    }
}

}  // namespace
