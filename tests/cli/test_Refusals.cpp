// What the tool refuses or stops early: a signal while an automatic rule is
// still setting up, reports over nodes that are not files, codings that
// cannot be read in blocks, output that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// Waits for a started process, but kills it (and fails) when it outlives a
// generous bound: a hang must end the test, not the test run.
int waitOrKill(pid_t pid, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    waitTool(pid);
    ADD_FAILURE() << "the process did not end";
    return -1;
}

// A depth whose automatic set-up alone takes minutes (2^15 decompositions of
// long periods): SIGTERM stops it, exit 130, and no file is left in the
// output folder but the first input's finished output.
TEST(Refusals, SigtermDuringSetUpStopsTheRun)
{
    TempDir dir;
    writeRecording(dir.File("a-one.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(1, 1, 5000, 500, 1, 32767, true));
    // Should the set-up be quick, the run is still busy with this one.
    writeRecording(dir.File("b-long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(std::size_t{1} << 21, 1, 5000, 500, 2, 32767, true));
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    const pid_t pid = startTool({"-j", "1", "-J", "15", "-N", "22", "-t", "sure", "-d", out, dir.File("a-one.wav"),
                                 dir.File("b-long.wav")},
                                dir.File("stdout"), dir.File("stderr"));
    // The temporary output exists once the run (and its set-up) has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listFolder(out).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitOrKill(pid, std::chrono::seconds(60)), 130) << readText(dir.File("stderr"));
    for (const std::string& name : listFolder(out))
        EXPECT_EQ(name, "a-one.wav");
    EXPECT_NE(readText(dir.File("stderr")).find("cancelled"), std::string::npos);
}

// A report over a FIFO, a device node (a private one: /dev/null's numbers in
// the test's folder) or a link to either is refused before any work, even
// with --force, and the node stays.
TEST(Refusals, ReportOverANodeIsRefusedBeforeAnyWork)
{
    TempDir dir;
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 5000, 100, 3, 32767, true));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ::symlink(dir.File("fifo").c_str(), dir.File("fifo-link").c_str());
    std::vector<std::string> nodes{"fifo", "fifo-link"};
    if (::mknod(dir.File("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        ::symlink(dir.File("null").c_str(), dir.File("null-link").c_str());
        nodes.push_back("null");
        nodes.push_back("null-link");
    }
    for (const std::string& node : nodes) {
        SCOPED_TRACE(node);
        const Result r = runTool({"-q", "-t", "none", "--force", "--report", dir.File(node), "-o",
                                  dir.File("out.wav"), dir.File("in.wav")});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("--report"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(dir.File("out.wav")));
    }
    struct stat st;
    ASSERT_EQ(::lstat(dir.File("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(dir.File("fifo-link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    if (::lstat(dir.File("null").c_str(), &st) == 0) {
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }

    // A folder that is not there is found before any work, too.
    const Result r = runTool({"-q", "-t", "none", "--report", dir.File("missing/r.json"), "-o", dir.File("out.wav"),
                              dir.File("in.wav")});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--report"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.File("out.wav")));

    // A link to a regular file: the file is replaced, the link kept.
    writeText(dir.File("old.json"), "old");
    ::symlink(dir.File("old.json").c_str(), dir.File("r-link.json").c_str());
    const Result ok = runTool({"-q", "-t", "none", "--force", "--report", dir.File("r-link.json"), "-o",
                               dir.File("out.wav"), dir.File("in.wav")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    ASSERT_EQ(::lstat(dir.File("r-link.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(readText(dir.File("old.json")).find("\"inputs\""), std::string::npos);
}

// Inputs refused before any work, with a message that names the cause: a
// coding libsndfile reads only in order (GSM 6.10, written by libsndfile
// itself), and headers whose sample rate libsndfile cannot take.
TEST(Refusals, UnreadableInputsAreNamed)
{
    TempDir dir;
    writeRecording(dir.File("gsm.wav"), SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000,
                   toneNoise(20000, 1, 5000, 100, 4, 32767, true));
    // A 16-bit mono WAV header of 100 frames with the given rate.
    auto header = [&](const std::string& name, std::uint32_t rate) {
        std::string b;
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
        };
        auto u16 = [&](std::uint16_t v) {
            b += static_cast<char>(v & 0xff);
            b += static_cast<char>(v >> 8);
        };
        b += "RIFF";
        u32(36 + 200);
        b += "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate * 2u);
        u16(2);
        u16(16);
        b += "data";
        u32(200);
        b += std::string(200, '\x01');
        writeText(dir.File(name), b);
    };
    header("rate0.wav", 0);
    header("rate-big.wav", 0x80000005u);
    struct Case {
        const char* name;
        const char* cause;
    };
    const Case cases[] = {{"gsm.wav", "GSM 6.10"},
                          {"rate0.wav", "sample rate"},
                          {"rate-big.wav", "sample rate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = runTool({"-q", "-o", dir.File("out.wav"), dir.File(c.name)});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("SF_INFO"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(dir.File("out.wav")));
    }
}

// Help, version and the wavelet list on a full device: a failure, exit 1.
TEST(Refusals, StdoutThatCannotBeWrittenFails)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    for (const char* option : {"--help", "--list-wavelets", "--version"}) {
        SCOPED_TRACE(option);
        const pid_t pid = startTool({option}, "/dev/full", dir.File("stderr"));
        EXPECT_EQ(waitOrKill(pid, std::chrono::seconds(60)), 1);
        EXPECT_NE(readText(dir.File("stderr")).find("standard output"), std::string::npos);
    }
}

} // namespace
