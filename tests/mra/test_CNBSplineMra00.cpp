// Tests of the periodic multi-level B-spline transform: refusals, round trips
// within the error each order's truncated filters allow, the one-level
// transform against a circular filter bank built here from the taps, the
// chaining of levels in the pyramid layout, and the sampled mode as a
// circular pre- and post-filter.
#include "CNBSplineMra00.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

const double kGuard = -12345.678;

std::vector<double> Noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<double> v(n);
    for (double& x : v)
        x = static_cast<double>(gen()) / 4294967296.0 * 2.0 - 1.0;
    return v;
}

double MaxAbsDiff(const double* a, const double* b, int n)
{
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::fmax(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// A buffer of n values followed by guard values that must survive.
struct Guarded {
    explicit Guarded(int n, int guards = 8) : length(n), data(n + guards, kGuard) {}
    double* get() { return data.data(); }
    bool GuardsIntact() const
    {
        for (std::size_t i = length; i < data.size(); ++i)
            if (data[i] != kGuard)
                return false;
        return true;
    }
    std::size_t length;
    std::vector<double> data;
};

struct OrderCase {
    int m;
    double budget;         // round trip of uniform noise in [-1, 1], L = 256, J = 3
    double constantBound;  // |reconstructed constant 1.0 - 1| for the same L and J
};

// The bounds are the errors the truncated filters of the published tables
// cost; exact duals truncated to the same ranges must do no worse.
const OrderCase kOrderCases[] = {
    {2, 6e-10, 1e-9}, {3, 2e-6, 4.2e-6},  {4, 1e-4, 2.2e-4},
    {5, 1.1e-3, 2.6e-3}, {6, 2.3e-4, 5.5e-4}, {7, 1.3e-3, 3.5e-3},
};

void PrintTo(const OrderCase& oc, std::ostream* os)
{
    *os << "order " << oc.m;
}

std::string OrderName(const ::testing::TestParamInfo<OrderCase>& info)
{
    return "Order" + std::to_string(info.param.m);
}

class NBSplineMraOrder : public ::testing::TestWithParam<OrderCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mra.Init(GetParam().m, 1024));
        ASSERT_TRUE(bank.SetOrder(GetParam().m));
    }
    CNBSplineMra00 mra;
    CNBSpline00 bank;  // the same taps, for references built in the tests
};

TEST_P(NBSplineMraOrder, NoiseRoundTripStaysWithinTheOrdersBound)
{
    const int L = 256;
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<double> x = Noise(L, seed);
        const std::vector<double> xCopy = x;
        Guarded coef(L), y(L);
        ASSERT_TRUE(mra.Decompose(coef.get(), x.data(), 3, L / 8, 0));
        ASSERT_TRUE(mra.Reconstruct(y.get(), coef.get(), 3, L / 8, 0));
        EXPECT_LE(MaxAbsDiff(y.get(), x.data(), L), GetParam().budget) << "seed " << seed;
        EXPECT_TRUE(coef.GuardsIntact());
        EXPECT_TRUE(y.GuardsIntact());
        EXPECT_EQ(x, xCopy);

        // In place gives the same values.
        std::vector<double> inPlace = x;
        ASSERT_TRUE(mra.Decompose(inPlace.data(), inPlace.data(), 3, L / 8, 0));
        EXPECT_EQ(0.0, MaxAbsDiff(inPlace.data(), coef.get(), L));
        ASSERT_TRUE(mra.Reconstruct(inPlace.data(), inPlace.data(), 3, L / 8, 0));
        EXPECT_EQ(0.0, MaxAbsDiff(inPlace.data(), y.get(), L));
    }
}

TEST_P(NBSplineMraOrder, ConstantSignal)
{
    const int L = 256;
    const std::vector<double> x(L, 1.0);
    std::vector<double> coef(L), y(L);
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 3, 32, 0));
    const double budget = GetParam().budget;
    // DecLow sums to sqrt(2) up to its truncated tails: sqrt(2) per level.
    const double twoSqrt2 = 2.0 * std::sqrt(2.0);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(coef[i] / twoSqrt2, 1.0, budget) << i;
    for (int i = 32; i < L; ++i)
        EXPECT_NEAR(coef[i], 0.0, budget) << i;
    ASSERT_TRUE(mra.Reconstruct(y.data(), coef.data(), 3, 32, 0));
    for (int i = 0; i < L; ++i)
        EXPECT_NEAR(y[i], 1.0, GetParam().constantBound) << i;
}

// One level, J = 1, against the circular filter bank written as matrices:
// analysis row i folds the taps D(t) onto column (t + 2i) mod 2n, synthesis
// column i folds R(t) onto row (2i + t) mod 2n. At 2n = 2 and 8 the long
// filters wrap around the signal many times.
TEST_P(NBSplineMraOrder, OneLevelIsTheCircularFilterBank)
{
    for (int n : {1, 4, 32}) {
        const int P = 2 * n;
        std::vector<double> analysis(2 * n * P, 0.0), synthesis(P * 2 * n, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int t = -128; t < 128; ++t) {
                const int col = ((t + 2 * i) % P + P) % P;
                analysis[i * P + col] += bank.GetDecLow(t);
                analysis[(n + i) * P + col] += bank.GetDecHigh(t);
                synthesis[col * 2 * n + i] += bank.GetRecLow(t);
                synthesis[col * 2 * n + n + i] += bank.GetRecHigh(t);
            }
        }
        const std::vector<double> x = Noise(P, 10u + n);
        std::vector<double> expected(P, 0.0), coef(P);
        for (int r = 0; r < P; ++r)
            for (int c = 0; c < P; ++c)
                expected[r] += analysis[r * P + c] * x[c];
        ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 1, n, 0));
        EXPECT_LE(MaxAbsDiff(coef.data(), expected.data(), P), 1e-12) << "2n " << P;

        const std::vector<double> c = Noise(P, 20u + n);
        std::vector<double> signal(P, 0.0), y(P);
        for (int r = 0; r < P; ++r)
            for (int k = 0; k < P; ++k)
                signal[r] += synthesis[r * P + k] * c[k];
        ASSERT_TRUE(mra.Reconstruct(y.data(), c.data(), 1, n, 0));
        EXPECT_LE(MaxAbsDiff(y.data(), signal.data(), P), 1e-12) << "2n " << P;
    }
}

// J levels are J one-level steps on the successive approximations, with the
// details left in place: [0, a) approximation, [L/2^j, L/2^(j-1)) level j.
// L = 8 with J = 3 wraps every filter around a signal of 2, 4 and 8 values.
TEST_P(NBSplineMraOrder, LevelsChainInThePyramidLayout)
{
    for (int L : {8, 64}) {
        const std::vector<double> x = Noise(L, 30u + L);
        std::vector<double> coef(L);
        ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 3, L / 8, 0));

        std::vector<double> chained(L);
        std::vector<double> approx = x;
        for (int len = L; len > L / 8; len /= 2) {
            std::vector<double> step(len);
            ASSERT_TRUE(mra.Decompose(step.data(), approx.data(), 1, len / 2, 0));
            for (int i = len / 2; i < len; ++i)
                chained[i] = step[i];
            approx.assign(step.begin(), step.begin() + len / 2);
        }
        for (int i = 0; i < L / 8; ++i)
            chained[i] = approx[i];
        EXPECT_EQ(coef, chained) << "L " << L;

        std::vector<double> y(L);
        ASSERT_TRUE(mra.Reconstruct(y.data(), coef.data(), 3, L / 8, 0));
        std::vector<double> rebuilt = coef;
        for (int len = L / 4; len <= L; len *= 2) {
            std::vector<double> step(len);
            ASSERT_TRUE(mra.Reconstruct(step.data(), rebuilt.data(), 1, len / 2, 0));
            for (int i = 0; i < len; ++i)
                rebuilt[i] = step[i];
        }
        EXPECT_EQ(y, rebuilt) << "L " << L;
        EXPECT_LE(MaxAbsDiff(y.data(), x.data(), L), GetParam().budget) << "L " << L;
    }
}

// With bSampled the analysis first filters the samples circularly with
// PhiInverse and the synthesis ends by filtering with PhiCentered.
TEST_P(NBSplineMraOrder, SampledModeIsACircularPreAndPostFilter)
{
    const int L = 128;
    const std::vector<double> x = Noise(L, 40u);
    std::vector<double> prefiltered(L, 0.0);
    for (int i = 0; i < L; ++i)
        for (int k = -16; k <= 16; ++k)
            prefiltered[i] += bank.GetPhiInverse(k) * x[((i - k) % L + L) % L];

    std::vector<double> sampled(L), plain(L);
    ASSERT_TRUE(mra.Decompose(sampled.data(), x.data(), 4, L / 16, 1));
    ASSERT_TRUE(mra.Decompose(plain.data(), prefiltered.data(), 4, L / 16, 0));
    EXPECT_LE(MaxAbsDiff(sampled.data(), plain.data(), L), 1e-12);

    const std::vector<double> c = Noise(L, 41u);
    std::vector<double> ySampled(L), yPlain(L), postfiltered(L, 0.0);
    ASSERT_TRUE(mra.Reconstruct(ySampled.data(), c.data(), 4, L / 16, 1));
    ASSERT_TRUE(mra.Reconstruct(yPlain.data(), c.data(), 4, L / 16, 0));
    for (int i = 0; i < L; ++i)
        for (int k = -8; k <= 8; ++k)
            postfiltered[i] += bank.GetPhiCentered(k) * yPlain[((i - k) % L + L) % L];
    EXPECT_LE(MaxAbsDiff(ySampled.data(), postfiltered.data(), L), 1e-12);

    if (GetParam().m == 2) {
        // Both filters are the unit impulse: the sampled mode changes nothing.
        std::vector<double> unsampled(L);
        ASSERT_TRUE(mra.Decompose(unsampled.data(), x.data(), 4, L / 16, 0));
        EXPECT_EQ(sampled, unsampled);
        EXPECT_EQ(ySampled, yPlain);
    }
}

INSTANTIATE_TEST_SUITE_P(AllOrders, NBSplineMraOrder, ::testing::ValuesIn(kOrderCases), OrderName);

struct RefusalCase {
    const char* name;
    int maxLength;  // < 0: no Init at all
    int nLevel;
    int nCoarse;
};

const RefusalCase kRefusals[] = {
    {"NotInitialised", -1, 3, 4},
    {"NoLevels", 64, 0, 4},
    {"NegativeLevels", 64, -1, 4},
    {"MostNegativeLevels", 64, INT_MIN, 4},
    {"SeventeenLevels", 1 << 17, 17, 1},
    {"HugeLevels", 64, INT_MAX, 1},
    {"OneAboveTheMaximum", 255, 3, 32},
    {"LengthBeyond32Bits", 1024, 16, INT_MAX},
};

TEST(NBSplineMraRefusals, RefusedCallsLeaveEveryBufferUntouched)
{
    for (const RefusalCase& rc : kRefusals) {
        SCOPED_TRACE(rc.name);
        CNBSplineMra00 mra;
        if (rc.maxLength >= 0) {
            ASSERT_TRUE(mra.Init(4, rc.maxLength));
        }
        const std::vector<double> x = Noise(64, 50u);
        for (int bSampled : {0, 1}) {
            std::vector<double> in = x;
            std::vector<double> out(64, kGuard);
            EXPECT_FALSE(mra.Decompose(out.data(), in.data(), rc.nLevel, rc.nCoarse, bSampled));
            EXPECT_FALSE(mra.Reconstruct(out.data(), in.data(), rc.nLevel, rc.nCoarse, bSampled));
            EXPECT_EQ(out, std::vector<double>(64, kGuard));
            EXPECT_EQ(in, x);
        }
        EXPECT_EQ(mra.GetLevels(), rc.nLevel);
    }
}

TEST(NBSplineMraRefusals, FailedInitLeavesTheTransformsRefusing)
{
    CNBSplineMra00 mra;
    ASSERT_TRUE(mra.Init(3, 64));
    EXPECT_FALSE(mra.Init(3, -1));
    std::vector<double> in(8, 1.0), out(8, kGuard);
    EXPECT_FALSE(mra.Decompose(out.data(), in.data(), 1, 4, 0));
    EXPECT_FALSE(mra.Reconstruct(out.data(), in.data(), 1, 4, 0));
    EXPECT_EQ(out, std::vector<double>(8, kGuard));
}

TEST(NBSplineMraRefusals, NonPositiveLengthSucceedsWritingNothing)
{
    CNBSplineMra00 mra;
    ASSERT_TRUE(mra.Init(5, 64));
    for (int nCoarse : {0, -4}) {
        std::vector<double> in(8, 1.0), out(8, kGuard);
        EXPECT_TRUE(mra.Decompose(out.data(), in.data(), 3, nCoarse, 1)) << nCoarse;
        EXPECT_TRUE(mra.Reconstruct(out.data(), in.data(), 3, nCoarse, 1)) << nCoarse;
        EXPECT_EQ(out, std::vector<double>(8, kGuard));
        EXPECT_EQ(mra.GetTotal(), 8 * nCoarse);
    }
}

TEST(NBSplineMraLimits, SixteenLevelsAtTheMaximumLength)
{
    const int L = 1 << 16;
    CNBSplineMra00 mra;
    ASSERT_TRUE(mra.Init(2, L));
    const std::vector<double> x = Noise(L, 60u);
    Guarded coef(L), y(L);
    ASSERT_TRUE(mra.Decompose(coef.get(), x.data(), 16, 1, 0));
    ASSERT_TRUE(mra.Reconstruct(y.get(), coef.get(), 16, 1, 0));
    EXPECT_EQ(mra.GetTotal(), L);
    // Sixteen levels of order-2 truncation, each of the size of three levels'.
    EXPECT_LE(MaxAbsDiff(y.get(), x.data(), L), 6e-9);
    EXPECT_TRUE(coef.GuardsIntact());
    EXPECT_TRUE(y.GuardsIntact());
}

TEST(NBSplineMraLimits, UnsupportedOrderYieldsZeros)
{
    CNBSplineMra00 mra;
    ASSERT_TRUE(mra.Init(8, 64));
    const std::vector<double> x = Noise(64, 70u);
    std::vector<double> coef(64, kGuard), y(64, kGuard);
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 3, 8, 1));
    ASSERT_TRUE(mra.Reconstruct(y.data(), x.data(), 3, 8, 1));
    EXPECT_EQ(coef, std::vector<double>(64, 0.0));
    EXPECT_EQ(y, std::vector<double>(64, 0.0));
}

TEST(NBSplineMraLimits, InitReplacesOrderAndLength)
{
    CNBSplineMra00 mra;
    ASSERT_TRUE(mra.Init(7, 1024));
    ASSERT_TRUE(mra.Init(2, 64));
    const std::vector<double> x = Noise(128, 80u);
    std::vector<double> coef(128, kGuard), y(128, kGuard);
    EXPECT_FALSE(mra.Decompose(coef.data(), x.data(), 3, 16, 0));
    EXPECT_EQ(coef, std::vector<double>(128, kGuard));
    ASSERT_TRUE(mra.Decompose(coef.data(), x.data(), 3, 8, 0));
    ASSERT_TRUE(mra.Reconstruct(y.data(), coef.data(), 3, 8, 0));
    // Order 2 round-trip accuracy: far beyond what order 7's filters give.
    EXPECT_LE(MaxAbsDiff(y.data(), x.data(), 64), 6e-10);
}

TEST(NBSplineMraPeriodic, WrapsAnyIndexIntoThePeriod)
{
    const double a[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, 0, 5, 5), 5.0);
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, 4, 5, 5), 9.0);
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, 12, 5, 5), 7.0);
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, -1, 5, 5), 9.0);
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, -5, 5, 0), 0.0);
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, -11, 5, 0), 4.0);
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, INT_MIN, 10, 0), 2.0);  // -2147483648 = -214748365 * 10 + 2
    EXPECT_EQ(CNBSplineMra00::GetPeriodic(a, 3, 1, 6), 6.0);
}

}  // namespace
