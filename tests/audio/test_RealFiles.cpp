// Sound files that Debian ships (alsa-utils, sound-theme-freedesktop),
// checked against what their own bytes say.
#include "AudioFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the whole file in binary mode; a missing or unreadable file gives an empty vector.
std::vector<unsigned char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Gives the little-endian 32-bit value at byte offset at, and the caller must keep at + 3 in
// range. The top byte is widened to uint32 before its shift by 24, so a byte of 0x80 or more does
// not overflow a signed int.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads every frame of every channel in one call from frame 0 into planar buffers sized from the
// reader's info, so any short read fails through the EXPECT.
std::vector<std::vector<double>> readAll(audio::Reader& r)
{
    std::vector<std::vector<double>> s(r.info().channels, std::vector<double>(r.info().frames));
    std::vector<double*> p;
    for (auto& c : s)
        p.push_back(c.data());
    audio::Error error;
    EXPECT_TRUE(r.read(0, r.info().frames, p.data(), error)) << error.message;
    return s;
}

// Skips the test instead of failing when the system sound packages are absent. The macro expands
// to an unbraced if, so it must stand alone as a statement.
#define SKIP_UNLESS_PRESENT(path)                                                                                \
    if (!std::filesystem::exists(path))                                                                          \
    GTEST_SKIP() << path << " is missing: install alsa-utils and sound-theme-freedesktop (tools/install-deps.sh)"

// A canonical 16-bit PCM WAV: 44-byte header, samples from byte 44.
TEST(RealFiles, AlsaWavMatchesItsBytesAndCopiesExactly)
{
    const std::string path = "/usr/share/sounds/alsa/Front_Center.wav";
    SKIP_UNLESS_PRESENT(path);
    const auto bytes = bytesOf(path);
    ASSERT_GT(bytes.size(), 44u);
    // The "data" tag at offset 36 means no other chunk sits between fmt and data, so the samples
    // start at byte 44 and the fixed offsets below hold.
    ASSERT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0) << "not a canonical header any more";
    // The header fields are read straight from the bytes: channels at 22, rate at 24, bits per
    // sample at 34 and the data length at 40. Frames are the data length over 2 bytes times the
    // channels; for example, 100000 bytes in mono give 50000 frames.
    const int channels = bytes[22] | bytes[23] << 8;
    const int rate = static_cast<int>(le32(bytes, 24));
    ASSERT_EQ(bytes[34], 16);
    const std::int64_t frames = le32(bytes, 40) / (2 * channels);

    audio::Error error;
    auto r = audio::Reader::open(path, error);
    ASSERT_TRUE(r) << error.message;
    EXPECT_EQ(r->info().channels, channels);
    EXPECT_EQ(r->info().sampleRate, rate);
    EXPECT_EQ(r->info().frames, frames);
    EXPECT_EQ(r->info().container, "WAV");
    EXPECT_EQ(r->info().subtype, "Signed 16 bit PCM");
    const auto s = readAll(*r);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Samples are interleaved 16-bit values, with frame i of channel c at 2*(i*channels +
            // c) past the header. The reader must return that raw integer, not a scaled value.
            const std::size_t at = 44 + 2 * (i * channels + c);
            const auto v = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
            ASSERT_EQ(s[c][i], v) << "frame " << i;
        }

    // The same format again: the same samples, byte for byte.
    TempDir dir;
    auto w = audio::Writer::create(dir.File("copy.wav"), r->info(), {}, error);
    ASSERT_TRUE(w) << error.message;
    std::vector<const double*> p;
    for (auto& c : s)
        p.push_back(c.data());
    ASSERT_TRUE(w->write(p.data(), frames, error)) << error.message;
    ASSERT_TRUE(w->commit(error)) << error.message;
    const auto copy = bytesOf(dir.File("copy.wav"));
    const std::size_t data = 2 * static_cast<std::size_t>(frames * channels);
    ASSERT_GE(copy.size(), data);
    // The copy's header may differ, so the block of original sample bytes is searched for anywhere
    // in the copy.
    const auto found = std::search(copy.begin(), copy.end(), bytes.begin() + 44, bytes.begin() + 44 + data);
    EXPECT_NE(found, copy.end()) << "the samples are not in the copy unchanged";
}

// Ogg Vorbis: channels and rate from the identification header, length from
// the last page's granule position.
TEST(RealFiles, FreedesktopOgaMatchesItsHeaders)
{
    for (const char* name : {"bell.oga", "complete.oga"}) {
        const std::string path = std::string("/usr/share/sounds/freedesktop/stereo/") + name;
        SKIP_UNLESS_PRESENT(path);
        const auto bytes = bytesOf(path);
        // The identification packet is a type byte of 1 followed by "vorbis". From the packet
        // start, the channel count is the byte at 11 and the rate is the 32-bit value at 12.
        const char ident[] = "\x01vorbis";
        auto at = std::search(bytes.begin(), bytes.end(), ident, ident + 7);
        ASSERT_NE(at, bytes.end());
        const std::size_t h = static_cast<std::size_t>(at - bytes.begin());
        const int channels = bytes[h + 11];
        const int rate = static_cast<int>(le32(bytes, h + 12));
        const char page[] = "OggS";
        // find_end finds the last "OggS" page, and its 64-bit granule position, starting 6 bytes
        // into the page, is taken as the total frame count.
        auto last = std::find_end(bytes.begin(), bytes.end(), page, page + 4);
        const std::size_t g = static_cast<std::size_t>(last - bytes.begin()) + 6;
        const std::int64_t frames = le32(bytes, g) | static_cast<std::int64_t>(le32(bytes, g + 4)) << 32;

        audio::Error error;
        auto r = audio::Reader::open(path, error);
        ASSERT_TRUE(r) << error.message;
        EXPECT_EQ(r->info().channels, channels) << name;
        EXPECT_EQ(r->info().sampleRate, rate) << name;
        EXPECT_EQ(r->info().frames, frames) << name;
        EXPECT_EQ(r->info().container, "OGG");
        EXPECT_EQ(r->info().subtype, "Vorbis");
        const auto s = readAll(*r);
        double peak = 0;
        for (const auto& c : s)
            for (double v : c)
                peak = std::max(peak, std::abs(v));
        // Samples come back in 16-bit units, so a peak above 100 means real sound, and the limit
        // of twice 32768 still allows values past full scale.
        EXPECT_GT(peak, 100.0) << name << " reads as silence";
        EXPECT_LE(peak, 2 * 32768.0) << name;

        // Seeking back into the middle gives what the sequential read gave.
        const std::int64_t from = frames / 3, count = frames / 4;
        std::vector<std::vector<double>> part(channels, std::vector<double>(count));
        std::vector<double*> p;
        for (auto& c : part)
            p.push_back(c.data());
        // A read from a third of the way in forces a seek, and it must match the sequential read
        // exactly. For example, 90000 frames give from 30000 and count 22500.
        ASSERT_TRUE(r->read(from, count, p.data(), error)) << error.message;
        for (int c = 0; c < channels; ++c)
            for (std::int64_t i = 0; i < count; ++i)
                ASSERT_EQ(part[c][i], s[c][from + i]) << name << " frame " << from + i;
    }
}

} // namespace
