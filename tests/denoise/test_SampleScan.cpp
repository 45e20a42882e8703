// The vectorised block scans against the plain tests of each value.
#include "SampleScan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each value is planted alone in a band. The set covers zeros of both signs, the smallest
// subnormal, the largest finite values, both infinities and both NaN signs. It also has the
// threshold 2^256 itself and, through std::nextafter toward zero, the double just below it, so
// anyAtLeast is probed on both sides of the boundary.
const double kValues[] = {0.0,     -0.0,       DBL_TRUE_MIN, -DBL_MIN, 1.0,  -32768.0,
                          DBL_MAX, -DBL_MAX,   kInf,         -kInf,    kNaN, -kNaN,
                          0x1p256, -0x1p256,   std::nextafter(0x1p256, 0.0), -std::nextafter(0x1p256, 0.0),
                          0x1p300, -0x1p-300};

TEST(SampleScan, FindsTheOneSampleWhereverItLies)
{
    for (const double v : kValues) {
        for (const int n : {1, 2, 3, 7, 8, 33}) {
            for (int at = 0; at < n; ++at) {
                // The filler 0.5 is finite and far below the threshold, so the one planted value
                // alone decides both answers, at every position of each length.
                std::vector<double> x(static_cast<std::size_t>(n), 0.5);
                x[static_cast<std::size_t>(at)] = v;
                EXPECT_EQ(denoise::anyNonFinite(x.data(), n), !std::isfinite(v)) << v << " n " << n << " at " << at;
                // A non-finite value must report true. fabs makes -2^256 count as reaching the
                // threshold.
                const bool wantAtLeast = !std::isfinite(v) || std::fabs(v) >= 0x1p256;
                EXPECT_EQ(denoise::anyAtLeast(x.data(), n, 0x1p256), wantAtLeast) << v << " n " << n << " at " << at;
            }
        }
    }
    EXPECT_FALSE(denoise::anyNonFinite(nullptr, 0));
    EXPECT_FALSE(denoise::anyAtLeast(nullptr, 0, 1.0));
    const double small[] = {0.0, -1.0, 1.0, 0.999};
    // The magnitudes 1.0 of 1.0 and -1.0 reach threshold 1.0, so equality counts; no entry reaches
    // 1.5.
    EXPECT_TRUE(denoise::anyAtLeast(small, 4, 1.0));
    EXPECT_FALSE(denoise::anyAtLeast(small, 4, 1.5));
}

} // namespace
