// The coefficient picture on a worker: the same picture as drawn in place,
// a newer request supersedes the older, and a cancel is answered at the
// next block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "CoefficientRunner.h"

namespace {

using recording::CoefficientPicture;
using recording::CoefficientRequest;
using recording::CoefficientRunner;

constexpr std::int64_t kFrames = 1 << 20;

double Sample(std::int64_t i)
{
    return 8000.0 * std::sin(0.003 * static_cast<double>(i)) + static_cast<double>((i * 7919) % 601) - 300.0;
}

recording::SampleReader Reader(std::atomic<int>* reads = nullptr)
{
    return [reads](std::int64_t first, int count, double* out, std::string&) {
        for (int k = 0; k < count; ++k) out[k] = Sample(first + k);
        if (reads) ++*reads;
        return true;
    };
}

CoefficientRequest Request(int width, double count)
{
    CoefficientRequest r;
    r.wavelet = "db4";
    r.levels = 6;
    r.blockPow = 16;
    r.thresholds = {0.0, 200.0, 200.0, 100.0, 100.0, 50.0, 50.0};
    r.first = 0.0;
    r.count = count;
    r.width = width;
    return r;
}

// Polls as the window's timer does; false when nothing arrives within a
// generous bound (a hang, not a slow machine).
bool Arrives(CoefficientRunner& runner)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (runner.poll()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(CoefficientRunner, TheLatestRequestArrivesOnceAndEqualsThePictureDrawnInPlace)
{
    CoefficientRunner runner;
    // Two stale requests over the whole recording, then the one wanted.
    runner.request(Reader(), kFrames, Request(300, kFrames));
    runner.request(Reader(), kFrames, Request(200, kFrames / 2));
    const CoefficientRequest wanted = Request(120, 50000);
    runner.request(Reader(), kFrames, wanted);
    ASSERT_TRUE(Arrives(runner));
    ASSERT_TRUE(runner.ok()) << runner.error();
    CoefficientPicture direct;
    std::string error;
    ASSERT_TRUE(recording::computeCoefficientPicture(Reader(), kFrames, wanted, direct, error)) << error;
    EXPECT_EQ(runner.picture().width, 120);
    EXPECT_EQ(runner.picture().db, direct.db);
    EXPECT_EQ(runner.picture().fate, direct.fate);
    EXPECT_FALSE(runner.busy());
    EXPECT_FALSE(runner.poll());  // once only

    // A failure arrives as such.
    CoefficientRequest bad = wanted;
    bad.levels = 30;
    runner.request(Reader(), kFrames, bad);
    ASSERT_TRUE(Arrives(runner));
    EXPECT_FALSE(runner.ok());
    EXPECT_FALSE(runner.error().empty());
}

// The drawing stops at the block after the cancel: here the flag is set
// while block k is read, and no later block is read.
TEST(CoefficientRunner, CancelIsAnsweredAtTheNextBlock)
{
    for (const int k : {1, 5, 15}) {
        SCOPED_TRACE(k);
        std::atomic<bool> cancel{false};
        std::atomic<int> reads{0};
        recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string& error) {
            if (++reads == k) cancel.store(true);
            std::fill(out, out + count, Sample(first));
            (void)error;
            return true;
        };
        CoefficientPicture picture;
        std::string error;
        // The whole recording: 16 blocks spread over it.
        EXPECT_FALSE(recording::computeCoefficientPicture(read, kFrames, Request(400, kFrames), picture, error, &cancel));
        EXPECT_EQ(error, "cancelled");
        EXPECT_EQ(reads.load(), k);
    }
}

// stop() waits for the worker and forgets what was asked: nothing arrives.
TEST(CoefficientRunner, StopForgetsTheRequest)
{
    CoefficientRunner runner;
    runner.request(Reader(), kFrames, Request(300, kFrames));
    runner.request(Reader(), kFrames, Request(300, kFrames / 4));
    runner.stop();
    EXPECT_FALSE(runner.busy());
    EXPECT_FALSE(runner.poll());
}

} // namespace
