// The Wiener gain on vectors against a plain computation of its formula:
// each coefficient's window of itself and four neighbours on each side (cut
// at the band's ends), summed here in long double, g = max(floor, 1 - 2 s2 /
// mean), clamped, non-finite coefficients kept whole. Every vector path
// gives the same bits; every output lies within 1e-12 of its coefficient's
// size of the plain one, also in a quiet stretch right after a loud burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "SimdPath.h"
#include "SimdPathGuard.h"
#include "WienerShrink.h"

namespace denoise {
namespace {

void plainRemoved(std::vector<double>& re, std::vector<double>* im, double s2, double floor)
{
    const int n = static_cast<int>(re.size());
    std::vector<long double> power(n);
    for (int k = 0; k < n; ++k) {
        const long double a = re[k], b = im ? (*im)[k] : 0.0;
        const long double p = a * a + b * b;
        power[k] = std::isfinite(re[k]) && (!im || std::isfinite((*im)[k])) && std::isfinite(static_cast<double>(p))
                       ? p
                       : 0.0L;
    }
    std::vector<double> keep(n);
    for (int k = 0; k < n; ++k) {
        long double sum = 0;
        int count = 0;
        for (int i = std::max(0, k - 4); i <= std::min(n - 1, k + 4); ++i, ++count) sum += power[i];
        const long double mean = sum / count;
        const long double g = mean > 0 ? std::max<long double>(floor, 1 - 2 * s2 / mean) : floor;
        const bool finite = std::isfinite(re[k]) && (!im || std::isfinite((*im)[k]));
        keep[k] = finite ? static_cast<double>(std::clamp<long double>(g, 0, 1)) : 1.0;
    }
    for (int k = 0; k < n; ++k) {
        re[k] *= 1 - keep[k];
        if (im) (*im)[k] *= 1 - keep[k];
    }
}

TEST(WienerVector, MatchesThePlainFormulaOnEveryPath)
{
    PathGuard guard;
    std::mt19937 rng(17);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<int> lengths;
    for (int n = 1; n <= 21; ++n) lengths.push_back(n);
    for (int n : {100, 1021, 4099}) lengths.push_back(n);
    for (int n : lengths) {
        for (bool complex : {true, false}) {
            std::vector<double> re(n), im(n, 0.0);
            for (int k = 0; k < n; ++k) {
                // A burst 10^8 times louder than what follows it.
                const double scale = (k >= n / 3 && k < n / 3 + 5) ? 1e4 : 1e-4 + (k % 7 == 0 ? 3.0 : 0.0);
                re[k] = scale * gauss(rng);
                if (complex) im[k] = scale * gauss(rng);
                if (k % 97 == 5) re[k] = std::numeric_limits<double>::infinity();
                if (k % 89 == 7) re[k] = 0.0, im[k] = 0.0;
            }
            for (double floor : {0.1, 0.0}) {
                const double s2 = 0.5;
                std::vector<double> wantRe = re, wantIm = im;
                plainRemoved(wantRe, complex ? &wantIm : nullptr, s2, floor);
                std::vector<std::vector<double>> results;
                for (simd::Path path : {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512}) {
                    if (!simd::Use(path)) continue;
                    std::vector<double> gotRe = re, gotIm = im;
                    wienerRemoved(gotRe.data(), complex ? gotIm.data() : nullptr, n, s2, floor);
                    SCOPED_TRACE(testing::Message() << "n=" << n << " complex " << complex << " floor " << floor
                                                    << " path " << static_cast<int>(path));
                    for (int k = 0; k < n; ++k) {
                        if (std::isnan(wantRe[k])) {
                            EXPECT_TRUE(std::isnan(gotRe[k])) << k;
                            continue;
                        }
                        const double size = std::hypot(re[k], im[k]);
                        EXPECT_NEAR(gotRe[k], wantRe[k], 1e-12 * size) << k;
                        EXPECT_NEAR(gotIm[k], wantIm[k], 1e-12 * size) << k;
                    }
                    gotRe.insert(gotRe.end(), gotIm.begin(), gotIm.end());
                    results.push_back(gotRe);
                }
                for (std::size_t p = 1; p < results.size(); ++p)
                    for (std::size_t k = 0; k < results[0].size(); ++k)
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(results[p][k]),
                                  std::bit_cast<std::uint64_t>(results[0][k]))
                            << "n=" << n << " path " << p << " at " << k;
            }
        }
    }
}

} // namespace
} // namespace denoise
