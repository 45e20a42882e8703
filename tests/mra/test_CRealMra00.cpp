// The real-valued engine selector: routing by kind, the cleared imaginary
// parts and the length rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "COrthoMra00.h"
#include "CRealMra00.h"

namespace {

std::vector<double> Uniform(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

struct Coefs {
    std::vector<double> re, im;
    explicit Coefs(size_t n, double fill) : re(n, fill), im(n, fill) {}
    CoefPair View() { return CoefPair{re.data(), im.data()}; }
};

} // namespace

TEST(RealMra, Kind1RoundTripWithZeroImaginaryParts)
{
    CRealMra00 mra;
    ASSERT_TRUE(mra.Init(1, 16384));
    auto x = Uniform(2048, 1);
    Coefs c(2048 + 8, 7.0);
    ASSERT_TRUE(mra.Decompose(c.View(), x.data(), 7, 16, 0));
    for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(c.im[i], 0.0);
    EXPECT_EQ(c.im[2048], 7.0);   // nothing beyond L
    std::vector<double> y(2048 + 8, 9.0);
    ASSERT_TRUE(mra.Reconstruct(y.data(), c.View(), 7, 16, 0));
    for (size_t i = 0; i < 2048; ++i) ASSERT_NEAR(y[i], x[i], 2e-11) << i;
    EXPECT_EQ(y[2048], 9.0);
}

TEST(RealMra, LengthRules)
{
    CRealMra00 mra;
    ASSERT_TRUE(mra.Init(1, 16384));
    std::vector<double> x(16385, 1.0), y(16385, 5.0);
    Coefs c(16385, 3.0);
    // nCoarse 0: Decompose refuses and touches nothing; Reconstruct succeeds
    // and writes nothing.
    EXPECT_FALSE(mra.Decompose(c.View(), x.data(), 7, 0, 0));
    EXPECT_EQ(c.im[0], 3.0);
    EXPECT_TRUE(mra.Reconstruct(y.data(), c.View(), 7, 0, 0));
    EXPECT_EQ(y[0], 5.0);
    // 16385 = 16385 * 2^0 is refused, 16384 accepted.
    EXPECT_FALSE(mra.Decompose(c.View(), x.data(), 0, 16385, 0));
    EXPECT_FALSE(mra.Decompose(c.View(), x.data(), -1, 16, 0));
    EXPECT_FALSE(mra.Decompose(c.View(), x.data(), 40, 1, 0));
    EXPECT_FALSE(mra.Decompose(c.View(), x.data(), 2, 0x40000000, 0));
    EXPECT_EQ(c.re[0], 3.0);
    EXPECT_TRUE(mra.Decompose(c.View(), x.data(), 14, 1, 0));
}

TEST(RealMra, DepthZeroCopies)
{
    CRealMra00 mra;
    ASSERT_TRUE(mra.Init(1, 64));
    auto x = Uniform(64, 2);
    Coefs c(64, 0.0);
    ASSERT_TRUE(mra.Decompose(c.View(), x.data(), 0, 64, 0));
    EXPECT_EQ(c.re, x);
    std::vector<double> y(64);
    ASSERT_TRUE(mra.Reconstruct(y.data(), c.View(), 0, 64, 0));
    EXPECT_EQ(y, x);
}

TEST(RealMra, KindsRouteToTheRightTransform)
{
    // Kind 32 is the order-2 spline MRA: a constant gives 2^(3/2) at J = 3.
    CRealMra00 spline;
    ASSERT_TRUE(spline.Init(32, 256));
    std::vector<double> one(256, 1.0);
    Coefs c(256, 0.0);
    ASSERT_TRUE(spline.Decompose(c.View(), one.data(), 3, 32, 0));
    for (size_t i = 0; i < 32; ++i) ASSERT_NEAR(c.re[i], 2.0 * std::sqrt(2.0), 1e-9);

    // Kind 31 is the orthogonal MRA with the kind-0 (4-tap) filter.
    CRealMra00 real;
    COrthoMra00 ortho;
    ASSERT_TRUE(real.Init(31, 256));
    ASSERT_TRUE(ortho.Init(0, 256));
    auto x = Uniform(256, 3);
    std::vector<double> direct(256);
    ASSERT_TRUE(ortho.Decompose(direct.data(), x.data(), 3, 32, 0));
    ASSERT_TRUE(real.Decompose(c.View(), x.data(), 3, 32, 0));
    EXPECT_EQ(c.re, direct);
}

TEST(RealMra, NotReadyClearsTheImaginaryPartsAndFails)
{
    CRealMra00 mra;   // no Init: ready is false, the maximum length 0
    std::vector<double> x(8, 1.0), y(8, 4.0);
    Coefs c(8, 2.0);
    EXPECT_FALSE(mra.Decompose(c.View(), x.data(), 1, 4, 0));   // 8 > 0: refused first
    EXPECT_EQ(c.im[0], 2.0);
    EXPECT_FALSE(mra.Reconstruct(y.data(), c.View(), 1, 4, 0));
    EXPECT_EQ(y[0], 4.0);

    // Ready once, then a failed Init: the length passes, im is cleared.
    ASSERT_TRUE(mra.Init(1, 8));
    EXPECT_FALSE(mra.Init(1, -1));
    EXPECT_FALSE(mra.Decompose(c.View(), x.data(), 0, -1, 0));
    EXPECT_EQ(c.im[0], 2.0);
}

// Whatever an imaginary part held before (one stray value anywhere, a
// negative zero, a NaN), the analyses leave +0.0 there.
TEST(RealMra, AnalysesLeavePositiveZeroImaginaryParts)
{
    CRealMra00 mra;
    ASSERT_TRUE(mra.Init(1, 1024));
    const auto x = Uniform(1024, 3);
    const double strays[] = {-0.0, 1.0, 4.9e-324, std::numeric_limits<double>::quiet_NaN(), -1e300};
    const WindowSpec win{.nLevel = 5, .nCoarse = 32, .nActive = 3, .nFirst = 100, .nCount = 600};
    for (const double v : strays) {
        for (const size_t at : {size_t{0}, size_t{1}, size_t{517}, size_t{1023}}) {
            Coefs c(1024, 0.0);
            c.im[at] = v;
            ASSERT_TRUE(mra.Decompose(c.View(), x.data(), 5, 32, 0));
            for (size_t i = 0; i < 1024; ++i)
                ASSERT_TRUE(c.im[i] == 0.0 && !std::signbit(c.im[i])) << v << " at " << at << ", index " << i;

            Coefs w(1024, 0.0);
            w.im[at] = v;
            ASSERT_TRUE(mra.DecomposeWindow(w.View(), x.data(), win));
            for (int j = 1; j <= win.nActive; ++j) {
                IndexSpan band;
                ASSERT_TRUE(mra.DetailWindow(win, j, band));
                const int n = 1024 >> j;
                for (int k = band.lo; k < band.hi; ++k)
                    ASSERT_TRUE(w.im[n + k] == 0.0 && !std::signbit(w.im[n + k]))
                        << v << " at " << at << ", level " << j << ", index " << k;
            }
        }
    }
}
