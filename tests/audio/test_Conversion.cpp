// Sample conversion on writing, metadata, and the choice of format by name.
#include "AudioFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

// The non-finite inputs below exercise saturation of infinities and the writing of NaN as zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes one channel in the given format and reads it back.
std::vector<double> throughFile(int format, const std::vector<double>& in, const audio::WriteOptions& options = {})
{
    // Each call gets a folder of its own, so the file "x" is always new. The writer must commit
    // before the file is read back. When the writer or reader cannot be made, an empty vector
    // comes back and the caller's size assert reports it. EXPECT is used rather than ASSERT
    // because gtest's ASSERT macros only work in functions returning void.
    TempDir dir;
    audio::Info like;
    like.channels = 1;
    like.sampleRate = 44100;
    like.format = format;
    audio::Error error;
    // The Info passed in supplies the channel count, rate and format for the new file.
    auto w = audio::Writer::create(dir.File("x"), like, options, error);
    EXPECT_TRUE(w) << error.message;
    if (!w)
        return {};
    // The writer takes one pointer per channel, and there is one channel here.
    const double* p[] = {in.data()};
    EXPECT_TRUE(w->write(p, static_cast<std::int64_t>(in.size()), error)) << error.message;
    EXPECT_TRUE(w->commit(error)) << error.message;
    auto r = audio::Reader::open(dir.File("x"), error);
    EXPECT_TRUE(r) << error.message;
    if (!r)
        return {};
    // The vector is sized from the frame count the reader reports, so a file of the wrong length
    // shows up as a size mismatch in the caller.
    std::vector<double> out(r->info().frames);
    double* q[] = {out.data()};
    EXPECT_TRUE(r->read(0, r->info().frames, q, error)) << error.message;
    return out;
}

TEST(Conversion, IntegerOutputsSaturateAndWriteNaNAsZero)
{
    // Values are in 16-bit units. 32767.5 rounds to even (32768) and is clamped to 32767. -32768.6
    // becomes -32769 and is clamped to -32768. The ties 0.5, 1.5 and -2.5 give 0, 2 and -2.
    const std::vector<double> in = {kNaN, kInf, -kInf, 1e300, -1e300, 40000, -40000, 32767.5, -32768.6, 0.5, 1.5, -2.5};
    struct Row {
        int format;
        std::vector<double> want;
    };
    // The largest 24-bit sample, 8388607, is 8388607/256 = 32767.99609375 in 16-bit units. The
    // 1/256 step also lets 32767.5 and the ties pass through unchanged.
    constexpr double top24 = 32767.0 + 255.0 / 256;
    // For 8-bit output one step is 256 units, so the top is 127*256 = 32512, and 0.5, 1.5 and -2.5
    // all round to 0.
    const Row rows[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         {0, 32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768, 0, 2, -2}},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         {0, top24, -32768, top24, -32768, top24, -32768, 32767.5, -32768, 0.5, 1.5, -2.5}},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
         {0, 32512, -32768, 32512, -32768, 32512, -32768, 32512, -32768, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        const auto out = throughFile(row.format, in);
        ASSERT_EQ(out.size(), in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(out[i], row.want[i]) << std::hex << row.format << std::dec << " sample " << i;
    }
}

// Float output stores in/32768, so values beyond full scale, such as 40000 and -1e6, survive with
// only float rounding. Double output returns every value exactly.
TEST(Conversion, FloatOutputsKeepEveryValue)
{
    const std::vector<double> in = {40000, -1e6, 0.1, -32768, 3.0 / 7};
    const auto f = throughFile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, in);
    const auto d = throughFile(SF_FORMAT_WAV | SF_FORMAT_DOUBLE, in);
    ASSERT_EQ(f.size(), in.size());
    ASSERT_EQ(d.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(f[i], static_cast<float>(in[i] / 32768) * 32768.0) << i;
        EXPECT_EQ(d[i], in[i]) << i;
    }
}

TEST(Conversion, DitherIsTriangularRepeatableAndOffByDefault)
{
    // The 0.25 offset keeps the signal off the integer grid, so plain rounding errs on every
    // sample and any bias in the dither would show in the mean.
    std::vector<double> in(20000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 1000 * std::sin(0.003 * i) + 0.25;
    audio::WriteOptions dithered;
    dithered.dither = true;
    const auto a = throughFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, in, dithered);
    const auto b = throughFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, in, dithered);
    const auto plain = throughFile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, in);
    ASSERT_EQ(a.size(), in.size());
    // Two dithered writes of the same input must give identical files, so the dither sequence
    // starts the same for each writer.
    EXPECT_EQ(a, b);
    double sum = 0, worst = 0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(plain[i], std::nearbyint(in[i]));
        const double e = a[i] - in[i];
        sum += e;
        worst = std::max(worst, std::abs(e));
        changed += a[i] != plain[i];
    }
    // Triangular dither of +-1 step plus rounding: within 1.5 steps, no bias.
    EXPECT_LE(worst, 1.5);
    // Over 20000 samples the mean error stays within 0.02 of a step. At least 2000 samples must
    // differ from plain rounding, which shows the dither is on.
    EXPECT_NEAR(sum / in.size(), 0.0, 0.02);
    EXPECT_GT(changed, in.size() / 10);

    // Float outputs are never dithered.
    EXPECT_EQ(throughFile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, in, dithered),
              throughFile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, in));
}

// WAV and FLAC must both keep the three tags. Both lists are sorted before comparing, so the order
// the tags are read back in does not matter.
TEST(Conversion, MetadataIsCarriedOver)
{
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}) {
        TempDir dir;
        audio::Info like;
        like.channels = 2;
        like.sampleRate = 48000;
        like.format = format;
        like.metadata = {{"title", "Dawn chorus"}, {"artist", "A. Field-Recordist"}, {"comment", "take 3, 05:10"}};
        audio::Error error;
        auto w = audio::Writer::create(dir.File("a"), like, {}, error);
        ASSERT_TRUE(w) << error.message;
        // One frame of zeros per channel is written. Both channel pointers share the same
        // one-element array.
        const double zero[1] = {0};
        const double* p[] = {zero, zero};
        ASSERT_TRUE(w->write(p, 1, error)) << error.message;
        ASSERT_TRUE(w->commit(error)) << error.message;
        auto r = audio::Reader::open(dir.File("a"), error);
        ASSERT_TRUE(r) << error.message;
        EXPECT_EQ(r->info().frames, 1);
        auto got = r->info().metadata;
        std::sort(got.begin(), got.end());
        auto want = like.metadata;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << std::hex << format;
    }
}

// A WAV file can hold no frames; a FLAC file cannot, and an empty file
// that reads as nothing is not written.
TEST(Conversion, EmptyRecordings)
{
    TempDir dir;
    audio::Info like;
    like.channels = 2;
    like.sampleRate = 48000;
    like.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    audio::Error error;
    auto w = audio::Writer::create(dir.File("a.wav"), like, {}, error);
    // A WAV file with no frames commits and reads back as 0 frames.
    ASSERT_TRUE(w && w->commit(error)) << error.message;
    auto r = audio::Reader::open(dir.File("a.wav"), error);
    ASSERT_TRUE(r) << error.message;
    EXPECT_EQ(r->info().frames, 0);

    like.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    w = audio::Writer::create(dir.File("a.flac"), like, {}, error);
    ASSERT_TRUE(w) << error.message;
    // Committing a FLAC file with no frames must fail with the message below, naming the path.
    EXPECT_FALSE(w->commit(error));
    EXPECT_EQ(error.message, dir.File("a.flac") + ": the FLAC format cannot hold a recording without frames; nothing written");
    // Destroying the writer after the failed commit must leave no file behind. The folder then
    // holds only a.wav, which is why the directory count is 1.
    w.reset();
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.flac")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(Conversion, FormatForPath)
{
    struct Row {
        const char* path;
        int like;
        int channels;
        int want; // 0: refused
    };
    // The extension picks the container. ".wav" keeps a WAV-family container (WAVEX, RF64) from
    // the template but turns FLAC into WAV. FLAC turns float and 32-bit into PCM_24 and refuses 12
    // channels. ".aif" maps unsigned 8-bit to signed 8-bit. ".w64" drops the big-endian flag.
    // "take.1/a" has no extension of its own, so it keeps the template's format. A refused row's
    // message must begin with the path and ": ".
    const Row rows[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"a.WAV", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
        {"a.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"a.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"a.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"a.flac", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"a.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"a.flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 12, 0},
        {"a.aif", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
        {"a.ogg", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"a.rf64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE},
        {"a.w64", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 2, SF_FORMAT_W64 | SF_FORMAT_PCM_24},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"take.1/a", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"a.xyz", 0, 2, 0},
    };
    for (const Row& row : rows) {
        audio::Info like;
        like.format = row.like;
        like.channels = row.channels;
        like.sampleRate = 44100;
        int format = -1;
        audio::Error error;
        const bool ok = audio::formatForPath(row.path, like, format, error);
        EXPECT_EQ(ok, row.want != 0) << row.path << ": " << error.message;
        if (ok)
            EXPECT_EQ(format, row.want) << row.path << std::hex << " " << format;
        else
            EXPECT_EQ(error.message.rfind(std::string(row.path) + ": ", 0), 0u) << error.message;
    }
    // The exact refusal message names both the channel count and the sample rate.
    audio::Info many;
    many.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    many.channels = 12;
    many.sampleRate = 44100;
    int format = 0;
    audio::Error error;
    EXPECT_FALSE(audio::formatForPath("a.flac", many, format, error));
    EXPECT_EQ(error.message, "a.flac: the FLAC format cannot hold 12 channels at 44100 Hz");
}

TEST(Conversion, ReadRangeOutsideIsRefused)
{
    const std::vector<double> in(10, 1.0);
    TempDir dir;
    audio::Info like;
    like.channels = 1;
    like.sampleRate = 8000;
    like.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    audio::Error error;
    auto w = audio::Writer::create(dir.File("x.wav"), like, {}, error);
    ASSERT_TRUE(w) << error.message;
    const double* p[] = {in.data()};
    ASSERT_TRUE(w->write(p, 10, error) && w->commit(error)) << error.message;
    auto r = audio::Reader::open(dir.File("x.wav"), error);
    ASSERT_TRUE(r) << error.message;
    double guard[12];
    std::fill(std::begin(guard), std::end(guard), -7.0);
    double* q[] = {guard};
    // The file holds 10 frames. The (first, count) pairs are: a negative start, 5+6 past the end,
    // a negative count, a start of 11 past the end, a huge start, and a count whose end overflows
    // int64. Each must be refused without touching the guard buffer.
    const std::int64_t ranges[][2] = {{-1, 2}, {5, 6}, {0, -1}, {11, 0}, {INT64_MAX, 2}, {1, INT64_MAX}};
    for (const auto& range : ranges) {
        EXPECT_FALSE(r->read(range[0], range[1], q, error)) << range[0] << " " << range[1];
        EXPECT_EQ(error.message.rfind(dir.File("x.wav") + ": frames ", 0), 0u) << error.message;
    }
    for (double g : guard)
        EXPECT_EQ(g, -7.0);
    // A zero-length read exactly at the end is allowed. Reading (9, 1) fills guard[0] only, so
    // guard[1] must keep its -7.
    EXPECT_TRUE(r->read(10, 0, q, error)) << error.message;
    ASSERT_TRUE(r->read(9, 1, q, error)) << error.message;
    EXPECT_EQ(guard[0], 1.0);
    EXPECT_EQ(guard[1], -7.0);
}

// Reading and writing fetch PCM and float in their own types; the values
// must be those of libsndfile's own samples, whatever the container's byte
// order, the channel count and how many chunks a read spans.
struct RawCase {
    int format;
    // The bit depth selects how the expected value is derived. A depth of 0 takes the float path.
    int bits;  // 0: float
};
constexpr RawCase kRawCases[] = {
    {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},  {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
    {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16}, {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
    {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24}, {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
    {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32},  {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
    {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8},
};

// Deterministic 32-bit patterns with both extremes early on.
std::vector<std::int32_t> patterns(std::size_t n)
{
    std::vector<std::int32_t> v(n);
    std::uint64_t z = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // A 64-bit linear congruential step. Its top 32 bits become each pattern, so every run
        // produces the same values.
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(z >> 32));
    }
    // The first two samples are forced to the extremes, so every case meets full-scale negative
    // and positive values.
    v[0] = INT32_MIN;
    v[1] = INT32_MAX;
    return v;
}

TEST(Conversion, ReadsEverySampleTypeExactly)
{
    constexpr std::int64_t kFrames = 20011;  // several of the reader's chunks
    for (const RawCase& rc : kRawCases) {
        for (int channels : {1, 2, 3}) {
            TempDir dir;
            const std::string path = dir.File("raw");
            const std::size_t n = static_cast<std::size_t>(kFrames * channels);
            const auto ints = patterns(n);
            std::vector<float> floats(n);
            std::vector<double> want(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (rc.bits == 0) {
                    floats[i] = static_cast<float>(ints[i]) * 0x1p-30f;  // up to 2 x full scale
                    want[i] = static_cast<double>(floats[i]) * 32768.0;
                } else {
                    // libsndfile keeps the top `bits` bits of an int.
                    const std::int64_t top = ints[i] >> (32 - rc.bits);
                    want[i] = std::ldexp(static_cast<double>(top), 16 - rc.bits);
                }
            }
            SF_INFO info{};
            info.channels = channels;
            info.samplerate = 44100;
            info.format = rc.format;
            // The file is written through libsndfile directly, so the reader is checked against
            // the library's own encoding and not against audio::Writer.
            SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(sf, nullptr) << std::hex << rc.format;
            const sf_count_t put = rc.bits == 0 ? sf_writef_float(sf, floats.data(), kFrames)
                                                : sf_writef_int(sf, ints.data(), kFrames);
            ASSERT_EQ(put, kFrames);
            sf_close(sf);

            audio::Error error;
            auto r = audio::Reader::open(path, error);
            ASSERT_TRUE(r) << error.message;
            // Reading from frame 0 and from frame 777 checks both an aligned start and a start in
            // the middle of the stream.
            for (const std::int64_t first : {std::int64_t{0}, std::int64_t{777}}) {
                const std::int64_t count = kFrames - first;
                std::vector<std::vector<double>> got(static_cast<std::size_t>(channels),
                                                     std::vector<double>(static_cast<std::size_t>(count)));
                std::vector<double*> at;
                for (auto& g : got)
                    at.push_back(g.data());
                ASSERT_TRUE(r->read(first, count, at.data(), error)) << error.message;
                for (int c = 0; c < channels; ++c)
                    for (std::int64_t i = 0; i < count; ++i)
                        ASSERT_EQ(got[c][i], want[static_cast<std::size_t>((first + i) * channels + c)])
                            << std::hex << rc.format << std::dec << " channels " << channels << " frame "
                            << first + i << " channel " << c;
            }
        }
    }
}

TEST(Conversion, WritesIntegerSamplesRoundedToEven)
{
    constexpr std::int64_t kFrames = 20011;
    for (const RawCase& rc : kRawCases) {
        if (rc.bits == 0)
            continue;
        for (int channels : {1, 2, 3}) {
            const std::size_t n = static_cast<std::size_t>(kFrames * channels);
            const auto ints = patterns(n);
            // Values in 16-bit units with fractions of the step, ties and
            // values beyond full scale.
            std::vector<std::vector<double>> in(static_cast<std::size_t>(channels),
                                                std::vector<double>(static_cast<std::size_t>(kFrames)));
            // Every eleventh sample (i%11==3) is NaN and every thirteenth (i%13==5) is an
            // infinity. The rest are patterns scaled by 2^-15, spanning about twice full scale.
            // Every seventh sample gains half a step of the target depth, 2^(16-bits), to create
            // ties.
            for (std::size_t i = 0; i < n; ++i)
                in[i % channels][i / channels] = i % 11 == 3   ? kNaN
                                                 : i % 13 == 5 ? (i % 2 ? kInf : -kInf)
                                                               : std::ldexp(static_cast<double>(ints[i]), -15) +
                                                                     (i % 7 == 0 ? std::ldexp(0.5, 16 - rc.bits) : 0.0);
            TempDir dir;
            audio::Info like;
            like.channels = channels;
            like.sampleRate = 44100;
            like.format = rc.format;
            audio::Error error;
            auto w = audio::Writer::create(dir.File("x"), like, {}, error);
            ASSERT_TRUE(w) << error.message;
            std::vector<const double*> p;
            for (auto& c : in)
                p.push_back(c.data());
            ASSERT_TRUE(w->write(p.data(), kFrames, error) && w->commit(error)) << error.message;

            SF_INFO info{};
            SNDFILE* sf = sf_open(dir.File("x").c_str(), SFM_READ, &info);
            ASSERT_NE(sf, nullptr);
            std::vector<int> got(n);
            // sf_readf_int returns samples left-justified in a 32-bit int, so the expected values
            // are shifted up by 32-bits.
            ASSERT_EQ(sf_readf_int(sf, got.data(), kFrames), kFrames);
            sf_close(sf);
            // steps converts 16-bit units to integers of the target depth. For 24 bits it is 256,
            // and top is 8388608, so the valid range is -8388608..8388607.
            const double steps = std::ldexp(1.0, rc.bits - 16);
            const double top = std::ldexp(1.0, rc.bits - 1);
            for (std::size_t i = 0; i < n; ++i) {
                const double x = in[i % channels][i / channels];
                // NaN must be written as 0, and infinities clamp to the extremes. nearbyint under
                // the default rounding mode rounds ties to even, which is the rule the writer must
                // match.
                const double v = std::isnan(x) ? 0.0 : std::clamp(std::nearbyint(x * steps), -top, top - 1);
                const std::int64_t want = static_cast<std::int64_t>(v) * (std::int64_t{1} << (32 - rc.bits));
                ASSERT_EQ(got[i], want) << std::hex << rc.format << std::dec << " channels " << channels
                                        << " sample " << i << " value " << x;
            }
        }
    }
}

} // namespace
