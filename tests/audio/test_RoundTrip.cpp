// Writing a multi-channel signal in each format and reading it back.
#include "AudioFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    const char* file;
    int format;
    const char* container;
    const char* subtype;
    double step; // the format's step in 16-bit units; 0 for float samples
};

const Case kCases[] = {
    {"wav16", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "WAV", "Signed 16 bit PCM", 1.0},
    {"wav24", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "WAV", "Signed 24 bit PCM", 1.0 / 256},
    {"wav32", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "WAV", "Signed 32 bit PCM", 1.0 / 65536},
    {"wavFloat", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "WAV", "32 bit float", 0.0},
    {"wavDouble", "a.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "WAV", "64 bit float", 0.0},
    {"extensible", "a.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "WAVEX", "Signed 24 bit PCM", 1.0 / 256},
    {"rf64", "a.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, "RF64", "Signed 24 bit PCM", 1.0 / 256},
    {"w64", "a.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, "W64", "Signed 16 bit PCM", 1.0},
    {"aiff", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "AIFF", "Signed 16 bit PCM", 1.0},
    {"flac16", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC", "Signed 16 bit PCM", 1.0},
    {"flac24", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC", "Signed 24 bit PCM", 1.0 / 256},
};

constexpr int kChannels = 3;
constexpr std::int64_t kFrames = 20000; // several of the layer's blocks at 3 channels
constexpr int kRate = 48000;

// A different tone per channel on a 1/256 grid (exact in float), with both
// ends of the range early on.
std::vector<std::vector<double>> signal()
{
    std::vector<std::vector<double>> s(kChannels, std::vector<double>(kFrames));
    for (int c = 0; c < kChannels; ++c)
        for (std::int64_t i = 0; i < kFrames; ++i)
            s[c][i] = std::round(32000.0 * std::sin(0.001 * (c + 1) * i + c) * 256.0) / 256.0;
    s[0][1] = -32768.0;
    s[1][2] = 32767.0;
    return s;
}

std::vector<double*> pointers(std::vector<std::vector<double>>& s)
{
    std::vector<double*> p;
    for (auto& c : s)
        p.push_back(c.data());
    return p;
}

std::vector<std::vector<double>> readAll(audio::Reader& r)
{
    std::vector<std::vector<double>> s(r.info().channels, std::vector<double>(r.info().frames));
    audio::Error error;
    EXPECT_TRUE(r.read(0, r.info().frames, pointers(s).data(), error)) << error.message;
    return s;
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, SamplesAndInfoComeBack)
{
    const Case& k = GetParam();
    TempDir dir;
    const std::string path = dir.File(k.file);
    auto in = signal();
    audio::Info like;
    like.channels = kChannels;
    like.sampleRate = kRate;
    like.format = k.format;
    audio::Error error;
    {
        auto w = audio::Writer::create(path, like, {}, error);
        ASSERT_TRUE(w) << error.message;
        // In two unequal pieces, so that the writer's blocks do not line up.
        auto p = pointers(in);
        ASSERT_TRUE(w->write(p.data(), 7000, error)) << error.message;
        std::vector<const double*> rest;
        for (auto* c : p)
            rest.push_back(c + 7000);
        ASSERT_TRUE(w->write(rest.data(), kFrames - 7000, error)) << error.message;
        ASSERT_TRUE(w->commit(error)) << error.message;
    }
    auto r = audio::Reader::open(path, error);
    ASSERT_TRUE(r) << error.message;
    EXPECT_EQ(r->info().frames, kFrames);
    EXPECT_EQ(r->info().channels, kChannels);
    EXPECT_EQ(r->info().sampleRate, kRate);
    EXPECT_EQ(r->info().format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), k.format);
    EXPECT_EQ(r->info().container, k.container);
    EXPECT_EQ(r->info().subtype, k.subtype);

    auto out = readAll(*r);
    for (int c = 0; c < kChannels; ++c)
        for (std::int64_t i = 0; i < kFrames; ++i) {
            // Rounded to the format's step, ties to even; exact where the
            // signal already lies on the step.
            const double want = k.step == 0.0 ? in[c][i] : std::nearbyint(in[c][i] / k.step) * k.step;
            ASSERT_EQ(out[c][i], want) << k.name << " channel " << c << " frame " << i;
        }

    // Reading by seek, in pieces that cross block boundaries, in an order
    // that goes back and forth, equals the sequential read.
    const std::int64_t pieces[][2] = {{15000, 4321}, {0, 1}, {5460, 2}, {19999, 1}, {1, 5460}, {5000, 10000}};
    for (const auto& piece : pieces) {
        std::vector<std::vector<double>> part(kChannels, std::vector<double>(piece[1]));
        ASSERT_TRUE(r->read(piece[0], piece[1], pointers(part).data(), error)) << error.message;
        for (int c = 0; c < kChannels; ++c)
            for (std::int64_t i = 0; i < piece[1]; ++i)
                ASSERT_EQ(part[c][i], out[c][piece[0] + i]) << k.name << " from " << piece[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
