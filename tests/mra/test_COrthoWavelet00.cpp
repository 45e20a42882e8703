// COrthoWavelet00: the 23 built-in filters (taps, placement, orientation,
// normalisation, orthonormality), the wavelet mask and its sign rule, phi at
// the integers and at dyadic points.
//
// Reference values are the published filter facts (first and largest tap to
// six digits, the order-3 Daubechies row and its phi at the integers); phi at
// dyadic points is rebuilt here from the published values by the plain
// recursion phi(x) = sum_k h_k phi(2x - k), not by the cascade under test.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <memory>
#include <vector>

#include "COrthoWavelet00.h"

namespace {

const double kSqrt2 = std::sqrt(2.0);

// Published order-3 Daubechies filter (orthonormal c) and phi at 0..5.
const double kDb3[6] = {0.33267055295,  0.806891509311,  0.459877502118,
                        -0.13501102001, -0.085441273882, 0.035226291882};
const double kDb3Phi[6] = {0.0, 1.28633506945, -0.38583696107, 0.09526754600, 0.00423434562, 0.0};

std::unique_ptr<COrthoWavelet00> Make(int kind, int level)
{
    auto w = std::make_unique<COrthoWavelet00>();
    EXPECT_TRUE(w->Setup(kind, level)) << "kind " << kind << " level " << level;
    return w;
}

struct KindRow {
    int kind, taps, first;
    double firstC, largestC;
    double sumH, sumTol;   // sum of the mask and its allowed error
    double orthoTol;       // |sum c_k c_{k+2m} - delta_m|
    double phiTol;         // residual of the refinement equation at integers
};

void PrintTo(const KindRow& row, std::ostream* os)
{
    *os << "kind " << row.kind;
}

// The coif5 centre tap is 0.7742936 (often quoted as 0.77429). The
// Battle-Lemarie filters are truncated: their sums and even shifts are off by
// the tails (4.2e-7 and 4.6e-6 at worst, computed with numpy), and the
// refinement equation that the normalisation row replaces no longer holds
// exactly.
const KindRow kKinds[] = {
    {0, 4, 0, 0.482963, 0.836516, 2.0, 1e-11, 1e-10, 1e-9},
    {1, 6, 0, 0.332671, 0.806892, 2.0, 1e-11, 1e-10, 1e-9},
    {2, 8, 0, 0.230378, 0.714847, 2.0, 1e-11, 1e-10, 1e-9},
    {3, 10, 0, 0.160102, 0.724309, 2.0, 1e-11, 1e-10, 1e-9},
    {4, 12, 0, 0.111541, 0.751134, 2.0, 1e-11, 1e-10, 1e-9},
    {5, 14, 0, 0.0778521, 0.729132, 2.0, 1e-11, 1e-10, 1e-9},
    {6, 16, 0, 0.0544158, 0.675631, 2.0, 1e-11, 1e-10, 1e-9},
    {7, 18, 0, 0.0380779, 0.657288, 2.0, 1e-11, 1e-10, 1e-9},
    {8, 20, 0, 0.0266701, 0.688459, 2.0, 1e-11, 1e-10, 1e-9},
    {9, 6, -2, -0.0727326, 0.852572, 2.0, 3e-10, 1e-10, 1e-9},
    {10, 12, -4, 0.0163873, 0.812724, 2.0, 3e-10, 1e-10, 1e-9},
    {11, 18, -6, -0.00379351, 0.793777, 2.0, 3e-10, 1e-10, 1e-9},
    {12, 24, -8, 0.000892314, 0.782239, 2.0, 3e-10, 1e-10, 1e-9},
    {13, 30, -10, -0.000212081, 0.774294, 2.0, 3e-10, 1e-10, 1e-9},
    {14, 8, -3, -0.0757657, 0.803739, 2.0, 3e-10, 1e-10, 1e-9},
    {15, 10, -4, 0.0273331, 0.723408, 2.0, 3e-10, 1e-10, 1e-9},
    {16, 12, -5, 0.0154041, 0.787641, 2.0, 3e-10, 1e-10, 1e-9},
    {17, 14, -8, 0.00268181, 0.767764, 2.0, 3e-10, 1e-10, 1e-9},
    {18, 16, -8, 0.00188995, 0.777186, 2.0, 3e-10, 1e-10, 1e-9},
    {19, 18, -9, 0.00106949, 0.717897, 2.0, 3e-10, 1e-10, 1e-9},
    {20, 20, -9, 0.00077016, 0.76951, 2.0, 3e-10, 1e-10, 1e-9},
    {21, 37, -18, -8.82257e-07, 0.817646, 2.00000056, 5e-9, 1e-6, 5e-6},
    {22, 61, -30, -5.35806e-06, 0.76613, 2.00000261, 5e-9, 1e-5, 5e-5},
};

// Within 1.5 units of the sixth significant digit of ref.
void ExpectSixDigits(double value, double ref, const char* what, int kind)
{
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(ref))) - 5);
    EXPECT_NEAR(value, ref, 1.5 * unit) << what << ", kind " << kind;
}

class FilterKind : public ::testing::TestWithParam<KindRow> {};

TEST_P(FilterKind, TapsSupportOrientationAndNormalisation)
{
    const KindRow& row = GetParam();
    auto w = Make(row.kind, 0);
    const int N = row.taps, t = row.first;
    ASSERT_EQ(w->GetTaps(), N);
    ASSERT_EQ(w->GetOffset(), t);
    EXPECT_EQ(w->GetRecLowStart(), t);
    EXPECT_EQ(w->GetRecLowEnd(), t + N - 1);
    EXPECT_EQ(w->GetRecHighStart(), 2 - N - t);
    EXPECT_EQ(w->GetRecHighEnd(), 1 - t);
    EXPECT_EQ(w->GetDecLowStart(), -(t + N - 1));
    EXPECT_EQ(w->GetDecLowEnd(), -t);
    EXPECT_EQ(w->GetDecHighStart(), -(1 - t));
    EXPECT_EQ(w->GetDecHighEnd(), -(2 - N - t));

    // Orthonormal taps c(p) and gc(p) over a window wider than the supports.
    const int lo = -70, hi = 70;
    auto c = [&](int p) { return w->GetRecLow(p); };
    auto gc = [&](int p) { return w->GetRecHigh(p); };
    int largest = t;
    long double sumH = 0;
    for (int p = lo; p <= hi; ++p) {
        const bool inLow = p >= t && p <= t + N - 1;
        const bool inHigh = p >= 2 - N - t && p <= 1 - t;
        if (!inLow) {
            ASSERT_EQ(c(p), 0.0) << "p = " << p;
        }
        if (!inHigh) {
            ASSERT_EQ(gc(p), 0.0) << "p = " << p;
        }
        EXPECT_EQ(w->GetDecLow(-p), c(p));
        EXPECT_EQ(w->GetDecHigh(-p), gc(p));
        if (std::fabs(c(p)) > std::fabs(c(largest)))
            largest = p;
        if (inLow)
            sumH += w->GetMaskH()[p - t];
    }
    ExpectSixDigits(c(t), row.firstC, "first c", row.kind);
    ExpectSixDigits(c(largest), row.largestC, "largest c", row.kind);
    EXPECT_NE(c(t + N - 1), 0.0);
    if (row.kind >= 9) {
        EXPECT_EQ(largest, 0) << "kind " << row.kind;
    }
    EXPECT_NEAR(static_cast<double>(sumH), row.sumH, row.sumTol);

    // Even shifts: c with c, gc with gc orthonormal, c with gc orthogonal.
    for (int m = -N / 2 - 1; m <= N / 2 + 1; ++m) {
        long double cc = 0, gg = 0, cg = 0;
        for (int p = lo; p <= hi; ++p) {
            cc += static_cast<long double>(c(p)) * c(p + 2 * m);
            gg += static_cast<long double>(gc(p)) * gc(p + 2 * m);
            cg += static_cast<long double>(c(p)) * gc(p + 2 * m);
        }
        const double delta = m == 0 ? 1.0 : 0.0;
        EXPECT_NEAR(static_cast<double>(cc), delta, row.orthoTol) << "m = " << m;
        EXPECT_NEAR(static_cast<double>(gg), delta, row.orthoTol) << "m = " << m;
        EXPECT_NEAR(static_cast<double>(cg), 0.0, row.orthoTol) << "m = " << m;
    }
}

TEST_P(FilterKind, PhiAtIntegersSolvesTheRefinementEquation)
{
    const KindRow& row = GetParam();
    auto w = Make(row.kind, 0);
    const int N = row.taps, t = row.first;
    auto phi = [&](long long x) { return (x < t || x > t + N - 1) ? 0.0L : static_cast<long double>(w->GetPhi(0, static_cast<int>(x))); };
    EXPECT_EQ(w->GetPhi(0, t), 0.0);
    EXPECT_EQ(w->GetPhi(0, t + N - 1), 0.0);
    long double sum = 0;
    for (int x = t; x < t + N; ++x)
        sum += phi(x);
    EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-10);
    // phi(x) = sum_k h(k) phi(2x - k) at every integer x; x = t + 1 is the
    // equation the normalisation row replaced.
    for (int x = t; x < t + N; ++x) {
        long double rhs = 0;
        for (int k = t; k < t + N; ++k)
            rhs += static_cast<long double>(w->GetMaskH()[k - t]) * phi(2LL * x - k);
        EXPECT_NEAR(static_cast<double>(rhs), static_cast<double>(phi(x)), x == t + 1 ? row.phiTol : 1e-9)
            << "kind " << row.kind << " x = " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, FilterKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

TEST(COrthoWavelet00, Daubechies3MasksAndPhiToThePublishedDigits)
{
    auto w = Make(1, 0);
    const double h[6] = {0.4704672077840468, 1.1411169158313128, 0.6503650005255374,
                         -0.19093441556796734, -0.12083220831035851, 0.04981749973163766};
    const double g[6] = {-0.049817499732, -0.120832208310, 0.190934415568,
                         0.650365000526, -1.141116915831, 0.470467207784};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(w->GetMaskH()[i], h[i], 1e-15) << i;
        EXPECT_NEAR(w->GetMaskG()[i], g[i], 6e-13) << i;
        EXPECT_NEAR(w->GetRecLow(i), kDb3[i], 1e-15) << i;
        EXPECT_NEAR(w->GetRecHigh(i - 4), g[i] / kSqrt2, 6e-13) << i;
        EXPECT_NEAR(w->GetPhi(0, i), kDb3Phi[i], 5e-12) << i;
        EXPECT_EQ(w->GetPhiInt()[i], w->GetPhi(0, i));
    }
    EXPECT_EQ(w->GetRecLow(6), 0.0);
    EXPECT_EQ(w->GetRecLow(-1), 0.0);
    EXPECT_EQ(w->GetRecHigh(2), 0.0);
    EXPECT_EQ(w->GetRecHigh(-5), 0.0);
    EXPECT_EQ(w->GetDecLowStart(), -5);
    EXPECT_EQ(w->GetDecLowEnd(), 0);
    EXPECT_EQ(w->GetDecHighStart(), -1);
    EXPECT_EQ(w->GetDecHighEnd(), 4);
    // Accessor and table values agree bit for bit: mask / sqrt 2.
    EXPECT_EQ(w->GetRecLow(0), w->GetMaskH()[0] / std::sqrt(2.0));
}

TEST(COrthoWavelet00, OddFirstPositionFlipsTheWaveletSign)
{
    // Kind 14 starts at -3: g(p) = (-1)^(p+t+1) h(1-p), the opposite sign
    // of the usual (-1)^(p+1) h(1-p).
    auto w = Make(14, 0);
    const int t = -3;
    for (int p = 2 - 8 - t; p <= 1 - t; ++p) {
        const double h = w->GetMaskH()[(1 - p) - t];
        const double usual = (p & 1) ? h : -h;
        EXPECT_EQ(w->GetMaskG()[p - (2 - 8 - t)], -usual) << "p = " << p;
    }
    // Kind 9 starts at -2 (even): the usual sign.
    auto c1 = Make(9, 0);
    EXPECT_EQ(c1->GetRecHighStart(), -2);
    EXPECT_EQ(c1->GetRecHighEnd(), 3);
    EXPECT_EQ(c1->GetRecLowStart(), -2);
    EXPECT_EQ(c1->GetRecLowEnd(), 3);
    for (int p = -2; p <= 3; ++p) {
        const double h = c1->GetMaskH()[(1 - p) + 2];
        EXPECT_EQ(c1->GetMaskG()[p + 2], (p & 1) ? h : -h) << "p = " << p;
    }
}

TEST(COrthoWavelet00, KindsOutsideTheTableLoadKindZero)
{
    auto zero = Make(0, 0);
    for (int kind : {23, -1, 1000}) {
        auto w = Make(kind, 0);
        EXPECT_EQ(w->GetKind(), kind);
        ASSERT_EQ(w->GetTaps(), 4);
        ASSERT_EQ(w->GetOffset(), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w->GetMaskH()[i], zero->GetMaskH()[i]);
    }
}

TEST(COrthoWavelet00, RefusesLevelsOutsideZeroToTwelve)
{
    COrthoWavelet00 w;
    EXPECT_EQ(w.GetKind(), 2);
    EXPECT_EQ(w.GetLevel(), 8);
    EXPECT_EQ(w.GetPhiRate(), 256);
    EXPECT_EQ(w.GetPhi(0, 1), 0.0);     // nothing sampled yet
    EXPECT_EQ(w.GetRecLow(0), 0.0);
    EXPECT_FALSE(w.Setup(1, 13));
    EXPECT_FALSE(w.Setup(1, -1));
    EXPECT_EQ(w.GetKind(), 2);          // refused before anything is stored
    EXPECT_TRUE(w.Setup(1, 12));
    EXPECT_EQ(w.GetPhiCount(), 4096 * 5);
}

// phi at spacing 2^-level from the published values by the plain recursion
// phi_L[p] = sum_k h_k phi_{L-1}[p - 2^(L-1) k], in long double.
std::vector<long double> RecursivePhi(int level)
{
    std::vector<long double> phi(6);
    for (int i = 0; i < 6; ++i)
        phi[i] = kDb3Phi[i];
    for (int L = 1; L <= level; ++L) {
        const int rate = 1 << L, prev = rate / 2;
        std::vector<long double> next(5 * rate + 1, 0);
        for (int p = 0; p <= 5 * rate; ++p)
            for (int k = 0; k < 6; ++k) {
                const long long idx = static_cast<long long>(p) - static_cast<long long>(prev) * k;
                if (idx >= 0 && idx <= 5 * prev)
                    next[p] += static_cast<long double>(std::sqrt(2.0L) * kDb3[k]) * phi[idx];
            }
        phi = next;
    }
    return phi;
}

TEST(COrthoWavelet00, DyadicSamplesMatchTheRefinementRecursion)
{
    for (int level : {1, 3, 7}) {
        auto w = Make(1, level);
        const int rate = 1 << level;
        ASSERT_EQ(w->GetPhiCount(), 5 * rate);
        ASSERT_EQ(w->GetPhiRate(), rate);
        const auto ref = RecursivePhi(level);
        long double sum = 0;
        for (int p = 0; p < 5 * rate; ++p) {
            EXPECT_NEAR(w->GetPhi(level, p), static_cast<double>(ref[p]), 2e-11) << "level " << level << " p " << p;
            sum += w->GetPhi(level, p);
        }
        // Sum h falls 5.8e-12 short of 2 with the published row, which
        // compounds over the levels.
        EXPECT_NEAR(static_cast<double>(sum / rate), 1.0, level == 1 ? 1e-11 : 5e-11) << "level " << level;
        EXPECT_EQ(w->GetPhi(level, 5 * rate), 0.0);
        EXPECT_EQ(w->GetPhi(level, -1), 0.0);
    }
}

TEST(COrthoWavelet00, PhiLookupAcrossLevels)
{
    // Kind 9 (first position -2) sampled at level 2.
    auto w = Make(9, 2);
    EXPECT_EQ(w->GetPhiStart(2), -8);
    EXPECT_EQ(w->GetPhiEnd(2), 12);
    EXPECT_EQ(w->GetPhiStart(0), -2);
    EXPECT_EQ(w->GetPhiEnd(0), 3);
    EXPECT_EQ(w->GetPhiStart(-5), -2);  // d clamped to the sampling level
    EXPECT_EQ(w->GetPhiStart(9), -8);   // finer than sampled: as level 2
    for (int k = -3; k <= 4; ++k) {
        EXPECT_EQ(w->GetPhi(0, k), w->GetPhi(2, 4 * k)) << k;
        EXPECT_EQ(w->GetPhi(1, k), w->GetPhi(2, 2 * k)) << k;
    }
    EXPECT_EQ(w->GetPhi(5, 3), w->GetPhi(2, 3));
    EXPECT_NE(w->GetPhi(2, -7), 0.0);
    // Indices far outside, and ones whose scaled value needs 64 bits.
    EXPECT_EQ(w->GetPhi(0, 2147483647), 0.0);
    EXPECT_EQ(w->GetPhi(-2147483647 - 1, -2147483647 - 1), 0.0);
    EXPECT_EQ(w->GetRecLow(-2147483647 - 1), 0.0);
    EXPECT_EQ(w->GetDecLow(-2147483647 - 1), 0.0);
}

}  // namespace
