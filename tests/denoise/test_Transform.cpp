// Transforms by name: the list, the error for an unknown name, the round
// trip of every engine, and that the stated reach covers what an impulse
// really moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Transform.h"

namespace {

using denoise::makeTransform;
using denoise::transformNames;

TEST(Transform, NamesCoverEveryEngineKindAndAllCreate)
{
    const auto names = transformNames();
    // ri-spline, 23 orthonormal kinds, 6 spline orders.
    EXPECT_EQ(names.size(), 30u);
    for (const char* n : {"ri-spline", "db2", "db3", "db10", "sym4", "sym8", "sym10", "coif1", "coif3", "coif5",
                          "battle-lemarie-linear", "battle-lemarie-cubic", "bspline2", "bspline4", "bspline7"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    for (const auto& n : names) {
        std::string error;
        auto t = makeTransform(n, error);
        ASSERT_TRUE(t) << n;
        EXPECT_EQ(t->name(), n);
        EXPECT_EQ(t->isComplex(), n == "ri-spline");
        EXPECT_TRUE(error.empty());
    }
}

TEST(Transform, UnknownNameListsTheValidOnes)
{
    std::string error;
    EXPECT_FALSE(makeTransform("db99", error));
    EXPECT_NE(error.find("db99"), std::string::npos);
    EXPECT_NE(error.find("ri-spline"), std::string::npos);
    EXPECT_NE(error.find("bspline7"), std::string::npos);
}

// Round trip within the engines' own accuracy (the truncated spline filters
// and Battle-Lemarie filters are approximate); imaginary parts of real
// engines are zero; a length that does not split into 2^J is refused.
TEST(Transform, RoundTripEveryEngine)
{
    const int L = 1024, J = 4;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(L), y(L), re(L), im(L);
    for (double& v : x) v = u(rng);
    for (const auto& n : transformNames()) {
        std::string error;
        auto t = makeTransform(n, error);
        ASSERT_TRUE(t->init(L)) << n;
        const denoise::CoefSpan c{re, im};
        ASSERT_TRUE(t->decompose(c, x.data(), J, L)) << n;
        ASSERT_TRUE(t->reconstruct(y.data(), c, J, L)) << n;
        double err = 0;
        for (int i = 0; i < L; ++i) err = std::max(err, std::fabs(x[i] - y[i]));
        const bool spline = n == "ri-spline" || n.rfind("bspline", 0) == 0;
        const bool truncated = n.rfind("battle-lemarie", 0) == 0;
        EXPECT_LT(err, spline ? 5e-3 : truncated ? 1e-4 : 1e-9) << n;
        if (!t->isComplex()) {
            EXPECT_TRUE(std::all_of(im.begin(), im.end(), [](double v) { return v == 0.0; })) << n;
        }
        EXPECT_FALSE(t->decompose(c, x.data(), J, L - 8)) << n;
        EXPECT_FALSE(t->decompose(c, x.data(), 0, L)) << n;
    }
}

// An impulse in a long periodic block, one band kept at a time (the
// approximation, or one detail level): beyond reach(J) of the impulse the
// response is below 1e-12 for every engine and every phase of the impulse.
TEST(Transform, ReachCoversTheImpulseResponse)
{
    const int L = 4096, J = 3;
    std::vector<double> x(L), y(L), re(L), im(L);
    for (const auto& n : transformNames()) {
        std::string error;
        auto t = makeTransform(n, error);
        ASSERT_TRUE(t->init(L));
        const int reach = t->reach(J);
        ASSERT_LT(2 * reach, L / 2) << n;
        double worst = 0;
        for (int phase = 0; phase < (1 << J); ++phase) {
            const int p = L / 2 + phase;
            std::fill(x.begin(), x.end(), 0.0);
            x[p] = 1.0;
            for (int band = 0; band <= J; ++band) {
                const denoise::CoefSpan c{re, im};
                ASSERT_TRUE(t->decompose(c, x.data(), J, L));
                for (int j = 0; j <= J; ++j) {
                    if (j == band) continue;
                    const int first = j == 0 ? 0 : (L >> j);
                    const int last = j == 0 ? (L >> J) : 2 * (L >> j);
                    std::fill(re.begin() + first, re.begin() + last, 0.0);
                    std::fill(im.begin() + first, im.begin() + last, 0.0);
                }
                ASSERT_TRUE(t->reconstruct(y.data(), c, J, L));
                for (int i = 0; i < L; ++i)
                    if (std::abs(i - p) > reach) worst = std::max(worst, std::fabs(y[i]));
            }
        }
        EXPECT_LT(worst, 1e-12) << n << " reach " << reach;
    }
}

} // namespace

// Coefficient storage shorter than the block is refused by every call that
// reads or writes it, before anything is touched: a short imaginary array
// bounds the pair as a short real one does. The same calls with storage
// that fits go through, so the refusal is the length's.
TEST(Transform, RefusesCoefficientStorageShorterThanTheBlock)
{
    const int L = 512, J = 3;
    const double kMark = 12345.0;
    const std::vector<double> x(L, 0.25);
    const denoise::WindowSpec win{.levels = J, .length = L, .active = 2, .first = 100, .count = 200};
    for (const char* n : {"ri-spline", "db3", "bspline3"}) {
        std::string error;
        auto t = makeTransform(n, error);
        ASSERT_TRUE(t && t->init(L)) << n;
        struct Storage {
            std::size_t re, im;
            bool fits;
        };
        for (const Storage s : {Storage{L, L, true}, Storage{L - 1, L, false}, Storage{L, L - 1, false},
                                Storage{0, 0, false}}) {
            SCOPED_TRACE(testing::Message() << n << " re " << s.re << " im " << s.im);
            std::vector<double> re(s.re, kMark), im(s.im, kMark), y(L, kMark);
            const denoise::CoefSpan c{re, im};
            const auto untouched = [&] {
                return std::all_of(re.begin(), re.end(), [&](double v) { return v == kMark; }) &&
                       std::all_of(im.begin(), im.end(), [&](double v) { return v == kMark; });
            };
            EXPECT_EQ(t->decompose(c, x.data(), J, L), s.fits);
            EXPECT_TRUE(s.fits || untouched());
            EXPECT_EQ(t->reconstruct(y.data(), c, J, L), s.fits);
            EXPECT_EQ(t->decomposeWindow(c, x.data(), win), s.fits && t->hasWindow());
            EXPECT_TRUE(s.fits || untouched());
            EXPECT_EQ(t->reconstructWindow(y.data(), c, win), s.fits && t->hasWindow());
            EXPECT_TRUE(s.fits || std::all_of(y.begin(), y.end(), [&](double v) { return v == kMark; }));
        }
    }
}

// The run's cancel flag reaches the engines: raised, every transform with
// a chunked engine refuses; lowered again, the same calls go through.
TEST(Transform, CancelFlagStopsTheEnginesTransforms)
{
    const int L = 1 << 16, J = 4;
    std::vector<double> x(L, 0.5), y(L), re(L), im(L);
    const denoise::CoefSpan c{re, im};
    const denoise::WindowSpec win{.levels = J, .length = L, .active = 3, .first = 1000, .count = 5000};
    for (const char* n : {"ri-spline", "db3", "sym8", "bspline3"}) {
        SCOPED_TRACE(n);
        std::string error;
        auto t = makeTransform(n, error);
        ASSERT_TRUE(t && t->init(L));
        const bool windowed = t->hasWindow();
        std::atomic<bool> cancel{true};
        t->setCancel(&cancel);
        EXPECT_FALSE(t->decompose(c, x.data(), J, L));
        EXPECT_FALSE(t->reconstruct(y.data(), c, J, L));
        EXPECT_FALSE(t->decomposeWindow(c, x.data(), win));
        EXPECT_FALSE(t->reconstructWindow(y.data(), c, win));
        cancel = false;
        EXPECT_TRUE(t->decompose(c, x.data(), J, L));
        EXPECT_TRUE(t->reconstruct(y.data(), c, J, L));
        EXPECT_EQ(t->decomposeWindow(c, x.data(), win), windowed);
        EXPECT_EQ(t->reconstructWindow(y.data(), c, win), windowed);
        t->setCancel(nullptr);
    }
}
