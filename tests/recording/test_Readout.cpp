// Where the user is: times and sample numbers of the cursor and selection,
// status texts that go with what they describe, the recent files.
#include <gtest/gtest.h>

#include <limits>

#include "Readout.h"

using namespace recording;

// clockText is expected to round frame/rate to the nearest millisecond, with exact halves going
// up. For example, 8204/48000 is 0.170917 s, which shows as .171. Negative frames and a zero rate
// show zero. The int64 maximum at rate 1 is expected to read 2500000000000 hours rather than its
// full hour count.
TEST(Readout, ClockTextIsTheNearestMillisecond)
{
    struct Case {
        std::int64_t frame;
        int rate;
        const char* text;
    } cases[] = {
        {0, 44100, "0:00:00.000"},
        {44099, 44100, "0:00:01.000"},   // 0.99998 s
        {44100, 44100, "0:00:01.000"},
        {8204, 48000, "0:00:00.171"},    // 0.170917 s
        {26558, 48000, "0:00:00.553"},   // 0.553292 s
        {18354, 48000, "0:00:00.382"},   // 0.382375 s
        {24, 48000, "0:00:00.001"},      // 0.5 ms exactly: halves up
        {23, 48000, "0:00:00.000"},      // 0.479 ms
        {(3600 + 61) * 48000 + 48, 48000, "1:01:01.001"},
        {10 * 3600 * 8000, 8000, "10:00:00.000"},
        {-5, 44100, "0:00:00.000"},
        {10, 0, "0:00:00.000"},
        {std::numeric_limits<std::int64_t>::max(), 1, "2500000000000:00:00.000"},
    };
    // Streaming the frame and rate into the failure message names the row that failed.
    for (const Case& c : cases) EXPECT_EQ(clockText(c.frame, c.rate), c.text) << c.frame << " " << c.rate;
}

TEST(Readout, CursorAndSelectionAsTimeAndSamples)
{
    // The arguments are cursor, selection begin, selection end and rate. The length is end minus
    // begin: 8000 frames, one second at 8000 Hz.
    EXPECT_EQ(readoutText(12000, 8000, 16000, 8000),
              "Cursor 0:00:01.500 (12000)   Selection 0:00:01.000 – 0:00:02.000 (8000 – 16000), length "
              "0:00:01.000 (8000)");
    EXPECT_EQ(readoutText(0, 0, 0, 44100), "Cursor 0:00:00.000 (0)   No selection");
    // A selection whose begin equals its end counts as none, even away from the cursor.
    EXPECT_EQ(readoutText(5, 7, 7, 44100), "Cursor 0:00:00.000 (5)   No selection");
}

TEST(Readout, StatusTextGoesWhenWhatItDescribesHasPassed)
{
    using T = StatusTopic;
    using E = StatusEvent;
    struct Case {
        T topic;
        E event;
        // Whether the note shown under the topic is still the line's text after the event.
        bool stays;
    } cases[] = {
        {T::Save, E::PlayStarted, false},     // "Saved …" does not stay during playback
        {T::Save, E::Opened, false},
        {T::Save, E::RunStarted, false},
        {T::File, E::PlayStarted, false},
        {T::File, E::Opened, false},
        {T::Playback, E::PlayStarted, false},
        {T::Run, E::Opened, false},
        {T::Run, E::RunStarted, false},
        {T::Run, E::PlayStarted, true},       // a failed run is still worth reading
        {T::Device, E::Opened, true},         // no audio output: true whatever is opened
        {T::Device, E::RunStarted, true},
        {T::Device, E::PlayStarted, true},
    };
    for (const Case& c : cases) {
        // A fresh line for each case, so no note from an earlier row is left underneath.
        StatusLine line;
        line.show(c.topic, "note");
        line.on(c.event);
        // The enums are cast to int to print them in the failure message.
        EXPECT_EQ(line.text(), c.stays ? "note" : "") << static_cast<int>(c.topic) << " " << static_cast<int>(c.event);
    }
    // The device note comes back when what covered it goes.
    StatusLine line;
    line.show(T::Device, "No audio output device: playback is off.");
    line.show(T::Save, "Saved /x.wav");
    EXPECT_EQ(line.text(), "Saved /x.wav");
    line.on(E::Opened);
    // The device note was kept beneath the save note and returns once Opened clears the save note.
    EXPECT_EQ(line.text(), "No audio output device: playback is off.");
    line.show(T::Device, "The audio output \"A\" is there: playback is offered again.");
    line.show(T::Run, "levels do not fit");
    line.on(E::RunStarted);
    // A second device note replaces the first, and that one survives when the run note is cleared.
    EXPECT_EQ(line.text(), "The audio output \"A\" is there: playback is offered again.");
}

// rememberRecent puts the new path first, drops its older copy and empty entries, and caps the
// list at kMaxRecent.
TEST(Readout, RecentFilesLatestFirstWithoutRepeats)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(rememberRecent({}, "/a.wav"), V{"/a.wav"});
    EXPECT_EQ(rememberRecent({"/a.wav", "/b.wav"}, "/b.wav"), (V{"/b.wav", "/a.wav"}));
    // An empty new path adds nothing, and the repeated /a.wav keeps only its first place.
    EXPECT_EQ(rememberRecent({"/a.wav", "", "/a.wav", "/c.wav"}, ""), (V{"/a.wav", "/c.wav"}));
    V many;
    for (int i = 0; i < 10; ++i) many.push_back("/" + std::to_string(i));
    const V kept = rememberRecent(many, "/new");
    ASSERT_EQ(kept.size(), kMaxRecent);
    EXPECT_EQ(kept.front(), "/new");
    // With /new in front and /6 last, the kept list is /new followed by /0 through /6.
    EXPECT_EQ(kept.back(), "/6");
}
