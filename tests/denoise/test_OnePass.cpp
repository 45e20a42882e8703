// The noise tracked per level in the pass that de-noises: a block's noise
// from the blocks measured so far against the whole recording's, and whole
// runs in one pass against the two passes (measure every block, then
// de-noise).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Denoiser.h"
#include "NoiseTracker.h"

namespace {

using Signal = std::vector<std::vector<double>>;
using denoise::LevelStats;
constexpr double kPi = 3.141592653589793;

// Per level, which blocks look like noise.
struct FlagCase {
    const char* name;
    int halfWindow, reach;
    bool lowBand;
    bool whiteGain;
    // Level j of block b looks like noise when this says so.
    bool (*noiseLike)(int b, int j, std::mt19937& rng);
    bool someKnown;  // some block's window holds noise at every level that counts
};

bool mostly(int, int j, std::mt19937& rng) { return j == 0 ? rng() % 8 == 0 : rng() % 4 != 0; }
bool levelNever(int b, int j, std::mt19937& rng) { return j == 3 ? false : mostly(b, j, rng); }
bool gapInTheMiddle(int b, int j, std::mt19937& rng) { return j == 2 && b >= 10 && b < 26 ? false : mostly(b, j, rng); }
bool sparse(int, int, std::mt19937& rng) { return rng() % 5 == 0; }
bool everywhere(int, int, std::mt19937&) { return true; }

// A block's noise is known from its window alone where that holds noise at
// every level that counts, and from its wider window (reach) in any case;
// either way it is the whole recording's, and blocks beyond the reach do
// not change it.
TEST(TrackedNoise, ABlocksNoiseDependsOnItsWiderWindowAlone)
{
    const int blocks = 40, J = 6;
    const FlagCase cases[] = {
        {"mostly noise-like, entry 0 rarely", 2, 6, false, true, mostly, true},
        {"the same, with the low band", 2, 6, true, true, mostly, true},
        {"a level never noise-like", 3, 5, false, true, levelNever, false},
        {"a gap at one level", 2, 4, false, false, gapInTheMiddle, true},
        {"a gap at one level, reach as wide as the gap", 2, 16, false, false, gapInTheMiddle, true},
        {"sparse", 4, 9, true, true, sparse, true},
        {"noise-like everywhere", 8, 8, true, false, everywhere, true},
    };
    for (const FlagCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> logDev(-3.0, 3.0);
        std::vector<std::vector<LevelStats>> stats(blocks, std::vector<LevelStats>(J + 1));
        for (int b = 0; b < blocks; ++b) {
            for (int j = 0; j <= J; ++j) {
                LevelStats& s = stats[b][j];
                s.sRe = std::exp(logDev(rng));
                s.sIm = std::exp(logDev(rng));
                s.count = 16 + static_cast<int>(rng() % 8000);
                s.noiseLike = k.noiseLike(b, j, rng);
            }
        }
        denoise::TrackOptions options;
        options.halfWindow = k.halfWindow;
        options.reach = k.reach;
        if (k.whiteGain)
            for (int j = 0; j <= J; ++j) options.whiteGain.push_back(j == 0 ? 0.0 : std::exp2(-0.5 * j));
        std::vector<denoise::LevelNoise> whole;
        denoise::trackNoise(stats, J, options, whole);
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(blocks));
        int local = 0;
        for (int b = 0; b < blocks; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const int lo = std::max(0, b - k.halfWindow), hi = std::min(blocks - 1, b + k.halfWindow);
            const int wideHi = std::min(blocks - 1, b + k.reach);
            // At the end the wider window is measured with the window.
            bool expected = hi == blocks - 1;
            bool inWindow = true;
            for (int j = k.lowBand ? 0 : 1; j <= J; ++j) {
                bool any = false;
                for (int i = lo; i <= hi; ++i) any = any || stats[i][j].noiseLike;
                inWindow = inWindow && any;
            }
            expected = expected || inWindow;
            auto check = [&](const denoise::LevelNoise& n) {
                for (int j = k.lowBand ? 0 : 1; j <= J; ++j) {
                    EXPECT_EQ(n.devRe[j], whole[b].devRe[j]) << "level " << j;
                    EXPECT_EQ(n.devIm[j], whole[b].devIm[j]) << "level " << j;
                }
            };
            // Only the blocks measured so far, as the run has them: the window...
            const std::vector<std::vector<LevelStats>> prefix(stats.begin(), stats.begin() + hi + 1);
            denoise::LevelNoise n;
            const bool known = denoise::trackNoiseOfBlock(prefix, blocks, b, J, options, k.lowBand, n);
            ASSERT_EQ(known, expected);
            if (known) check(n);
            if (inWindow) ++local;
            // ... or the wider window, which always suffices.
            const std::vector<std::vector<LevelStats>> wide(stats.begin(), stats.begin() + wideHi + 1);
            ASSERT_TRUE(denoise::trackNoiseOfBlock(wide, blocks, b, J, options, k.lowBand, n));
            check(n);
            // Whatever the blocks beyond the reach hold, the block's noise
            // stays.
            std::vector<std::vector<LevelStats>> other = stats;
            for (int i = 0; i < blocks; ++i)
                if (i < b - k.reach || i > b + k.reach)
                    for (LevelStats& s : other[i]) {
                        s.sRe *= 0.01;
                        s.sIm *= 0.01;
                        s.noiseLike = !s.noiseLike;
                    }
            std::vector<denoise::LevelNoise> changed;
            denoise::trackNoise(other, J, options, changed);
            for (int j = 0; j <= J; ++j) {
                EXPECT_EQ(changed[b].devRe[j], whole[b].devRe[j]) << "level " << j;
                EXPECT_EQ(changed[b].devIm[j], whole[b].devIm[j]) << "level " << j;
            }
        }
        EXPECT_EQ(local > 0, k.someKnown);
    }
}

enum class Material {
    Noise,      // white noise: every level of every block looks like noise
    LowTone,    // and a tone far below level 5: the band below never does
    Stretch,    // and in frames [40000, 120000) a loud chord that fills level 1
};

Signal material(Material kind, int channels, std::int64_t frames, unsigned seed)
{
    const std::int64_t denseFrom = kind == Material::Stretch ? 40000 : 0;
    const std::int64_t denseTo = kind == Material::Stretch ? 120000 : 0;
    const double tone = kind == Material::Noise ? 0.0 : 0.5;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    Signal x(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < channels; ++c) {
        for (std::int64_t i = 0; i < frames; ++i) {
            double v = noise(rng) + tone * std::sin(2 * kPi * 0.004 * static_cast<double>(i) + c);
            if (i >= denseFrom && i < denseTo)
                for (double f : {0.27, 0.31, 0.36, 0.41, 0.44, 0.47}) v += 4.0 * std::sin(2 * kPi * f * double(i) + f);
            x[c][i] = v;
        }
    }
    return x;
}

struct Counting : denoise::Source {
    const Signal& x;
    std::int64_t framesRead = 0;
    explicit Counting(const Signal& s) : x(s) {}
    std::int64_t frames() const override { return static_cast<std::int64_t>(x[0].size()); }
    int channels() const override { return static_cast<int>(x.size()); }
    bool read(std::int64_t first, std::int64_t count, double* const* ch, std::string&) override
    {
        framesRead += count;
        for (std::size_t c = 0; c < x.size(); ++c) std::copy(x[c].begin() + first, x[c].begin() + first + count, ch[c]);
        return true;
    }
};

struct Keeping : denoise::Sink {
    Signal y;
    explicit Keeping(int channels) : y(static_cast<std::size_t>(channels)) {}
    bool write(const double* const* ch, std::int64_t n, std::string&) override
    {
        for (std::size_t c = 0; c < y.size(); ++c) y[c].insert(y[c].end(), ch[c], ch[c] + n);
        return true;
    }
};

struct RunCase {
    const char* name;
    const char* wavelet;
    const char* rule;
    int channels, threads;
    bool lowBand;
    Material kind;
};

// One pass gives the bytes of the two passes, and reads each frame once,
// whether every window holds noise at every level or a stretch waits for
// its wider window; a memo the one pass filled serves a later run;
// progress stays monotone.
TEST(Denoiser, OnePassEqualsTwoPasses)
{
    const std::int64_t frames = 160000;
    const RunCase cases[] = {
        {"sure", "ri-spline", "sure", 2, 2, false, Material::LowTone},
        {"sure, one thread", "ri-spline", "sure", 1, 1, false, Material::LowTone},
        {"universal, three threads", "ri-spline", "universal", 2, 3, false, Material::LowTone},
        {"sure, a stretch waits for its wider window", "ri-spline", "sure", 2, 2, false, Material::Stretch},
        {"bayes, db3, one thread, a stretch waits", "db3", "bayes", 1, 1, false, Material::Stretch},
        {"sure, the low band too", "ri-spline", "sure", 2, 2, true, Material::Noise},
        {"sure, the low band, which never looks like noise", "ri-spline", "sure", 2, 1, true, Material::LowTone},
    };
    for (const RunCase& k : cases) {
        SCOPED_TRACE(k.name);
        const Signal x = material(k.kind, k.channels, frames, 3);
        denoise::Settings s;
        s.wavelet = k.wavelet;
        s.rule = k.rule;
        s.levels = 5;
        s.blockPow = 12;
        s.threads = k.threads;
        s.trackLevels = true;
        s.lowBand = k.lowBand;
        s.fused = true;

        denoise::Control two;
        two.measureFirst = true;
        Counting twoSource(x);
        Keeping twoSink(k.channels);
        denoise::Report twoReport;
        const denoise::Status twoStatus = denoise::run(twoSource, twoSink, s, two, twoReport);
        ASSERT_TRUE(twoStatus.ok()) << twoStatus.message;

        denoise::Control one;
        std::vector<std::int64_t> seen;
        std::int64_t total = -1;
        one.progress = [&](std::int64_t done, std::int64_t all) {
            seen.push_back(done);
            total = all;
        };
        one.trackMemo = denoise::makeTrackMemo();
        Counting oneSource(x);
        Keeping oneSink(k.channels);
        denoise::Report oneReport;
        const denoise::Status oneStatus = denoise::run(oneSource, oneSink, s, one, oneReport);
        ASSERT_TRUE(oneStatus.ok()) << oneStatus.message;

        // A later run with the memo measures nothing again.
        denoise::Control memo;
        memo.trackMemo = one.trackMemo;
        Counting memoSource(x);
        Keeping memoSink(k.channels);
        denoise::Report memoReport;
        ASSERT_TRUE(denoise::run(memoSource, memoSink, s, memo, memoReport).ok());

        for (int c = 0; c < k.channels; ++c) {
            ASSERT_EQ(twoSink.y[c].size(), x[c].size());
            ASSERT_EQ(oneSink.y[c].size(), x[c].size());
            ASSERT_EQ(memoSink.y[c].size(), x[c].size());
            EXPECT_EQ(std::memcmp(oneSink.y[c].data(), twoSink.y[c].data(), x[c].size() * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(memoSink.y[c].data(), twoSink.y[c].data(), x[c].size() * sizeof(double)), 0);
            EXPECT_NE(oneSink.y[c], x[c]);
            ASSERT_EQ(oneReport.perChannel[c].sigma.size(), twoReport.perChannel[c].sigma.size());
            for (std::size_t j = 0; j < twoReport.perChannel[c].meanThreshold.size(); ++j) {
                const double a = oneReport.perChannel[c].meanThreshold[j], b = twoReport.perChannel[c].meanThreshold[j];
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "level " << j;
            }
        }
        // Reads: the two passes read everything twice; one pass once (the
        // mirrored end blocks read their margins again).
        const std::int64_t once = frames + 3 * (std::int64_t{1} << s.blockPow);
        EXPECT_GT(twoSource.framesRead, 2 * frames);
        EXPECT_LE(oneSource.framesRead, once);
        EXPECT_LE(memoSource.framesRead, once);
        ASSERT_FALSE(seen.empty());
        for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
        EXPECT_EQ(total, 2 * frames);
        EXPECT_EQ(seen.back(), total);
    }
}

} // namespace
