// The block geometry, the seam cross-fade and the analysis path on their
// own, with values worked out by hand from the definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnalyseBlock.h"
#include "BlockPlan.h"
#include "SeamBlender.h"
#include "ThresholdStats.h"
#include "Transform.h"

namespace {

using denoise::Plan;
using denoise::Settings;

// All other fields keep their defaults.
Settings settingsOf(int levels, int blockPow, int crossfade)
{
    Settings s;
    s.levels = levels;
    s.blockPow = blockPow;
    s.crossfade = crossfade;
    return s;
}

TEST(BlockPlan, MarginFadeAndStride)
{
    struct Case {
        int levels, blockPow, crossfade, reach;
        Plan expected;
    };
    // Margin: reach rounded up to 2^J. Default fade: min(128, half the
    // room rounded down to 2^J). Stride: room - fade rounded down to 2^J.
    const Case cases[] = {
        {3, 8, -1, 20, {256, 3, 24, 104, 104}},
        {2, 10, -1, 5, {1024, 2, 8, 128, 880}},
        {3, 6, 10, 8, {64, 3, 8, 10, 32}},
        {1, 4, -1, 0, {16, 1, 0, 8, 8}},
    };
    // In the first case, reach 20 rounds up to margin 24, room 256 - 48 = 208, fade min(128, 104)
    // = 104, and stride 208 - 104 = 104. In the third, fade 10 is given, and 48 - 10 = 38 rounds
    // down to 32.
    for (const Case& c : cases) {
        Plan p;
        const denoise::Status st = denoise::makePlan(settingsOf(c.levels, c.blockPow, c.crossfade), c.reach, p);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(p.block, c.expected.block);
        EXPECT_EQ(p.levels, c.expected.levels);
        EXPECT_EQ(p.margin, c.expected.margin);
        EXPECT_EQ(p.fade, c.expected.fade);
        EXPECT_EQ(p.stride, c.expected.stride);
    }
}

TEST(BlockPlan, RefusalsNameTheSetting)
{
    struct Case {
        int levels, blockPow, crossfade, reach;
        const char* setting;
        const char* message;
    };
    // A depth or a fade too large for the block is refused with the setting's name and the least
    // block that would fit.
    const Case cases[] = {
        {4, 6, -1, 30, "levels", "level 4 needs blocks of at least 2^7 samples; the block is 2^6"},
        {3, 6, 40, 8, "crossfade", "a crossfade of 40 samples at level 3 needs blocks of at least 2^7 samples; "
                                   "the block is 2^6"},
    };
    for (const Case& c : cases) {
        Plan p;
        const denoise::Status st = denoise::makePlan(settingsOf(c.levels, c.blockPow, c.crossfade), c.reach, p);
        EXPECT_EQ(st.code, denoise::Code::InvalidSetting);
        EXPECT_EQ(st.setting, c.setting);
        EXPECT_EQ(st.message, c.message);
    }
    // The least powers agree with the first message: reach 30 at level 4 needs 2^7. Reach 8 at
    // level 3 alone needs only 2^5, so the second refusal's 2^7 comes from its fade of 40.
    EXPECT_EQ(denoise::leastBlockPow(30, 4), 7);
    EXPECT_EQ(denoise::leastBlockPow(8, 3), 5);
    EXPECT_EQ(denoise::leastBlockPow(0, 1), 1);
}

TEST(BlockPlan, CheckNamesEverySetting)
{
    struct Case {
        void (*change)(Settings&);
        const char* setting;
    };
    // Each case breaks one setting, and the status must name that setting.
    const Case cases[] = {
        {[](Settings& s) { s.wavelet = "db99"; }, "wavelet"},
        {[](Settings& s) { s.rule = "magic"; }, "rule"},
        {[](Settings& s) { s.levels = 17; }, "levels"},
        {[](Settings& s) { s.blockPow = 0; }, "blockPow"},
        {[](Settings& s) { s.crossfade = -3; }, "crossfade"},
        {[](Settings& s) { s.factor = -1; }, "factor"},
        {[](Settings& s) {
             s.rule = "fixed";
             s.fixed.reference = INFINITY;
         },
         "fixed"},
        {[](Settings& s) { s.threads = -1; }, "threads"},
        {[](Settings& s) { s.crossfade = 20000; }, "crossfade"},
    };
    // Each change starts from the defaults, which on their own pass the check.
    for (const Case& c : cases) {
        Settings s;
        c.change(s);
        const denoise::Status st = denoise::check(s);
        EXPECT_EQ(st.code, denoise::Code::InvalidSetting) << c.setting;
        EXPECT_EQ(st.setting, c.setting) << st.message;
    }
    EXPECT_TRUE(denoise::check(Settings{}).ok());
}

TEST(BlockPlan, MirrorIsHalfSampleSymmetric)
{
    // x0 x1 x2 x3 x4 | x4 x3 x2 x1 x0 | x0 ..., and to the left x0 x1 ...
    const struct {
        std::int64_t e, frames, expected;
    } cases[] = {{0, 5, 0}, {4, 5, 4},  {-1, 5, 0}, {-2, 5, 1}, {5, 5, 4}, {6, 5, 3},
                 {9, 5, 0}, {10, 5, 0}, {12, 5, 2}, {-6, 5, 4}, {-3, 1, 0}, {7, 1, 0}};
    // The pattern repeats every 2 * frames. For five frames, e = 5 reflects to 4, e = 9 to 0, e =
    // 10 starts a new period at 0, and e = -6 maps to 4. With one frame every index maps to 0.
    for (const auto& c : cases) EXPECT_EQ(denoise::mirror(c.e, c.frames), c.expected) << c.e << " of " << c.frames;
}

TEST(BlockPlan, BlocksCoverTheSignal)
{
    // Room is 256 - 2 * 24 = 208, the centre kept from each block.
    const Plan p{256, 3, 24, 104, 104};  // centre 208
    const struct {
        std::int64_t frames, blocks;
    } counts[] = {{1, 1}, {208, 1}, {209, 2}, {312, 2}, {313, 3}, {1000, 9}};
    // After the first block, each further one adds a stride of 104. So 208 frames need 1 block,
    // 312 = 208 + 104 need 2, and 1000 need 1 + ceil(792 / 104) = 9.
    for (const auto& c : counts) EXPECT_EQ(denoise::blockCount(p, c.frames), c.blocks) << c.frames;

    const struct {
        std::int64_t b, start, keep, own, lo, hi;
        bool straight;
    } spans[] = {
        {0, -24, 208, 104, 0, 256, false},
        {1, 80, 208, 104, 80, 336, true},
        {8, 808, 168, 168, 744, 1000, false},
    };
    for (const auto& c : spans) {
        // Block b starts at b * 104 - 24. Block 0 reaches before the signal and block 8 past its
        // end, so only block 1 is read straight. The last keeps just the 1000 - 832 = 168 frames
        // left, and its lo..hi window of 256 ends at frame 1000.
        const denoise::BlockSpan s = denoise::blockSpan(p, 1000, c.b);
        EXPECT_EQ(s.start, c.start) << c.b;
        EXPECT_EQ(s.keep, c.keep) << c.b;
        EXPECT_EQ(s.own, c.own) << c.b;
        EXPECT_EQ(s.lo, c.lo) << c.b;
        EXPECT_EQ(s.hi, c.hi) << c.b;
        EXPECT_EQ(s.straight(), c.straight) << c.b;
    }
    // A signal shorter than a block: the whole of it, mirrored.
    const denoise::BlockSpan s = denoise::blockSpan(p, 50, 0);
    // A single block takes the whole 50 frames.
    EXPECT_EQ(s.lo, 0);
    EXPECT_EQ(s.hi, 50);
    EXPECT_EQ(s.keep, 50);
    EXPECT_FALSE(s.straight());
}

TEST(SeamBlender, HalfCosineHandsOver)
{
    // W = 4: weights (1 + cos(pi i / 4)) / 2 of the earlier block.
    const double w[4] = {1.0, 0.85355339059327373, 0.5, 0.14644660940672624};
    // Two indexes and a fade width of 4.
    denoise::SeamBlender seams(2, 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(seams.weight(i), w[i], 1e-15);

    // Block 0 keeps 10 frames with a stride of 6: its last 4 are the tail.
    std::vector<double> a0(10, 10.0), a1(10, 3.0);
    // The first call for each index only keeps its block's last four frames as a tail and leaves
    // the data as it is.
    seams.blend(0, a0.data(), 6, 6, true, false);
    seams.blend(1, a1.data(), 6, 6, true, false);
    EXPECT_EQ(a0, std::vector<double>(10, 10.0));  // the first block is left alone

    std::vector<double> b0(10, 0.0), b1(10, 3.0);
    // The second call for index 0 mixes its zeros with the kept tail of 10s, so frame i becomes 10
    // * w[i]. Frame 4 is past the fade and untouched.
    seams.blend(0, b0.data(), 6, 6, false, true);
    seams.blend(1, b1.data(), 6, 6, false, true);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b0[i], 10.0 * w[i], 1e-12) << i;
    EXPECT_EQ(b0[4], 0.0);
    // Equal values on both sides stay exactly as they are.
    EXPECT_EQ(b1, std::vector<double>(10, 3.0));
}

TEST(SeamBlender, ShortLastBlockBlendsOnlyWhatItHas)
{
    // The second block has only 2 frames, so only the first two weights apply: b[0] = 1 * 1 and
    // b[1] = w1 * 1.
    denoise::SeamBlender seams(1, 4);
    std::vector<double> a(8, 1.0), b(2, 0.0);
    seams.blend(0, a.data(), 4, 4, true, false);
    seams.blend(0, b.data(), 2, 4, false, true);
    EXPECT_DOUBLE_EQ(b[0], 1.0);
    EXPECT_NEAR(b[1], 0.85355339059327373, 1e-12);
}

TEST(ThresholdStats, MedianOfTheFiniteValues)
{
    const double nan = NAN, inf = INFINITY;
    const struct {
        std::vector<double> values;
        double expected;
    } cases[] = {
        {{3.0}, 3.0},
        {{1.0, nan, 5.0}, 3.0},  // two finite values: their mean
        {{4.0, 1.0, 3.0, 2.0}, 2.5},
        {{inf, 2.0, 1.0, 3.0, -inf}, 2.0},
        {{5.0, 1.0, 4.0}, 4.0},
    };
    // NaN and the infinities are skipped, and an even count averages the middle two, so 1, 2, 3
    // and 4 give 2.5.
    for (const auto& c : cases) EXPECT_EQ(denoise::medianOfFinite(c.values), c.expected);
    // With nothing finite, the result is NaN.
    EXPECT_TRUE(std::isnan(denoise::medianOfFinite({})));
    EXPECT_TRUE(std::isnan(denoise::medianOfFinite({nan, inf})));
}

TEST(AnalyseBlock, ShrinksOnlyTheLevelsTheRuleSwitchesOn)
{
    std::string error;
    auto t = denoise::makeTransform("db2", error);
    ASSERT_TRUE(t && t->init(64)) << error;
    denoise::FixedSettings fixed;
    fixed.shape = denoise::Shape::Hard;
    fixed.reference = 1e30;  // every coefficient of an active level is zeroed
    // Level 1 at [32, 64) and level 3 at [8, 16) are on; flag 5 lies beyond the depth of 4 used
    // below.
    fixed.on[1] = fixed.on[3] = true;
    fixed.on[2] = fixed.on[4] = fixed.on[5] = false;
    auto rule = denoise::makeRule("fixed", fixed, 1.0, error);
    ASSERT_TRUE(rule);
    std::vector<double> x(64);
    for (int i = 0; i < 64; ++i) x[i] = std::sin(0.3 * i) + (i % 5 == 0 ? 0.4 : 0.0);
    denoise::BlockAnalysis a;
    ASSERT_TRUE(denoise::analyseBlock(*t, *rule, x.data(), 64, 4, NAN, a).ok());
    // Level j lies at [64 >> j, 2 (64 >> j)); the approximation at [0, 4).
    for (int k = 0; k < 64; ++k) {
        // Exactly levels 1 and 3 are zeroed; level 2, level 4 and the approximation pass through.
        const bool zeroed = (k >= 32) || (k >= 8 && k < 16);
        if (zeroed)
            EXPECT_EQ(a.shrunkRe[k], 0.0) << k;
        else
            EXPECT_EQ(a.shrunkRe[k], a.re[k]) << k;
    }
    // A nonzero input at a zeroed slot shows that the zero comes from shrinking.
    EXPECT_NE(a.re[40], 0.0);
    EXPECT_TRUE(a.thresholds.isOn(1));
    EXPECT_FALSE(a.thresholds.isOn(2));
}

// A rule that fails on a worker: the run ends with the failure's own text,
// and a failing source with its message and the code for I/O.
struct ThrowingRule : denoise::Rule {
    void decide(const CoefPair&, int, int, double, denoise::LevelThresholds&) const override
    {
        // This text must come back in the run's status message.
        throw std::runtime_error("rule storage exhausted");
    }
};
struct ConstantSource : denoise::Source {
    bool fail = false;
    // 5000 frames of 1.0 on one channel, or a failure carrying "disk gone" once fail is set.
    std::int64_t frames() const override { return 5000; }
    int channels() const override { return 1; }
    bool read(std::int64_t, std::int64_t count, double* const* ch, std::string& error) override
    {
        if (fail) {
            error = "disk gone";
            return false;
        }
        for (std::int64_t i = 0; i < count; ++i) ch[0][i] = 1.0;
        return true;
    }
};
struct NullSink : denoise::Sink {
    bool write(const double* const*, std::int64_t, std::string&) override { return true; }
};

TEST(BlockPipeline, FailuresKeepTheirCauseAndCode)
{
    Settings s;
    s.levels = 3;
    s.blockPow = 11;  // 2^10 would keep under half of each block at this depth: refused
    s.threads = 2;
    ConstantSource source;
    NullSink sink;
    denoise::Report report;
    ThrowingRule rule;
    // Two threads, so the rule throws on a worker. The status gets the engine-refused code, with
    // the rule's text after a fixed prefix.
    const denoise::Status thrown = denoise::run(source, sink, s, rule, {}, report);
    EXPECT_EQ(thrown.code, denoise::Code::EngineRefused);
    EXPECT_EQ(thrown.message, "the wavelet engine refused a block: rule storage exhausted");

    source.fail = true;
    // The source's own message comes back unchanged, with the I/O code.
    const denoise::Status io = denoise::run(source, sink, s, {}, report);
    EXPECT_EQ(io.code, denoise::Code::Io);
    EXPECT_EQ(io.message, "disk gone");
}

} // namespace
