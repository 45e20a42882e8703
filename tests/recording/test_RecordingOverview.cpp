// The recording window's overview: the min/max summary against a plain scan
// of the samples, the viewport down to single samples, the picture, the
// time axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "RecordingOverview.h"

using namespace recording;

namespace {

// 16-bit values with rare full-scale spikes, so a column's extremes differ
// from its neighbours'.
std::vector<double> Signal(std::int64_t n, std::uint32_t seed)
{
    std::vector<double> v(static_cast<size_t>(n));
    std::uint32_t x = seed;
    for (std::int64_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        double s = std::round(8000.0 * std::sin(i * 0.0007)) + static_cast<int>(x >> 22) - 512;
        if ((x >> 8) % 99991 == 0) s = (x & 1) ? 32767 : -32768;
        v[i] = s;
    }
    return v;
}

Summary Summarise(const std::vector<double>& v, std::int64_t piece)
{
    Summary s;
    s.clear();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.size()); i += piece)
        s.append(v.data() + i, std::min<std::int64_t>(piece, static_cast<std::int64_t>(v.size()) - i));
    s.finish();
    return s;
}

// Every column's envelope equals the plain min/max of its frames.
void ExpectColumnsExact(const Summary& s, const std::vector<double>& v, const Viewport& view, bool withSamples)
{
    Envelope e;
    computeEnvelope(s, withSamples ? v.data() : nullptr, view, e);
    ASSERT_EQ(static_cast<int>(e.lo.size()), view.width());
    for (int x = 0; x < view.width(); ++x) {
        std::int64_t b, end;
        view.columnFrames(x, b, end);
        if (b >= end) {
            EXPECT_GT(e.lo[x], e.hi[x]) << x;
            continue;
        }
        const auto [lo, hi] = std::minmax_element(v.begin() + b, v.begin() + end);
        ASSERT_EQ(e.lo[x], *lo) << "column " << x << " frames " << b << ".." << end;
        ASSERT_EQ(e.hi[x], *hi) << "column " << x << " frames " << b << ".." << end;
    }
}

} // namespace

TEST(RecordingOverview, EnvelopeEqualsTheSamplesExtremesAtEveryZoom)
{
    // Ten minutes of 8 kHz, a length that ends inside a bucket.
    const std::int64_t n = 10 * 60 * 8000 + 37;
    const auto v = Signal(n, 3);
    const Summary s = Summarise(v, 100'003);
    ASSERT_EQ(s.frames(), n);

    Viewport view;
    view.reset(n, 997);
    struct Case {
        double zoom, anchor, scroll;
    } cases[] = {{1, 0, 0}, {3, 500, 0}, {40, 10, 0}, {1000, 996, 0}, {1e6, 400, 0}, {1, 0, 1e9}};
    for (const auto& c : cases) {
        view.zoom(c.zoom, c.anchor);
        view.scrollPixels(c.scroll);
        SCOPED_TRACE(testing::Message() << "frames per pixel " << view.framesPerPixel() << " first "
                                        << view.firstFrame());
        ExpectColumnsExact(s, v, view, true);
        if (view.framesPerPixel() >= Summary::kBucketFrames) ExpectColumnsExact(s, v, view, false);
    }
}

TEST(RecordingOverview, ZoomReachesSingleSamplesAndScrollsToTheEnd)
{
    const std::int64_t n = 1'000'003;
    Viewport view;
    view.reset(n, 800);
    EXPECT_DOUBLE_EQ(view.visibleFrames(), static_cast<double>(n));
    for (int i = 0; i < 200; ++i) view.zoom(1.25, 400);
    EXPECT_DOUBLE_EQ(view.framesPerPixel(), Viewport::kMinFramesPerPixel);
    // Each column is one sample; 16 columns per sample.
    std::int64_t b0, e0;
    view.columnFrames(0, b0, e0);
    EXPECT_EQ(e0 - b0, 1);
    int same = 0;
    for (int x = 0; x < 800; ++x) {
        std::int64_t b, e;
        view.columnFrames(x, b, e);
        EXPECT_EQ(e - b, 1);
        if (b == b0) ++same;
    }
    EXPECT_LE(same, 16);
    EXPECT_GE(same, 1);
    // The frame under the anchor stayed near the middle of the recording.
    EXPECT_NEAR(static_cast<double>(view.frameAt(400)), n / 2.0, 2.0);

    view.scrollPixels(1e12);
    EXPECT_DOUBLE_EQ(view.firstFrame() + view.visibleFrames(), static_cast<double>(n));
    view.scrollPixels(-1e12);
    EXPECT_EQ(view.firstFrame(), 0.0);
    view.zoom(std::nan(""), 3);  // ignored
    view.zoom(1e-9, 0);          // out to the whole recording, no further
    EXPECT_DOUBLE_EQ(view.visibleFrames(), static_cast<double>(n));
}

TEST(RecordingOverview, PictureHasOneLanePerChannelInputBlueOutputRed)
{
    const std::int64_t n = 20'000;
    std::vector<double> loud(n), quiet(n, 0.0), out(n, 0.0);
    for (std::int64_t i = 0; i < n; ++i) loud[i] = 30000.0 * std::sin(i * 1.3);  // every column spans it
    const Summary sLoud = Summarise(loud, n), sQuiet = Summarise(quiet, n), sOut = Summarise(out, n);
    Viewport view;
    view.reset(n, 200);
    OverviewLayers layers;
    layers.input = {&sLoud, &sQuiet};
    layers.inputSamples = {loud.data(), quiet.data()};
    layers.cursor = n / 2;
    Picture pic;
    renderOverview(layers, view, 100, pic);
    ASSERT_EQ(pic.width, 200);
    ASSERT_EQ(pic.height, 100);
    // Lane 0 (rows 0..48) spans nearly its height in blue; lane 1 only its middle.
    auto blueRows = [&](int x, int y0, int y1) {
        int k = 0;
        for (int y = y0; y < y1; ++y) k += pic.at(x, y) == kInputColour;
        return k;
    };
    EXPECT_GT(blueRows(10, 0, 49), 40);
    EXPECT_LE(blueRows(10, 50, 100), 1);
    EXPECT_EQ(pic.at(100, 5), kCursorColour);

    // With the output (silence) the red line covers the zero row of lane 0.
    layers.output = {&sOut, &sOut};
    layers.outputSamples = {out.data(), out.data()};
    layers.cursor = -1;
    renderOverview(layers, view, 100, pic);
    EXPECT_EQ(pic.at(10, 24), kOutputColour);
    EXPECT_EQ(pic.at(10, 5), kInputColour);
}

TEST(RecordingOverview, TimesAreHoursMinutesSecondsMilliseconds)
{
    struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00:00.000"},       {3723.4567, "1:02:03.457"}, {59.9996, "0:01:00.000"},
                 {7200, "2:00:00.000"},    {-3, "0:00:00.000"},        {std::nan(""), "0:00:00.000"},
                 {0.001, "0:00:00.001"}};
    for (const auto& c : cases) EXPECT_EQ(formatTime(c.seconds), c.text) << c.seconds;

    Viewport view;
    view.reset(44100 * 60, 600);   // one minute over 600 columns: 0.1 s per column
    const auto ticks = timeTicks(view, 44100, 80);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].label, "0:00:00.000");
    EXPECT_EQ(ticks[1].label, "0:00:10.000");
    EXPECT_DOUBLE_EQ(ticks[1].x, 100.0);
}
