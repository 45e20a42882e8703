// The vectorised shrink rules against the plain per-coefficient rule, bit
// for bit, on every vector path this CPU has: the edge values (magnitude
// equal to the threshold, zeros of both signs, NaN, infinities, subnormals,
// negative and zero thresholds) and band lengths that leave every remainder
// after whole vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Shrink.h"
#include "SimdPath.h"
#include "SimdPathGuard.h"

namespace {

using denoise::Shape;

// The rule as written for one coefficient: m = sqrt(a a + b b); hard keeps
// m > t; soft gives ((m - t) a) / m for m > t and m > 0; raised-cosine
// gives a (1 - cos(pi m / t)) / 2 for 0 < m <= t and a above t; else 0.0.
void PlainShrink(Shape shape, double t, const double* re, const double* im, double* outRe, double* outIm, int n)
{
    const double kPi = 3.141592653589793;
    for (int k = 0; k < n; ++k) {
        const double a = re[k];
        const double b = im[k];
        const double m = std::sqrt(a * a + b * b);
        double r = 0.0, i = 0.0;
        switch (shape) {
        case Shape::Hard:
            if (m > t) {
                r = a;
                i = b;
            }
            break;
        case Shape::Soft:
            if (m > t && m > 0) {
                r = ((m - t) * a) / m;
                i = ((m - t) * b) / m;
            }
            break;
        case Shape::Smooth:
            if (!(m > 0)) {
                break;
            } else if (m <= t) {
                const double w = (1 - std::cos(kPi * m / t)) * 0.5;
                r = a * w;
                i = b * w;
            } else {
                r = a;
                i = b;
            }
            break;
        }
        outRe[k] = r;
        outIm[k] = i;
    }
}

bool SameBytes(const std::vector<double>& a, const std::vector<double>& b)
{
    // An empty vector may have no storage, and memcmp takes no null pointer.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The edge values and pseudo-random ones around the thresholds below.
void EdgeValues(std::vector<double>& re, std::vector<double>& im)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // (re, im) pairs: 3-4-5 magnitudes at and around t = 5, zeros of both
    // signs, non-finite parts, subnormals, huge parts whose squares overflow.
    re = {3, -3, 3, 0, -0.0, 0, 5, -5, 4.999999999, 5.000000001, nan, inf, -inf, 1, tiny, -tiny, 1e300,
          -1e-300, 2.5, 1e-3, 7, -8, 0.5, 6};
    im = {4, 4, -4, 0, 0, -0.0, 0, 0, 0, 0, 1, 0, 1, nan, tiny, 0, 1e300, 1e-300, -2.5, 1e-3, -7, 8, 0.25, 0};
    // Then pseudo-random values around the thresholds below.
    std::uint32_t nSeed = 5;
    for (int k = 0; k < 200; ++k) {
        nSeed = nSeed * 1664525u + 1013904223u;
        re.push_back((static_cast<double>(nSeed >> 8) / 16777216.0 - 0.5) * 20.0);
        nSeed = nSeed * 1664525u + 1013904223u;
        im.push_back(k % 3 == 0 ? 0.0 : (static_cast<double>(nSeed >> 8) / 16777216.0 - 0.5) * 20.0);
    }
}

} // namespace

TEST(ShrinkVector, MatchesThePlainRuleBitForBitOnEveryPath)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    std::vector<double> re, im;
    EdgeValues(re, im);
    const int nAll = static_cast<int>(re.size());

    PathGuard guard;
    const simd::Path paths[] = {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512};
    for (simd::Path path : paths) {
        if (!simd::Use(path))
            continue;
        for (Shape shape : {Shape::Hard, Shape::Soft, Shape::Smooth}) {
            for (double t : {5.0, 0.0, -0.0, -2.0, 3.3, inf, nan, tiny}) {
                // Every remainder after whole vectors of 2, 4 and 8, and
                // bands that start off the vector grid.
                for (int nFirst : {0, 1, 3}) {
                    for (int n : {0, 1, 2, 3, 5, 7, 8, 9, 15, 17, nAll - 3}) {
                        SCOPED_TRACE(testing::Message() << simd::Name(path) << " shape=" << static_cast<int>(shape)
                                                        << " t=" << t << " first=" << nFirst << " n=" << n);
                        std::vector<double> gotRe(n, -1.0), gotIm(n, -1.0), wantRe(n, -2.0), wantIm(n, -2.0);
                        denoise::shrinkBand(shape, t, re.data() + nFirst, im.data() + nFirst, gotRe.data(),
                                            gotIm.data(), n);
                        PlainShrink(shape, t, re.data() + nFirst, im.data() + nFirst, wantRe.data(),
                                    wantIm.data(), n);
                        ASSERT_TRUE(SameBytes(gotRe, wantRe));
                        ASSERT_TRUE(SameBytes(gotIm, wantIm));
                    }
                }
            }
        }
    }
}

TEST(ShrinkVector, WorksInPlace)
{
    std::vector<double> re = {3, 1, -6, 0, 10}, im = {4, 0, 8, 0, 0};
    denoise::shrinkBand(Shape::Soft, 5.0, re.data(), im.data(), re.data(), im.data(), 5);
    // Magnitudes 5, 1, 10, 0, 10 shrink by 5: 0, 0, half, 0, half.
    const std::vector<double> wantRe = {0, 0, -3, 0, 5}, wantIm = {0, 0, 4, 0, 0};
    EXPECT_EQ(re, wantRe);
    EXPECT_EQ(im, wantIm);
}

// The removed part in place: c - T(c) from shrinkBand, and whether any of it
// is other than +-0; for a real band (imaginary parts +0.0, not passed) the
// same real parts and the same answer.
TEST(ShrinkVector, RemovedPartMatchesShrinkAndSubtraction)
{
    std::vector<double> re, im;
    EdgeValues(re, im);
    const int nAll = static_cast<int>(re.size());
    const std::vector<double> zeros(re.size(), 0.0);
    PathGuard guard;
    for (simd::Path path : {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512}) {
        if (!simd::Use(path))
            continue;
        for (Shape shape : {Shape::Hard, Shape::Soft, Shape::Smooth}) {
            for (double t : {5.0, 0.0, -2.0, 3.3, std::numeric_limits<double>::infinity(), -1e308, 1e9}) {
                for (int n : {0, 1, 3, 8, 9, 17, nAll}) {
                    for (bool real : {false, true}) {
                        SCOPED_TRACE(testing::Message() << simd::Name(path) << " shape=" << static_cast<int>(shape)
                                                        << " t=" << t << " n=" << n << " real=" << real);
                        const std::vector<double>& srcIm = real ? zeros : im;
                        std::vector<double> tre(n), tim(n), wantRe(n), wantIm(n);
                        denoise::shrinkBand(shape, t, re.data(), srcIm.data(), tre.data(), tim.data(), n);
                        bool wantAny = false;
                        for (int k = 0; k < n; ++k) {
                            wantRe[k] = re[k] - tre[k];
                            wantIm[k] = srcIm[k] - tim[k];
                            wantAny = wantAny || !(wantRe[k] == 0.0) || !(wantIm[k] == 0.0);
                        }
                        std::vector<double> gotRe(re.begin(), re.begin() + n), gotIm(srcIm.begin(), srcIm.begin() + n);
                        const bool any =
                            denoise::removeBand(shape, t, gotRe.data(), real ? nullptr : gotIm.data(), n);
                        EXPECT_EQ(any, wantAny);
                        ASSERT_TRUE(SameBytes(gotRe, wantRe));
                        if (!real) {
                            ASSERT_TRUE(SameBytes(gotIm, wantIm));
                        }
                    }
                }
            }
        }
    }
}
