// The window's tuning aids on a real recording, headless: the preview plays
// in place of the output at the same position, with the frames a whole-file
// run gives; the A/B of the last two settings; the picture's thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>

#include "Readout.h"
#include "SoundFiles.h"
#include "TestFiles.h"
#include "Tuning.h"

using namespace recording;

namespace {

constexpr int kRate = 8000;
constexpr std::int64_t kFrames = 30 * kRate;

void WriteNoisyTone(const std::string& path)
{
    std::mt19937 gen(4);
    std::normal_distribution<double> noise(0.0, 500.0);
    std::vector<std::int16_t> buf(2 * kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c)
            buf[2 * i + c] = static_cast<std::int16_t>(
                std::lround(std::clamp(8000.0 * std::sin(0.05 * (c + 1) * i) + noise(gen), -32768.0, 32767.0)));
    ASSERT_TRUE(WriteWav16(path, kRate, 2, buf)) << path;
}

// Noise with a chord held over the middle half, where one level shows
// nothing like noise for seconds.
void WriteHeldChord(const std::string& path)
{
    std::mt19937 gen(8);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<std::int16_t> buf(2 * kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c) {
            double v = noise(gen);
            if (i >= kFrames / 4 && i < 3 * kFrames / 4)
                for (const double w : {0.28, 0.31, 0.36}) v += 4000.0 * std::sin(w * static_cast<double>(i) + c);
            buf[2 * i + c] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
        }
    ASSERT_TRUE(WriteWav16(path, kRate, 2, buf)) << path;
}

// Polls until a preview arrives (or a generous deadline passes).
bool AwaitPreview(Tuning& t, Tuning::Clock::time_point& now)
{
    for (int i = 0; i < 20000; ++i) {
        now += std::chrono::milliseconds(100);  // past any debounce
        if (t.poll(now) && t.preview()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<std::int16_t> Play(PlaybackSource& p, std::int64_t at, std::int64_t n)
{
    p.setRange(0, 0, false);
    p.seek(at);
    std::vector<std::int16_t> out(2 * n);
    EXPECT_EQ(p.read(out.data(), n), n);
    return out;
}

std::vector<std::int16_t> Expected(const Channels& signal, std::int64_t at, std::int64_t n)
{
    std::vector<std::int16_t> out(2 * n);
    for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) out[2 * i + c] = PlaybackSource::toSample(signal[c][at + i]);
    return out;
}

} // namespace

TEST(Tuning, PreviewPlaysInPlaceOfTheOutputAsAWholeFileRunWould)
{
    TempDir dir;
    WriteNoisyTone(dir.File("tone.wav"));
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(dir.File("tone.wav"), error)) << error;
    rec.settings.wavelet = "db4";
    rec.settings.levels = 5;
    rec.settings.blockPow = 12;
    rec.view().setWidth(500);
    rec.select(50000, 90000);

    Tuning tuning(rec);
    auto now = Tuning::Clock::time_point{} + std::chrono::hours(1);
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now)) << tuning.previewError();
    const auto first = tuning.preview();
    EXPECT_EQ(first->begin, 50000);
    EXPECT_EQ(first->end, 90000);
    EXPECT_EQ(tuning.thresholdOrigin(), "preview");

    // What a whole-file run with each setting gives.
    Channels wholeA, wholeB;
    denoise::Report report;
    ASSERT_TRUE(denoise::runInMemory(rec.input().toChannels(), wholeA, rec.settings.toCore(), {}, report, error)) << error;
    rec.settings.factor = 2.5;
    ASSERT_TRUE(denoise::runInMemory(rec.input().toChannels(), wholeB, rec.settings.toCore(), {}, report, error)) << error;

    PlaybackSource& play = rec.playback();
    play.setListen(Listen::Output);
    EXPECT_EQ(Play(play, 60000, 3000), Expected(wholeA, 60000, 3000));
    // Outside the preview, Output is the input (nothing run yet).
    EXPECT_EQ(Play(play, 95000, 100), Expected(rec.input().toChannels(), 95000, 100));

    // Playing on while the next preview arrives: the frames after the
    // switch come from the new one, at the same position.
    play.setRange(0, 0, false);
    play.seek(70000);
    std::vector<std::int16_t> before(2 * 500);
    ASSERT_EQ(play.read(before.data(), 500), 500);
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now)) << tuning.previewError();
    EXPECT_EQ(play.position(), 70500);
    std::vector<std::int16_t> after(2 * 500);
    ASSERT_EQ(play.read(after.data(), 500), 500);
    EXPECT_EQ(before, Expected(wholeA, 70000, 500));
    EXPECT_EQ(after, Expected(wholeB, 70500, 500));

    // A/B of the last two settings, and the removed part of each.
    ASSERT_TRUE(tuning.previousPreview());
    tuning.setComparePrevious(true);
    EXPECT_EQ(Play(play, 80000, 1000), Expected(wholeA, 80000, 1000));
    tuning.setComparePrevious(false);
    EXPECT_EQ(Play(play, 80000, 1000), Expected(wholeB, 80000, 1000));
    play.setListen(Listen::Removed);
    Channels removedB = wholeB;
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < kFrames; ++i) removedB[c][i] = rec.input().at(c, i) - wholeB[c][i];
    EXPECT_EQ(Play(play, 80000, 1000), Expected(removedB, 80000, 1000));

    // The pictures read the lanes: the output lane is the preview where it
    // is, the input elsewhere (nothing run yet); -1 mixes the channels.
    {
        std::vector<double> got(4);
        const auto& pv = *tuning.preview();
        const struct {
            Listen lane;
            int channel;
            std::int64_t at;
        } reads[] = {{Listen::Input, 0, 60000}, {Listen::Output, 1, 60000}, {Listen::Removed, 0, 89998},
                     {Listen::Output, 0, 95000}, {Listen::Output, -1, 70000}};
        for (const auto& r : reads) {
            ASSERT_TRUE(tuning.reader(r.lane, r.channel)(r.at, 4, got.data(), error)) << error;
            for (int i = 0; i < 4; ++i) {
                auto out = [&](int c) {
                    const std::int64_t f = r.at + i;
                    return f >= pv.begin && f < pv.end ? pv.channels[c][f - pv.begin] : rec.input().at(c, f);
                };
                auto value = [&](int c) {
                    const double in = rec.input().at(c, r.at + i);
                    return r.lane == Listen::Input ? in : r.lane == Listen::Output ? out(c) : in - out(c);
                };
                const double want = r.channel < 0 ? (value(0) + value(1)) / 2 : value(r.channel);
                EXPECT_EQ(got[i], want) << static_cast<int>(r.lane) << " " << r.channel << " " << r.at + i;
            }
        }
        EXPECT_FALSE(tuning.reader(Listen::Input, 0)(kFrames - 2, 4, got.data(), error));
    }

    // The picture's thresholds are the preview's, whatever the zoom.
    const auto& t = tuning.preview()->report.perChannel[1].meanThreshold;
    for (double count : {2000.0, 200000.0}) {
        rec.view().showFrames(60000, 60000 + count);
        CoefficientPicture pic;
        ASSERT_TRUE(tuning.coefficients(1, 300, pic, error)) << error;
        ASSERT_EQ(pic.marks.size(), 5u);
        for (const auto& m : pic.marks) EXPECT_NEAR(m.db, 20.0 * std::log10(t[m.level] / 32768.0), 1e-9);
    }

    // Switched off, the preview goes and the output plays again.
    tuning.previewOn = false;
    tuning.settingsChanged(now);
    EXPECT_FALSE(tuning.preview());
    EXPECT_FALSE(play.preview());
    tuning.previewOn = true;

    // A whole-file run takes over from the preview.
    ASSERT_TRUE(rec.start(error)) << error;
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    tuning.runFinished();
    EXPECT_EQ(tuning.thresholdOrigin(), "last run");
    EXPECT_FALSE(play.preview());
    play.setListen(Listen::Output);
    EXPECT_EQ(Play(play, 60000, 1000), Expected(wholeB, 60000, 1000));
}

// In a held chord the preview reads the wider context its blocks' noise
// depends on: the first one, made before the whole recording is measured,
// already plays a whole-file run's frames, and so does one made with the
// measurement; the whole-file run after them uses the same measurement and
// gives what a run that measures for itself gives.
TEST(Tuning, PreviewInAHeldChordEqualsAWholeFileRun)
{
    TempDir dir;
    WriteHeldChord(dir.File("chord.wav"));
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(dir.File("chord.wav"), error)) << error;
    rec.settings.levels = 5;
    rec.settings.blockPow = 12;
    rec.view().setWidth(500);
    rec.select(115000, 125000);
    const denoise::Settings core = rec.settings.toCore();
    Channels whole;
    denoise::Report report;
    ASSERT_TRUE(denoise::runInMemory(rec.input().toChannels(), whole, core, {}, report, error)) << error;

    Tuning tuning(rec);
    auto now = Tuning::Clock::time_point{} + std::chrono::hours(1);
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now)) << tuning.previewError();
    EXPECT_EQ(tuning.preview()->begin, 115000);
    rec.playback().setListen(Listen::Output);
    EXPECT_EQ(Play(rec.playback(), 115000, 10000), Expected(whole, 115000, 10000));
    // Again once the measurement is in (another factor, the same frames
    // as that setting's whole run).
    while (!rec.survey().ready(core, rec.settings.hum)) {
        now += std::chrono::milliseconds(100);
        tuning.poll(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    rec.settings.factor = 1.5;
    const denoise::Settings other = rec.settings.toCore();
    Channels wholeOther;
    ASSERT_TRUE(denoise::runInMemory(rec.input().toChannels(), wholeOther, other, {}, report, error)) << error;
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now)) << tuning.previewError();
    EXPECT_EQ(Play(rec.playback(), 115000, 10000), Expected(wholeOther, 115000, 10000));
    rec.settings.factor = 1.0;

    ASSERT_TRUE(rec.start(error)) << error;
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(rec.lastRunSucceeded()) << rec.lastRunError();
    Recording alone;
    ASSERT_TRUE(alone.open(dir.File("chord.wav"), error)) << error;
    alone.settings = rec.settings;
    ASSERT_TRUE(alone.start(error)) << error;
    while (!alone.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(alone.lastRunSucceeded()) << alone.lastRunError();
    EXPECT_EQ(rec.output().toChannels(), alone.output().toChannels());
}

TEST(Tuning, LearnsTheNoiseOfTheSelectionPerChannelAveraged)
{
    TempDir dir;
    WriteNoisyTone(dir.File("tone.wav"));
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(dir.File("tone.wav"), error)) << error;
    Tuning tuning(rec);
    EXPECT_FALSE(tuning.learnNoise(error));
    EXPECT_NE(error.find("select"), std::string::npos) << error;
    rec.settings.levels = 4;
    rec.select(0, kFrames);
    ASSERT_TRUE(tuning.learnNoise(error)) << error;
    ASSERT_EQ(tuning.profile().levels.size(), 4u);
    // The white noise of deviation 500 at the finest level, where the tones
    // (0.05 and 0.1 rad per sample, far below level 1's band) are absent:
    // 20 log10(500 / 32768) = -36.33 dB.
    EXPECT_NEAR(tuning.profile().levels[0].db, -36.33, 0.5);

    // The core's profile of the same stretch: used by runs when asked, and
    // through its file it reads back at the same noise level.
    ASSERT_TRUE(tuning.coreProfile());
    EXPECT_FALSE(rec.noiseProfile);
    tuning.setUseProfile(true);
    EXPECT_EQ(rec.noiseProfile, tuning.coreProfile());
    // Never over the open recording, not even when a replace was asked for.
    const Bytes before = ReadFileBytes(dir.File("tone.wav"));
    EXPECT_FALSE(tuning.saveProfile(dir.File("tone.wav"), true, error));
    EXPECT_NE(error.find("open recording"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(dir.File("tone.wav")), before);
    ASSERT_TRUE(tuning.saveProfile(dir.File("noise.json"), false, error)) << error;
    EXPECT_FALSE(tuning.saveProfile(dir.File("noise.json"), false, error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    const auto learnt = tuning.coreProfile();
    ASSERT_TRUE(tuning.loadProfile(dir.File("noise.json"), error)) << error;
    EXPECT_NE(tuning.coreProfile(), learnt);
    EXPECT_EQ(rec.noiseProfile, tuning.coreProfile());  // still in use, the loaded one
    ASSERT_EQ(tuning.profile().levels.size(), 4u);
    EXPECT_NEAR(tuning.profile().levels[0].db, -36.33, 0.5);
    ASSERT_TRUE(rec.start(error)) << error;
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(rec.lastRunSucceeded()) << rec.lastRunError();
    tuning.setUseProfile(false);
    EXPECT_FALSE(rec.noiseProfile);
    WriteFileText(dir.File("bad.json"), "{}");
    EXPECT_FALSE(tuning.loadProfile(dir.File("bad.json"), error));
    EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
}

// A selection's times read alike in the readout, the noise log line and
// the preview's description: 8204 - 26558 at 48 kHz is 0.170917 s -
// 0.553292 s, to the nearest millisecond .171 - .553.
TEST(Tuning, ASelectionsTimesReadAlikeEverywhere)
{
    TempDir dir;
    constexpr int kRate48 = 48000;
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, 500.0);
    std::vector<std::int16_t> buf(2 * kRate48);
    for (auto& v : buf) v = static_cast<std::int16_t>(std::lround(noise(gen)));
    ASSERT_TRUE(WriteWav16(dir.File("n48.wav"), kRate48, 2, buf));
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(dir.File("n48.wav"), error)) << error;
    Tuning tuning(rec);
    rec.settings.levels = 4;
    rec.select(8204, 26558);
    const std::string times = "0:00:00.171 \u2013 0:00:00.553";
    EXPECT_NE(readoutText(0, 8204, 26558, kRate48).find("Selection 0:00:00.171 \u2013 0:00:00.553"),
              std::string::npos);
    ASSERT_TRUE(tuning.learnNoise(error)) << error;
    const auto learnt = std::find_if(rec.log.begin(), rec.log.end(),
                                     [](const std::string& l) { return l.starts_with("Learnt the noise of "); });
    ASSERT_NE(learnt, rec.log.end());
    EXPECT_NE(learnt->find(times), std::string::npos) << *learnt;
    auto now = Tuning::Clock::now();
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now));
    EXPECT_NE(tuning.previewDescription().find(times), std::string::npos) << tuning.previewDescription();
}

// A profile learnt at 48 kHz stays when a 44.1 kHz recording opens, but
// neither a run nor a preview applies it there: the run says why.
TEST(Tuning, AProfileFromAnotherRateIsRefusedNotApplied)
{
    TempDir dir;
    std::mt19937 gen(6);
    std::normal_distribution<double> noise(0.0, 500.0);
    for (const int rate : {48000, 44100}) {
        std::vector<std::int16_t> buf(2 * rate);
        for (auto& v : buf) v = static_cast<std::int16_t>(std::lround(noise(gen)));
        ASSERT_TRUE(WriteWav16(dir.File(std::to_string(rate) + ".wav"), rate, 2, buf));
    }
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(dir.File("48000.wav"), error)) << error;
    Tuning tuning(rec);
    rec.settings.levels = 4;
    rec.select(0, 48000);
    ASSERT_TRUE(tuning.learnNoise(error)) << error;
    tuning.setUseProfile(true);
    tuning.detach();
    ASSERT_TRUE(rec.open(dir.File("44100.wav"), error)) << error;
    ASSERT_TRUE(tuning.hasProfile());
    ASSERT_TRUE(tuning.usesProfile());

    EXPECT_FALSE(rec.start(error));
    EXPECT_NE(error.find("48000 Hz"), std::string::npos) << error;
    EXPECT_NE(error.find("44100 Hz"), std::string::npos) << error;
    auto now = Tuning::Clock::now();
    tuning.settingsChanged(now);
    EXPECT_TRUE(tuning.previewBusy() == false && !tuning.preview());
    // Without the profile the same recording de-noises.
    tuning.setUseProfile(false);
    ASSERT_TRUE(rec.start(error)) << error;
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(rec.lastRunSucceeded()) << rec.lastRunError();
}

namespace {

// The settings file as a map, for the section's keys.
class MapStore final : public SettingsStore {
public:
    std::map<std::string, std::string> keys;
    std::string readString(const std::string& s, const std::string& k, const std::string& fallback) const override
    {
        const auto it = keys.find(s + "/" + k);
        return it == keys.end() ? fallback : it->second;
    }
    int readInteger(const std::string& s, const std::string& k, int fallback) const override
    {
        const auto it = keys.find(s + "/" + k);
        return it == keys.end() ? fallback : std::stoi(it->second);
    }
    double readFloat(const std::string& s, const std::string& k, double fallback) const override
    {
        const auto it = keys.find(s + "/" + k);
        return it == keys.end() ? fallback : std::stod(it->second);
    }
    void writeString(const std::string& s, const std::string& k, const std::string& v) override { keys[s + "/" + k] = v; }
    void writeInteger(const std::string& s, const std::string& k, int v) override { keys[s + "/" + k] = std::to_string(v); }
    void writeFloat(const std::string& s, const std::string& k, double v) override { keys[s + "/" + k] = std::to_string(v); }
    bool commit(std::string&) override { return true; }
};

} // namespace

TEST(Tuning, ItsChoicesAreKeptInTheRecordingSection)
{
    MapStore store;
    const RecordingSettings defaults = readRecordingSettings(store);
    EXPECT_TRUE(defaults.preview);
    EXPECT_EQ(defaults.spectrogram, 1);
    EXPECT_EQ(defaults.channel, 0);
    const struct {
        bool preview;
        int lane;
        const char* laneKey;
        int channel;
    } cases[] = {{false, 0, "OFF", 1}, {true, 3, "REMOVED", 0}, {true, 2, "OUTPUT", 5}};
    for (const auto& k : cases) {
        RecordingSettings s;
        s.preview = k.preview;
        s.spectrogram = k.lane;
        s.channel = k.channel;
        std::string error;
        ASSERT_TRUE(writeRecordingSettings(store, s, error)) << error;
        EXPECT_EQ(store.keys["RECORDING/SPECTROGRAM"], k.laneKey);
        EXPECT_EQ(store.keys["RECORDING/PREVIEW"], k.preview ? "1" : "0");
        const RecordingSettings back = readRecordingSettings(store);
        EXPECT_EQ(back.preview, k.preview);
        EXPECT_EQ(back.spectrogram, k.lane);
        EXPECT_EQ(back.channel, k.channel);
    }
    store.keys["RECORDING/SPECTROGRAM"] = "SIDEWAYS";  // unknown: the default
    store.keys["RECORDING/CHANNEL"] = "-4";
    EXPECT_EQ(readRecordingSettings(store).spectrogram, 1);
    EXPECT_EQ(readRecordingSettings(store).channel, 0);
}

TEST(Tuning, TheReductionLimitIsKeptAndReachesTheCoreWhereItHasOne)
{
    MapStore store;
    EXPECT_EQ(readRecordingSettings(store).maxReductionDb, 0.0);  // unlimited
    const struct {
        const char* stored;
        double read;
    } cases[] = {{"12.5", 12.5}, {"0", 0.0}, {"-3", 0.0}, {"nan", 0.0}, {"5000", 0.0}};
    for (const auto& k : cases) {
        store.keys["RECORDING/MAXREDUCTION"] = k.stored;
        EXPECT_EQ(readRecordingSettings(store).maxReductionDb, k.read) << k.stored;
    }
    RecordingSettings s;
    s.maxReductionDb = 18.0;
    std::string error;
    ASSERT_TRUE(writeRecordingSettings(store, s, error)) << error;
    EXPECT_EQ(readRecordingSettings(store).maxReductionDb, 18.0);
    RecordingSettings unlimited = s;
    unlimited.maxReductionDb = 0.0;
    // Written against either core: with or without the limit.
    auto check = [](auto limited, auto open) {
        if constexpr (requires { limited.maxReductionDb; }) {
            EXPECT_TRUE(reductionLimitAvailable());
            EXPECT_EQ(limited.maxReductionDb, 18.0);
            EXPECT_TRUE(std::isinf(open.maxReductionDb));
        } else {
            EXPECT_FALSE(reductionLimitAvailable());
        }
    };
    check(s.toCore(), unlimited.toCore());
}

// ---- hum removal in the window ---------------------------------------------

namespace {

// A voice that pauses every other second over 50.3 Hz hum and its second
// and third harmonics, in noise.
void WriteVoiceWithHum(const std::string& path)
{
    std::mt19937 gen(8);
    std::normal_distribution<double> noise(0.0, 150.0);
    const double pi = 3.141592653589793;
    std::vector<std::int16_t> buf(2 * kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hum = 3000.0 * std::sin(2 * pi * 50.3 * t) + 1500.0 * std::sin(2 * pi * 100.6 * t + 0.4) +
                           800.0 * std::sin(2 * pi * 150.9 * t + 1.0);
        const double voice = (i / kRate) % 2 == 0 ? 2500.0 * std::sin(2 * pi * 430.0 * t) : 0.0;
        for (int c = 0; c < 2; ++c)
            buf[2 * i + c] = static_cast<std::int16_t>(std::lround(hum + voice + noise(gen)));
    }
    ASSERT_TRUE(WriteWav16(path, kRate, 2, buf)) << path;
}

double Amplitude(const SampleChannels& x, int c, std::int64_t from, std::int64_t n, double hz)
{
    const double pi = 3.141592653589793;
    double a = 0, b = 0;
    for (std::int64_t i = from; i < from + n; ++i) {
        const double w = 2 * pi * hz * static_cast<double>(i) / kRate;
        a += x.at(c, i) * std::cos(w);
        b += x.at(c, i) * std::sin(w);
    }
    return 2 * std::hypot(a, b) / static_cast<double>(n);
}

} // namespace

// The hum choice is kept in the settings; the whole-file run removes the
// hum (and logs what it found), and a preview gives that run's frames.
TEST(Tuning, HumIsKeptAndRemovedByTheRunAndThePreviewAlike)
{
    MapStore store;
    EXPECT_EQ(readRecordingSettings(store).hum, kHumOff);
    const struct {
        const char* stored;
        int read;
    } cases[] = {{"auto", kHumAuto}, {"50", 50}, {"60", 60}, {"off", kHumOff}, {"55", kHumOff}, {"", kHumOff}};
    for (const auto& k : cases) {
        store.keys["RECORDING/HUM"] = k.stored;
        EXPECT_EQ(readRecordingSettings(store).hum, k.read) << k.stored;
    }
    RecordingSettings kept;
    kept.hum = 60;
    std::string error;
    ASSERT_TRUE(writeRecordingSettings(store, kept, error)) << error;
    EXPECT_EQ(readRecordingSettings(store).hum, 60);

    TempDir dir;
    WriteVoiceWithHum(dir.File("hum.wav"));
    Recording rec;
    ASSERT_TRUE(rec.open(dir.File("hum.wav"), error)) << error;
    rec.settings.wavelet = "db4";
    rec.settings.levels = 5;
    rec.settings.blockPow = 12;
    rec.settings.hum = kHumAuto;
    ASSERT_TRUE(rec.start(error)) << error;
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(rec.lastRunSucceeded());
    bool logged = false;
    for (const std::string& line : rec.log) logged = logged || line.find("hum at 50.3") != std::string::npos;
    EXPECT_TRUE(logged);
    const std::int64_t from = 10 * kRate, n = 10 * kRate;
    for (int c = 0; c < 2; ++c)
        for (double hz : {50.3, 100.6, 150.9})
            EXPECT_LT(Amplitude(rec.output(), c, from, n, hz), 0.03 * Amplitude(rec.input(), c, from, n, hz)) << hz;

    rec.view().setWidth(500);
    rec.select(100000, 140000);
    Tuning tuning(rec);
    auto now = Tuning::Clock::time_point{} + std::chrono::hours(1);
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now)) << tuning.previewError();
    const auto p = tuning.preview();
    // The output is held on the values it is saved with.
    std::int64_t differ = 0;
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = p->begin; i < p->end; ++i)
            differ += PlaybackSource::toSample(p->channels[c][i - p->begin]) != PlaybackSource::toSample(rec.output().at(c, i));
    EXPECT_EQ(differ, 0);
}

namespace {

constexpr double kPi = 3.141592653589793;

// Syllables of a voice at 215 Hz and two overtones, 0.3 s on, 0.2 s off,
// from 5 s on; nothing before.
double Voice(std::int64_t i)
{
    const double t = static_cast<double>(i) / kRate;
    if (i < 5 * kRate || std::fmod(t, 0.5) >= 0.3) return 0.0;
    return 2000.0 * std::sin(2 * kPi * 215.0 * t) + 1200.0 * std::sin(2 * kPi * 430.0 * t + 0.5) +
           600.0 * std::sin(2 * kPi * 645.0 * t + 1.2);
}

// 50.3 Hz hum with its 2nd and 3rd harmonics, in white noise of deviation
// 150, under the voice: the first 5 s are the noise alone.
void WriteHummyVoice(const std::string& path)
{
    std::mt19937 gen(23);
    std::normal_distribution<double> noise(0.0, 150.0);
    std::vector<std::int16_t> buf(2 * kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hum = 3000.0 * std::sin(2 * kPi * 50.3 * t) + 1500.0 * std::sin(2 * kPi * 100.6 * t + 0.4) +
                           800.0 * std::sin(2 * kPi * 150.9 * t + 1.0);
        for (int c = 0; c < 2; ++c)
            buf[2 * i + c] = static_cast<std::int16_t>(std::lround(hum + Voice(i) + noise(gen)));
    }
    ASSERT_TRUE(WriteWav16(path, kRate, 2, buf)) << path;
}

// The voice's signal-to-noise ratio in dB in x from 5 s on.
double VoiceSnrDb(const SampleChannels& x, int c)
{
    double s = 0, e = 0;
    for (std::int64_t i = 5 * kRate; i < kFrames; ++i) {
        const double v = Voice(i);
        s += v * v;
        e += (x.at(c, i) - v) * (x.at(c, i) - v);
    }
    return 10 * std::log10(s / e);
}

bool Logged(const std::vector<std::string>& log, std::size_t from, const std::string& text)
{
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].find(text) != std::string::npos) return true;
    return false;
}

} // namespace

// A profile learnt from a hummy stretch removes that hum in the runs and
// previews while hum removal is off, as the command line does with the same
// profile and no --hum; a hum choice of its own still holds.
TEST(Tuning, ALearntProfilesHumIsRemovedWhileHumRemovalIsOff)
{
    TempDir dir;
    WriteHummyVoice(dir.File("hummy.wav"));
    Recording rec;
    std::string error;
    ASSERT_TRUE(rec.open(dir.File("hummy.wav"), error)) << error;
    rec.settings.wavelet = "db4";
    rec.settings.levels = 5;
    rec.settings.blockPow = 12;
    ASSERT_EQ(rec.settings.hum, kHumOff);
    Tuning tuning(rec);
    rec.select(0, 5 * kRate);
    ASSERT_TRUE(tuning.learnNoise(error)) << error;
    ASSERT_TRUE(tuning.coreProfile());
    ASSERT_FALSE(tuning.coreProfile()->hum.empty());
    EXPECT_NEAR(tuning.coreProfile()->hum[0].fundamental, 50.3, 0.05);
    EXPECT_TRUE(Logged(rec.log, 0, "The noise profile holds hum at 50.3"));
    tuning.setUseProfile(true);

    std::size_t logFrom = rec.log.size();
    ASSERT_TRUE(rec.start(error)) << error;
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(rec.lastRunSucceeded()) << rec.lastRunError();
    EXPECT_TRUE(Logged(rec.log, logFrom, "Channel 1: hum at 50.3"));
    EXPECT_TRUE(Logged(rec.log, logFrom, "Hz removed (noise profile), harmonics 1 2 3"));
    const std::int64_t from = 10 * kRate, n = 10 * kRate;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        // The hum down by 30 dB or more.
        for (double hz : {50.3, 100.6, 150.9})
            EXPECT_LT(Amplitude(rec.output(), c, from, n, hz), 0.03 * Amplitude(rec.input(), c, from, n, hz)) << hz;
        // Under the hum the voice is 5.35 dB below it (hum and noise power
        // 5.97e6, the voice's 2.9e6 over 3/5 of the time); with the hum gone
        // the noise alone leaves 18.9 dB, which de-noising should not lose.
        EXPECT_NEAR(VoiceSnrDb(rec.input(), c), -5.35, 0.1);
        EXPECT_GT(VoiceSnrDb(rec.output(), c), 18.9);
    }

    // The command line's way with the same profile: the hum followed in the
    // whole recording, then the run.
    const Channels input = rec.input().toChannels();
    ChannelsSource held(input);
    denoise::HumSource notched(held, kRate, tuning.coreProfile()->hum);
    ASSERT_TRUE(notched.load(error)) << error;
    Channels clean(2, std::vector<double>(static_cast<std::size_t>(kFrames))), reference;
    double* to[2] = {clean[0].data(), clean[1].data()};
    ASSERT_TRUE(notched.read(0, kFrames, to, error)) << error;
    denoise::Settings core = rec.settings.toCore();
    core.profile = tuning.coreProfile();
    denoise::Report report;
    ASSERT_TRUE(denoise::runInMemory(clean, reference, core, {}, report, error)) << error;
    std::int64_t differ = 0;
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < kFrames; ++i)
            differ += PlaybackSource::toSample(reference[c][i]) != PlaybackSource::toSample(rec.output().at(c, i));
    EXPECT_EQ(differ, 0);

    // A preview gives the run's frames.
    rec.view().setWidth(500);
    rec.select(100000, 140000);
    auto now = Tuning::Clock::time_point{} + std::chrono::hours(1);
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now)) << tuning.previewError();
    const auto p = tuning.preview();
    differ = 0;
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = p->begin; i < p->end; ++i)
            differ += PlaybackSource::toSample(p->channels[c][i - p->begin]) != PlaybackSource::toSample(rec.output().at(c, i));
    EXPECT_EQ(differ, 0);

    // Hum removal set to 60 Hz holds: no 60 Hz hum, so the 50.3 Hz hum stays
    // in the run and in the preview.
    rec.settings.hum = 60;
    logFrom = rec.log.size();
    ASSERT_TRUE(rec.start(error)) << error;
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(rec.lastRunSucceeded()) << rec.lastRunError();
    EXPECT_TRUE(Logged(rec.log, logFrom, "Channel 1: no hum found"));
    EXPECT_FALSE(Logged(rec.log, logFrom, "(noise profile)"));
    for (int c = 0; c < 2; ++c)
        EXPECT_GT(Amplitude(rec.output(), c, from, n, 50.3), 0.9 * Amplitude(rec.input(), c, from, n, 50.3));
    tuning.settingsChanged(now);
    ASSERT_TRUE(AwaitPreview(tuning, now)) << tuning.previewError();
    const auto kept = tuning.preview();
    ASSERT_NE(kept, p);
    differ = 0;
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = kept->begin; i < kept->end; ++i)
            differ += PlaybackSource::toSample(kept->channels[c][i - kept->begin]) !=
                      PlaybackSource::toSample(rec.output().at(c, i));
    EXPECT_EQ(differ, 0);
}
