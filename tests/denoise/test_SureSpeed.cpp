// The automatic rules' faster parts against plain computations: the band
// median against the middle of the sorted magnitudes, the sorted band
// against a stable sort of the finite magnitudes (ties in index order) with
// the weights as the formulas give them, and the raised-cosine risk and its
// minimiser the same bits on every vector path this CPU has, for band
// lengths that leave every remainder after whole vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "NoiseModel.h"
#include "SimdPath.h"
#include "SimdPathGuard.h"
#include "Sure.h"

namespace denoise {
namespace {

// A band with ties (equal magnitudes at different places, also of different
// phase), magnitudes that differ only in their lowest bits, zeros, and
// non-finite entries, among random ones spread over several octaves.
void makeBand(int n, unsigned seed, std::vector<double>& re, std::vector<double>& im)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    re.assign(n, 0.0);
    im.assign(n, 0.0);
    for (int k = 0; k < n; ++k) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 12) - 6);
        re[k] = nd(rng) * scale;
        im[k] = nd(rng) * scale;
        switch (rng() % 16) {
        case 0:  // a tie with an earlier entry, of the other phase
            if (k > 0) re[k] = im[k - 1], im[k] = re[k - 1];
            break;
        case 1:  // the same upper 32 bits as the earlier entry's magnitude
            if (k > 0) {
                const double m = std::sqrt(re[k - 1] * re[k - 1] + im[k - 1] * im[k - 1]);
                re[k] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(m) ^ (rng() & 0xffff));
                im[k] = 0.0;
            }
            break;
        case 2:
            re[k] = im[k] = 0.0;
            break;
        case 3:
            re[k] = (k % 2) ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
            break;
        default:
            break;
        }
    }
}

// Magnitudes within a few hundred units in the last place of one value (a
// pure tone through a complex wavelet comes close), in random order, many
// of them tied (in either part), with one far smaller and one far larger entry.
void makeNearlyEqualBand(int n, std::vector<double>& re, std::vector<double>& im)
{
    std::mt19937 rng(5);
    re.assign(n, 0.0);
    im.assign(n, 0.0);
    for (int k = 0; k < n; ++k) {
        re[k] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(0.75) + rng() % 300);
        if (rng() % 2) std::swap(re[k], im[k]);  // ties of another phase
    }
    re[n / 3] = 1e-300;
    im[n / 2] = 1e300;
}

TEST(SureSpeed, SortedBandIsTheStableOrderOfTheFiniteMagnitudes)
{
    const BandNoise noise{0.7, 0.3};
    for (int n : {0, 1, 2, 7, 100, 2049, 8192, -3000}) {
        std::vector<double> re, im;
        if (n < 0)
            makeNearlyEqualBand(n = -n, re, im);
        else
            makeBand(n, static_cast<unsigned>(n) + 11, re, im);
        std::vector<std::pair<double, int>> order;
        for (int k = 0; k < n; ++k) {
            const double m = std::sqrt(re[k] * re[k] + im[k] * im[k]);
            if (std::isfinite(m)) order.push_back({m, k});
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        SortedBand band;
        sortBand(re.data(), im.data(), n, noise, band);
        ASSERT_EQ(band.m.size(), order.size()) << n;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const double m = order[i].first, a = re[order[i].second], b = im[order[i].second];
            const double w = m > 0 ? (noise.varRe * b * b + noise.varIm * a * a) / (m * m * m) : 0.0;
            const double u = m > 0 ? (noise.varRe * a * a + noise.varIm * b * b) / m : 0.0;
            ASSERT_EQ(band.m[i], m) << n << " " << i;
            ASSERT_EQ(band.m2[i], m * m) << n << " " << i;
            ASSERT_EQ(band.w[i], w) << n << " " << i;
            ASSERT_EQ(band.u[i], u) << n << " " << i;
        }
    }
}

TEST(SureSpeed, BandMedianIsTheMiddleOfTheSortedMagnitudes)
{
    std::vector<double> scratch;
    for (int n : {1, 2, 3, 4, 101, 1000, 8192, -3000, -3001}) {
        std::vector<double> re, im;
        if (n < 0)
            makeNearlyEqualBand(n = -n, re, im);
        else
            makeBand(n, static_cast<unsigned>(n) + 3, re, im);
        std::vector<double> m;
        for (int k = 0; k < n; ++k) {
            const double v = std::sqrt(re[k] * re[k] + im[k] * im[k]);
            if (!std::isnan(v)) m.push_back(v);  // infinities count
        }
        std::sort(m.begin(), m.end());
        const std::size_t h = m.size() / 2;
        const double expected = m.empty() ? 0.0 : m.size() % 2 ? m[h] : 0.5 * (m[h - 1] + m[h]);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(bandMagnitudeMedian(re.data(), im.data(), n, scratch)),
                  std::bit_cast<std::uint64_t>(expected))
            << n;
    }
    // Only NaN: no median.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(bandMagnitudeMedian(&nan, &nan, 1, scratch), 0.0);
}

TEST(SureSpeed, RaisedCosineRiskIsTheSameOnEveryPath)
{
    PathGuard guard;
    const BandNoise noise{0.5, 0.5};
    std::vector<int> lengths;
    for (int n = 1; n <= 19; ++n) lengths.push_back(n);
    for (int n : {600, 1021, 4096}) lengths.push_back(n);
    for (int n : lengths) {
        std::vector<double> re, im;
        makeBand(n, static_cast<unsigned>(n) * 7 + 1, re, im);
        SortedBand band;
        sortBand(re.data(), im.data(), n, noise, band);
        struct Result {
            std::vector<double> risks;
            SureChoice choice;
        };
        std::vector<Result> results;
        for (simd::Path path : {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512}) {
            if (!simd::Use(path)) continue;
            Result r;
            for (double t : {0.01, 0.3, 1.0, 2.5, 100.0})
                r.risks.push_back(sureSmooth(re.data(), im.data(), n, noise, t));
            r.choice = minimiseSureSmooth(band, 3.0);
            results.push_back(r);
        }
        for (std::size_t p = 1; p < results.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " path " << p);
            for (std::size_t i = 0; i < results[0].risks.size(); ++i)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(results[p].risks[i]),
                          std::bit_cast<std::uint64_t>(results[0].risks[i]));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(results[p].choice.t),
                      std::bit_cast<std::uint64_t>(results[0].choice.t));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(results[p].choice.risk),
                      std::bit_cast<std::uint64_t>(results[0].choice.risk));
        }
    }
}

} // namespace
} // namespace denoise

namespace denoise {
namespace {

// The band sorted only up to a bound: on every vector path, the entries up
// to the bound come in the one stable order of the finite magnitudes (the
// prefix of a plain stable sort), the others after them in index order,
// each with the weights of the formulas, bit for bit. The soft risk and
// minimiser read from it agree with the plain sums and the fully sorted band.
TEST(SureSpeed, BandSortedUpToABoundIsThePrefixOfTheStableOrder)
{
    PathGuard guard;
    const BandNoise noise{0.7, 0.3};
    struct Case {
        int n;          // negative: the nearly-equal band
        double upTo;    // the bound
    };
    const Case cases[] = {{1, 1.0},    {2, 0.5},    {7, 0.0},     {100, 0.3},  {100, 1e300}, {2049, 0.05},
                          {2049, 2.0}, {8192, 0.7}, {8192, 40.0}, {-3000, 0.75}, {-3000, 0.5}, {-3000, 1e301}};
    for (const Case& c : cases) {
        int n = c.n;
        std::vector<double> re, im;
        if (n < 0)
            makeNearlyEqualBand(n = -n, re, im);
        else
            makeBand(n, static_cast<unsigned>(n) + 29, re, im);
        std::vector<std::pair<double, int>> low, high;
        for (int k = 0; k < n; ++k) {
            const double m = std::sqrt(re[k] * re[k] + im[k] * im[k]);
            if (std::isfinite(m)) (m <= c.upTo ? low : high).push_back({m, k});
        }
        std::stable_sort(low.begin(), low.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<std::pair<double, int>> order = low;
        order.insert(order.end(), high.begin(), high.end());
        for (simd::Path path : {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512}) {
            if (!simd::Use(path)) continue;
            SCOPED_TRACE(testing::Message() << "n=" << n << " upTo=" << c.upTo << " path " << simd::Name(path));
            SortedBand band;
            sortBand(re.data(), im.data(), n, noise, c.upTo, band);
            ASSERT_EQ(band.m.size(), order.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                const double m = order[i].first, a = re[order[i].second], b = im[order[i].second];
                const double w = m > 0 ? (noise.varRe * b * b + noise.varIm * a * a) / (m * m * m) : 0.0;
                const double u = m > 0 ? (noise.varRe * a * a + noise.varIm * b * b) / m : 0.0;
                ASSERT_EQ(band.m[i], m) << i;
                ASSERT_EQ(band.m2[i], m * m) << i;
                ASSERT_EQ(band.w[i], w) << i;
                ASSERT_EQ(band.u[i], u) << i;
            }
            if (!(c.upTo > 0) || c.upTo > 1e10)
                continue;
            const double scaleOfRisk = double(order.size()) * (noise.varRe + noise.varIm) + 1.0;
            for (double t : {0.0, c.upTo / 3, c.upTo}) {
                EXPECT_NEAR(sureSoft(band, t), sureSoft(re.data(), im.data(), n, noise, t), 1e-12 * scaleOfRisk)
                    << t;
            }
            SortedBand full;
            sortBand(re.data(), im.data(), n, noise, full);
            const SureChoice fast = minimiseSureSoft(band, c.upTo), exact = minimiseSureSoft(full, c.upTo);
            EXPECT_NEAR(fast.t, exact.t, 1e-12 * c.upTo);
            EXPECT_NEAR(fast.risk, exact.risk, 1e-12 * scaleOfRisk);
        }
    }
}

} // namespace
} // namespace denoise

namespace denoise {
namespace {

// Both risks in one pass straight from the parts (no order) against the
// plain soft sum and the sorted band's raised-cosine risk: equal up to the
// order of the additions, and the same bits on every path; the sparse
// test's energy likewise.
TEST(SureSpeed, WholeBandRisksInOnePassAreThePlainOnes)
{
    PathGuard guard;
    const BandNoise noise{0.7, 0.3};
    for (int n : {1, 2, 5, 9, 17, 600, 1021, 4096}) {
        std::vector<double> re, im;
        makeBand(n, static_cast<unsigned>(n) * 3 + 2, re, im);
        double scale = 0.0;  // the sum of the terms' sizes
        for (int k = 0; k < n; ++k) {
            const double m2 = re[k] * re[k] + im[k] * im[k];
            if (std::isfinite(m2)) scale += m2 + 2 * (noise.varRe + noise.varIm);
        }
        std::vector<double> first;
        for (simd::Path path : {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512}) {
            if (!simd::Use(path)) continue;
            std::vector<double> got;
            for (double t : {0.0, 1e-3, 0.3, 1.0, 2.5, 100.0}) {
                SCOPED_TRACE(testing::Message() << "n=" << n << " t=" << t << " path " << static_cast<int>(path));
                double soft = 0.0, smooth = 0.0;
                // At t = 0 every coefficient passes, the zeros stay zero.
                sureRisks(re.data(), im.data(), n, noise, t, 1.7 * t, soft, smooth);
                EXPECT_NEAR(soft, sureSoft(re.data(), im.data(), n, noise, t), 1e-12 * scale);
                EXPECT_NEAR(smooth, sureSmooth(re.data(), im.data(), n, noise, 1.7 * t), 1e-12 * scale);
                got.push_back(soft);
                got.push_back(smooth);
            }
            // The sparse test at its edge: the noise that puts eta on the bound.
            double energy = 0.0;
            int N = 0;
            for (int k = 0; k < n; ++k) {
                const double e = re[k] * re[k] + im[k] * im[k];
                if (std::isfinite(e)) energy += e, ++N;
            }
            const double eta = std::pow(std::log2(double(N)), 1.5) / std::sqrt(double(N));
            const double edge = energy / (N * (1 + eta));
            EXPECT_TRUE(looksSparse(re.data(), im.data(), n, {edge * 1.000001, 0.0}));
            EXPECT_FALSE(looksSparse(re.data(), im.data(), n, {edge * 0.999999, 0.0}));
            if (first.empty()) {
                first = got;
            } else {
                for (std::size_t i = 0; i < got.size(); ++i)
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(first[i]))
                        << "n=" << n << " path " << static_cast<int>(path) << " value " << i;
            }
        }
    }
}

} // namespace
} // namespace denoise
