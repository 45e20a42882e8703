/*
 * Tests for the coefficient picture: computeCoefficientPicture, bandText and spreadLabels, fed by
 * synthetic signals through a SampleReader lambda. A CoefficientRequest names the wavelet, the
 * levels, the block size as a power of two, one threshold per level, the stretch and the width in
 * columns. The CoefficientPicture it fills holds a dB row and a Fate row per level, the threshold
 * marks, the count of blocks and whether they were sampled. The tests check each cell's fate
 * against its threshold, the bound on samples read over long stretches, the Hertz labels of
 * levels, and how threshold labels are pushed apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CoefficientPicture.h"

namespace {

using recording::CoefficientPicture;
using recording::CoefficientRequest;
using recording::Fate;

// Quiet noise with loud clicks every 20000 frames.
std::vector<double> clicksInNoise(std::int64_t frames)
{
    // The fixed seed gives the same noise every run. Noise of deviation 30 sits well under the
    // thresholds, while clicks of 20000 sit well above them, so both fates appear.
    std::mt19937 gen(9);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<double> x(static_cast<size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) x[i] = noise(gen) + (i % 20000 == 5000 ? 20000.0 : 0.0);
    return x;
}

// Every cell's verdict follows from its magnitude and its level's given
// threshold alone: below it removed, above it shrunk (soft) or kept (hard),
// and a level without a threshold passes. The marks are the thresholds
// given, at any zoom.
TEST(CoefficientPicture, VerdictsFollowTheGivenThresholdsAtAnyZoom)
{
    const std::int64_t F = 400000;
    const std::vector<double> x = clicksInNoise(F);
    // Every read must lie inside the recording; the samples are copied from the vector.
    recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string&) {
        EXPECT_GE(first, 0);
        EXPECT_LE(first + count, F);
        std::copy_n(x.begin() + first, count, out);
        return true;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double first, count;
        denoise::Shape shape;
        int blocks;
        bool sampled;
    };
    const Case cases[] = {
        {4000, 2000, denoise::Shape::Soft, 1, false},        // one block around the stretch
        {0, 200000, denoise::Shape::Soft, 4, false},         // tiled by 2^16
        {0, F, denoise::Shape::Hard, 7, false},
        {100, 399900, denoise::Shape::Hard, 7, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + " + " + std::to_string(k.count));
        CoefficientRequest r;
        r.wavelet = "db4";
        r.levels = 5;
        r.blockPow = 16;
        // The thresholds are indexed by level. Only the four finite ones, for levels 1 to 4, give
        // marks, which is why four marks are expected.
        r.thresholds = {nan, 1000.0, 1000.0, 500.0, 500.0, nan};  // level 5 passes
        r.shape = k.shape;
        r.first = k.first;
        r.count = k.count;
        r.width = 300;
        CoefficientPicture p;
        std::string error;
        ASSERT_TRUE(recording::computeCoefficientPicture(read, F, r, p, error)) << error;
        // Blocks are 2^16 = 65536 frames. Frames 4000 to 6000 lie in block 0, and frames 0 to
        // 200000 reach block 3, so 4 blocks. Frames 400000 (or 100 to 400000) reach block 6, so 7
        // blocks.
        EXPECT_EQ(p.blocks, k.blocks);
        EXPECT_EQ(p.sampled, k.sampled);
        ASSERT_EQ(p.marks.size(), 4u);
        // 20 log10(1000 / 32768) and 20 log10(500 / 32768)
        EXPECT_NEAR(p.marks[0].db, -30.3090, 1e-3);
        EXPECT_NEAR(p.marks[3].db, -36.3296, 1e-3);
        EXPECT_EQ(p.marks[3].level, 4);
        int counts[4] = {0, 0, 0, 0};
        for (int j = 1; j <= 5; ++j)
            for (int c = 0; c < r.width; ++c) {
                // Level j's cells are row j-1 of the row-major arrays.
                const std::size_t i = static_cast<std::size_t>(j - 1) * r.width + c;
                const Fate f = p.fate[i];
                ++counts[static_cast<int>(f)];
                if (j == 5) {
                    EXPECT_EQ(f, Fate::Passed);
                    continue;
                }
                const double t = r.thresholds[j];
                // The dB value is turned back into a magnitude against full scale 32768. Cells
                // within 0.1 % of their threshold are not checked, since rounding may put them on
                // either side.
                const double m = 32768.0 * std::pow(10.0, p.db[i] / 20.0);
                if (m < t * 0.999) {
                    EXPECT_EQ(f, Fate::Removed) << "level " << j << " column " << c << " magnitude " << m;
                } else if (m > t * 1.001) {
                    EXPECT_EQ(f, k.shape == denoise::Shape::Soft ? Fate::Shrunk : Fate::Kept)
                        << "level " << j << " column " << c << " magnitude " << m;
                }
            }
        EXPECT_GT(counts[static_cast<int>(Fate::Removed)], 0);
        EXPECT_GT(counts[static_cast<int>(k.shape == denoise::Shape::Soft ? Fate::Shrunk : Fate::Kept)], 0);
        // The floor is always 90 dB below the top.
        EXPECT_NEAR(p.floorDb, p.topDb - 90.0, 1e-9);
    }
}

TEST(CoefficientPicture, LongStretchesAreSampledWithBoundedWork)
{
    // Two hours at 44.1 kHz is 317,520,000 frames. The reads must add up to exactly
    // kMaxCoefficientBlocks blocks of 2^16 frames.
    const std::int64_t F = std::int64_t{2} * 3600 * 44100;
    std::int64_t readFrames = 0;
    recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string&) {
        EXPECT_GE(first, 0);
        EXPECT_LE(first + count, F);
        readFrames += count;
        for (int i = 0; i < count; ++i) out[i] = 100.0 * std::sin(0.01 * static_cast<double>(first + i));
        return true;
    };
    CoefficientRequest r;
    r.levels = 7;
    r.thresholds.assign(8, 50.0);
    r.count = static_cast<double>(F);
    r.width = 800;
    CoefficientPicture p;
    std::string error;
    ASSERT_TRUE(recording::computeCoefficientPicture(read, F, r, p, error)) << error;
    EXPECT_TRUE(p.sampled);
    EXPECT_EQ(p.blocks, recording::kMaxCoefficientBlocks);
    EXPECT_EQ(readFrames, std::int64_t{recording::kMaxCoefficientBlocks} << 16);
}

TEST(CoefficientPicture, RowsAreLabelledWithTheirBandsInHertz)
{
    const struct {
        int level, rate;
        // Level n spans rate/2^(n+1) to rate/2^n. At 44100, level 5 is 689 to 1378 Hz; at 8000,
        // level 3 is 500 to 1000 Hz.
        const char* text;
    } cases[] = {{1, 44100, "11\u201322.1 kHz"}, {5, 44100, "689 Hz\u20131.38 kHz"}, {7, 44100, "172\u2013345 Hz"},
                 {3, 8000, "500 Hz\u20131 kHz"}};
    for (const auto& k : cases) EXPECT_EQ(recording::bandText(k.level, k.rate), k.text);
}

} // namespace

// The scale's threshold labels: near-equal thresholds are drawn apart, a
// label moves only as far as its neighbours make it, and none leaves the
// scale while they fit.
TEST(CoefficientPicture, ThresholdLabelsAreSpreadApart)
{
    struct Case {
        std::vector<double> want, expected;
    };
    // As the expected values show, 11 is the least gap between labels and 10 to 200 is the scale's
    // span. For {199, 198}, the upper label is held at 200 and the lower one is pushed to 189.
    const Case cases[] = {
        {{50, 50}, {50, 61}},
        {{120, 40, 44}, {120, 40, 51}},
        {{199, 198}, {200, 189}},             // pushed back up from the bottom edge
        {{5, 30}, {10, 30}},                  // and down from the top edge
        {{100, 100, 100}, {100, 111, 122}},
        {{70, 20, 150}, {70, 20, 150}},       // far apart: unchanged
    };
    for (const Case& c : cases) {
        const std::vector<double> at = recording::spreadLabels(c.want, 11.0, 10.0, 200.0);
        ASSERT_EQ(at.size(), c.expected.size());
        for (std::size_t i = 0; i < at.size(); ++i) EXPECT_DOUBLE_EQ(at[i], c.expected[i]) << "label " << i;
    }
    // No thresholds give no labels.
    EXPECT_TRUE(recording::spreadLabels({}, 11.0, 10.0, 200.0).empty());
}
