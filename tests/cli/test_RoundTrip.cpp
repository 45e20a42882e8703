// With --threshold none every sample comes back exactly, in the input's
// format, whatever the wavelet, container, sample type or length.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

struct Case {
    const char* name;  // file name in the input folder
    int format;
    int channels;
    std::size_t frames;
};

// Generated inputs: several blocks long, and shorter than one block.
const Case kCases[] = {
    {"tone16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 100003},
    {"tone24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 100003},
    {"tonefloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 100003},
    {"tone16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 100003},
    {"tone24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 50001},
    {"short16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000},
    {"one24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 1},
};

Channels inputSignal(const Case& c)
{
    const int subtype = c.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT)  // full floats, most bits in use, peaks beyond full scale
        return toneNoise(c.frames, c.channels, 0.6, 0.2, 7, 1.5, false);
    const double limit = subtype == SF_FORMAT_PCM_24 ? 8388607 : 32767;
    // Loud enough to clip now and then: the extremes must survive too.
    return toneNoise(c.frames, c.channels, 0.7 * limit, 0.15 * limit, 5, limit, true);
}

// A real stereo recording: the alsa-utils left and right voices.
void writeRealStereo(const std::string& path)
{
    Decoded l = readRecording(kAlsa + "Front_Left.wav"), r = readRecording(kAlsa + "Front_Right.wav");
    const std::size_t n = std::min(l.channels[0].size(), r.channels[0].size());
    l.channels[0].resize(n);
    r.channels[0].resize(n);
    writeRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, l.info.samplerate, {l.channels[0], r.channels[0]});
}

void expectSame(const std::string& in, const std::string& out)
{
    SCOPED_TRACE(in + " -> " + out);
    ASSERT_TRUE(exists(out));
    const Decoded a = readRecording(in), b = readRecording(out);
    EXPECT_EQ(a.info.format, b.info.format);
    EXPECT_EQ(a.info.samplerate, b.info.samplerate);
    ASSERT_EQ(a.info.channels, b.info.channels);
    ASSERT_EQ(a.info.frames, b.info.frames);
    for (std::size_t c = 0; c < a.channels.size(); ++c) {
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < a.channels[c].size(); ++i)
            if (a.channels[c][i] != b.channels[c][i] && differ++ == 0)
                first = i;
        EXPECT_EQ(differ, 0u) << "channel " << c << ", first at frame " << first;
    }
}

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, NoneReproducesEverySampleInTheInputsFormat)
{
    TempDir dir;
    std::vector<std::string> args{"-q", "-t", "none", "-w", GetParam(), "-d", dir.Path() + "/out"};
    std::filesystem::create_directory(dir.Path() + "/out");
    std::vector<std::string> inputs{kAlsa + "Front_Center.wav", dir.File("voices.wav")};
    writeRealStereo(dir.File("voices.wav"));
    for (const Case& c : kCases) {
        writeRecording(dir.File(c.name), c.format, 44100, inputSignal(c));
        inputs.push_back(dir.File(c.name));
    }
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Result r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto& in : inputs)
        expectSame(in, dir.Path() + "/out/" + std::filesystem::path(in).filename().string());
}

INSTANTIATE_TEST_SUITE_P(Wavelets, RoundTrip, ::testing::Values("ri-spline", "db3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The output name's extension picks the container; the sample type stays.
TEST(OutputFormat, ExtensionOfTheOutputNameChoosesTheContainer)
{
    TempDir dir;
    const Case wav = kCases[0];
    writeRecording(dir.File("in.wav"), wav.format, 44100, inputSignal(wav));
    const Result r = runTool({"-q", "-t", "none", "-o", dir.File("out.flac"), dir.File("in.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Decoded in = readRecording(dir.File("in.wav")), out = readRecording(dir.File("out.flac"));
    EXPECT_EQ(out.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(out.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(in.channels, out.channels);
    // The default name keeps the extension, hence the format.
    const Result d = runTool({"-q", "-t", "none", dir.File("out.flac")});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    expectSame(dir.File("out.flac"), dir.File("out-denoised.flac"));
}

} // namespace
