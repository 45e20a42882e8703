// CFft00: radix-2 FFT checked against a direct DFT in long double, plus the
// table and buffer handling of Prepare.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "CFft00.h"

namespace {

// Real and imaginary parts are kept in separate arrays, the form Transform takes.
struct Signal {
    std::vector<double> re, im;
};

Signal RandomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Signal s{std::vector<double>(n), std::vector<double>(n)};
    for (int i = 0; i < n; ++i) {
        s.re[i] = u(rng);
        s.im[i] = u(rng);
    }
    return s;
}

// X_k = sum_j x_j e^(-2 pi i jk/n) in long double.
Signal DirectDft(const Signal& x)
{
    const size_t n = x.re.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    Signal X{std::vector<double>(n), std::vector<double>(n)};
    for (size_t k = 0; k < n; ++k) {
        long double sr = 0, si = 0;
        for (size_t j = 0; j < n; ++j) {
            // Reducing j·k modulo n first keeps the angle within one turn, so cos and sin stay
            // accurate at large n.
            const long double a = -2 * pi * static_cast<long double>((j * k) % n) / n;
            sr += x.re[j] * std::cos(a) - x.im[j] * std::sin(a);
            si += x.re[j] * std::sin(a) + x.im[j] * std::cos(a);
        }
        X.re[k] = static_cast<double>(sr);
        X.im[k] = static_cast<double>(si);
    }
    return X;
}

TEST(CFft00, ForwardMatchesDirectSumAndInverseReturnsInput)
{
    CFft00 fft;
    for (int pow : {0, 1, 3, 6, 9}) {
        const int n = 1 << pow;
        ASSERT_TRUE(fft.Prepare(pow));
        const Signal x = RandomSignal(n, 11u + pow);
        const Signal ref = DirectDft(x);
        Signal y = x;
        ASSERT_TRUE(fft.Transform(y.re.data(), y.im.data(), 1));
        // The tolerance grows with log2 n and sqrt n: for pow 9, 1e-15·10·22.6·2 ≈ 4.5e-13.
        const double tol = 1e-15 * (pow + 1) * std::sqrt(static_cast<double>(n)) * 2;
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(y.re[k], ref.re[k], tol) << "n " << n << " k " << k;
            EXPECT_NEAR(y.im[k], ref.im[k], tol) << "n " << n << " k " << k;
        }
        // Direction -1 is the inverse, which includes the 1/n scaling, so it should return the
        // input.
        ASSERT_TRUE(fft.Transform(y.re.data(), y.im.data(), -1));
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(y.re[k], x.re[k], 1e-15 * (pow + 1)) << "n " << n;
            EXPECT_NEAR(y.im[k], x.im[k], 1e-15 * (pow + 1)) << "n " << n;
        }
    }
}

// An impulse at 0 gives exactly 1 in every bin, and eight ones give exactly 8 in bin 0.
TEST(CFft00, ImpulseAndConstant)
{
    CFft00 fft;
    ASSERT_TRUE(fft.Prepare(3));
    std::vector<double> re(8, 0.0), im(8, 0.0);
    re[0] = 1.0;
    fft.Transform(re.data(), im.data(), 1);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(re[k], 1.0);
        EXPECT_EQ(im[k], 0.0);
    }
    std::vector<double> cr(8, 1.0), ci(8, 0.0);
    fft.Transform(cr.data(), ci.data(), 1);
    EXPECT_EQ(cr[0], 8.0);
    for (int k = 1; k < 8; ++k) {
        EXPECT_NEAR(cr[k], 0.0, 1e-15);
        EXPECT_NEAR(ci[k], 0.0, 1e-15);
    }
    // The inverse divides by n.
    fft.Transform(cr.data(), ci.data(), -1);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(cr[k], 1.0, 1e-15);
}

// With Prepare(4) the size is 16, so the last four of the 20 values must stay bit-identical.
TEST(CFft00, TransformTouchesOnlyNValues)
{
    CFft00 fft;
    ASSERT_TRUE(fft.Prepare(4));
    Signal x = RandomSignal(20, 3);
    const Signal before = x;
    fft.Transform(x.re.data(), x.im.data(), 1);
    for (int i = 16; i < 20; ++i) {
        EXPECT_EQ(x.re[i], before.re[i]);
        EXPECT_EQ(x.im[i], before.im[i]);
    }
}

// Before any Prepare, pow and size read -1. Preparing the same pow again keeps the same table
// pointer.
TEST(CFft00, PrepareReusesTablesAndBuffer)
{
    CFft00 fft;
    EXPECT_EQ(fft.GetPow(), -1);
    EXPECT_EQ(fft.GetSize(), -1);
    ASSERT_TRUE(fft.Prepare(9));
    const double* tables = fft.GetCosFwd();
    ASSERT_TRUE(fft.Prepare(9));
    EXPECT_EQ(fft.GetCosFwd(), tables);
    EXPECT_EQ(fft.GetCapacity(), 512);

    // A smaller size keeps the larger buffer and rebuilds the tables.
    ASSERT_TRUE(fft.Prepare(3));
    EXPECT_EQ(fft.GetCapacity(), 512);
    EXPECT_EQ(fft.GetSize(), 8);
    EXPECT_NEAR(fft.GetCosFwd()[2], 0.0, 1e-16);  // cos(-2 pi 2/8)
    const Signal x = RandomSignal(8, 5);
    const Signal ref = DirectDft(x);
    Signal y = x;
    fft.Transform(y.re.data(), y.im.data(), 1);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(y.re[k], ref.re[k], 1e-14);

    // A rejected Prepare leaves the earlier size of 8 in place.
    EXPECT_FALSE(fft.Prepare(-1));
    EXPECT_FALSE(fft.Prepare(CFft00::kMaxPow + 1));
    EXPECT_EQ(fft.GetSize(), 8);
}

TEST(CFft00, BitReverseOrder)
{
    // Over 3 bits, index 1 (001) swaps with 4 (100) and 3 (011) with 6 (110); pow 0 leaves its
    // single element unchanged.
    std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7}, scratch(8);
    CFft00::BitReverse(scratch.data(), x.data(), 3);
    EXPECT_EQ(x, (std::vector<double>{0, 4, 2, 6, 1, 5, 3, 7}));
    std::vector<double> one = {42.0};
    CFft00::BitReverse(scratch.data(), one.data(), 0);
    EXPECT_EQ(one[0], 42.0);
}

}  // namespace
