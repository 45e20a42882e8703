// What the recording window plays: exact frames of input, output and the
// removed part, from the right place; the A/B switch keeps the place.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RecordingPlayback.h"

using namespace recording;

namespace {

struct Signals {
    Channels input, output;
    explicit Signals(int n)
    {
        input.assign(2, std::vector<double>(n));
        output.assign(2, std::vector<double>(n));
        for (int i = 0; i < n; ++i) {
            input[0][i] = 1000 + i;
            input[1][i] = -2000 - 3 * i;
            output[0][i] = 0.5 * i;   // halves round away from zero
            output[1][i] = -i;
        }
        heldInput = SampleChannels(input);
        heldOutput = SampleChannels(output);
    }
    SampleChannels heldInput, heldOutput;
    // What frame i channel c must sound like.
    std::int16_t Expected(Listen l, int i, int c) const
    {
        const double a = input[c][i], b = output[c][i];
        const double v = l == Listen::Input ? a : l == Listen::Output ? b : a - b;
        return static_cast<std::int16_t>(std::lround(v));
    }
};

} // namespace

TEST(RecordingPlayback, FramesOfEachSignalAtThePositionAndABKeepsIt)
{
    Signals s(1000);
    PlaybackSource src;
    src.setSignals(&s.heldInput, &s.heldOutput);
    ASSERT_EQ(src.channels(), 2);
    src.setRange(100, 400, false);

    std::vector<std::int16_t> buf(2 * 64);
    const Listen order[] = {Listen::Input, Listen::Output, Listen::Removed, Listen::Input, Listen::Removed};
    std::int64_t pos = 100;
    for (Listen l : order) {
        src.setListen(l);                         // switched between two reads
        ASSERT_EQ(src.position(), pos);
        ASSERT_EQ(src.read(buf.data(), 50), 50);
        for (int k = 0; k < 50; ++k)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(buf[2 * k + c], s.Expected(l, static_cast<int>(pos) + k, c)) << "frame " << pos + k;
        pos += 50;
    }
    // The range ends at 400: 50 frames left, then nothing.
    EXPECT_EQ(src.read(buf.data(), 64), 50);
    EXPECT_EQ(src.read(buf.data(), 64), 0);
    EXPECT_TRUE(src.atEnd());

    // Looping wraps to the range's start without a gap.
    src.setRange(990, 1000, true);
    src.setListen(Listen::Input);
    ASSERT_EQ(src.read(buf.data(), 25), 25);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(buf[2 * k], s.Expected(Listen::Input, 990 + k % 10, 0)) << k;
    EXPECT_EQ(src.position(), 995);
}

TEST(RecordingPlayback, WithoutOutputTheOutputIsTheInputAndNothingIsRemoved)
{
    Signals s(10);
    PlaybackSource src;
    src.setSignals(&s.heldInput, nullptr);
    std::vector<std::int16_t> buf(20);
    src.setListen(Listen::Output);
    ASSERT_EQ(src.read(buf.data(), 10), 10);
    EXPECT_EQ(buf[2], 1001);
    src.seek(0);
    src.setListen(Listen::Removed);
    ASSERT_EQ(src.read(buf.data(), 10), 10);
    for (auto v : buf) EXPECT_EQ(v, 0);
}

TEST(RecordingPlayback, SamplesRoundAndSaturate)
{
    struct {
        double v;
        std::int16_t s;
    } cases[] = {{0.4, 0}, {1.5, 2}, {-1.5, -2}, {32766.6, 32767}, {40000, 32767}, {-32768.4, -32768},
                 {-1e300, -32768}, {std::nan(""), 0}, {INFINITY, 32767}, {-INFINITY, -32768}};
    for (const auto& c : cases) EXPECT_EQ(PlaybackSource::toSample(c.v), c.s) << c.v;
}
