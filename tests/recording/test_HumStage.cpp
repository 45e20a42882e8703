#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "HumStage.h"
#include "Preview.h"

namespace {

using Channels = std::vector<std::vector<double>>;
constexpr double kPi = 3.141592653589793;
constexpr double kRate = 8000.0;
constexpr double kHumHz = 50.2;

double voiceAt(int c, std::int64_t i)
{
    const double t = static_cast<double>(i) / kRate;
    return (2500.0 + 1500.0 * std::sin(2 * kPi * 0.7 * t)) * std::sin(2 * kPi * (330.0 + 40.0 * c) * t) +
           1200.0 * std::sin(2 * kPi * 517.0 * t);
}

double humAt(std::int64_t i)
{
    const double t = static_cast<double>(i) / kRate;
    return 2000.0 * std::sin(2 * kPi * kHumHz * t) + 1000.0 * std::sin(2 * kPi * 2 * kHumHz * t + 0.3) +
           600.0 * std::sin(2 * kPi * 3 * kHumHz * t + 1.1);
}

Channels voiceWithHum(std::int64_t frames)
{
    Channels ch(2, std::vector<double>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < frames; ++i) ch[c][static_cast<std::size_t>(i)] = voiceAt(c, i) + humAt(i);
    return ch;
}

// Amplitude of the sinusoid at f over [from, from + n), by projection.
double amplitude(const std::vector<double>& x, std::int64_t from, std::int64_t n, double f)
{
    double a = 0, b = 0;
    for (std::int64_t i = from; i < from + n; ++i) {
        const double w = 2 * kPi * f * static_cast<double>(i) / kRate;
        a += x[static_cast<std::size_t>(i)] * std::cos(w);
        b += x[static_cast<std::size_t>(i)] * std::sin(w);
    }
    return 2 * std::hypot(a, b) / static_cast<double>(n);
}

Channels readAll(denoise::Source& source, std::int64_t piece, std::int64_t step)
{
    Channels out(static_cast<std::size_t>(source.channels()), std::vector<double>(static_cast<std::size_t>(source.frames())));
    std::vector<double> a(static_cast<std::size_t>(piece)), b(static_cast<std::size_t>(piece));
    double* p[2] = {a.data(), b.data()};
    std::string error;
    // Overlapping reads, as the core's blocks read with their margins.
    for (std::int64_t first = 0; first < source.frames(); first += step) {
        const std::int64_t n = std::min(piece, source.frames() - first);
        EXPECT_TRUE(source.read(first, n, p, error)) << error;
        for (int c = 0; c < 2; ++c)
            std::copy_n(p[c], n, out[static_cast<std::size_t>(c)].begin() + first);
    }
    return out;
}

// In chunks with context, the notches give what they give over the whole
// recording at once (the command line's way), across every chunk border,
// however the source is read; and the hum goes while the voice stays. So
// for hum looked for, and for a noise profile's hum (50 Hz and harmonics
// 1 to 4, mains having drifted to 50.2 Hz since; the 4th is not there).
TEST(HumStage, ChunksEqualTheWholeRecordingNotchedAtOnceAndRemoveTheHum)
{
    const std::int64_t F = static_cast<std::int64_t>(100 * kRate);
    const Channels input = voiceWithHum(F);
    recording::ChannelsSource base(input);
    const denoise::Hum profileHum{50.0, {1, 2, 3, 4}};
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "the profile's hum" : "hum looked for");
        auto make = [&] {
            return followed ? recording::HumChunkSource(base, kRate, std::vector<denoise::Hum>{profileHum})
                            : recording::HumChunkSource(base, kRate, recording::kHumAuto);
        };
        recording::HumChunkSource hum = make();
        ASSERT_LT(hum.chunkFrames() + 2 * hum.contextFrames(), F);  // several chunks, each with its context

        const Channels inPieces = readAll(hum, 7919, 5003);
        recording::HumChunkSource again = make();
        const Channels atOnce = readAll(again, F, F);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            ASSERT_EQ(hum.found()[c].harmonics, (std::vector<int>{1, 2, 3}));
            EXPECT_NEAR(hum.found()[c].fundamental, kHumHz, 0.02);
            std::vector<double> whole = input[c];
            const denoise::Hum expected =
                followed ? denoise::followHum(whole, kRate, profileHum) : denoise::detectHum(whole, kRate, 0);
            denoise::removeHum(whole, kRate, expected);
            double most = 0;
            std::int64_t differ = 0;
            for (std::int64_t i = 0; i < F; ++i) {
                most = std::max(most, std::abs(inPieces[c][i] - whole[i]));
                differ += inPieces[c][i] != atOnce[c][i];
            }
            EXPECT_LT(most, 1e-6);
            EXPECT_EQ(differ, 0);
            // The middle of the second chunk: hum down by 40 dB, voice within 1 %.
            const std::int64_t from = hum.chunkFrames() + 5 * static_cast<std::int64_t>(kRate),
                               n = 10 * static_cast<std::int64_t>(kRate);
            for (int k = 1; k <= 3; ++k)
                EXPECT_LT(amplitude(inPieces[c], from, n, k * kHumHz), 0.01 * amplitude(input[c], from, n, k * kHumHz))
                    << "harmonic " << k;
            for (double f : {330.0 + 40.0 * c, 517.0})
                EXPECT_NEAR(amplitude(inPieces[c], from, n, f), amplitude(input[c], from, n, f),
                            0.01 * amplitude(input[c], from, n, f))
                    << f << " Hz";
        }
    }
}

// A recording that fits one chunk with its context is notched whole, bit
// for bit as the command line notches it; a choice of 60 Hz finds no 50 Hz
// hum and leaves the recording as it is.
TEST(HumStage, AShortRecordingIsNotchedWholeAndTheOtherMainsLeavesItAlone)
{
    const std::int64_t F = static_cast<std::int64_t>(20 * kRate);
    const Channels input = voiceWithHum(F);
    recording::ChannelsSource base(input);
    recording::HumChunkSource fifty(base, kRate, 50), sixty(base, kRate, 60);
    const Channels a = readAll(fifty, 3001, 2999), b = readAll(sixty, F, F);
    for (int c = 0; c < 2; ++c) {
        std::vector<double> whole = input[c];
        denoise::removeHum(whole, kRate, denoise::detectHum(whole, kRate, 50));
        EXPECT_EQ(a[c], whole);
        EXPECT_EQ(sixty.found()[c].fundamental, 0.0);
        EXPECT_EQ(b[c], input[c]);
    }
}

// NaN and infinite samples go in as 0, counted once per channel however
// often their chunk is notched again, and spoil nothing around them.
TEST(HumStage, NonFiniteSamplesAreZeroAndCountedOnce)
{
    const std::int64_t F = static_cast<std::int64_t>(100 * kRate);
    Channels input = voiceWithHum(F);
    const std::int64_t at[] = {1000, F / 2, F - 1};
    for (std::int64_t i : at) input[0][static_cast<std::size_t>(i)] = std::numeric_limits<double>::quiet_NaN();
    input[1][static_cast<std::size_t>(F / 3)] = -std::numeric_limits<double>::infinity();
    recording::ChannelsSource base(input);
    recording::HumChunkSource hum(base, kRate, recording::kHumAuto);
    Channels out;
    for (int pass = 0; pass < 2; ++pass) out = readAll(hum, 4096, 3000);  // every chunk made twice
    EXPECT_EQ(hum.nonFinite(), (std::vector<std::int64_t>{3, 1}));
    for (int c = 0; c < 2; ++c)
        for (double v : out[c]) ASSERT_TRUE(std::isfinite(v));
}

// A preview with the hum removed equals the same frames of a whole-file
// run with it removed: both read the same chunks.
TEST(HumStage, PreviewEqualsAWholeFileRunWithTheHumRemoved)
{
    // Speech-like: the voice pauses every other second.
    const std::int64_t F = static_cast<std::int64_t>(100 * kRate);
    Channels input(2, std::vector<double>(static_cast<std::size_t>(F)));
    std::mt19937 gen(17);
    std::normal_distribution<double> noise(0.0, 200.0);
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < F; ++i) {
            const bool talking = (i / static_cast<std::int64_t>(kRate)) % 2 == 0;
            input[c][static_cast<std::size_t>(i)] = (talking ? voiceAt(c, i) : 0.0) + humAt(i) + noise(gen);
        }
    denoise::Settings s;
    s.levels = 6;
    s.blockPow = 13;
    // Level 1's noise per block: the tracked noise's context is the
    // preview tests' concern, the hum stage's chunks this one's.
    s.trackLevels = false;
    recording::ChannelsSource base(input);
    recording::HumChunkSource wholeHum(base, kRate, recording::kHumAuto);
    Channels whole(2, std::vector<double>(static_cast<std::size_t>(F)));
    {
        struct Keep final : denoise::Sink {
            Channels& out;
            std::int64_t at = 0;
            explicit Keep(Channels& o) : out(o) {}
            bool write(const double* const* ch, std::int64_t n, std::string&) override
            {
                for (int c = 0; c < 2; ++c) std::copy_n(ch[c], n, out[c].begin() + at);
                at += n;
                return true;
            }
        } sink(whole);
        denoise::Report report;
        std::string error;
        ASSERT_TRUE(denoise::run(wholeHum, sink, s, {}, report, error)) << error;
    }
    recording::HumChunkSource previewHum(base, kRate, recording::kHumAuto);
    const std::int64_t border = previewHum.chunkFrames();
    for (const auto& [begin, end] : {std::pair<std::int64_t, std::int64_t>{border - 20000, border + 20000},
                                     {3 * border - 5, 3 * border + 5}, {0, 4000}}) {
        recording::PreviewResult preview;
        std::string error;
        ASSERT_TRUE(recording::runPreview(previewHum, s, begin, end, nullptr, preview, error)) << error;
        for (int c = 0; c < 2; ++c) {
            std::int64_t differ = 0;
            for (std::int64_t i = begin; i < end; ++i) differ += preview.channels[c][i - begin] != whole[c][i];
            EXPECT_EQ(differ, 0) << "[" << begin << ", " << end << ") channel " << c;
        }
    }
}

TEST(HumStage, NamesRoundTrip)
{
    for (int h : {recording::kHumOff, recording::kHumAuto, 50, 60}) {
        int back = 99;
        ASSERT_TRUE(recording::humFromName(recording::humName(h), back));
        EXPECT_EQ(back, h);
    }
    int back = 7;
    EXPECT_FALSE(recording::humFromName("55", back));
    EXPECT_EQ(back, 7);
}

} // namespace
