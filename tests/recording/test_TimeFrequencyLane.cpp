/*
 * Tests the spectrogram view. computeSpectrogram pulls samples through a SampleReader callback for
 * a SpectrogramRequest (first frame, frames per pixel, width and height) and fills a row-major
 * grid of levels, read as db[y * width + x]. Row 0 is the top of a logarithmic frequency axis,
 * which rowOfFrequency and rowFrequency map in both directions. frequencyTicks, levelBandHz and
 * hzText supply the axis labels and the band of each level. SpectrogramRunner takes requests and
 * hands back a result once wait and poll have been called.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TimeFrequencyLane.h"

namespace {

using recording::SpectrogramRequest;

// Used only to build the test sines.
constexpr double kPi = 3.141592653589793;

// A sine appears at its frequency and at its level against full scale
// (within the Hann window's scalloping loss of at most 1.42 dB).
TEST(Spectrogram, ASineShowsAtItsFrequencyAndLevel)
{
    struct Case {
        int rate;
        double hz;
        // -6.0206 dB is half of full scale, since 20 * log10(0.5) = -6.0206.
        double levelDb;  // amplitude 32768 * 10^(levelDb / 20)
    };
    const Case cases[] = {{44100, 1000.0, -6.0206}, {44100, 100.0, -20.0}, {48000, 7500.0, -40.0},
                          {8000, 440.0, 0.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.rate) + " Hz rate, " + std::to_string(k.hz) + " Hz");
        // Three seconds, so that the view starting one second in has samples on both sides.
        const std::int64_t frames = 3 * k.rate;
        const double amp = 32768.0 * std::pow(10.0, k.levelDb / 20.0);
        recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string&) {
            EXPECT_GE(first, 0);
            EXPECT_LE(first + count, frames);
            for (int i = 0; i < count; ++i) out[i] = amp * std::sin(2 * kPi * k.hz * (first + i) / k.rate);
            return true;
        };
        SpectrogramRequest r;
        r.sampleRate = k.rate;
        r.width = 8;
        r.height = 240;
        r.firstFrame = k.rate;  // one second in, away from the ends
        r.framesPerPixel = 700;
        std::vector<float> db;
        std::string error;
        ASSERT_TRUE(recording::computeSpectrogram(read, frames, r, nullptr, db, error)) << error;
        ASSERT_EQ(db.size(), 8u * 240u);
        // One FFT bin in hertz. The peak tolerance is the larger of one bin and 4% of the tone's
        // frequency.
        const double binHz = static_cast<double>(k.rate) / recording::spectrogramFftSize(k.rate);
        for (int x = 0; x < r.width; ++x) {
            int best = 0;
            for (int y = 1; y < r.height; ++y)
                if (db[y * r.width + x] > db[best * r.width + x]) best = y;
            // best + 0.5 takes the frequency at the centre of the peak row.
            const double peakHz = recording::rowFrequency(r, best + 0.5);
            EXPECT_NEAR(peakHz, k.hz, std::max(binHz, k.hz * 0.04)) << "column " << x;
            // The peak may not exceed the tone's level by more than rounding, and may fall short
            // only by the scalloping loss plus a small margin.
            EXPECT_LE(db[best * r.width + x], k.levelDb + 0.05);
            EXPECT_GE(db[best * r.width + x], k.levelDb - 1.5);
            // Far from the tone, the window's sidelobes are far down.
            const int farRow = static_cast<int>(recording::rowOfFrequency(r, k.hz < 1000 ? k.hz * 8 : k.hz / 8));
            EXPECT_LT(db[farRow * r.width + x], k.levelDb - 60.0);
        }
    }
}

// A two-hour recording seen whole: the samples read grow with the picture,
// not the recording, and columns past the end stay empty.
TEST(Spectrogram, ZoomedOutWorkIsBoundedByThePicture)
{
    // Two hours at 44.1 kHz is 317,520,000 frames.
    const std::int64_t frames = std::int64_t{2} * 3600 * 44100;
    std::int64_t readCount = 0;
    recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string&) {
        EXPECT_GE(first, 0);
        EXPECT_LE(first + count, frames);
        readCount += count;
        for (int i = 0; i < count; ++i) out[i] = 1000.0 * std::sin(0.1 * static_cast<double>(first + i));
        return true;
    };
    SpectrogramRequest r;
    r.width = 300;
    r.height = 50;
    // With 300 columns at frames / 250 frames each, columns 250 to 299 start past the last frame.
    r.framesPerPixel = static_cast<double>(frames) / 250;  // the last 50 columns lie past the end
    std::vector<float> db;
    std::string error;
    ASSERT_TRUE(recording::computeSpectrogram(read, frames, r, nullptr, db, error)) << error;
    const int N = recording::spectrogramFftSize(44100);
    // The bound is 250 columns inside the recording, each reading at most kMaxWindowsPerColumn
    // windows of N samples, however many frames the recording has.
    EXPECT_LE(readCount, std::int64_t{250} * recording::kMaxWindowsPerColumn * N);
    // The tone of 0.1 rad per sample: 44100 * 0.1 / (2 pi) = 701.87 Hz, at -30.3 dB.
    const int row = static_cast<int>(recording::rowOfFrequency(r, 701.87));
    EXPECT_NEAR(db[row * r.width + 100], -30.3, 1.5);
    // Column 260 lies past the end and holds an infinite value instead of a level.
    EXPECT_TRUE(std::isinf(db[row * r.width + 260]));
}

// Views far beyond any recording's length convert no out-of-range number.
TEST(Spectrogram, ExtremeViewsStayDefined)
{
    recording::SampleReader read = [](std::int64_t first, int count, double* out, std::string&) {
        EXPECT_GE(first, 0);
        EXPECT_LE(first + count, 100000);
        std::fill(out, out + count, 100.0);
        return true;
    };
    // The pairs are first frame and frames per pixel. They cover a huge zoom-out, a huge negative
    // start, a start near -5e18, and sub-sample pixels just before the end. Each must still
    // succeed, fill 3 * 4 values and read only inside the recording.
    const double views[][2] = {{0.0, 1e300}, {-1e300, 1e300}, {-5e18, 1e17}, {99999.5, 1e-9}};
    for (const auto& v : views) {
        SpectrogramRequest r;
        r.width = 3;
        r.height = 4;
        r.firstFrame = v[0];
        r.framesPerPixel = v[1];
        std::vector<float> db;
        std::string error;
        EXPECT_TRUE(recording::computeSpectrogram(read, 100000, r, nullptr, db, error)) << error;
        EXPECT_EQ(db.size(), 12u);
    }
}

TEST(Spectrogram, RefusesAnUnusableRequestAndStopsWhenCancelled)
{
    recording::SampleReader read = [](std::int64_t, int count, double* out, std::string&) {
        std::fill(out, out + count, 0.0);
        return true;
    };
    std::vector<float> db;
    std::string error;
    SpectrogramRequest bad;
    bad.width = 10;
    bad.height = 10;
    bad.minHz = 30000.0;  // above half the sample rate
    EXPECT_FALSE(recording::computeSpectrogram(read, 1000, bad, nullptr, db, error));
    EXPECT_NE(error.find("frequency range"), std::string::npos) << error;
    SpectrogramRequest ok;
    ok.width = 10;
    ok.height = 10;
    // The flag is already set when the call starts, so the computation returns false with the
    // error "cancelled".
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(recording::computeSpectrogram(read, 100000, ok, &cancel, db, error));
    EXPECT_EQ(error, "cancelled");
}

TEST(Spectrogram, AxisTicksLevelBandsAndHertzTexts)
{
    SpectrogramRequest r;
    r.sampleRate = 44100;
    r.height = 300;
    r.minHz = 20.0;
    // log(22050 / f) / log(22050 / 20) of the height.
    const struct {
        double hz, y;
    } rows[] = {{22050.0, 0.0}, {20.0, 300.0}, {1000.0, 300.0 * 3.0933 / 7.0053}};
    for (const auto& k : rows) {
        EXPECT_NEAR(recording::rowOfFrequency(r, k.hz), k.y, 0.02) << k.hz;
        EXPECT_NEAR(recording::rowFrequency(r, k.y), k.hz, k.hz * 1e-4) << k.hz;
    }
    const auto ticks = recording::frequencyTicks(r);
    std::string labels;
    for (const auto& t : ticks) labels += t.label + " ";
    // Ticks step 1, 2, 5 through each decade from 20 Hz, with thousands written with a k.
    EXPECT_EQ(labels, "20 50 100 200 500 1k 2k 5k 10k 20k ");

    const struct {
        int level, rate;
        double lo, hi;
    } bands[] = {{1, 44100, 11025.0, 22050.0}, {7, 44100, 172.265625, 344.53125}, {10, 48000, 23.4375, 46.875}};
    for (const auto& b : bands) {
        double lo = 0, hi = 0;
        recording::levelBandHz(b.level, b.rate, lo, hi);
        EXPECT_DOUBLE_EQ(lo, b.lo);
        EXPECT_DOUBLE_EQ(hi, b.hi);
    }
    const struct {
        double hz;
        const char* text;
    } texts[] = {{172.265625, "172 Hz"}, {1378.125, "1.38 kHz"}, {22050.0, "22.1 kHz"}, {46.875, "46.9 Hz"},
                 {5.0, "5 Hz"}, {NAN, "n/a"}};
    for (const auto& t : texts) EXPECT_EQ(recording::hzText(t.hz), t.text);
}

TEST(Spectrogram, RunnerKeepsOnlyTheNewestRequest)
{
    recording::SampleReader read = [](std::int64_t first, int count, double* out, std::string&) {
        for (int i = 0; i < count; ++i) out[i] = 1000.0 * std::sin(0.3 * static_cast<double>(first + i));
        return true;
    };
    recording::SpectrogramRunner runner;
    SpectrogramRequest a;
    a.width = 400;
    a.height = 100;
    SpectrogramRequest b = a;
    b.width = 7;
    // A second request made straight after the first replaces it. After three rounds of wait and
    // poll, the runner is idle and holds only the 7-column result of b, with no error.
    runner.request(read, 1000000, a);
    runner.request(read, 1000000, b);
    for (int i = 0; i < 3; ++i) {
        runner.wait();
        runner.poll();
    }
    EXPECT_FALSE(runner.busy());
    EXPECT_EQ(runner.resultRequest().width, 7);
    EXPECT_EQ(runner.result().size(), 7u * 100u);
    EXPECT_TRUE(runner.lastError().empty());
}

} // namespace
