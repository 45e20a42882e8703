// On a terminal one line per file updates itself; -q silences it.
#include <gtest/gtest.h>

#include <algorithm>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

TEST(Progress, TerminalLineUpdatesAndEndsWithTheSummary)
{
    TempDir dir;
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(441000, 2, 5000, 500, 1, 32767, true));
    Result r = runToolOnTerminal({"-t", "fixed", "-j", "1", dir.File("in.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find('\r'), std::string::npos) << r.err;
    for (const char* part : {"% ", " elapsed, ", " left, ", "x real time", "10.00 s of audio in "})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    // One line in all: the updates overwrite each other.
    const std::string lines = r.err;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_EQ(lines.back(), '\n');

    r = runToolOnTerminal({"-q", "-t", "fixed", "--force", dir.File("in.wav")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace
