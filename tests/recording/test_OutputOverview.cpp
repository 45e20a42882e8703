// The output's overview is made by the run's worker as the output comes:
// after a run it shows the extremes of the output as held.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Recording.h"
#include "SoundFiles.h"
#include "TestFiles.h"

using namespace recording;

TEST(OutputOverview, ShowsTheExtremesOfTheOutputAsHeld)
{
    TempDir dir;
    const std::string path = dir.File("noisy.wav");
    const int frames = 150001;
    std::vector<short> buf(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // The left channel is a sine with a jitter of -600 to 600 from (i * 7919) % 1201 - 600,
        // and the right channel is a jitter of -2000 to 2000; the long long products keep i *
        // 104729 from overflowing int.
        buf[2 * i] = static_cast<short>(6000.0 * std::sin(0.02 * i) + (i * 7919LL) % 1201 - 600);
        buf[2 * i + 1] = static_cast<short>((i * 104729LL) % 4001 - 2000);
    }
    ASSERT_TRUE(WriteWav16(path, 16000, 2, buf));
    Recording r;
    std::string error;
    ASSERT_TRUE(r.open(path, error)) << error;
    r.settings.rule = "fixed";
    r.settings.levels = 5;
    ASSERT_TRUE(r.start(error)) << error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!r.poll() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(r.lastRunSucceeded()) << r.lastRunError();
    ASSERT_FALSE(r.output() == r.input());  // the run changed something

    // Ceiling division: 150001 frames need a last bucket that may be only partly filled.
    const std::int64_t buckets = (frames + Summary::kBucketFrames - 1) / Summary::kBucketFrames;
    for (int c = 0; c < 2; ++c) {
        std::vector<double> out(static_cast<std::size_t>(frames));
        r.output().read(c, 0, frames, out.data());
        const Summary& s = r.outputSummary(c);
        EXPECT_EQ(s.frames(), frames);
        for (const auto& [b0, b1] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {7, 8}, {100, 900}, {0, buckets},
                                     {buckets - 1, buckets}}) {
            SCOPED_TRACE(std::to_string(c) + ": buckets " + std::to_string(b0) + " to " + std::to_string(b1));
            const auto first = out.begin() + b0 * Summary::kBucketFrames;
            // The end is capped at frames, because the last bucket may hold fewer than
            // kBucketFrames frames.
            const auto last = out.begin() + std::min<std::int64_t>(b1 * Summary::kBucketFrames, frames);
            float lo = 0, hi = 0;
            ASSERT_TRUE(s.bucketRange(b0, b1, lo, hi));
            // The exact output extremes, cast to float, must equal what the summary holds for
            // those buckets.
            EXPECT_EQ(lo, static_cast<float>(*std::min_element(first, last)));
            EXPECT_EQ(hi, static_cast<float>(*std::max_element(first, last)));
        }
    }
}
