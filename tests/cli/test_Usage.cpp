// Usage errors, files that must not be overwritten, inputs that fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

struct UsageCase {
    std::vector<std::string> args;  // "IN" stands for a good input
    const char* named;              // the option the message must name
    const char* valid;              // and what it accepts ("" when not applicable)
};

const UsageCase kUsage[] = {
    {{"-w", "db99", "IN"}, "--wavelet", "sym4"},
    {{"-J", "0", "IN"}, "--levels", "valid: 1 to"},
    {{"-J", "12", "-N", "12", "IN"}, "--levels", "--block-pow"},
    {{"-N", "99", "IN"}, "--block-pow", "valid:"},
    {{"-N", "0", "IN"}, "--block-pow", "valid:"},
    {{"-J", "x", "IN"}, "--levels", ""},
    {{"-o", "x.wav", "IN", "IN2"}, "--output", ""},
    {{"-o", "x.wav", "-d", "OUT", "IN"}, "--out-dir", ""},
    {{"--shard", "3/3", "IN"}, "--shard", "0 <= K < N"},
    {{"--shard", "1/0", "IN"}, "--shard", "0 <= K < N"},
    {{"--shard", "a/b", "IN"}, "--shard", "0 <= K < N"},
    {{"-t", "median", "IN"}, "--threshold", "universal"},
    {{"--fixed", "1,2,3", "IN"}, "--fixed", "six numbers"},
    {{"--factor", "nan", "IN"}, "--factor", ""},
    {{"--factor", "2", "-t", "none", "IN"}, "--factor", "sure"},
    {{"--shape", "round", "-t", "fixed", "IN"}, "--shape", "smooth"},
    {{"--noise", "all", "IN"}, "--noise", "global"},
    {{"--jobs=-2", "IN"}, "--jobs", "valid:"},
    {{"--crossfade=-5", "IN"}, "--crossfade", "valid:"},
    {{"--bogus", "IN"}, "--bogus", ""},
    {{"-d", "NOWHERE", "IN"}, "--out-dir", ""},
    {{}, "INPUT", ""},
};

TEST(Usage, BadCommandLinesExitWith2AndNameTheOption)
{
    TempDir dir;
    writeRecording(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 5000, 100, 1, 32767, true));
    writeRecording(dir.file("in2.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 5000, 100, 2, 32767, true));
    for (const UsageCase& c : kUsage) {
        std::vector<std::string> args;
        std::string shown;
        for (const auto& a : c.args) {
            args.push_back(a == "IN" ? dir.file("in.wav") : a == "IN2" ? dir.file("in2.wav")
                           : a == "NOWHERE" ? dir.file("nowhere") : a == "OUT" ? dir.path() : a);
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const Result r = runTool(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.valid), std::string::npos) << r.err;
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"in.wav", "in2.wav"}));
    }
}

TEST(Usage, HelpVersionAndWaveletListExitWith0)
{
    Result r = runTool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--output", "--out-dir", "--suffix", "--wavelet", "--levels", "--block-pow",
                               "--crossfade", "--threshold", "--factor", "--fixed", "--shape", "--noise", "--jobs",
                               "--force", "--report", "--quiet", "--shard", "--list-wavelets", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = runTool({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("wavelet-denoise ", 0), 0u) << r.out;
    r = runTool({"--list-wavelets"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* name : {"ri-spline\n", "db2\n", "db3\n", "sym4\n", "coif1\n", "bspline2\n", "bspline7\n"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
}

TEST(Overwrite, ExistingOutputOnlyWithForceAndNeverTheInput)
{
    TempDir dir;
    const Channels in = toneNoise(5000, 2, 5000, 100, 1, 32767, true);
    writeRecording(dir.file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, in);
    const std::string inBytes = readText(dir.file("in.wav"));
    writeText(dir.file("in-denoised.wav"), "keep me");
    writeText(dir.file("r.json"), "keep me too");

    Result r = runTool({"-q", "-t", "none", dir.file("in.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("in-denoised.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir.file("in-denoised.wav")), "keep me");

    // An existing report is refused before any work.
    r = runTool({"-q", "-t", "none", "--report", dir.file("r.json"), "--suffix", "-x", dir.file("in.wav")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--report"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir.file("r.json")), "keep me too");
    EXPECT_FALSE(exists(dir.file("in-x.wav")));

    r = runTool({"-q", "-t", "none", "--force", "--report", dir.file("r.json"), dir.file("in.wav")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readRecording(dir.file("in-denoised.wav")).channels, in);
    EXPECT_EQ(readText(dir.file("r.json")).find("keep me"), std::string::npos);

    // The input itself, by name, through an empty suffix and through a link:
    // refused even with --force.
    std::filesystem::create_symlink(dir.file("in.wav"), dir.file("link.wav"));
    for (const auto& args : {std::vector<std::string>{"-o", dir.file("in.wav")},
                             std::vector<std::string>{"-o", dir.path() + "/./in.wav"},
                             std::vector<std::string>{"--suffix", ""},
                             std::vector<std::string>{"-o", dir.file("link.wav")}}) {
        std::vector<std::string> full{"-q", "-t", "none", "--force"};
        full.insert(full.end(), args.begin(), args.end());
        full.push_back(dir.file("in.wav"));
        r = runTool(full);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("input"), std::string::npos) << r.err;
    }
    // One input's output is another input: refused, that input is kept.
    writeRecording(dir.file("c.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, in);
    writeText(dir.file("c-denoised.wav"), inBytes);
    r = runTool({"-q", "-t", "none", "--force", dir.file("c.wav"), dir.file("c-denoised.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("another input"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir.file("c-denoised.wav")), inBytes);
    EXPECT_EQ(readText(dir.file("in.wav")), inBytes);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"c-denoised-denoised.wav", "c-denoised.wav",
                                                                "c.wav", "in-denoised.wav", "in.wav", "link.wav",
                                                                "r.json"}));
}

// Two inputs of the same file name into one folder: with --force the second
// would replace the first one's output within the same run.
TEST(Overwrite, TwoInputsWithOneOutputNameWriteOnlyTheFirst)
{
    TempDir dir;
    for (const char* sub : {"x", "y", "out"})
        std::filesystem::create_directory(dir.file(sub));
    const Channels x = toneNoise(3000, 1, 5000, 100, 1, 32767, true);
    writeRecording(dir.file("x/a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, x);
    writeRecording(dir.file("y/a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 5000, 100, 2, 32767, true));
    const Result r = runTool({"-q", "-t", "none", "--force", "-d", dir.file("out"), dir.file("x/a.wav"),
                              dir.file("y/a.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("also the output of " + dir.file("x/a.wav")), std::string::npos) << r.err;
    EXPECT_EQ(readRecording(dir.file("out/a.wav")).channels, x);
}

TEST(Failures, BadInputsAreReportedAndTheGoodOnesWritten)
{
    TempDir dir;
    const Channels in = toneNoise(5000, 1, 5000, 100, 1, 32767, true);
    writeRecording(dir.file("good1.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, in);
    writeRecording(dir.file("good2.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, in);
    writeText(dir.file("text.wav"), "this is not a recording\n");
    std::filesystem::create_directory(dir.file("folder.wav"));
    std::filesystem::create_directory(dir.file("out"));
    const Result r = runTool({"-t", "none", "-d", dir.file("out"), dir.file("good1.wav"), dir.file("missing.wav"),
                              dir.file("text.wav"), dir.file("folder.wav"), dir.file("good2.flac")});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* name : {"missing.wav", "text.wav", "folder.wav"})
        EXPECT_NE(r.err.find(std::string(name) + ":"), std::string::npos) << name << "\n" << r.err;
    EXPECT_EQ(listFolder(dir.file("out")), (std::vector<std::string>{"good1.wav", "good2.flac"}));
    EXPECT_EQ(readRecording(dir.file("out/good2.flac")).channels, in);
}

} // namespace
