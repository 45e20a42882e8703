// Cancel while the automatic rule is still setting up (deep levels in long
// blocks: more than a minute of set-up on a one-second recording) ends the
// run, and so does destroying the model, as closing the window does. The
// same for opening and saving, which run on a worker too: a cancel is
// answered at the next chunk, and nothing the user had is changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <memory>
#include <cmath>
#include <thread>
#include <vector>

#include "Recording.h"
#include "SoundFiles.h"
#include "TestFiles.h"

using namespace recording;

namespace {

std::string ShortRecording(const TempDir& dir)
{
    const std::string path = dir.File("short.wav");
    std::vector<short> frames(2 * 8000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<short>(3000 * std::sin(0.01 * static_cast<double>(i)) + static_cast<double>(i % 97));
    EXPECT_TRUE(WriteWav16(path, 8000, 2, frames)) << path;
    return path;
}

void DeepSetUp(Recording& r)
{
    r.settings.wavelet = "ri-spline";
    r.settings.rule = "sure";
    r.settings.levels = 13;
    r.settings.blockPow = 20;
}

// Polls as the window's timer does until the run has ended; false when it
// outlives a generous bound (a hang, not a slow machine).
bool Ends(Recording& r)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (r.poll() || !r.running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Waits for a thread that destroys a model to say it is done, and joins it;
// false (the thread left detached) when the destructor outlives a generous
// bound, so that a hang fails the test instead of the whole run.
bool JoinsInTime(std::thread& closer, const std::atomic<bool>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!done.load()) {
        closer.detach();
        return false;
    }
    closer.join();
    return true;
}

TEST(RecordingCancel, CancelDuringSetUpEndsTheRunAndKeepsTheOutput)
{
    TempDir dir;
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(ShortRecording(dir), error)) << error;
    const auto before = r.output();
    DeepSetUp(r);
    ASSERT_TRUE(r.start(error)) << error;
    // Well inside the set-up, which takes over a minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(r.running());
    r.cancel();
    ASSERT_TRUE(Ends(r)) << "the run did not end";
    EXPECT_FALSE(r.lastRunSucceeded());
    EXPECT_EQ(r.lastRunError(), "cancelled");
    EXPECT_EQ(r.log.back(), "De-noising cancelled; the output is as before.");
    EXPECT_TRUE(r.output() == before);
}

// The model destroyed during the set-up (the window closed) stops its
// worker: the destructor returns.
TEST(RecordingCancel, DestroyedDuringSetUpStopsItsWorker)
{
    TempDir dir;
    const std::string path = ShortRecording(dir);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread closer([path, done] {
        {
            Recording r;
            std::string error;
            if (r.open(path, error)) {
                DeepSetUp(r);
                r.start(error);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        done->store(true);
    });
    if (!JoinsInTime(closer, *done)) ADD_FAILURE() << "the model's destructor did not return";
}

// Mono 8 kHz, frames long: several chunks to read and to write.
std::string LongerRecording(const TempDir& dir, const std::string& name, int frames)
{
    const std::string path = dir.File(name);
    std::vector<short> samples(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i * 7919) % 20001) - 10000;
    EXPECT_TRUE(WriteWav16(path, 8000, 1, samples)) << path;
    return path;
}

std::set<std::string> Names(const TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
    return names;
}

// Cancels from the worker once `at` frames are done (deterministic: the
// worker sees the cancel at its next check), and counts the chunks done
// after the cancel.
struct CancelAt {
    std::int64_t at;
    std::atomic<int> chunksAfter{0};
    std::function<void(const BackgroundTask&)> hook(Recording& r)
    {
        return [this, &r](const BackgroundTask& t) {
            if (t.cancelled()) ++chunksAfter;
            else if (t.done() >= at) r.cancelPhase();
        };
    }
};

// An open cancelled part-way leaves the recording open before (or none)
// exactly as it was, and reads no chunk after the cancel.
TEST(RecordingCancel, CancelledOpenKeepsWhatWasOpen)
{
    TempDir dir;
    const std::string first = LongerRecording(dir, "first.wav", 30000);
    const std::string large = LongerRecording(dir, "large.wav", 8 * 65536 + 123);
    // Part-way, and after the last chunk (before the window takes it over).
    for (const auto& [openBefore, at] : {std::pair{true, 3 * 65536}, std::pair{false, 3 * 65536},
                                         std::pair{true, 8 * 65536 + 123}}) {
        SCOPED_TRACE(std::string(openBefore ? "a recording open before" : "nothing open before") + ", cancelled at " +
                     std::to_string(at));
        Recording r;
        std::string error;
        if (openBefore) {
            ASSERT_TRUE(r.open(first, error)) << error;
        }
        const auto input = r.input();
        const auto recent = r.settings.recent;
        CancelAt cancel{at};
        r.onPhaseStep = cancel.hook(r);
        ASSERT_TRUE(r.beginOpen(large, error)) << error;
        EXPECT_EQ(r.phase(), Recording::Phase::Open);
        EXPECT_TRUE(r.busy());
        std::string refused;
        EXPECT_FALSE(r.start(refused));
        EXPECT_FALSE(r.beginOpen(first, refused));
        const Recording::PhaseResult result = r.finishPhase();
        EXPECT_EQ(result.phase, Recording::Phase::Open);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.error, "opening " + large + " cancelled");
        EXPECT_EQ(cancel.chunksAfter.load(), 0);
        EXPECT_FALSE(r.busy());
        EXPECT_EQ(r.isOpen(), openBefore);
        EXPECT_EQ(r.path(), openBefore ? first : std::string());
        EXPECT_EQ(r.frames(), openBefore ? 30000 : 0);
        EXPECT_TRUE(r.input() == input);
        EXPECT_EQ(r.settings.recent, recent);
        EXPECT_EQ(r.log.back(), openBefore ? "Opening large.wav cancelled; first.wav stays open."
                                           : "Opening large.wav cancelled; nothing is open.");
        // The next open goes through.
        r.onPhaseStep = nullptr;
        ASSERT_TRUE(r.open(large, error)) << error;
        EXPECT_EQ(r.frames(), 8 * 65536 + 123);
    }
}

// A save cancelled part-way leaves no file behind: a new name stays free,
// an existing target keeps its bytes.
TEST(RecordingCancel, CancelledSaveWritesNothing)
{
    TempDir dir;
    const std::string input = LongerRecording(dir, "input.wav", 200000);
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(input, error)) << error;
    r.settings.rule = "none";
    ASSERT_TRUE(r.start(error)) << error;
    ASSERT_TRUE(Ends(r));
    ASSERT_TRUE(r.lastRunSucceeded()) << r.lastRunError();
    WriteFileText(dir.File("kept.wav"), "the user's own file");
    // Part-way, and after the last chunk (before the commit).
    for (const auto& [name, at] : {std::pair{"new.wav", 2 * 16384}, std::pair{"kept.wav", 2 * 16384},
                                   std::pair{"new.flac", 2 * 16384}, std::pair{"kept.wav", 200000}}) {
        SCOPED_TRACE(std::string(name) + " cancelled at " + std::to_string(at));
        const std::string target = dir.File(name);
        const bool existed = FileExists(target);
        const Bytes before = existed ? ReadFileBytes(target) : Bytes{};
        const std::set<std::string> names = Names(dir);
        CancelAt cancel{at};
        r.onPhaseStep = cancel.hook(r);
        ASSERT_TRUE(r.beginSave(target, true, error)) << error;
        std::string refused;
        EXPECT_FALSE(r.start(refused));
        EXPECT_FALSE(r.beginSave(dir.File("other.wav"), true, refused));
        EXPECT_FALSE(r.beginOpen(input, refused));
        const Recording::PhaseResult result = r.finishPhase();
        EXPECT_EQ(result.phase, Recording::Phase::Save);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(cancel.chunksAfter.load(), 0);
        EXPECT_EQ(Names(dir), names);
        EXPECT_EQ(FileExists(target), existed);
        if (existed) {
            EXPECT_EQ(ReadFileBytes(target), before);
        }
        EXPECT_EQ(r.log.back(), "Saving " + target + " cancelled; nothing was written.");
    }
    // Not cancelled: the whole output, read back equal to what is held.
    r.onPhaseStep = nullptr;
    ASSERT_TRUE(r.save(dir.File("kept.wav"), true, error)) << error;
    audio::Error failure;
    auto reader = audio::Reader::open(dir.File("kept.wav"), failure);
    ASSERT_TRUE(reader) << failure.message;
    ASSERT_EQ(reader->info().frames, 200000);
    std::vector<double> savedD(200000);
    double* dst[1] = {savedD.data()};
    ASSERT_TRUE(reader->read(0, 200000, dst, failure)) << failure.message;
    std::vector<double> held(200000);
    r.output().read(0, 0, 200000, held.data());
    EXPECT_TRUE(savedD == held);
}

// The model destroyed during an open or a save (the window closed) stops
// its worker: the destructor returns, and a save leaves nothing behind.
TEST(RecordingCancel, DestroyedDuringOpenOrSaveStopsItsWorker)
{
    TempDir dir;
    const std::string input = LongerRecording(dir, "input.wav", 200000);
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "saving" : "opening");
        const std::set<std::string> names = Names(dir);
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::atomic<bool>>(false);
        std::thread closer([&, done, started] {
            {
                Recording r;
                std::string error;
                if (saving) {
                    r.settings.rule = "none";
                    if (r.open(input, error) && r.start(error)) Ends(r);
                }
                // The worker holds at its first chunk until the destructor
                // cancels it.
                r.onPhaseStep = [](const BackgroundTask& t) {
                    while (!t.cancelled()) std::this_thread::yield();
                };
                const bool begun = saving ? r.beginSave(dir.File("out.wav"), false, error) : r.beginOpen(input, error);
                EXPECT_TRUE(begun) << error;
                started->store(begun);
            }
            done->store(true);
        });
        if (!JoinsInTime(closer, *done)) {
            ADD_FAILURE() << "the model's destructor did not return";
            return;
        }
        EXPECT_TRUE(started->load());
        EXPECT_EQ(Names(dir), names);
    }
}

} // namespace
