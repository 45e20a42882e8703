// CInterpolation00: Evaluate is a plain convolution (hand cases); Interpolate
// inverts it block by block, so Evaluate(Interpolate(x)) must give x back to
// within the error of cutting the inverse kernel at a samples.
//
// That error is quoted as about 2e-5 (kind 1), 2e-4 (kind 0) and 5e-7
// (kind 2) for white noise in [-1, 1]; it is a typical figure, not a bound:
// a separate numpy rendering of the same block scheme gave 2.3e-5 to 4.1e-5
// for kind 1 over five noise draws of 2048 samples. The limits below are
// 2.5 times the quoted figures; a wrong spill or wrap costs 1e-2 or more.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <vector>

#include "CInterpolation00.h"
#include "COrthoWavelet00.h"
#include "TestNoise.h"

namespace {

using mt::Noise;

// phi at the integers of a filter kind as a kernel: a = N, origin = -t.
struct Kernel {
    std::vector<double> values;
    int a = 0, origin = 0;
};

Kernel KernelOf(int kind)
{
    COrthoWavelet00 w;
    EXPECT_TRUE(w.Setup(kind, 0));
    Kernel k;
    k.a = w.GetTaps();
    k.origin = -w.GetOffset();
    k.values.assign(w.GetPhiInt(), w.GetPhiInt() + k.a);
    return k;
}

const double kGuard = -12345.0;

TEST(CInterpolation00, EvaluateIsTheConvolutionWithPhi)
{
    CInterpolation00 ip;
    const double kernel[3] = {1.0, 2.0, 3.0};  // phi(-1), phi(0), phi(1)
    const double coef[4] = {1.0, 0.0, 0.0, 10.0};
    std::vector<double> out(5, kGuard);
    // out[i] = 1 c[i+1] + 2 c[i] + 3 c[i-1]
    EXPECT_TRUE(ip.Evaluate(out.data(), coef, 4, kernel, 3, 1, 0));
    EXPECT_EQ(out, (std::vector<double>{2.0, 3.0, 10.0, 20.0, kGuard}));
    EXPECT_TRUE(ip.Evaluate(out.data(), coef, 4, kernel, 3, 1, 1));
    EXPECT_EQ(out, (std::vector<double>{2.0 + 30.0, 3.0, 10.0, 20.0 + 1.0, kGuard}));
    // count 1, periodic: every kernel value meets coef[0].
    EXPECT_TRUE(ip.Evaluate(out.data(), coef, 1, kernel, 3, 1, 1));
    EXPECT_EQ(out[0], 6.0);
    EXPECT_EQ(out[1], 3.0);
}

struct NoiseCase {
    int kind;
    double tol;
};

void PrintTo(const NoiseCase& c, std::ostream* os)
{
    *os << "kind " << c.kind;
}

class InterpolateNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(InterpolateNoise, EvaluateOfInterpolateGivesTheSignalBack)
{
    const NoiseCase c = GetParam();
    const Kernel k = KernelOf(c.kind);
    CInterpolation00 ip;
    ASSERT_TRUE(ip.Prepare());
    // Several blocks, a single block, and one shorter than the spills.
    for (int count : {2048, 300, 1000 + 7}) {
        const auto x = Noise(count, 7u + count);
        std::vector<double> coef(count + 3, kGuard), back(count, 0.0);
        ASSERT_TRUE(ip.Interpolate(coef.data(), x.data(), count, k.values.data(), k.a, k.origin, 1));
        for (int i = count; i < count + 3; ++i)
            EXPECT_EQ(coef[i], kGuard);
        ip.Evaluate(back.data(), coef.data(), count, k.values.data(), k.a, k.origin, 1);
        double worst = 0.0;
        for (int i = 0; i < count; ++i)
            worst = std::fmax(worst, std::fabs(back[i] - x[i]));
        EXPECT_LT(worst, c.tol) << "kind " << c.kind << " count " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterpolateNoise,
                         ::testing::Values(NoiseCase{1, 5e-5}, NoiseCase{0, 5e-4}, NoiseCase{2, 1.25e-6},
                                           NoiseCase{9, 2.5e-4}),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

TEST(CInterpolation00, WithoutWrapTheInteriorIsStillRecovered)
{
    const Kernel k = KernelOf(1);
    CInterpolation00 ip;
    ASSERT_TRUE(ip.Prepare());
    const int count = 1500;
    const auto x = Noise(count, 99);
    std::vector<double> coef(count), back(count);
    ASSERT_TRUE(ip.Interpolate(coef.data(), x.data(), count, k.values.data(), k.a, k.origin, 0));
    ip.Evaluate(back.data(), coef.data(), count, k.values.data(), k.a, k.origin, 0);
    for (int i = 40; i < count - 40; ++i)
        ASSERT_NEAR(back[i], x[i], 5e-5) << i;
}

TEST(CInterpolation00, ConstantGivesCoefficientsOfOne)
{
    // phi at the integers sums to 1, so a constant maps to itself.
    const Kernel k = KernelOf(1);
    CInterpolation00 ip;
    ASSERT_TRUE(ip.Prepare());
    std::vector<double> ones(700, 1.0), coef(700);
    ASSERT_TRUE(ip.Interpolate(coef.data(), ones.data(), 700, k.values.data(), k.a, k.origin, 1));
    for (double c : coef)
        ASSERT_NEAR(c, 1.0, 5e-5);
}

TEST(CInterpolation00, RefusalsAndEmptyInput)
{
    const Kernel k = KernelOf(1);
    const auto x = Noise(16, 1);
    std::vector<double> out(16, kGuard);

    CInterpolation00 unprepared;
    EXPECT_FALSE(unprepared.Interpolate(out.data(), x.data(), 16, k.values.data(), k.a, k.origin, 1));

    CInterpolation00 ip;
    ASSERT_TRUE(ip.Prepare());
    std::vector<double> wide(256, 0.0);
    wide[0] = 1.0;
    EXPECT_FALSE(ip.Interpolate(out.data(), x.data(), 16, wide.data(), 256, 0, 1));
    EXPECT_FALSE(ip.Interpolate(out.data(), x.data(), 16, k.values.data(), k.a, -1, 1));
    EXPECT_FALSE(ip.Interpolate(out.data(), x.data(), 16, k.values.data(), k.a, k.a + 1, 1));
    // (1 + z^-1) vanishes at half the sampling rate.
    const double zeroAtNyquist[2] = {1.0, 1.0};
    EXPECT_FALSE(ip.Interpolate(out.data(), x.data(), 16, zeroAtNyquist, 2, 0, 1));

    std::vector<double> untouched(4, kGuard);
    EXPECT_TRUE(ip.Interpolate(untouched.data(), x.data(), 0, k.values.data(), k.a, k.origin, 1));
    EXPECT_TRUE(ip.Evaluate(untouched.data(), x.data(), 0, k.values.data(), k.a, k.origin, 1));
    for (double v : untouched)
        EXPECT_EQ(v, kGuard);
}

}  // namespace
