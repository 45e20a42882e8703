// --shard K/N with GNU parallel: N shards together write exactly what one
// unsharded run writes, each input once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// One unsharded run writes into all/, then three shards under GNU parallel write into sharded/;
// the folders must match name for name and byte for byte.
TEST(Shard, ShardsWithGnuParallelEqualOneRun)
{
    if (runCommand({"sh", "-c", "command -v parallel"}).exitCode != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::create_directory(dir.File("all"));
    std::filesystem::create_directory(dir.File("sharded"));
    std::vector<std::string> inputs;
    // Names are not in sorted order and mix .wav with .flac.
    const char* names[] = {"b.wav", "a.flac", "g.wav", "c.wav", "f.flac", "e.wav", "d.wav"};
    for (int i = 0; i < 7; ++i) {
        const std::string path = dir.File("in/") + names[i];
        // A path whose last character is 'c' ends in .flac and gets the FLAC container; the rest
        // are WAV.
        const int format = (path.back() == 'c' ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
        // Input i has 3000 + 4000*i frames (3000 to 27000), 1 + i%2 channels and seed i, so no two
        // inputs are alike.
        writeRecording(path, format, 44100,
                       toneNoise(3000 + 4000 * static_cast<std::size_t>(i), 1 + i % 2, 5000, 700,
                                 static_cast<std::uint32_t>(i), 32767, true));
        inputs.push_back(path);
    }
    // Both runs share these settings, so any difference in output comes from sharding alone.
    const std::vector<std::string> settings{"-q", "-w", "db3", "-t", "fixed", "--fixed", "3,3,3,0,0,700"};

    std::vector<std::string> args = settings;
    args.insert(args.end(), {"-d", dir.File("all")});
    args.insert(args.end(), inputs.begin(), inputs.end());
    Result r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Three shards at once; the input list in another order.
    std::string command = WAVELET_DENOISE;
    for (const auto& s : settings)
        command += " " + s;
    // GNU parallel replaces each {} with the job's argument, so shard k runs as --shard k/3 and
    // writes report-k.json.
    command += " --shard {}/3 --report " + dir.File("report-{}.json") + " -d " + dir.File("sharded");
    // The inputs go in reversed, so the shards' split must not depend on the order they are given
    // in.
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it)
        command += " " + *it;
    // ::: supplies the arguments 0, 1 and 2 as three jobs; -j 3 runs them together.
    r = runCommand({"parallel", "--will-cite", "-j", "3", command, ":::", "0", "1", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const auto all = listFolder(dir.File("all"));
    ASSERT_EQ(all.size(), inputs.size());
    EXPECT_EQ(listFolder(dir.File("sharded")), all);
    for (const auto& name : all)
        EXPECT_EQ(readText(dir.File("sharded/" + name)), readText(dir.File("all/" + name))) << name;

    // seen counts how many reports list each input; each input must be listed exactly once across
    // the three reports.
    std::map<std::string, int> seen;
    for (int k = 0; k < 3; ++k) {
        const auto report = nlohmann::json::parse(readText(dir.File("report-" + std::to_string(k) + ".json")));
        for (const auto& entry : report["inputs"])
            ++seen[entry["input"].get<std::string>()];
    }
    EXPECT_EQ(seen.size(), inputs.size());
    for (const auto& [input, count] : seen)
        EXPECT_EQ(count, 1) << input;
}

} // namespace

namespace {

// The documented recipe: shards of a list under GNU parallel with a job log;
// the shard that failed is re-run by --resume-failed once its input is
// mended, and redoes only what is missing.
TEST(Shard, GnuParallelResumeFailedOverAList)
{
    if (runCommand({"sh", "-c", "command -v parallel"}).exitCode != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::create_directory(dir.File("out"));
    std::filesystem::create_directory(dir.File("one"));
    std::string list;
    // Six short mono inputs at 8000 Hz, 2000 to 4500 frames long, each with its own seed.
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.File("in/r" + std::to_string(i) + ".wav");
        writeRecording(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
                       toneNoise(2000 + 500 * static_cast<std::size_t>(i), 1, 4000, 300,
                                 static_cast<std::uint32_t>(i), 32767, true));
        list += path + "\n";
    }
    writeText(dir.File("list"), list);
    // The good bytes of r4.wav are kept so the input can be mended before the resume.
    const std::string good = readText(dir.File("in/r4.wav"));
    // --skip-existing lets a re-run leave finished outputs alone and redo only the missing ones.
    const std::string settings = " -q -w db3 -J 3 --skip-existing --inputs-from " + dir.File("list");

    // The reference outputs, written by one unsharded run before any input is damaged.
    Result r = runTool({"-q", "-w", "db3", "-J", "3", "--inputs-from", dir.File("list"), "-d", dir.File("one")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Damaging one input makes exactly one shard fail.
    writeText(dir.File("in/r4.wav"), "damaged");

    const std::string command = std::string(WAVELET_DENOISE) + settings + " --shard {}/3 --report " +
                                dir.File("report-{}.jsonl") + " -d " + dir.File("out");
    const std::vector<std::string> parallel{"parallel", "--will-cite", "-j", "3", "--joblog", dir.File("jobs.log")};
    std::vector<std::string> first = parallel;
    first.insert(first.end(), {command, ":::", "0", "1", "2"});
    r = runCommand(first);
    // GNU parallel exits with the number of failed jobs, here 1.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // one shard failed
    // Every input but the damaged one has its output.
    EXPECT_EQ(listFolder(dir.File("out")).size(), 5u);

    writeText(dir.File("in/r4.wav"), good);
    std::vector<std::string> again = parallel;
    // --resume-failed reads jobs.log and re-runs only the jobs it records as failed.
    again.insert(again.end(), {"--resume-failed", command, ":::", "0", "1", "2"});
    r = runCommand(again);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    for (const auto& name : listFolder(dir.File("one")))
        EXPECT_EQ(readText(dir.File("out/" + name)), readText(dir.File("one/" + name))) << name;
    // After the resume, out/ holds the same names as the reference folder, and their bytes match.
    EXPECT_EQ(listFolder(dir.File("out")), listFolder(dir.File("one")));
    // merge-reports checks the three shard reports against the list; the summary line must count
    // all six inputs as done and none as failed, missing or duplicated.
    r = runTool({"merge-reports", "--inputs-from", dir.File("list"), dir.File("report-0.jsonl"),
                 dir.File("report-1.jsonl"), dir.File("report-2.jsonl")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("inputs 6, done 6, failed 0, missing 0, duplicated 0"), std::string::npos) << r.out;
}

} // namespace
