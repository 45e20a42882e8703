#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "BlockPlan.h"
#include "NoiseProfile.h"
#include "HumStage.h"
#include "Preview.h"
#include "TrackSurvey.h"
#include "Transform.h"

namespace {

using recording::ChannelsSource;
using recording::PreviewResult;
using recording::PreviewRunner;
using Channels = std::vector<std::vector<double>>;

// Noise with a slow tone and a few bursts, so that every block gets its own
// noise estimate and thresholds.
Channels makeSignal(int channels, std::int64_t frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    Channels ch(channels, std::vector<double>(static_cast<size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i) {
            const double burst = (i / 9000) % 3 == 0 ? 4.0 : 1.0;
            ch[c][i] = 5000.0 * std::sin(0.0031 * (c + 1) * i) + burst * noise(gen);
        }
    return ch;
}

// Noise with a chord held over the middle half: there, one level
// shows nothing like noise for many blocks, and its noise comes from the
// quiet blocks within the wider window.
Channels makeHeldChord(int channels, std::int64_t frames, unsigned seed)
{
    Channels ch = makeSignal(channels, frames, seed);
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = frames / 4; i < 3 * frames / 4; ++i)
            for (const double w : {0.28, 0.31, 0.36})
                ch[c][i] += 4000.0 * std::sin(w * static_cast<double>(i) + c);
    return ch;
}

struct EqualityCase {
    const char* wavelet;
    int levels, blockPow;
    const char* rule;
    std::int64_t begin, end;  // negative: from the end
    bool chord = false;       // makeHeldChord, else makeSignal
};

// The whole recording's first pass for settings, as the window measures it
// on a worker.
std::shared_ptr<denoise::TrackMemo> survey(const recording::SampleChannels& held, const denoise::Settings& s)
{
    recording::TrackSurvey t;
    t.request(held, 8000, s, recording::kHumOff);
    while (t.busy() && !t.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return t.ready(s, recording::kHumOff);
}

// The preview of a stretch must equal the same stretch of a whole-file run,
// bit for bit, wherever the stretch lies against the blocks.
TEST(Preview, EqualsTheSameFramesOfAWholeFileRun)
{
    const std::int64_t F = 120000;
    // Long enough that the context of a stretch in the chord lies within it.
    const Channels noisy = makeSignal(2, F, 7), chord = makeHeldChord(2, 2 * F, 7);
    const EqualityCase cases[] = {
        {"ri-spline", 5, 12, "sure", 0, 3000},            // at the start
        {"ri-spline", 5, 12, "sure", 40000, 52000},       // in the middle, over several blocks
        {"ri-spline", 5, 12, "sure", 61234, 61300},       // short, within one block
        {"ri-spline", 5, 12, "sure", F - 5000, F},        // at the end
        {"db4", 4, 11, "bayes", 33333, 77777},
        {"bspline3", 6, 13, "universal", 1, F - 1},       // almost everything
        {"sym8", 3, 10, "fixed", 100000, 100001},         // one frame
        {"ri-spline", 5, 12, "sure", 115000, 125000, true},  // inside a held chord
        {"ri-spline", 4, 12, "bayes", 119000, 119100, true},
    };
    // Both with level 1's noise per block and with every level's noise
    // tracked over neighbouring blocks (the window's default).
    for (const bool track : {false, true}) {
        for (const EqualityCase& k : cases) {
            SCOPED_TRACE(std::string(k.wavelet) + " " + k.rule + " [" + std::to_string(k.begin) + ", " +
                         std::to_string(k.end) + ")" + (track ? " tracked" : "") + (k.chord ? " chord" : ""));
            const Channels& input = k.chord ? chord : noisy;
            denoise::Settings s;
            s.trackLevels = track;
            s.wavelet = k.wavelet;
            s.levels = k.levels;
            s.blockPow = k.blockPow;
            s.rule = k.rule;
            Channels whole;
            denoise::Report report;
            std::string error;
            ASSERT_TRUE(denoise::runInMemory(input, whole, s, {}, report, error)) << error;

            // The stretch with its context alone, and with the whole
            // recording's measurement (then the preview reads no context).
            ChannelsSource source(input);
            PreviewResult alone;
            ASSERT_TRUE(recording::runPreview(source, s, k.begin, k.end, nullptr, alone, error)) << error;
            PreviewResult withWhole;
            if (track) {
                const recording::SampleChannels held(input);
                const auto measured = survey(held, s);
                ASSERT_EQ(measured != nullptr, recording::TrackSurvey::applies(s));  // "fixed" tracks nothing
                ASSERT_TRUE(
                    recording::runPreview(source, s, k.begin, k.end, nullptr, withWhole, error, nullptr, measured))
                    << error;
            }
            for (const PreviewResult* preview : {&alone, &withWhole}) {
                if (preview == &withWhole && !track) continue;
                ASSERT_EQ(preview->channels.size(), 2u);
                EXPECT_EQ(preview->begin, k.begin);
                EXPECT_EQ(preview->end, k.end);
                for (int c = 0; c < 2; ++c) {
                    ASSERT_EQ(static_cast<std::int64_t>(preview->channels[c].size()), k.end - k.begin);
                    std::int64_t differ = 0, first = -1;
                    for (std::int64_t i = k.begin; i < k.end; ++i)
                        if (preview->channels[c][i - k.begin] != whole[c][i]) {
                            if (first < 0) first = i;
                            ++differ;
                        }
                    EXPECT_EQ(differ, 0) << "channel " << c << ", first at frame " << first
                                         << (preview == &alone ? " (alone)" : " (with the whole measured)");
                }
            }
            // The context read is bounded by a few blocks either side, and by
            // the wider window a block's tracked noise may depend on (2^19
            // frames and a block, where the core tracks it).
            std::int64_t rb = 0, re = 0;
            const auto frames = static_cast<std::int64_t>(input[0].size());
            ASSERT_TRUE(recording::previewReadSpan(s, frames, k.begin, k.end, rb, re, error)) << error;
            EXPECT_LE(rb, k.begin);
            EXPECT_GE(re, k.end);
            const std::int64_t B = std::int64_t{1} << k.blockPow;
            EXPECT_LE(re - rb, (k.end - k.begin) + 8 * B + 2 * ((std::int64_t{1} << 19) + 4 * B));
        }
    }
}

// Starts on and around a block border and its cross-fade.
TEST(Preview, EqualsAWholeFileRunAroundBlockBorders)
{
    const std::int64_t F = 60000;
    const Channels input = makeSignal(1, F, 5);
    denoise::Settings s;
    s.levels = 5;
    s.blockPow = 12;
    std::unique_ptr<denoise::Transform> transform;
    denoise::Plan g;
    std::string error;
    ASSERT_TRUE(denoise::checkSettings(s, transform, g).ok());
    ASSERT_GT(g.fade, 2);
    Channels whole;
    denoise::Report report;
    ASSERT_TRUE(denoise::runInMemory(input, whole, s, {}, report, error)) << error;
    ChannelsSource source(input);
    for (std::int64_t block : {1, 2, 5})
        for (std::int64_t off : {-1, 0, 1, g.fade - 1, g.fade, g.fade + 1}) {
            const std::int64_t begin = block * g.stride + off;
            PreviewResult preview;
            ASSERT_TRUE(recording::runPreview(source, s, begin, begin + 700, nullptr, preview, error)) << error;
            std::int64_t differ = 0;
            for (std::int64_t i = 0; i < 700; ++i) differ += preview.channels[0][i] != whole[0][begin + i];
            EXPECT_EQ(differ, 0) << "from frame " << begin;
        }
}

// Noise that is coloured and steps up in level: with the noise tracked
// per level, each block's thresholds come from its neighbours, and the
// preview reads enough of them to give the whole run's frames on either
// side of the step and across it.
TEST(Preview, EqualsATrackedWholeFileRunAcrossANoiseStep)
{
    const std::int64_t F = 300000, step = 150000;
    std::mt19937 gen(29);
    std::normal_distribution<double> noise(0.0, 1.0);
    Channels input(2, std::vector<double>(static_cast<std::size_t>(F)));
    for (int c = 0; c < 2; ++c) {
        double low = 0.0;  // a one-pole low pass: more noise in the coarse levels
        for (std::int64_t i = 0; i < F; ++i) {
            const double n = noise(gen);
            low = 0.95 * low + 0.3 * n;
            const double scale = i < step ? 150.0 : 900.0;
            input[c][static_cast<std::size_t>(i)] = 3000.0 * std::sin(0.004 * (c + 2) * i) + scale * (n + low);
        }
    }
    denoise::Settings s;
    s.levels = 6;
    s.blockPow = 13;
    s.trackLevels = true;
    Channels whole, untracked;
    denoise::Report report;
    std::string error;
    ASSERT_TRUE(denoise::runInMemory(input, whole, s, {}, report, error)) << error;
    denoise::Settings plain = s;
    plain.trackLevels = false;
    ASSERT_TRUE(denoise::runInMemory(input, untracked, plain, {}, report, error)) << error;

    ChannelsSource source(input);
    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {step - 30000, step + 30000}, {step - 50, step + 50}, {step + 20000, step + 21000}, {0, 5000}, {F - 7000, F}};
    for (const auto& [begin, end] : ranges) {
        SCOPED_TRACE("[" + std::to_string(begin) + ", " + std::to_string(end) + ")");
        PreviewResult preview;
        ASSERT_TRUE(recording::runPreview(source, s, begin, end, nullptr, preview, error)) << error;
        for (int c = 0; c < 2; ++c) {
            std::int64_t differ = 0, fromUntracked = 0;
            for (std::int64_t i = begin; i < end; ++i) {
                differ += preview.channels[c][i - begin] != whole[c][i];
                fromUntracked += untracked[c][i] != whole[c][i];
            }
            EXPECT_EQ(differ, 0) << "channel " << c;
            // Tracking changes these frames, so the equality says something.
            EXPECT_GT(fromUntracked, (end - begin) / 2) << "channel " << c;
        }
    }
}

// The whole recording is measured once for what the measurement depends on
// (the transform, the blocks and the hum removal), and kept through changes
// of the thresholds' settings.
TEST(Preview, SurveyIsKeptWhileTheTransformStays)
{
    const recording::SampleChannels held(makeSignal(2, 60000, 17));
    denoise::Settings s;
    s.levels = 5;
    s.blockPow = 12;
    s.trackLevels = true;
    const auto first = survey(held, s);
    ASSERT_TRUE(first);

    recording::TrackSurvey t;
    t.adopt(held, s, recording::kHumOff, first);
    denoise::Settings retuned = s;
    retuned.factor = 3.0;
    retuned.rule = "bayes";
    retuned.maxReductionDb = 12.0;
    EXPECT_EQ(t.ready(retuned, recording::kHumOff), first);
    t.request(held, 8000, retuned, recording::kHumOff);
    EXPECT_FALSE(t.busy());  // nothing to measure again

    struct Change {
        const char* what;
        denoise::Settings settings;
        int hum;
    };
    std::vector<Change> changes(5, Change{"", s, recording::kHumOff});
    changes[0].what = "levels", changes[0].settings.levels = 4;
    changes[1].what = "block", changes[1].settings.blockPow = 13;
    changes[2].what = "wavelet", changes[2].settings.wavelet = "db4";
    changes[3].what = "fused", changes[3].settings.fused = true;
    changes[4].what = "hum", changes[4].hum = 50;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(t.ready(c.settings, c.hum));
    }
    // Settings that do not track the noise have nothing to measure.
    denoise::Settings fixed = s;
    fixed.rule = "fixed";
    EXPECT_FALSE(t.ready(fixed, recording::kHumOff));
    t.request(held, 8000, fixed, recording::kHumOff);
    EXPECT_FALSE(t.busy());
    // Another depth is measured anew, and then replaces the first.
    t.request(held, 8000, changes[0].settings, recording::kHumOff);
    EXPECT_TRUE(t.busy());
    while (t.busy() && !t.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(t.ready(changes[0].settings, recording::kHumOff));
    EXPECT_FALSE(t.ready(s, recording::kHumOff));
}

// Counts the frames read through it.
class CountingSource final : public denoise::Source {
public:
    explicit CountingSource(denoise::Source& base) : m_base(base) {}
    std::int64_t frames() const override { return m_base.frames(); }
    int channels() const override { return m_base.channels(); }
    bool read(std::int64_t first, std::int64_t count, double* const* out, std::string& error) override
    {
        framesRead += count;
        return m_base.read(first, count, out, error);
    }
    std::int64_t framesRead = 0;

private:
    denoise::Source& m_base;
};

// Tuning one stretch: previews one after another through one memo, with
// the thresholds' settings changed (which reuses what was measured) and the
// transform's or the stretch or the recording changed (which must not).
// Every one equals the same frames of a whole-file run with its settings.
TEST(Preview, MemoKeepsEveryPreviewEqualToAWholeFileRun)
{
    const std::int64_t F = 260000;
    const Channels first = makeSignal(2, F, 41), second = makeSignal(2, F, 42);
    ChannelsSource sourceA(first), sourceB(second);
    CountingSource countedA(sourceA), countedB(sourceB);
    denoise::Settings base;
    base.levels = 6;
    base.blockPow = 13;
    base.trackLevels = true;
    struct Step {
        const char* what;
        CountingSource* source;
        const Channels* input;
        double factor;
        const char* rule;
        int levels;
        bool fused;
        std::int64_t begin, end;
        bool reuses;  // reads only the blocks it de-noises
    };
    const Step steps[] = {
        {"first", &countedA, &first, 1.0, "sure", 5, false, 100000, 140000, false},
        {"factor", &countedA, &first, 2.0, "sure", 5, false, 100000, 140000, true},
        {"rule", &countedA, &first, 2.0, "bayes", 5, false, 100000, 140000, true},
        // Deeper: a level the memo never measured.
        {"levels", &countedA, &first, 2.0, "bayes", 6, false, 100000, 140000, false},
        {"fused", &countedA, &first, 2.0, "bayes", 6, true, 100000, 140000, false},
        {"factor again", &countedA, &first, 0.7, "sure", 6, true, 100000, 140000, true},
        {"stretch", &countedA, &first, 0.7, "sure", 6, true, 30000, 50000, false},
        {"recording", &countedB, &second, 0.7, "sure", 6, true, 30000, 50000, false},
    };
    recording::PreviewMemo memo;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        denoise::Settings s = base;
        s.factor = step.factor;
        s.rule = step.rule;
        s.levels = step.levels;
        s.fused = step.fused;
        Channels whole;
        denoise::Report report;
        std::string error;
        ASSERT_TRUE(denoise::runInMemory(*step.input, whole, s, {}, report, error)) << error;
        std::int64_t readBegin = 0, readEnd = 0;
        ASSERT_TRUE(recording::previewReadSpan(s, F, step.begin, step.end, readBegin, readEnd, error)) << error;
        step.source->framesRead = 0;
        PreviewResult preview;
        ASSERT_TRUE(recording::runPreview(*step.source, s, step.begin, step.end, nullptr, preview, error, &memo))
            << error;
        for (int c = 0; c < 2; ++c) {
            std::int64_t differ = 0;
            for (std::int64_t i = step.begin; i < step.end; ++i)
                differ += preview.channels[c][i - step.begin] != whole[c][i];
            EXPECT_EQ(differ, 0) << "channel " << c;
        }
        // A first pass reads the whole span once before the blocks that
        // are de-noised read parts of it again.
        if (step.reuses)
            EXPECT_LT(step.source->framesRead, readEnd - readBegin);
        else
            EXPECT_GT(step.source->framesRead, readEnd - readBegin);
    }
}

// With a noise profile in place of the tracked noise, no tracking window is
// read and the frames are still the whole-file run's.
TEST(Preview, EqualsAWholeFileRunWithANoiseProfile)
{
    const std::int64_t F = 120000;
    const Channels input = makeSignal(2, F, 13);
    denoise::Settings s;
    s.levels = 5;
    s.blockPow = 12;
    Channels noise(2);
    for (int c = 0; c < 2; ++c) noise[c].assign(input[c].begin(), input[c].begin() + 20000);
    auto profile = std::make_shared<denoise::NoiseProfile>();
    std::string error;
    ASSERT_TRUE(denoise::learnProfile(noise, s, 8000.0, *profile, error)) << error;
    s.profile = profile;
    Channels whole;
    denoise::Report report;
    ASSERT_TRUE(denoise::runInMemory(input, whole, s, {}, report, error)) << error;
    ChannelsSource source(input);
    PreviewResult preview;
    ASSERT_TRUE(recording::runPreview(source, s, 60000, 70000, nullptr, preview, error)) << error;
    for (int c = 0; c < 2; ++c) {
        std::int64_t differ = 0;
        for (std::int64_t i = 60000; i < 70000; ++i) differ += preview.channels[c][i - 60000] != whole[c][i];
        EXPECT_EQ(differ, 0) << "channel " << c;
    }
    std::int64_t rb = 0, re = 0;
    ASSERT_TRUE(recording::previewReadSpan(s, F, 60000, 70000, rb, re, error)) << error;
    EXPECT_LE(re - rb, 10000 + 8 * 4096);
}

TEST(Preview, RefusesAnEmptyOrOutsideRange)
{
    const Channels input = makeSignal(1, 10000, 3);
    ChannelsSource source(input);
    denoise::Settings s;
    s.levels = 4;
    s.blockPow = 11;
    const std::int64_t ranges[][2] = {{5, 5}, {-1, 100}, {9000, 10001}, {700, 600}};
    for (const auto& r : ranges) {
        PreviewResult out;
        std::string error;
        EXPECT_FALSE(recording::runPreview(source, s, r[0], r[1], nullptr, out, error));
        EXPECT_NE(error.find("range"), std::string::npos) << error;
        EXPECT_TRUE(out.empty());
    }
}

TEST(Preview, RangeIsTheSelectionOrTheVisibleFramesCappedInLength)
{
    struct Case {
        std::int64_t selBegin, selEnd;
        double visFirst, visFrames;
        std::int64_t begin, end;
    };
    // 1000 frames per second, at most 30 s: 30000 frames.
    const Case cases[] = {
        {100, 900, 0, 1e6, 100, 900},           // a selection wins
        {50000, 10000, 0, 1e6, 0, 30000},       // a reversed pair is no selection
        {0, 0, 2500.4, 1000.0, 2500, 3501},     // the visible frames, whole frames around them
        {0, 0, 10000, 1e9, 10000, 40000},       // capped at 30 s from the first
        {1000, 90000, 0, 10, 1000, 31000},      // a long selection from its start
        {0, 0, -50, 200, 0, 150},               // clamped to the recording
        {0, 0, NAN, NAN, 0, 0},                 // nothing sensible to show
    };
    for (const Case& k : cases) {
        std::int64_t b = -1, e = -1;
        recording::previewRange(k.selBegin, k.selEnd, k.visFirst, k.visFrames, 100000, 1000, 30.0, b, e);
        EXPECT_EQ(b, k.begin) << k.selBegin << " " << k.selEnd << " " << k.visFirst;
        EXPECT_EQ(e, k.end) << k.selBegin << " " << k.selEnd << " " << k.visFirst;
    }
}

// Requests wait out the debounce, a newer one replaces the waiting one, and
// each result moves the one before to previous() for A/B.
TEST(Preview, RunnerDebouncesAndKeepsTheLastTwoResults)
{
    const Channels input = makeSignal(2, 40000, 11);
    ChannelsSource source(input);
    denoise::Settings a;
    a.levels = 4;
    a.blockPow = 11;
    denoise::Settings b = a;
    b.factor = 2.0;
    denoise::Settings c = a;
    c.factor = 0.5;

    PreviewRunner runner;
    using ms = std::chrono::milliseconds;
    const auto t0 = PreviewRunner::Clock::time_point{} + std::chrono::hours(1);
    runner.request(source, a, 1000, 9000, t0);
    EXPECT_FALSE(runner.poll(t0 + PreviewRunner::kDebounce - ms(1)));
    EXPECT_FALSE(runner.busy());
    // A second change within the debounce replaces the first request.
    runner.request(source, b, 1000, 9000, t0 + ms(20));
    EXPECT_FALSE(runner.poll(t0 + PreviewRunner::kDebounce));
    EXPECT_FALSE(runner.busy());
    runner.poll(t0 + ms(20) + PreviewRunner::kDebounce);
    EXPECT_TRUE(runner.busy());
    runner.wait();
    EXPECT_TRUE(runner.poll(t0 + ms(500)));
    EXPECT_TRUE(runner.idle());
    EXPECT_EQ(runner.current()->settings.factor, 2.0);
    EXPECT_EQ(runner.current()->serial, 1);  // the first request never ran
    EXPECT_FALSE(runner.previous());

    runner.request(source, c, 2000, 5000, t0 + ms(600));
    runner.poll(t0 + ms(1000));
    runner.wait();
    EXPECT_TRUE(runner.poll(t0 + ms(1001)));
    EXPECT_FALSE(runner.poll(t0 + ms(1002)));  // once per result
    EXPECT_EQ(runner.current()->settings.factor, 0.5);
    EXPECT_EQ(runner.current()->begin, 2000);
    EXPECT_EQ(runner.previous()->settings.factor, 2.0);

    // A request while a run goes on cancels that run: its result never
    // shows, the newer one does.
    runner.request(source, a, 0, 40000, t0 + ms(2000));
    runner.poll(t0 + ms(3000));
    EXPECT_TRUE(runner.busy());
    runner.request(source, b, 100, 200, t0 + ms(3001));
    runner.wait();
    EXPECT_FALSE(runner.poll(t0 + ms(3002)) && runner.current()->end == 40000);
    runner.poll(t0 + ms(4000));
    runner.wait();
    runner.poll(t0 + ms(4001));
    EXPECT_EQ(runner.current()->begin, 100);
    EXPECT_EQ(runner.current()->end, 200);
    EXPECT_TRUE(runner.lastError().empty());
}

} // namespace
