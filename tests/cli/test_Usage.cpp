// Usage errors, files that must not be overwritten, inputs that fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// Each case is a bad command line plus two fragments the error must contain.
struct UsageCase {
    std::vector<std::string> args;  // "IN" stands for a good input
    const char* named;              // the option the message must name
    const char* valid;              // and what it accepts ("" when not applicable)
};

// IN, IN2, OUT and NOWHERE are placeholders replaced by real paths in the test; the last, empty
// case gives no input at all, and the message must mention INPUT.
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
    {{"--max-reduction=-3", "IN"}, "--max-reduction", "0 or more"},
    {{"--max-reduction", "6", "-t", "none", "IN"}, "--max-reduction", "sure"},
    {{"--noise-from", "5-2", "IN"}, "--noise-from", "START < END"},
    {{"--noise-from", "0-1", "--noise-profile", "IN", "IN"}, "--noise-profile", "--noise-from"},
    {{"--save-profile", "p.json", "IN"}, "--save-profile", "--noise-from"},
    {{"--hum", "55", "IN"}, "--hum", "auto, 50, 60"},
    {{"--rumble", "-t", "fixed", "IN"}, "--rumble", "sure"},
    {{"--rumble", "--noise", "global", "IN"}, "--rumble", "--noise block"},
    {{"--subbands", "-t", "fixed", "IN"}, "--subbands", "sure"},
    {{"--subbands", "--noise", "global", "IN"}, "--subbands", "--noise block"},
    {{}, "INPUT", ""},
};

TEST(Usage, BadCommandLinesExitWith2AndNameTheOption)
{
    // Two real inputs, so cases that need one input or two can both be made.
    TempDir dir;
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 5000, 100, 1, 32767, true));
    writeRecording(dir.File("in2.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 5000, 100, 2, 32767, true));
    for (const UsageCase& c : kUsage) {
        std::vector<std::string> args;
        std::string shown;
        for (const auto& a : c.args) {
            // IN and IN2 become the two recordings, NOWHERE a folder that does not exist, and OUT
            // the test folder itself.
            args.push_back(a == "IN" ? dir.File("in.wav") : a == "IN2" ? dir.File("in2.wav")
                           : a == "NOWHERE" ? dir.File("nowhere") : a == "OUT" ? dir.Path() : a);
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const Result r = runTool(args);
        // Every case must end with exit 2.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // When valid is "", find returns 0, not npos, so this check always passes for those cases.
        EXPECT_NE(r.err.find(c.valid), std::string::npos) << r.err;
        // No bad command line may leave anything behind: not an output, a report or a temporary.
        EXPECT_EQ(listFolder(dir.Path()), (std::vector<std::string>{"in.wav", "in2.wav"}));
    }
}

TEST(Usage, HelpVersionAndWaveletListExitWith0)
{
    Result r = runTool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Each listed option must appear somewhere in the help text.
    for (const char* option : {"--output", "--out-dir", "--suffix", "--wavelet", "--levels", "--block-pow",
                               "--crossfade", "--threshold", "--factor", "--fixed", "--shape", "--noise", "--jobs",
                               "--force", "--report", "--quiet", "--shard", "--list-wavelets", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = runTool({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with start 0 can only match at the front, so this checks that the version line begins
    // with the tool's name.
    EXPECT_EQ(r.out.rfind("wavelet-denoise ", 0), 0u) << r.out;
    r = runTool({"--list-wavelets"});
    EXPECT_EQ(r.exitCode, 0);
    // The trailing newline requires each name to end a line, so "db2" is not satisfied by a longer
    // name such as "db20".
    for (const char* name : {"ri-spline\n", "db2\n", "db3\n", "sym4\n", "coif1\n", "bspline2\n", "bspline7\n"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
}

TEST(Overwrite, ExistingOutputOnlyWithForceAndNeverTheInput)
{
    TempDir dir;
    const Channels in = toneNoise(5000, 2, 5000, 100, 1, 32767, true);
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, in);
    const std::string inBytes = readText(dir.File("in.wav"));
    // A file already at the default output name; it must survive the run without --force.
    writeText(dir.File("in-denoised.wav"), "keep me");
    writeText(dir.File("r.json"), "keep me too");

    // Exit 1 here, and the message names both the blocking file and --force.
    Result r = runTool({"-q", "-t", "none", dir.File("in.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("in-denoised.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir.File("in-denoised.wav")), "keep me");

    // An existing report is refused before any work.
    r = runTool({"-q", "-t", "none", "--report", dir.File("r.json"), "--suffix", "-x", dir.File("in.wav")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--report"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir.File("r.json")), "keep me too");
    EXPECT_FALSE(exists(dir.File("in-x.wav")));

    // With --force both the output and the report are replaced; -t none gives back the input's
    // samples exactly.
    r = runTool({"-q", "-t", "none", "--force", "--report", dir.File("r.json"), dir.File("in.wav")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readRecording(dir.File("in-denoised.wav")).channels, in);
    EXPECT_EQ(readText(dir.File("r.json")).find("keep me"), std::string::npos);

    // The input itself, by name, through an empty suffix and through a link:
    // refused even with --force.
    std::filesystem::create_symlink(dir.File("in.wav"), dir.File("link.wav"));
    // Four ways to name the input as its own output: the plain path, the path with "/./", an empty
    // suffix that makes the default name in.wav, and a symlink to it.
    for (const auto& args : {std::vector<std::string>{"-o", dir.File("in.wav")},
                             std::vector<std::string>{"-o", dir.Path() + "/./in.wav"},
                             std::vector<std::string>{"--suffix", ""},
                             std::vector<std::string>{"-o", dir.File("link.wav")}}) {
        // --force in every variant: the refusal must not depend on it.
        std::vector<std::string> full{"-q", "-t", "none", "--force"};
        full.insert(full.end(), args.begin(), args.end());
        full.push_back(dir.File("in.wav"));
        r = runTool(full);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("input"), std::string::npos) << r.err;
    }
    // One input's output is another input: refused, that input is kept.
    writeRecording(dir.File("c.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, in);
    // c-denoised.wav is an input of its own and also the default output name of c.wav.
    writeText(dir.File("c-denoised.wav"), inBytes);
    r = runTool({"-q", "-t", "none", "--force", dir.File("c.wav"), dir.File("c-denoised.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("another input"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir.File("c-denoised.wav")), inBytes);
    EXPECT_EQ(readText(dir.File("in.wav")), inBytes);
    // c-denoised-denoised.wav shows that the second input was still processed while c.wav's output
    // was refused; the listing is compared in sorted order.
    EXPECT_EQ(listFolder(dir.Path()), (std::vector<std::string>{"c-denoised-denoised.wav", "c-denoised.wav",
                                                                "c.wav", "in-denoised.wav", "in.wav", "link.wav",
                                                                "r.json"}));
}

// Two inputs of the same file name into one folder: with --force the second
// would replace the first one's output within the same run.
TEST(Overwrite, TwoInputsWithOneOutputNameWriteOnlyTheFirst)
{
    TempDir dir;
    for (const char* sub : {"x", "y", "out"})
        std::filesystem::create_directory(dir.File(sub));
    const Channels x = toneNoise(3000, 1, 5000, 100, 1, 32767, true);
    writeRecording(dir.File("x/a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, x);
    writeRecording(dir.File("y/a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 5000, 100, 2, 32767, true));
    // Both inputs are named a.wav, so with -d both map to out/a.wav.
    const Result r = runTool({"-q", "-t", "none", "--force", "-d", dir.File("out"), dir.File("x/a.wav"),
                              dir.File("y/a.wav")});
    EXPECT_EQ(r.exitCode, 1);
    // The message names the first input, the one whose output the second would replace.
    EXPECT_NE(r.err.find("also the output of " + dir.File("x/a.wav")), std::string::npos) << r.err;
    // out/a.wav holds x's samples: the first input's output was written and the second was
    // refused.
    EXPECT_EQ(readRecording(dir.File("out/a.wav")).channels, x);
}

TEST(Failures, BadInputsAreReportedAndTheGoodOnesWritten)
{
    TempDir dir;
    const Channels in = toneNoise(5000, 1, 5000, 100, 1, 32767, true);
    writeRecording(dir.File("good1.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, in);
    writeRecording(dir.File("good2.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, in);
    // Three kinds of bad input: text named .wav, a folder named .wav, and missing.wav, which is
    // never created.
    writeText(dir.File("text.wav"), "this is not a recording\n");
    std::filesystem::create_directory(dir.File("folder.wav"));
    std::filesystem::create_directory(dir.File("out"));
    // Good inputs come both before and after the bad ones, so a failure must not stop the rest.
    const Result r = runTool({"-t", "none", "-d", dir.File("out"), dir.File("good1.wav"), dir.File("missing.wav"),
                              dir.File("text.wav"), dir.File("folder.wav"), dir.File("good2.flac")});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* name : {"missing.wav", "text.wav", "folder.wav"})
        EXPECT_NE(r.err.find(std::string(name) + ":"), std::string::npos) << name << "\n" << r.err;
    // Only the two good outputs exist, yet the run still exits with 1.
    EXPECT_EQ(listFolder(dir.File("out")), (std::vector<std::string>{"good1.wav", "good2.flac"}));
    EXPECT_EQ(readRecording(dir.File("out/good2.flac")).channels, in);
}

} // namespace
