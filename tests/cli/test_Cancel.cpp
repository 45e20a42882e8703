// SIGINT and SIGTERM stop the run: exit 130, no output, no temporary file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

TEST(Cancel, SignalLeavesNoOutputAndNoTemporaryFile)
{
    TempDir dir;
    // Long enough to be still running when the signal comes: about three
    // minutes of audio at the deepest, slowest settings.
    writeRecording(dir.File("a-long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(std::size_t{1} << 23, 1, 5000, 500, 1, 32767, true));
    writeRecording(dir.File("b-short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(1000, 1, 5000, 500, 1, 32767, true));
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        const std::string out = dir.File(sig == SIGINT ? "out-int" : "out-term");
        std::filesystem::create_directory(out);
        const pid_t pid = startTool({"-j", "1", "-J", "9", "-N", "16", "-t", "fixed", "-d", out,
                                     dir.File("a-long.wav"), dir.File("b-short.wav")},
                                    dir.File("stdout"), dir.File("stderr"));
        // Signal once work on the first file has begun (its temporary file
        // exists), or after two seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (listFolder(out).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid, sig);
        EXPECT_EQ(waitTool(pid), 130) << readText(dir.File("stderr"));
        EXPECT_EQ(listFolder(out), std::vector<std::string>{});
        EXPECT_NE(readText(dir.File("stderr")).find("cancelled"), std::string::npos);
    }
}

} // namespace
