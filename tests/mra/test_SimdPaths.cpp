// Every vector path this CPU has (SSE2 always; AVX2 and AVX-512 where
// present) on the same inputs: the transforms must give the same bytes on
// all of them. The plain-loop references of the engines' own tests check
// the widest path; this ties the others to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "COrthoMra00.h"
#include "CRISplineMra00.h"
#include "SimdPath.h"
#include "SimdPathGuard.h"
#include "TestNoise.h"

namespace {

// Listed in order of width; each test filters by Supported.
const simd::Path kAllPaths[] = {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512};

using lcg::Noise;

// The size check comes first, so memcmp never reads past the shorter vector.
bool SameBytes(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Lengths and depths that leave every kind of remainder after the widest
// blocks (64 outputs), and short periods that wrap the filters.
const struct Case {
    // 13 << 3 = 104 leaves 40 after one 64-wide block, and 1 << 3 = 8 is shorter than one block. 1
    // << 14 = 16384 is the longest case.
    int nCoarse, J, bSampled;
} kCases[] = {{1, 3, 0}, {3, 4, 1}, {5, 5, 0}, {13, 3, 0}, {16, 7, 0}, {16, 7, 1}, {128, 7, 0}, {1, 14, 0}};

struct RIResult {
    std::vector<double> re, im, y;
};

RIResult RunRI(simd::Path path, const Case& c)
{
    // Switches the path for the process. Callers pass only supported paths, so false here records
    // a failure.
    EXPECT_TRUE(simd::Use(path));
    const int L = c.nCoarse << c.J;
    CRISplineMra00 mra;
    EXPECT_TRUE(mra.Init(L));
    RIResult r{std::vector<double>(L), std::vector<double>(L), std::vector<double>(L)};
    // Seeds depend only on L, so every path gets the same signal and coefficients.
    const std::vector<double> x = Noise(L, 7u + L);
    EXPECT_TRUE(mra.Decompose(CoefPair{r.re.data(), r.im.data()}, x.data(), c.J, c.nCoarse, c.bSampled));
    std::vector<double> cRe = Noise(L, 11u + L), cIm = Noise(L, 13u + L);
    // Synthesis from independent noise, not from r.re/r.im, so it is compared separately.
    EXPECT_TRUE(mra.Reconstruct(r.y.data(), CoefPair{cRe.data(), cIm.data()}, c.J, c.nCoarse, c.bSampled));
    return r;
}

// The same noise serves as the signal for Decompose or as the coefficients for Reconstruct. Every
// case runs unsampled (0).
std::vector<double> RunOrtho(simd::Path path, int nKind, const Case& c, bool bReconstruct)
{
    EXPECT_TRUE(simd::Use(path));
    const int L = c.nCoarse << c.J;
    COrthoMra00 mra;
    EXPECT_TRUE(mra.Init(nKind, L));
    const std::vector<double> x = Noise(L, 17u + L);
    std::vector<double> out(L);
    if (bReconstruct)
        EXPECT_TRUE(mra.Reconstruct(out.data(), x.data(), c.J, c.nCoarse, 0));
    else
        EXPECT_TRUE(mra.Decompose(out.data(), x.data(), c.J, c.nCoarse, 0));
    return out;
}

} // namespace

TEST(SimdPaths, SseIsAlwaysThereAndBestIsSupported)
{
    EXPECT_TRUE(simd::Supported(simd::Path::Sse2));
    // Best must name a path the CPU can run; RecordProperty lists each supported path in the test
    // report.
    EXPECT_TRUE(simd::Supported(simd::Best()));
    for (simd::Path p : kAllPaths)
        if (simd::Supported(p))
            RecordProperty(simd::Name(p), "supported");
}

TEST(SimdPaths, RISplineGivesTheSameBytesOnEveryPath)
{
    PathGuard guard;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "nCoarse=" << c.nCoarse << " J=" << c.J << " bSampled=" << c.bSampled);
        // SSE2 gives the reference bytes, and each supported path, SSE2 included, must reproduce
        // them.
        const RIResult want = RunRI(simd::Path::Sse2, c);
        for (simd::Path p : kAllPaths) {
            if (!simd::Supported(p))
                continue;
            const RIResult got = RunRI(p, c);
            EXPECT_TRUE(SameBytes(got.re, want.re)) << simd::Name(p);
            EXPECT_TRUE(SameBytes(got.im, want.im)) << simd::Name(p);
            EXPECT_TRUE(SameBytes(got.y, want.y)) << simd::Name(p);
        }
    }
}

TEST(SimdPaths, OrthoGivesTheSameBytesOnEveryPath)
{
    PathGuard guard;
    // Four kinds, each through every case, analysis and synthesis.
    for (int nKind : {1, 9, 14, 21}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "kind=" << nKind << " nCoarse=" << c.nCoarse << " J=" << c.J);
            for (bool bReconstruct : {false, true}) {
                const std::vector<double> want = RunOrtho(simd::Path::Sse2, nKind, c, bReconstruct);
                for (simd::Path p : kAllPaths) {
                    if (simd::Supported(p)) {
                        EXPECT_TRUE(SameBytes(RunOrtho(p, nKind, c, bReconstruct), want))
                            << simd::Name(p) << (bReconstruct ? " Reconstruct" : " Decompose");
                    }
                }
            }
        }
    }
}

TEST(SimdPaths, UseRefusesNothingItCannotRun)
{
    PathGuard guard;
    for (simd::Path p : kAllPaths) {
        const simd::Path before = simd::Current();
        // Use succeeds exactly when the path is supported; on refusal, Current keeps the path in
        // force before the call.
        EXPECT_EQ(simd::Use(p), simd::Supported(p));
        EXPECT_EQ(simd::Current(), simd::Supported(p) ? p : before);
    }
}
