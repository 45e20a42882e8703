// SIGINT and SIGTERM stop the run: exit 130, no output, no temporary file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
    const std::string input = readText(dir.File("a-long.wav"));
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        int afterMs;  // how long after the temporary file appears the signal comes
    };
    // Small blocks at the deepest, slowest settings; and the largest blocks,
    // where one block is read, transformed and written for a long while,
    // signalled while the first block is still being read and later.
    const Case cases[] = {
        {"deep, small blocks", {"-J", "9", "-N", "16"}, 20},
        {"largest blocks, first block", {"-J", "15", "-N", "22"}, 20},
        {"largest blocks, later", {"-J", "15", "-N", "22"}, 100},
    };
    for (const Case& k : cases) {
        for (int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(k.name) + (sig == SIGINT ? ", SIGINT" : ", SIGTERM"));
            const std::string out = dir.File(std::string(sig == SIGINT ? "out-int-" : "out-term-") +
                                             std::to_string(&k - cases));
            std::filesystem::create_directory(out);
            std::vector<std::string> args{"-j", "1", "-t", "fixed"};
            args.insert(args.end(), k.settings.begin(), k.settings.end());
            args.insert(args.end(), {"-d", out, dir.File("a-long.wav"), dir.File("b-short.wav")});
            const pid_t pid = startTool(args, dir.File("stdout"), dir.File("stderr"));
            // Signal once work on the first file has begun (its temporary
            // file exists), or after two seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (listFolder(out).empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(k.afterMs));
            ::kill(pid, sig);
            EXPECT_EQ(waitTool(pid), 130) << readText(dir.File("stderr"));
            EXPECT_EQ(listFolder(out), std::vector<std::string>{});
            EXPECT_NE(readText(dir.File("stderr")).find("cancelled"), std::string::npos);
        }
    }
    // The input is as it was.
    EXPECT_EQ(readText(dir.File("a-long.wav")), input);
}

} // namespace
