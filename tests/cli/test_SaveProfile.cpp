// Where --save-profile may write: never over a file the run reads or writes
// otherwise, even with --force; refused before any work.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// Each case names a --save-profile target that already has another role in the run, the extra
// arguments that give it that role, and the phrase the refusal must contain.
struct ProfileTargetCase {
    const char* profile;  // the --save-profile name, a file of the folder
    std::vector<std::string> extra;
    const char* why;  // what the message must say
};

// The four roles are input, -o output, --noise-profile recording and --report file; the cases
// without --noise-profile give --noise-from 0-0.05.
const ProfileTargetCase kTargets[] = {
    {"in.wav", {"--noise-from", "0-0.05", "-o", "out.wav"}, "is an input"},
    {"out.wav", {"--noise-from", "0-0.05", "-o", "out.wav"}, "is also the output of"},
    {"noise.wav", {"--noise-profile", "noise.wav", "-o", "out.wav"}, "is the --noise-profile"},
    {"r.jsonl", {"--noise-from", "0-0.05", "-o", "out.wav", "--report", "r.jsonl"}, "is also the --report"},
};

TEST(SaveProfile, NeverOverTheRunsOwnFilesEvenWithForce)
{
    for (const ProfileTargetCase& c : kTargets) {
        SCOPED_TRACE(c.profile);
        TempDir dir;
        writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                       toneNoise(20000, 1, 5000, 300, 1, 32767, true));
        writeRecording(dir.File("noise.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                       toneNoise(20000, 1, 0, 300, 2, 32767, true));
        // Not a recording: any change to this text shows that the refused run still wrote the
        // output.
        writeText(dir.File("out.wav"), "an old output");
        writeText(dir.File("r.jsonl"), "");
        // The listing taken here is compared after the run, so an added file, such as a stray
        // profile or temporary, fails the case as much as a changed one.
        const std::vector<std::string> names = listFolder(dir.Path());
        std::vector<std::string> before;
        for (const auto& n : names) before.push_back(readText(dir.File(n)));

        // -f is given in every case: the refusal must hold with --force.
        std::vector<std::string> args{"-q", "-f", "--save-profile", dir.File(c.profile)};
        for (const auto& a : c.extra)
            args.push_back(std::find(names.begin(), names.end(), a) != names.end() ? dir.File(a) : a);
        args.push_back(dir.File("in.wav"));
        const Result r = runTool(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("--save-profile"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        // ASSERT, so that the byte comparison below never indexes a listing of a different length.
        ASSERT_EQ(listFolder(dir.Path()), names);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_TRUE(readText(dir.File(names[i])) == before[i]) << names[i] << " was written";
    }
}

// Inputs from a list count as inputs: the profile of which one?
TEST(SaveProfile, OneInputAlsoWithAList)
{
    TempDir dir;
    for (const char* n : {"a.wav", "b.wav"})
        writeRecording(dir.File(n), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                       toneNoise(20000, 1, 5000, 300, 1, 32767, true));
    // The list adds b.wav while a.wav is given directly, so the run has two inputs and a single
    // profile cannot belong to both.
    writeText(dir.File("list"), dir.File("b.wav") + "\n");
    std::filesystem::create_directory(dir.File("out"));
    const Result r = runTool({"-q", "--noise-from", "0-0.05", "--save-profile", dir.File("p.json"), "--inputs-from",
                              dir.File("list"), "-d", dir.File("out"), dir.File("a.wav")});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--save-profile"), std::string::npos) << r.err;
    // Refused with exit 2 before any work, so no profile file exists.
    EXPECT_FALSE(exists(dir.File("p.json")));
}

} // namespace
