// Cancel while the automatic rule is still setting up (deep levels in long
// blocks: more than a minute of set-up on a one-second recording) ends the
// run, and so does destroying the model, as closing the window does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done->load()) {
        closer.join();
    } else {
        ADD_FAILURE() << "the model's destructor did not return";
        closer.detach();
    }
}

} // namespace
