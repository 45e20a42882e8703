// A cancel while a long block is read or written: blocks far larger than one
// piece of I/O are moved in bounded pieces, and once the flag is up not one
// more piece is read or written, in every pass over the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Denoiser.h"
#include "Hum.h"

namespace {

// The bound every piece keeps: 2^16 frames.
constexpr std::int64_t kPiece = 65536;

struct Counts {
    int calls = 0, afterFlag = 0;
    std::int64_t largest = 0;
};

// A sine in memory that raises the flag on its raiseAt-th read.
class FlaggingSource final : public denoise::Source {
public:
    FlaggingSource(std::int64_t frames, int channels, std::atomic<bool>& flag, int raiseAt)
        : m_frames(frames), m_channels(channels), m_flag(flag), m_raiseAt(raiseAt)
    {
    }
    std::int64_t frames() const override { return m_frames; }
    int channels() const override { return m_channels; }
    bool read(std::int64_t first, std::int64_t count, double* const* channels, std::string&) override
    {
        if (m_flag) ++counts.afterFlag;
        counts.largest = std::max(counts.largest, count);
        for (int c = 0; c < m_channels; ++c)
            for (std::int64_t i = 0; i < count; ++i)
                channels[c][i] = 1000.0 * std::sin(0.003 * static_cast<double>(first + i) + c) +
                                 ((first + i) % 7 - 3) * 50.0;
        if (++counts.calls == m_raiseAt) m_flag = true;
        return true;
    }
    Counts counts;

private:
    std::int64_t m_frames;
    int m_channels;
    std::atomic<bool>& m_flag;
    int m_raiseAt;
};

// Raises the flag on its raiseAt-th write (0: never).
class FlaggingSink final : public denoise::Sink {
public:
    FlaggingSink(std::atomic<bool>& flag, int raiseAt) : m_flag(flag), m_raiseAt(raiseAt) {}
    bool write(const double* const*, std::int64_t count, std::string&) override
    {
        if (m_flag) ++counts.afterFlag;
        counts.largest = std::max(counts.largest, count);
        frames += count;
        if (++counts.calls == m_raiseAt) m_flag = true;
        return true;
    }
    Counts counts;
    std::int64_t frames = 0;

private:
    std::atomic<bool>& m_flag;
    int m_raiseAt;
};

struct Case {
    const char* name;
    const char* wavelet;
    const char* rule;
    denoise::NoiseScope noise;
    bool track;
    int readAt, writeAt;  // the call that raises the flag (0: none)
};

TEST(CancelIo, NoPieceIsReadOrWrittenAfterTheFlag)
{
    constexpr std::int64_t kFrames = std::int64_t{1} << 20;
    // Blocks of 2^18 frames: four pieces each.
    const Case cases[] = {
        {"read, first block", "db3", "fixed", denoise::NoiseScope::Block, false, 2, 0},
        {"read, later block", "ri-spline", "fixed", denoise::NoiseScope::Block, false, 9, 0},
        {"read, global noise pass", "db3", "universal", denoise::NoiseScope::Global, false, 6, 0},
        {"read, tracked noise pass", "db3", "universal", denoise::NoiseScope::Block, true, 6, 0},
        {"write, inside a block", "db3", "fixed", denoise::NoiseScope::Block, false, 0, 2},
        {"write, later block", "ri-spline", "fixed", denoise::NoiseScope::Block, false, 0, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        denoise::Settings s;
        s.wavelet = k.wavelet;
        s.rule = k.rule;
        s.levels = 5;
        s.blockPow = 18;
        s.noise = k.noise;
        s.trackLevels = k.track;
        s.threads = 2;
        std::atomic<bool> cancel{false};
        FlaggingSource source(kFrames, 2, cancel, k.readAt);
        FlaggingSink sink(cancel, k.writeAt);
        denoise::Control control;
        control.cancel = &cancel;
        denoise::Report report;
        const denoise::Status st = denoise::run(source, sink, s, control, report);
        EXPECT_EQ(st.code, denoise::Code::Cancelled) << st.message;
        EXPECT_EQ(source.counts.afterFlag, 0);
        EXPECT_EQ(sink.counts.afterFlag, 0);
        EXPECT_LE(source.counts.largest, kPiece);
        EXPECT_LE(sink.counts.largest, kPiece);
        if (k.readAt > 0) {
            EXPECT_EQ(source.counts.calls, k.readAt);
        }
        if (k.writeAt > 0) {
            EXPECT_EQ(sink.counts.calls, k.writeAt);
            EXPECT_LT(sink.frames, kFrames);
        }
    }
}

// Without a cancel the pieces add up to the whole recording, read and
// written once in order.
TEST(CancelIo, PiecesCoverTheRecordingWithoutACancel)
{
    for (std::int64_t frames : {std::int64_t{1}, kPiece - 1, kPiece + 1, 3 * kPiece + 12345}) {
        SCOPED_TRACE(frames);
        denoise::Settings s;
        s.wavelet = "db3";
        s.rule = "fixed";
        s.levels = 5;
        s.blockPow = 18;
        std::atomic<bool> cancel{false};
        FlaggingSource source(frames, 1, cancel, 0);
        FlaggingSink sink(cancel, 0);
        denoise::Control control;
        control.cancel = &cancel;
        denoise::Report report;
        ASSERT_TRUE(denoise::run(source, sink, s, control, report).ok());
        EXPECT_EQ(sink.frames, frames);
        EXPECT_LE(source.counts.largest, kPiece);
        EXPECT_LE(sink.counts.largest, kPiece);
    }
}

// The hum stage reads the whole recording before the run: in pieces too,
// and it stops at the flag.
TEST(CancelIo, HumStageStopsReadingAtTheFlag)
{
    std::atomic<bool> cancel{false};
    FlaggingSource source(5 * kPiece, 2, cancel, 2);
    denoise::HumSource hum(source, 48000.0, 50.0);
    std::string error;
    EXPECT_FALSE(hum.load(error, &cancel));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(source.counts.calls, 2);
    EXPECT_EQ(source.counts.afterFlag, 0);
    EXPECT_LE(source.counts.largest, kPiece);

    // Without a flag it reads everything, in pieces, and looks at every channel.
    std::atomic<bool> never{false};
    FlaggingSource whole(5 * kPiece, 2, never, 0);
    denoise::HumSource plain(whole, 48000.0, 50.0);
    ASSERT_TRUE(plain.load(error, &never)) << error;
    EXPECT_EQ(plain.found().size(), 2u);
    EXPECT_LE(whole.counts.largest, kPiece);
}

} // namespace
