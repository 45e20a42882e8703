// The recording window's logic, headless: a long generated recording
// opened, viewed down to single samples, de-noised with progress and
// cancel, saved and read back; its settings section.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Recording.h"
#include "TestFiles.h"

using namespace recording;

namespace {

// Every generated sample and every time in the expected texts derives from this rate.
constexpr int kRate = 8000;
// 4,800,000 frames, which is the count the de-noise log line is expected to report.
constexpr std::int64_t kFrames = 10 * 60 * kRate;  // ten minutes, stereo

// A tone with noise in 16-bit integers, different per channel.
std::int16_t SampleAt(std::int64_t i, int c)
{
    // Mixes the frame index and channel into a 32-bit value by multiplying and xor-shifting. This
    // gives repeatable noise that differs per channel without a random generator.
    std::uint32_t x = static_cast<std::uint32_t>(i * 2 + c) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    const double tone = (c == 0 ? 6000.0 : 4000.0) * std::sin(2.0 * M_PI * 220.0 * (c + 1) * i / kRate);
    // x % 1201 - 600 is noise in -600..600. Added to a 6000 (left, 220 Hz) or 4000 (right, 440 Hz)
    // tone, the peak of 6600 stays well inside int16.
    return static_cast<std::int16_t>(std::lround(tone + static_cast<int>(x % 1201) - 600));
}

void WriteRecording(const std::string& path, std::int64_t frames)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<std::int16_t> buf;
    // Writes in blocks of 65536 frames so the buffer stays small for ten minutes of audio. A block
    // is shorter only at the end.
    for (std::int64_t first = 0; first < frames; first += 65536) {
        const std::int64_t n = std::min<std::int64_t>(65536, frames - first);
        // Two interleaved shorts per frame, left then right.
        buf.resize(2 * n);
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) buf[2 * i + c] = SampleAt(first + i, c);
        // An ASSERT here returns only from this helper, so a failed write leaves the calling test
        // to fail on the missing or short file.
        ASSERT_EQ(sf_writef_short(f, buf.data(), n), n);
    }
    // Closing is what finishes the file on disk before any test opens it.
    sf_close(f);
}

// One recording for the whole suite: it takes a moment to write.
class RecordingTest : public testing::Test {
protected:
    // Runs once before all RecordingTest tests, so each opens the same file instead of writing 9.6
    // M samples again.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        WriteRecording(s_dir->File("long.wav"), kFrames);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string LongFile() { return s_dir->File("long.wav"); }

    // Runs poll() until the run ends; returns the progress seen meanwhile.
    static std::vector<Recording::Progress> Finish(Recording& r)
    {
        std::vector<Recording::Progress> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        // poll() returning true ends the loop. If the run is no longer running but poll() still
        // says false, the loop breaks rather than spinning.
        while (!r.poll()) {
            if (!r.running()) break;  // ended and already finished
            seen.push_back(r.progress());
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the run did not end";
                // Cancelling instead of breaking lets the loop keep polling until the cancelled
                // run ends. The five-minute deadline bounds a hung run.
                r.cancel();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return seen;
    }

    static TempDir* s_dir;
};
TempDir* RecordingTest::s_dir = nullptr;

} // namespace

TEST(RecordingLog, TheOpenLineCountsFramesInTheRightNumber)
{
    TempDir dir;
    const struct {
        std::int64_t frames;
        const char* ending;
    } cases[] = {{1, " (1 frame)"}, {2, " (2 frames)"}};
    for (const auto& c : cases) {
        const std::string path = dir.File("f" + std::to_string(c.frames) + ".wav");
        WriteRecording(path, c.frames);
        Recording r;
        std::string error;
        ASSERT_TRUE(r.open(path, error)) << error;
        // Searches the whole log, since other lines may come before or after the open line.
        const auto line = std::find_if(r.log.begin(), r.log.end(), [](const std::string& l) { return l.starts_with("Opened "); });
        ASSERT_NE(line, r.log.end());
        EXPECT_TRUE(line->ends_with(c.ending)) << *line;
    }
}

TEST_F(RecordingTest, OpensALongRecordingAndItsEnvelopeHoldsEachColumnsExtremes)
{
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(LongFile(), error)) << error;
    EXPECT_EQ(r.frames(), kFrames);
    EXPECT_EQ(r.channels(), 2);
    EXPECT_EQ(r.describe(), "long.wav: WAV, Signed 16 bit PCM, 8000 Hz, 2 channels, 0:10:00.000");
    // Spot checks at the start, a third of the way and the last frame against the generator.
    for (std::int64_t i : {std::int64_t{0}, kFrames / 3, kFrames - 1})
        for (int c = 0; c < 2; ++c) ASSERT_EQ(r.input().at(c, i), SampleAt(i, c)) << i;

    // From the whole recording down to single samples around minute 7.
    r.view().reset(r.frames(), 1200);
    const double anchor = 7 * 60.0 * kRate;
    Envelope e;
    const Channels in = r.input().toChannels();
    for (int step = 0; step < 60; ++step) {
        // Zooming 1.5 times per step around anchor's column. Sixty steps far exceed 4000 frames
        // per pixel, so the view reaches its minimum well before the loop ends.
        r.view().zoom(1.5, r.view().xOf(anchor));
        for (int c = 0; c < 2; ++c) {
            computeEnvelope(r.inputSummary(c), ChannelSamples(r.input(), c), r.view(), e);
            // Every 7th column is compared with a brute-force min/max over that column's frames
            // from the full channel copy.
            for (int x = 0; x < r.view().width(); x += 7) {
                std::int64_t b, end;
                r.view().columnFrames(x, b, end);
                // Every column must cover at least one frame, even at the deepest zoom.
                ASSERT_LT(b, end);
                const auto [lo, hi] = std::minmax_element(in[c].begin() + b, in[c].begin() + end);
                ASSERT_EQ(e.lo[x], *lo) << "step " << step << " column " << x;
                ASSERT_EQ(e.hi[x], *hi) << "step " << step << " column " << x;
            }
        }
    }
    EXPECT_EQ(r.view().framesPerPixel(), Viewport::kMinFramesPerPixel);
    std::int64_t b, end;
    r.view().columnFrames(600, b, end);
    // At the minimum zoom, the middle column holds a single frame within 100 frames of the anchor.
    EXPECT_EQ(end - b, 1);
    EXPECT_NEAR(static_cast<double>(b), anchor, 100.0);
}

TEST_F(RecordingTest, DenoisesWithMonotoneProgressCancelsAndRunsAgain)
{
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(LongFile(), error)) << error;
    r.settings.wavelet = "ri-spline";
    r.settings.rule = "fixed";

    // A run to its end.
    ASSERT_TRUE(r.start(error)) << error;
    EXPECT_TRUE(r.running());
    // Only one run at a time, and opening another file is refused while it runs.
    EXPECT_FALSE(r.start(error));  // one at a time
    EXPECT_FALSE(r.open(LongFile(), error));
    const auto seen = Finish(r);
    ASSERT_TRUE(r.lastRunSucceeded()) << r.lastRunError();
    ASSERT_GT(seen.size(), 2u);
    // Progress done must never go backwards between polls.
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_GE(seen[i].done, seen[i - 1].done) << i;
    EXPECT_EQ(r.progress().done, kFrames);
    EXPECT_DOUBLE_EQ(r.progress().percent(), 100.0);
    ASSERT_TRUE(r.hasOutput());
    ASSERT_EQ(r.output().channels(), 2);
    ASSERT_EQ(r.output().frames(), kFrames);
    EXPECT_NE(r.output().toChannels()[0], r.input().toChannels()[0]);
    const std::string& line = r.log.back();
    EXPECT_NE(line.find("De-noised 4800000 frames in "), std::string::npos) << line;
    EXPECT_NE(line.find("× real time"), std::string::npos) << line;
    // A copy of the first output, to check the cancelled run leaves it untouched.
    const auto firstOutput = r.output();

    // Cancelled as soon as it has begun: nothing changes.
    r.settings.rule = "none";
    ASSERT_TRUE(r.start(error)) << error;
    while (r.progress().done == 0 && !r.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // done below kFrames shows the cancel lands in a run still going.
    EXPECT_LT(r.progress().done, kFrames);  // still running
    r.cancel();
    Finish(r);
    EXPECT_FALSE(r.lastRunSucceeded());
    EXPECT_TRUE(r.lastRunCancelled());
    EXPECT_EQ(r.log.back(), "De-noising cancelled; the output is as before.");
    // The cancelled run must not replace the earlier output.
    EXPECT_TRUE(r.output() == firstOutput);
    EXPECT_FALSE(r.running());

    // And a second full run works.
    r.settings.rule = "fixed";
    r.settings.wavelet = "db3";
    ASSERT_TRUE(r.start(error)) << error;
    Finish(r);
    EXPECT_TRUE(r.lastRunSucceeded()) << r.lastRunError();
    // A different wavelet must give a different output than the first run.
    EXPECT_FALSE(r.output() == firstOutput);
}

TEST_F(RecordingTest, SavedSamplesEqualTheOutputAndNothingIsOverwrittenUnasked)
{
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(LongFile(), error)) << error;
    TempDir dir;
    // With no output yet, saving fails and creates no file.
    EXPECT_FALSE(r.save(dir.File("early.wav"), false, error));  // nothing de-noised yet
    EXPECT_FALSE(FileExists(dir.File("early.wav")));

    r.settings.rule = "fixed";
    ASSERT_TRUE(r.start(error)) << error;
    Finish(r);
    ASSERT_TRUE(r.lastRunSucceeded()) << r.lastRunError();
    const std::string out = dir.File("clean.wav");
    ASSERT_TRUE(r.save(out, false, error)) << error;

    Recording back;
    ASSERT_TRUE(back.open(out, error)) << error;
    // The saved file keeps the input's format.
    EXPECT_EQ(back.info().format, r.info().format);
    ASSERT_EQ(back.frames(), r.frames());
    // Sample-for-sample equality is possible because both sides are 16-bit integers.
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < r.frames(); ++i)
            ASSERT_EQ(back.input().at(c, i), r.output().at(c, i)) << c << " " << i;
    // A 16-bit recording and its output are held as 16-bit samples.
    EXPECT_EQ(r.input().precision(), Precision::Int16);
    EXPECT_EQ(r.output().precision(), Precision::Int16);

    // An existing name needs the dialog's confirmation; the input never.
    const Bytes before = ReadFileBytes(out);
    // Without the overwrite flag, an existing file is refused. The error names the file and its
    // bytes are unchanged.
    EXPECT_FALSE(r.save(out, false, error));
    EXPECT_NE(error.find("clean.wav"), std::string::npos) << error;
    EXPECT_TRUE(ReadFileBytes(out) == before);
    // Even with the flag, saving over the opened input is refused.
    EXPECT_FALSE(r.save(LongFile(), true, error));
    EXPECT_TRUE(r.save(out, true, error)) << error;
}

// Settings through a store that keeps keys in memory and may refuse to
// write; the INI file itself is tested with the window's adapter.
class MemoryStore : public SettingsStore {
public:
    // Keys are stored as "SECTION/KEY", so the test can check which section each write went to.
    std::map<std::string, std::string> keys;   // "SECTION/KEY"
    bool refuse = false;
    // Counts commit calls, so the test can check the settings are written with one commit.
    int commits = 0;

    std::string readString(const std::string& s, const std::string& k, const std::string& f) const override
    {
        auto it = keys.find(s + "/" + k);
        return it == keys.end() ? f : it->second;
    }
    int readInteger(const std::string& s, const std::string& k, int f) const override
    {
        auto it = keys.find(s + "/" + k);
        // A missing key gives the fallback.
        return it == keys.end() ? f : std::stoi(it->second);
    }
    double readFloat(const std::string& s, const std::string& k, double f) const override
    {
        auto it = keys.find(s + "/" + k);
        return it == keys.end() ? f : std::stod(it->second);
    }
    void writeString(const std::string& s, const std::string& k, const std::string& v) override { keys[s + "/" + k] = v; }
    void writeInteger(const std::string& s, const std::string& k, int v) override { keys[s + "/" + k] = std::to_string(v); }
    void writeFloat(const std::string& s, const std::string& k, double v) override { keys[s + "/" + k] = std::to_string(v); }
    bool commit(std::string& error) override
    {
        ++commits;
        // The error text comes from the store and is expected to reach the caller unchanged.
        if (refuse) error = "Unable to write to settings.ini: disk full";
        return !refuse;
    }
};

TEST(RecordingSettings, KeysLiveInTheirOwnSectionAndAFailedWriteIsReported)
{
    MemoryStore store;
    // A key in another section that writing must leave alone.
    store.keys["MISC/KOSUU"] = "2500";
    // With no RECORDING keys at all, the defaults are read: ri-spline and 7 levels.
    const RecordingSettings defaults = readRecordingSettings(store);
    EXPECT_EQ(defaults.wavelet, "ri-spline");
    EXPECT_EQ(defaults.levels, 7);

    RecordingSettings s;
    s.wavelet = "db3";
    s.levels = 5;
    s.globalNoise = true;
    std::string error;
    EXPECT_TRUE(writeRecordingSettings(store, s, error)) << error;
    EXPECT_EQ(store.commits, 1);
    EXPECT_EQ(store.keys["RECORDING/WAVELET"], "db3");
    // globalNoise true is stored as the word GLOBAL under NOISE.
    EXPECT_EQ(store.keys["RECORDING/NOISE"], "GLOBAL");
    EXPECT_EQ(store.keys["MISC/KOSUU"], "2500");
    // Every key written is under RECORDING/; the only other key is the seeded MISC one.
    for (const auto& [name, value] : store.keys)
        EXPECT_TRUE(name.rfind("RECORDING/", 0) == 0 || name == "MISC/KOSUU") << name;
    const RecordingSettings r = readRecordingSettings(store);
    EXPECT_EQ(r.wavelet, "db3");
    EXPECT_EQ(r.levels, 5);
    EXPECT_TRUE(r.globalNoise);

    // Recent files: in order; a shorter list empties the slots it left.
    s.recent = {"/rec/b.flac", "/rec/a.wav", "/rec/c.wav"};
    ASSERT_TRUE(writeRecordingSettings(store, s, error)) << error;
    EXPECT_EQ(store.keys["RECORDING/RECENT1"], "/rec/b.flac");
    EXPECT_EQ(readRecordingSettings(store).recent, s.recent);
    s.recent = {"/rec/a.wav"};
    ASSERT_TRUE(writeRecordingSettings(store, s, error)) << error;
    EXPECT_EQ(readRecordingSettings(store).recent, s.recent);
    // Slots 2 and 3 from the three-entry list are blanked. RECENT4 was never written, so it never
    // appears.
    EXPECT_EQ(store.keys["RECORDING/RECENT2"], "");
    EXPECT_EQ(store.keys.count("RECORDING/RECENT4"), 0u);

    store.refuse = true;
    // With a refusing commit, the write reports failure and the store's message.
    EXPECT_FALSE(writeRecordingSettings(store, s, error));
    EXPECT_EQ(error, "Unable to write to settings.ini: disk full");
}

TEST_F(RecordingTest, PlayStartsAtTheSelectionOrCursorAndAfterTheEndFromTheStart)
{
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(LongFile(), error)) << error;
    const std::int64_t n = r.frames();
    struct Case {
        std::int64_t selBegin, selEnd, cursor;
        // The expected start position and the frame at which playback must stop.
        std::int64_t position, rangeEnd;
    } cases[] = {
        {0, 0, 1234, 1234, n},          // from the cursor
        {0, 0, n, 0, n},                // played to the end: again from the start
        {500, 900, n, 500, 900},        // a selection plays itself
        {500, 900, 700, 500, 900},
    };
    for (const Case& k : cases) {
        // Each row sets its own selection and cursor, so rows do not depend on each other.
        r.select(k.selBegin, k.selEnd);
        r.setCursor(k.cursor);
        r.preparePlayback(false);
        EXPECT_EQ(r.playback().position(), k.position) << k.cursor;
        EXPECT_FALSE(r.playback().atEnd());
        std::int16_t frame[2];
        // Seeking to one frame before the range end and asking for 5 frames must yield exactly 1.
        // This shows playback stops at rangeEnd.
        r.playback().seek(k.rangeEnd - 1);
        EXPECT_EQ(r.playback().read(frame, 5), 1);
        EXPECT_TRUE(r.playback().atEnd());
    }
}

TEST_F(RecordingTest, HomeAndEndMoveTheCursorAndShowItAndOpeningIsRemembered)
{
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(LongFile(), error)) << error;
    // Opening puts the file first in the recent list.
    ASSERT_FALSE(r.settings.recent.empty());
    EXPECT_EQ(r.settings.recent.front(), LongFile());
    r.view().setWidth(1000);
    // A 10000-frame window at 1000 columns.
    r.view().showFrames(100000, 110000);
    r.cursorTo(r.frames());
    EXPECT_EQ(r.cursor(), r.frames());
    // Moving to the end scrolls the same 10000-frame width so it ends at the last frame: 4790000.
    EXPECT_DOUBLE_EQ(r.view().firstFrame(), static_cast<double>(r.frames()) - 10000.0);
    EXPECT_DOUBLE_EQ(r.view().visibleFrames(), 10000.0);
    r.cursorTo(0);
    EXPECT_EQ(r.cursor(), 0);
    EXPECT_DOUBLE_EQ(r.view().firstFrame(), 0.0);
    r.select(8000, 16000);
    r.setCursor(12000);
    // The same text readoutText gives for these numbers.
    EXPECT_EQ(r.readout(), "Cursor 0:00:01.500 (12000)   Selection 0:00:01.000 – 0:00:02.000 (8000 – 16000), "
                           "length 0:00:01.000 (8000)");
}

TEST_F(RecordingTest, ARecordingThatWouldNotFitIsRefusedBeforeReading)
{
    // Ten minutes of stereo 16-bit at 8 kHz: 9.6 M samples of 2 bytes, and
    // the overview's 1/4 byte per sample: 21.6 MB.
    EXPECT_DOUBLE_EQ(bytesToHold(kFrames, 2, Precision::Int16), 2.0 * kFrames * (2.0 + 0.25));
    EXPECT_DOUBLE_EQ(bytesToHold(kFrames, 2, Precision::Float), 2.0 * kFrames * (4.0 + 0.25));
    EXPECT_DOUBLE_EQ(bytesToHold(kFrames, 2, Precision::Double), 2.0 * kFrames * (8.0 + 0.25));
    // With the spectrogram's summary of each channel: at 8 kHz a byte for
    // each of 123 bands (16 per octave from 20 Hz to 4 kHz) per 256 frames,
    // and a fifteenth more for its groups: 2.46 MB a channel, 26.5 MB in all.
    EXPECT_DOUBLE_EQ(BandSummary::bytesFor(kFrames, 8000), kFrames / 256.0 * 123 * 16.0 / 15.0);
    Recording r;
    std::string error;
    // memoryProbe supplies the available bytes. 20 MB is below the 26.5 MB needed to hold the
    // recording, so nothing is read.
    r.memoryProbe = [] { return std::optional<std::uint64_t>(20'000'000); };
    EXPECT_FALSE(r.open(LongFile(), error));
    EXPECT_EQ(error, LongFile() + ": holding it takes 26.5 MB of memory, but only 20.0 MB is available; nothing "
                                  "was read");
    EXPECT_FALSE(r.isOpen());
    // Room to hold it but not to read it: two chunks of 65536 frames of
    // doubles in flight (2.1 MB) and 4 bytes per 100 samples (0.4 MB).
    r.memoryProbe = [] { return std::optional<std::uint64_t>(28'000'000); };
    EXPECT_FALSE(r.open(LongFile(), error));
    EXPECT_EQ(error, LongFile() + ": holding it takes 26.5 MB of memory and reading it 2.5 MB more, but only 28.0 MB "
                                  "is available; nothing was read");
    EXPECT_FALSE(r.isOpen());

    // Enough to open, not enough for the output (19.2 MB) and its two
    // summaries (the output's and the removed part's, 9.8 MB) beside it.
    std::uint64_t available = 30'000'000;
    // The lambda captures available by reference, so changing it later changes what the next probe
    // returns.
    r.memoryProbe = [&] { return std::optional<std::uint64_t>(available); };
    ASSERT_TRUE(r.open(LongFile(), error)) << error;
    // Lowered after opening, so only the check made when a run starts sees it.
    available = 19'000'000;
    EXPECT_FALSE(r.start(error));
    // 29.0 MB is the output plus the two summaries named above.
    EXPECT_EQ(error, "de-noising long.wav needs 29.0 MB of memory for the output, but only 19.0 MB is available");
    EXPECT_FALSE(r.running());
    // Nothing known: no refusal.
    r.memoryProbe = [] { return std::nullopt; };
    r.settings.rule = "none";
    ASSERT_TRUE(r.start(error)) << error;
    Finish(r);
    EXPECT_TRUE(r.lastRunSucceeded());
}
