// The windowed transforms of the RI and orthogonal engines: only the coefficients and values
// that reach the kept outputs are computed, each the same bits as the full
// transforms give. Everything the window may skip is NaN on the windowed
// side and arbitrary on the full side, so a value the window misses shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "COrthoMra00.h"
#include "CRISplineMra00.h"
#include "SimdPath.h"
#include "SimdPathGuard.h"
#include "TestNoise.h"

namespace {

// Every slot the windowed side may leave unwritten starts as NaN. SameBytes compares bit patterns,
// so a NaN left where the window should have written never matches the full transform's value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using lcg::Noise;

// Compares n doubles bit for bit with memcmp, so 0.0 and -0.0 differ while identical NaN patterns
// match. A negative n gives false instead of becoming a huge size_t count, and n of zero gives
// true.
bool SameBytes(const double* a, const double* b, int n)
{
    return n >= 0 && std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

// One window case. A block of nCoarse << J samples is decomposed J levels. Levels 1 ... nActive
// are windowed, and outputs nFirst ... nFirst + nCount - 1 are kept.
struct Case {
    int nCoarse, J, nActive, nFirst, nCount;
    WindowSpec Window() const
    {
        return {.nLevel = J, .nCoarse = nCoarse, .nActive = nActive, .nFirst = nFirst, .nCount = nCount};
    }
};

// A kept centre inside a long block, windows at both ends (their reach
// wraps: whole bands), a single output, the whole block, and the depths
// from none to all; then short signals with windows and depths drawn at
// random.
std::vector<Case> Cases()
{
    // Eight of these nine have L = 64 << 7 or 128 << 6 = 8192. {64, 7, 3, 7900, 292} ends at 7900
    // + 292 = 8192, the block's last sample. {64, 7, 0, 100, 50} windows no level. {16, 5, 5, 0,
    // 512} keeps the whole 512-sample block with every level active.
    std::vector<Case> v = {{64, 7, 3, 3840, 763}, {64, 7, 7, 3840, 763}, {64, 7, 1, 4000, 1},
                           {64, 7, 0, 100, 50},   {64, 7, 3, 0, 300},    {64, 7, 3, 7900, 292},
                           {16, 5, 5, 0, 512},    {3, 4, 2, 17, 20},     {128, 6, 4, 1000, 4000}};
    // Fixed seed, so every run and every SIMD path sees the same case list.
    std::uint32_t nSeed = 3;
    auto draw = [&nSeed](int n) {
        // Linear congruential step modulo 2^32 through unsigned wrap-around. The low 8 bits are
        // dropped before the modulo because they cycle with the shortest periods. n must be
        // positive, and the result lies in [0, n).
        nSeed = nSeed * 1664525u + 1013904223u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int i = 0; i < 60; ++i) {
        Case c;
        // nCoarse is 1 ... 40, J is 1 ... 6, and nActive is 0 ... J, so a case can window no level
        // or every level.
        c.nCoarse = 1 + draw(40);
        c.J = 1 + draw(6);
        c.nActive = draw(c.J + 1);
        const int L = c.nCoarse << c.J;
        // nCount is 1 ... L, and nFirst is 0 ... L - nCount, so the window always fits. For
        // example, L = 24 with nCount = 24 gives draw(1) = 0.
        c.nCount = 1 + draw(L);
        c.nFirst = draw(L - c.nCount + 1);
        v.push_back(c);
    }
    return v;
}

class EngineWindow : public ::testing::TestWithParam<simd::Path> {};

TEST_P(EngineWindow, RISplineGivesTheFullTransformsBitsWhereTheKeptOutputsReach)
{
    PathGuard guard;
    // Use returns false for a path this CPU lacks; the test is then skipped, not failed.
    if (!simd::Use(GetParam()))
        GTEST_SKIP() << "path not supported by this CPU";
    for (const Case& c : Cases()) {
        SCOPED_TRACE(testing::Message() << "nCoarse " << c.nCoarse << " J " << c.J << " active " << c.nActive
                                        << " first " << c.nFirst << " count " << c.nCount);
        const int L = c.nCoarse << c.J;
        CRISplineMra00 mra;
        ASSERT_TRUE(mra.Init(L));
        // The seed depends on L, so blocks of different length get different signals.
        const std::vector<double> x = Noise(L, 7u + static_cast<std::uint32_t>(L));

        // Full coefficients go to re/im. The windowed ones go to wre/wim, which start as NaN so
        // anything the window skips stays NaN.
        std::vector<double> re(L), im(L), wre(L, kNaN), wim(L, kNaN);
        ASSERT_TRUE(mra.Decompose({re.data(), im.data()}, x.data(), c.J, c.nCoarse, 0));
        ASSERT_TRUE(mra.DecomposeWindow({wre.data(), wim.data()}, x.data(), c.Window()));

        // Full side: the window's coefficients, other numbers elsewhere in
        // the active levels, zero beyond. Windowed side: NaN outside.
        std::vector<double> dre(L, 0.0), dim(L, 0.0), vre(L, kNaN), vim(L, kNaN);
        // Outside each window band the full side gets these unrelated values, negated for the
        // imaginary part. If the windowed synthesis needed them, its kept outputs could not match.
        const std::vector<double> other = Noise(L, 99u);
        for (int j = 1; j <= c.nActive; ++j) {
            const int n = L >> j;
            // Starting at {-1, -1} makes a DetailWindow that returns true without writing fail the
            // range check below.
            IndexSpan band{-1, -1};
            ASSERT_TRUE(mra.DetailWindow(c.Window(), j, band));
            const int lo = band.lo, hi = band.hi;
            // Level j's n = L >> j details sit at [n, 2n) of the packed layout, so the band must
            // be non-empty and lie in [0, n).
            ASSERT_TRUE(0 <= lo && lo < hi && hi <= n) << "level " << j;
            EXPECT_TRUE(SameBytes(re.data() + n + lo, wre.data() + n + lo, hi - lo)) << "level " << j;
            EXPECT_TRUE(SameBytes(im.data() + n + lo, wim.data() + n + lo, hi - lo)) << "level " << j;
            // Inside the band, both sides get the full transform's coefficients. Outside it, the
            // full side gets the other values and the windowed side keeps NaN. The approximation
            // and levels below nActive stay 0 on the full side and NaN on the windowed side.
            for (int k = 0; k < n; ++k) {
                const bool in = k >= lo && k < hi;
                dre[n + k] = in ? re[n + k] : other[n + k];
                dim[n + k] = in ? im[n + k] : -other[n + k];
                if (in) {
                    vre[n + k] = re[n + k];
                    vim[n + k] = im[n + k];
                }
            }
        }
        std::vector<double> y(L), wy(L, kNaN);
        ASSERT_TRUE(mra.Reconstruct(y.data(), {dre.data(), dim.data()}, c.J, c.nCoarse, 0));
        ASSERT_TRUE(mra.ReconstructWindow(wy.data(), {vre.data(), vim.data()}, c.Window()));
        // Only the kept outputs are compared; the rest of wy may be NaN.
        EXPECT_TRUE(SameBytes(y.data() + c.nFirst, wy.data() + c.nFirst, c.nCount));
    }
}

// Each instance is named by simd::Name, so failures show the path.
INSTANTIATE_TEST_SUITE_P(EveryPath, EngineWindow,
                         ::testing::Values(simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512),
                         [](const auto& info) { return std::string(simd::Name(info.param)); });

// The same for the orthogonal engine (real coefficients), a short and a
// long filter.
TEST_P(EngineWindow, OrthogonalEngineGivesTheFullTransformsBits)
{
    PathGuard guard;
    if (!simd::Use(GetParam()))
        GTEST_SKIP() << "path not supported by this CPU";
    for (int kind : {1, 18, 22}) {
        // One Init with length 8192, the longest case length (64 << 7 or 128 << 6), is reused by
        // every case of this kind.
        COrthoMra00 mra;   // set up once: the longest filters take a while
        ASSERT_TRUE(mra.Init(kind, 8192));
        for (const Case& c : Cases()) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " nCoarse " << c.nCoarse << " J " << c.J
                                            << " active " << c.nActive << " first " << c.nFirst << " count "
                                            << c.nCount);
            const int L = c.nCoarse << c.J;
            // Seed offset 11 gives signals other than the RI test's, which uses offset 7.
            const std::vector<double> x = Noise(L, 11u + static_cast<std::uint32_t>(L));
            std::vector<double> co(L), wco(L, kNaN);
            ASSERT_TRUE(mra.Decompose(co.data(), x.data(), c.J, c.nCoarse, 0));
            ASSERT_TRUE(mra.DecomposeWindow(wco.data(), x.data(), c.Window()));
            // Same layout as the RI test with one real array: d is 0 beyond the active levels, v
            // is NaN outside the bands.
            std::vector<double> d(L, 0.0), v(L, kNaN);
            const std::vector<double> other = Noise(L, 98u);
            for (int j = 1; j <= c.nActive; ++j) {
                const int n = L >> j;
                IndexSpan band{-1, -1};
                ASSERT_TRUE(mra.DetailWindow(c.Window(), j, band));
                const int lo = band.lo, hi = band.hi;
                ASSERT_TRUE(0 <= lo && lo < hi && hi <= n) << "level " << j;
                EXPECT_TRUE(SameBytes(co.data() + n + lo, wco.data() + n + lo, hi - lo)) << "level " << j;
                for (int k = 0; k < n; ++k) {
                    const bool in = k >= lo && k < hi;
                    d[n + k] = in ? co[n + k] : other[n + k];
                    if (in)
                        v[n + k] = co[n + k];
                }
            }
            std::vector<double> y(L), wy(L, kNaN);
            ASSERT_TRUE(mra.Reconstruct(y.data(), d.data(), c.J, c.nCoarse, 0));
            ASSERT_TRUE(mra.ReconstructWindow(wy.data(), v.data(), c.Window()));
            EXPECT_TRUE(SameBytes(y.data() + c.nFirst, wy.data() + c.nFirst, c.nCount));
        }
    }
}

TEST(EngineWindowRefusal, RefusesWindowsOutsideTheSignalAndDepthsOutsideTheTransform)
{
    CRISplineMra00 mra;
    ASSERT_TRUE(mra.Init(1024));
    std::vector<double> x(1024, 1.0), re(1024), im(1024);
    const CoefPair c{re.data(), im.data()};
    // nActive 6 is deeper than the 5 levels.
    const WindowSpec deeper{.nLevel = 5, .nCoarse = 32, .nActive = 6, .nFirst = 0, .nCount = 10};
    // 1020 + 5 = 1025 runs past the 1024 samples.
    const WindowSpec pastEnd{.nLevel = 5, .nCoarse = 32, .nActive = 3, .nFirst = 1020, .nCount = 5};
    const WindowSpec before{.nLevel = 5, .nCoarse = 32, .nActive = 3, .nFirst = -1, .nCount = 5};
    const WindowSpec empty{.nLevel = 5, .nCoarse = 32, .nActive = 3, .nFirst = 0, .nCount = 0};
    // 64 << 5 = 2048 samples is longer than the length 1024 given to Init.
    const WindowSpec tooLong{.nLevel = 5, .nCoarse = 64, .nActive = 3, .nFirst = 0, .nCount = 10};
    EXPECT_FALSE(mra.DecomposeWindow(c, x.data(), deeper));
    EXPECT_FALSE(mra.DecomposeWindow(c, x.data(), pastEnd));
    EXPECT_FALSE(mra.ReconstructWindow(x.data(), c, before));
    EXPECT_FALSE(mra.ReconstructWindow(x.data(), c, empty));
    EXPECT_FALSE(mra.ReconstructWindow(x.data(), c, tooLong));
    COrthoMra00 ortho;
    ASSERT_TRUE(ortho.Init(1, 1024));
    // The orthogonal engine, also set up for 1024, must refuse the same specs.
    EXPECT_FALSE(ortho.DecomposeWindow(re.data(), x.data(), deeper));
    EXPECT_FALSE(ortho.ReconstructWindow(im.data(), re.data(), pastEnd));
    EXPECT_FALSE(ortho.ReconstructWindow(im.data(), re.data(), tooLong));
}

} // namespace
