// Playback on threads of its own: a device pulling frames while the
// controlling thread is blocked gets every frame in order; the end of a
// range is followed by silence until the device has played it out; the
// output in use going away and coming back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "AudioOutputs.h"
#include "Player.h"

using namespace recording;

namespace {

// Frame i of channel c: a value that tells the frame and channel apart.
double Value(std::int64_t i, int c)
{
    return c == 0 ? static_cast<double>(i % 30000) : -static_cast<double>((i * 7) % 30000);
}

Channels Ramp(std::int64_t n)
{
    Channels ch(2, std::vector<double>(static_cast<size_t>(n)));
    for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) ch[c][static_cast<size_t>(i)] = Value(i, c);
    return ch;
}

} // namespace

TEST(Player, EveryFrameReachesTheDeviceInOrderWhileTheWindowsThreadIsBlocked)
{
    constexpr std::int64_t kFrames = 24000;
    const SampleChannels input(Ramp(kFrames));
    PlaybackSource source;
    source.setSignals(&input, nullptr);
    source.setRange(0, 0, false);
    Player player(source);
    player.start(8192, 256);

    // The device: its own thread, taking 64 frames about every millisecond.
    std::atomic<bool> blocked{false};
    std::atomic<std::int64_t> duringBlock{0};
    std::vector<std::int16_t> heard;
    std::thread device([&] {
        std::int16_t buf[64 * 2];
        while (!player.drained()) {
            const std::int64_t n = player.pull(buf, 64);
            ASSERT_GT(n, 0);
            heard.insert(heard.end(), buf, buf + 2 * n);
            if (blocked.load()) duringBlock.fetch_add(64);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The window's thread does something long.
    blocked.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    blocked.store(false);
    device.join();

    EXPECT_GT(duringBlock.load(), 0);
    EXPECT_EQ(player.underruns(), 0);
    EXPECT_EQ(player.framesHandedOver(), kFrames);
    ASSERT_GE(heard.size(), static_cast<size_t>(2 * (kFrames + 256)));
    for (std::int64_t i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(heard[static_cast<size_t>(2 * i + c)], static_cast<std::int16_t>(Value(i, c))) << i << " " << c;
    for (size_t k = static_cast<size_t>(2 * kFrames); k < heard.size(); ++k) ASSERT_EQ(heard[k], 0) << k;
}

TEST(Player, TheLastFrameIsFollowedBySilenceUntilTheDeviceHasPlayedItOut)
{
    const SampleChannels input(Ramp(5000));
    struct Case {
        std::int64_t begin, end;   // the range; empty: the whole recording
        std::int64_t first, count; // the frames that must sound, in order
        std::int64_t drain;
    } cases[] = {
        {0, 0, 0, 5000, 0},
        {100, 1100, 100, 1000, 300},
        {4000, 5000, 4000, 1000, 1024},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.begin);
        PlaybackSource source;
        source.setSignals(&input, nullptr);
        source.setRange(k.begin, k.end, false);
        Player player(source);
        // A ring larger than the range: everything is rendered before the
        // device asks, so the pulls below see no race.
        player.start(8192, k.drain);
        std::vector<std::int16_t> heard;
        std::int16_t buf[100 * 2];
        std::int64_t silenceWhenDrained = -1;
        for (int step = 0; step < 1000 && silenceWhenDrained < 0; ++step) {
            EXPECT_FALSE(player.drained() && static_cast<std::int64_t>(heard.size()) / 2 < k.count);
            ASSERT_EQ(player.pull(buf, 100), 100);
            heard.insert(heard.end(), buf, buf + 200);
            if (player.drained()) silenceWhenDrained = static_cast<std::int64_t>(heard.size()) / 2 - k.count;
        }
        ASSERT_GE(silenceWhenDrained, k.drain);
        EXPECT_LT(silenceWhenDrained, k.drain + 100);
        EXPECT_EQ(player.framesHandedOver(), k.count);
        EXPECT_EQ(player.handedOverPosition(), k.first + k.count);
        for (std::int64_t i = 0; i < k.count; ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(heard[static_cast<size_t>(2 * i + c)], static_cast<std::int16_t>(Value(k.first + i, c))) << i;
        for (size_t j = static_cast<size_t>(2 * k.count); j < heard.size(); ++j) ASSERT_EQ(heard[j], 0) << j;
        EXPECT_EQ(player.underruns(), 0);
    }
}

TEST(Player, ARequestBeyondWhatIsRenderedGetsFramesNotSilence)
{
    const SampleChannels input(Ramp(5000));
    PlaybackSource source;
    source.setSignals(&input, nullptr);
    source.setRange(0, 0, false);
    Player player(source);
    player.start(1024, 0);   // the ring is full when start() returns
    std::vector<std::int16_t> buf(2 * 4000);
    ASSERT_EQ(player.pull(buf.data(), 4000), 1024);
    for (std::int64_t i = 0; i < 1024; ++i)
        ASSERT_EQ(buf[static_cast<size_t>(2 * i)], static_cast<std::int16_t>(Value(i, 0))) << i;
    EXPECT_EQ(player.underruns(), 0);
}

TEST(Player, ADeviceThatStopsAskingIsNoticed)
{
    const SampleChannels input(Ramp(5000));
    PlaybackSource source;
    source.setSignals(&input, nullptr);
    Player player(source);
    player.start(1024, 0);
    std::int16_t buf[2 * 16];
    struct Step {
        std::int64_t now;
        bool pull;      // the device asks before the check
        bool stalled;
    } steps[] = {
        {0, false, false}, {900, false, false}, {1000, false, false}, {1001, false, true},
        {1500, true, false}, {2400, false, false}, {2501, false, true}, {2600, true, false},
    };
    for (const Step& s : steps) {
        if (s.pull) player.pull(buf, 16);
        EXPECT_EQ(player.stalled(s.now, 1000), s.stalled) << s.now;
    }
}

TEST(AudioOutputs, TheOutputInUseGoingAwayAndComingBack)
{
    using C = AudioOutputs::Change;
    const OutputDevice speakers{"spk", "Speakers"}, headset{"usb", "Headset"};
    struct Step {
        std::vector<OutputDevice> outputs;
        std::string defaultId;
        C change;
        std::string current;   // id in use afterwards
        std::string message;   // after a change
    } steps[] = {
        {{speakers, headset}, "spk", C::None, "usb", ""},
        {{speakers}, "spk", C::Moved, "spk",
         "The audio output \"Headset\" went away: playback stopped; Play now uses \"Speakers\"."},
        {{}, "", C::Lost, "", "The audio output \"Speakers\" went away: playback stopped."},
        {{}, "", C::None, "", ""},
        {{headset}, "", C::None, "", ""},   // no default yet
        {{headset}, "usb", C::Back, "usb", "The audio output \"Headset\" is there: playback is offered again."},
        {{headset, speakers}, "spk", C::None, "usb", ""},
    };
    AudioOutputs outputs(headset);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(outputs.update(s.outputs, s.defaultId), s.change);
        EXPECT_EQ(outputs.current().id, s.current);
        EXPECT_EQ(outputs.available(), !s.current.empty());
        if (s.change != C::None) {
            EXPECT_EQ(outputs.message(), s.message);
        }
    }
}

// A device that waits while the ring is empty, instead of taking the
// player's short silence, hears no gap: ready() is false exactly then, and
// true again for the frames of the range and for the silence after its end.
TEST(Player, ReadyTellsWhenAPullWouldHandOverOnlyTheSilenceOfAnEmptyRing)
{
    constexpr std::int64_t kFrames = 3000;
    const SampleChannels input(Ramp(kFrames));
    PlaybackSource source;
    source.setSignals(&input, nullptr);
    source.setRange(1000, 1000 + kFrames / 2, false);
    Player player(source);
    player.start(256, 64);
    std::vector<std::int16_t> heard;
    std::int16_t buf[512 * 2];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!player.drained() && std::chrono::steady_clock::now() < deadline) {
        if (!player.ready()) {
            std::this_thread::yield();
            continue;
        }
        // Large requests empty the ring at once.
        const std::int64_t n = player.pull(buf, 512);
        ASSERT_GT(n, 0);
        heard.insert(heard.end(), buf, buf + 2 * n);
    }
    ASSERT_TRUE(player.drained());
    EXPECT_EQ(player.underruns(), 0);
    // The range in order, then only silence.
    ASSERT_GE(heard.size(), 2u * kFrames / 2);
    for (std::int64_t i = 0; i < kFrames / 2; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(heard[static_cast<size_t>(2 * i + c)], PlaybackSource::toSample(Value(1000 + i, c))) << i;
    for (std::size_t k = 2u * kFrames / 2; k < heard.size(); ++k) ASSERT_EQ(heard[k], 0);
    EXPECT_TRUE(player.ready());  // after the end: the draining silence
    player.stop();
}
