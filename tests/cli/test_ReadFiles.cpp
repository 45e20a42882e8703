// The files a run reads besides its inputs - the --noise-profile recording,
// the --inputs-from list, the --noise-from-report report - are never written
// by it, not even with --force: not as an output, the report or a profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// Each case is one command line, the exit status it must end with, and text fragments that must
// each appear in the error output.
struct ReadFileCase {
    std::vector<std::string> args;  // names of the folder's files stand for their paths
    int exitCode;
    // Each fragment is searched for on its own, so a case can require that both clashing options
    // are named.
    std::vector<const char*> said;
};

// Each case points a writing option (-o, --report or --save-profile) at a file that another option
// of the same line reads; several add -f to show that --force changes nothing.
const ReadFileCase kCases[] = {
    {{"-f", "-o", "noise.wav", "--noise-profile", "noise.wav", "in.wav"}, 1, {"noise.wav", "--noise-profile"}},
    {{"-f", "--report", "noise.wav", "--noise-profile", "noise.wav", "-o", "new.wav", "in.wav"},
     2,
     {"--report", "--noise-profile"}},
    {{"--report", "list.txt", "--inputs-from", "list.txt", "-d", "out"}, 2, {"--report", "--inputs-from"}},
    {{"--report", "r.jsonl", "--noise", "global", "--noise-from-report", "r.jsonl", "-o", "new.wav", "in.wav"},
     2,
     {"--report", "--noise-from-report"}},
    {{"-f", "--save-profile", "list.txt", "--noise-from", "0-0.05", "--inputs-from", "list.txt", "-d", "out"},
     2,
     {"--save-profile", "--inputs-from"}},
};

TEST(ReadFiles, AreNeverWrittenByTheRun)
{
    for (const ReadFileCase& c : kCases) {
        // A fresh folder per case, so that one case's writes cannot spoil the next case's
        // before-and-after comparison.
        TempDir dir;
        writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                       toneNoise(20000, 1, 5000, 300, 1, 32767, true));
        writeRecording(dir.File("noise.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                       toneNoise(20000, 1, 0, 300, 2, 32767, true));
        writeText(dir.File("list.txt"), dir.File("in.wav") + "\n");
        // An empty report is enough here; it only has to exist as a read file.
        writeText(dir.File("r.jsonl"), "");
        std::filesystem::create_directory(dir.File("out"));
        // The four files whose bytes are recorded before the run and compared after it; the out
        // folder is not among them.
        const std::vector<std::string> kept{"in.wav", "noise.wav", "list.txt", "r.jsonl"};
        std::vector<std::string> before;
        for (const auto& n : kept) before.push_back(readText(dir.File(n)));

        std::vector<std::string> args{"-q"};
        std::string shown;
        for (const auto& a : c.args) {
            // Only folder names, "out" and "new.wav" become paths; option names and values such as
            // "global" or "0-0.05" pass through, so "noise.wav" becomes dir.File("noise.wav")
            // while "--noise" stays as is.
            const bool file = std::find(kept.begin(), kept.end(), a) != kept.end() || a == "out" || a == "new.wav";
            args.push_back(file ? dir.File(a) : a);
            shown += a + " ";
        }
        // The trace shows the case's arguments as written in the table, not the long temporary
        // paths.
        SCOPED_TRACE(shown);
        const Result r = runTool(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const char* text : c.said)
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(readText(dir.File(kept[i])) == before[i]) << kept[i] << " was written";
    }
}

} // namespace
