// Exact order statistics by buckets, against a full sort, and the level
// measurements built on them against quantiles read off a sorted band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CoefPair.h"
#include "NoiseTracker.h"
#include "OrderStatistics.h"
#include "SimdPath.h"
#include "SimdPathGuard.h"

namespace {

// One input shape: n values drawn from a shared generator and the index, so a case can put
// something at a fixed place, as the peak at index 77 does.
struct Case {
    std::string name;
    std::size_t n;
    std::function<double(std::mt19937_64&, std::size_t)> value;
};

std::vector<Case> cases()
{
    // Captured by value in the lambdas below, so they outlive this call.
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    return {
        {"gaussian magnitudes", 20000,
         [](std::mt19937_64& g, std::size_t) { return std::fabs(std::normal_distribution<double>(0, 3)(g)); }},
        {"signed, odd length", 4099, [](std::mt19937_64& g, std::size_t) { return std::normal_distribution<double>(0, 1)(g); }},
        {"one peak far above the bulk", 5000,
         [](std::mt19937_64& g, std::size_t i) { return i == 77 ? 1e12 : std::uniform_real_distribution<double>(0, 1)(g); }},
        {"heavy tail", 9000,
         [](std::mt19937_64& g, std::size_t) { return std::exp(std::normal_distribution<double>(0, 8)(g)); }},
        {"mostly zeros", 3000, [](std::mt19937_64& g, std::size_t i) { return i % 5 == 0 ? double(g() % 100) : 0.0; }},
        {"few distinct values", 7777, [](std::mt19937_64& g, std::size_t) { return double(g() % 3) - 1.0; }},
        {"all equal", 500, [](std::mt19937_64&, std::size_t) { return 2.5; }},
        {"the whole range of doubles", 4000,
         [=](std::mt19937_64& g, std::size_t i) {
             // Cycles through four kinds: the largest double, its negative, the smallest denormal,
             // and 2 to a power from -1000 to 999 (g() % 2000 gives 0..1999, less 1000).
             switch (i % 4) {
             case 0: return big;
             case 1: return -big;
             case 2: return tiny;
             default: return std::ldexp(1.0, int(g() % 2000) - 1000);
             }
         }},
        {"denormals only", 1000, [=](std::mt19937_64& g, std::size_t) { return tiny * double(g() % 50); }},
        {"short", 70, [](std::mt19937_64& g, std::size_t) { return double(g() % 1000); }},
        {"shorter than a sample", 9, [](std::mt19937_64& g, std::size_t) { return double(g() % 1000); }},
    };
}

TEST(OrderStatistics, EqualTheEntriesOfASortedCopy)
{
    // On every vector path this CPU has.
    PathGuard guard;
    for (simd::Path path : {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512})
    for (const Case& c : cases()) {
        // A path that Use turns down is skipped, and the trace names the path in any failure.
        if (!simd::Use(path)) continue;
        SCOPED_TRACE(simd::Name(path));
        // Seeded afresh for every path and case, so every path works on the same vector and a
        // failure repeats.
        std::mt19937_64 g(42);
        std::vector<double> v(c.n);
        for (std::size_t i = 0; i < c.n; ++i) v[i] = c.value(g, i);
        const std::vector<double> before = v;
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = c.n;
        // Unsorted, and with repeats for small n: n = 9 gives {4, 2, 6, 8, 0, 8, 5}, asking for
        // rank 8 twice, and n = 500 gives {250, 125, 375, 450, 0, 499, 251}.
        const std::vector<std::size_t> ranks = {n / 2, n / 4, 3 * n / 4, n * 9 / 10, 0, n - 1, n / 2 + 1};
        // Prefilled with -7.0 so an output slot the call leaves unwritten shows as a mismatch,
        // unless -7.0 is the true answer.
        std::vector<double> got(ranks.size(), -7.0);
        denoise::orderStatistics(v.data(), n, ranks.data(), static_cast<int>(ranks.size()), got.data());
        for (std::size_t r = 0; r < ranks.size(); ++r)
            EXPECT_EQ(got[r], sorted[ranks[r]]) << c.name << ", rank " << ranks[r];
        // One rank at a time gives the same.
        for (std::size_t r = 0; r < ranks.size(); ++r) {
            double one = -7.0;
            // Asked alone, so the answer cannot depend on which other ranks share the call.
            denoise::orderStatistics(v.data(), n, &ranks[r], 1, &one);
            EXPECT_EQ(one, sorted[ranks[r]]) << c.name << ", rank " << ranks[r] << " alone";
        }
        // Exact equality: the call must neither reorder nor alter its input.
        EXPECT_EQ(v, before) << c.name << ": the input is left as it was";
    }
}

TEST(OrderStatistics, PartsAndTheWholeEqualTheirSortedCopies)
{
    PathGuard guard;
    for (simd::Path path : {simd::Path::Sse2, simd::Path::Avx2, simd::Path::Avx512})
    for (const Case& c : cases()) {
        if (!simd::Use(path)) continue;
        for (int parts : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << simd::Name(path) << ", " << c.name << ", " << parts << " parts");
            const std::size_t n = c.n;
            if (n < static_cast<std::size_t>(parts)) continue;
            std::mt19937_64 g(7);
            std::vector<double> v(n);
            for (std::size_t i = 0; i < n; ++i) v[i] = c.value(g, i);
            // A part whose values all lie in one of the whole's wanted buckets.
            if (n > 1000) std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / parts), v[n / 2]);
            const std::vector<double> before = v;
            std::vector<double> sorted = v;
            std::sort(sorted.begin(), sorted.end());
            const std::vector<std::size_t> ranks = {n / 2, n / 4, 3 * n / 4, n * 9 / 10};
            std::vector<std::size_t> partRanks;
            std::vector<std::vector<double>> partSorted;
            for (int p = 0; p < parts; ++p) {
                // Integer bounds that tile 0..n with no gap or overlap: n = 70 in 3 parts gives
                // 0..23, 23..46 and 46..70.
                const std::size_t from = p * n / parts, to = (p + 1) * n / parts;
                partSorted.emplace_back(v.begin() + static_cast<std::ptrdiff_t>(from),
                                        v.begin() + static_cast<std::ptrdiff_t>(to));
                std::sort(partSorted.back().begin(), partSorted.back().end());
                // Part 1 asks for its minimum, the others for their middle: for n = 70 in 3 parts,
                // ranks 11, 0 and 12.
                partRanks.push_back(p == 1 ? 0 : (to - from) / 2);
            }
            std::vector<double> got(ranks.size(), -7.0), partGot(parts, -7.0);
            // One call answers both the per-part ranks and the whole's, and each is checked
            // against its own sort.
            denoise::orderStatisticsOfParts(v.data(), n, parts, partRanks.data(), partGot.data(), ranks.data(),
                                            static_cast<int>(ranks.size()), got.data());
            for (std::size_t r = 0; r < ranks.size(); ++r) EXPECT_EQ(got[r], sorted[ranks[r]]) << "rank " << ranks[r];
            for (int p = 0; p < parts; ++p) EXPECT_EQ(partGot[p], partSorted[p][partRanks[p]]) << "part " << p;
            EXPECT_EQ(v, before) << "the input is left as it was";
        }
    }
}

// The robust deviation of a level is its median magnitude over the median
// of |N(0, 1)|, whatever else the band holds.
TEST(OrderStatistics, LevelDeviationsAreTheSortedBandsMedians)
{
    const int length = 1 << 13, levels = 4;
    std::mt19937_64 g(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> re(length), im(length);
    for (int i = 0; i < length; ++i) {
        // Real part: deviation 40, with a 1e6 spike at every 97th index (about 1 % of entries)
        // that the median should ride over. Imaginary part: deviation 0.5, so the two parts are
        // measured apart.
        re[i] = 40 * noise(g) + (i % 97 == 0 ? 1e6 : 0.0);
        im[i] = 0.5 * noise(g);
    }
    std::vector<denoise::LevelStats> stats;
    denoise::measureLevels(CoefPair{re.data(), im.data()}, length, levels, true, 0, length, stats);
    // One entry per level plus index 0, which is not checked here.
    ASSERT_EQ(stats.size(), std::size_t(levels + 1));
    // The median of |N(0, 1)|, which is the standard normal's 0.75 quantile.
    const double q50 = 0.67448975019608171;
    for (int j = 1; j <= levels; ++j) {
        // Level j's band is taken as entries n to 2n - 1, with n = length >> j: for j = 4, entries
        // 512 to 1023.
        const int n = length >> j;
        for (int part = 0; part < 2; ++part) {
            const std::vector<double>& x = part == 0 ? re : im;
            std::vector<double> m(x.begin() + n, x.begin() + 2 * n);
            for (double& v : m) v = std::fabs(v);
            std::sort(m.begin(), m.end());
            // Index round(0.5 (n - 1)), rounded by truncating after adding 0.5. For even n this is
            // n / 2, the upper of the two middle entries (256 of 512), and EXPECT_EQ demands that
            // very entry, not an average.
            const double median = m[static_cast<std::size_t>(0.5 * (n - 1) + 0.5)];
            EXPECT_EQ(part == 0 ? stats[j].sRe : stats[j].sIm, median / q50) << "level " << j << ", part " << part;
        }
        // count must equal the band's length.
        EXPECT_EQ(stats[j].count, n);
    }
}

} // namespace
