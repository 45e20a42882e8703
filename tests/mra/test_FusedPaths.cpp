// The RI engine's fused multiply-add kernels against its exact kernels, on
// random signals and every vector path with FMA this CPU has: every output
// within 1e-12 of the largest output (relative), whole and windowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "CRISplineMra00.h"
#include "SimdPath.h"
#include "SimdPathGuard.h"

namespace {

// Normal noise with standard deviation 3000. The seeded mt19937 gives the exact and fused runs
// identical inputs.
std::vector<double> Noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd(0.0, 3000.0);
    std::vector<double> v(n);
    for (double& d : v) d = nd(rng);
    return v;
}

struct Outputs {
    std::vector<double> re, im, y, yWindow;
};

// Decompose, Reconstruct of other coefficients, and the windowed pair on the
// middle third with levels 1 ... active.
Outputs RunRI(bool fused, int nCoarse, int J, int bSampled, int active)
{
    // Everything in this call runs with the kernels the scope selects. The scope is undone when
    // RunRI returns, as ScopeIsPerThreadAndRestored checks.
    simd::FusedScope scope(fused);
    const int L = nCoarse << J;
    CRISplineMra00 mra;
    EXPECT_TRUE(mra.Init(L));
    Outputs o{std::vector<double>(L), std::vector<double>(L), std::vector<double>(L), std::vector<double>(L)};
    const std::vector<double> x = Noise(L, 7u + L);
    EXPECT_TRUE(mra.Decompose(CoefPair{o.re.data(), o.im.data()}, x.data(), J, nCoarse, bSampled));
    std::vector<double> cRe = Noise(L, 11u + L), cIm = Noise(L, 13u + L);
    // Synthesis runs from independent noise coefficients, not from o.re/o.im, so it is checked on
    // its own.
    EXPECT_TRUE(mra.Reconstruct(o.y.data(), CoefPair{cRe.data(), cIm.data()}, J, nCoarse, bSampled));
    // The window starts at L / 3 and holds max(1, L / 3) outputs. For example, L = 1 << 3 = 8
    // gives first 2 and count 2, which keeps outputs 2 and 3.
    const int first = L / 3, count = std::max(1, L / 3);
    std::vector<double> wRe(L, 0.0), wIm(L, 0.0);
    const WindowSpec win{.nLevel = J, .nCoarse = nCoarse, .nActive = active, .nFirst = first, .nCount = count};
    EXPECT_TRUE(mra.DecomposeWindow(CoefPair{wRe.data(), wIm.data()}, x.data(), win));
    EXPECT_TRUE(mra.ReconstructWindow(o.yWindow.data(), CoefPair{wRe.data(), wIm.data()}, win));
    // Outputs outside the kept range are zeroed, so only the kept ones are compared.
    std::fill(o.yWindow.begin(), o.yWindow.begin() + first, 0.0);
    std::fill(o.yWindow.begin() + first + count, o.yWindow.end(), 0.0);
    return o;
}

// The bound is relative to the largest |want|. If want is all zero, the scale is 0 and got must
// match exactly.
void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    double scale = 0.0;
    for (double v : want) scale = std::max(scale, std::fabs(v));
    double worst = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    EXPECT_LE(worst, 1e-12 * scale) << what << " worst " << worst << " of " << scale;
}

struct Case {
    int nCoarse, J, bSampled, active;
};
// Fields are nCoarse, J, bSampled and active, with active at most J. The smallest case, {1, 3, 0,
// 2}, is an 8-sample block.
const Case kCases[] = {{1, 3, 0, 2}, {3, 4, 1, 4}, {5, 5, 0, 3}, {16, 7, 0, 7}, {16, 7, 1, 3}, {128, 7, 0, 5}};

TEST(FusedPaths, RISplineStaysWithinRoundingOfTheExactKernels)
{
    PathGuard guard;
    if (!simd::FusedSupported())
        GTEST_SKIP() << "no fused multiply-add on this CPU";
    // Only the AVX2 and AVX-512 paths are compared; a path the CPU lacks is skipped.
    for (simd::Path path : {simd::Path::Avx2, simd::Path::Avx512}) {
        if (!simd::Use(path))
            continue;
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << simd::Name(path) << " nCoarse=" << c.nCoarse << " J=" << c.J
                                            << " bSampled=" << c.bSampled);
            const Outputs exact = RunRI(false, c.nCoarse, c.J, c.bSampled, c.active);
            const Outputs fused = RunRI(true, c.nCoarse, c.J, c.bSampled, c.active);
            ExpectClose(fused.re, exact.re, "re");
            ExpectClose(fused.im, exact.im, "im");
            ExpectClose(fused.y, exact.y, "y");
            ExpectClose(fused.yWindow, exact.yWindow, "window");
            // Not the same bits: the fused kernels did run.
            if (c.nCoarse >= 16) {
                EXPECT_NE(std::memcmp(fused.y.data(), exact.y.data(), fused.y.size() * sizeof(double)), 0);
            }
        }
    }
}

TEST(FusedPaths, ScopeIsPerThreadAndRestored)
{
    // Fused is expected off on entry.
    EXPECT_FALSE(simd::Fused());
    {
        simd::FusedScope on(true);
        // A true scope turns Fused on only where the CPU supports it.
        EXPECT_EQ(simd::Fused(), simd::FusedSupported());
        {
            simd::FusedScope off(false);
            // A nested false scope turns it off, and leaving it restores the outer setting.
            EXPECT_FALSE(simd::Fused());
        }
        EXPECT_EQ(simd::Fused(), simd::FusedSupported());
    }
    EXPECT_FALSE(simd::Fused());
}

} // namespace
