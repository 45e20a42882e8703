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

TEST(Shard, ShardsWithGnuParallelEqualOneRun)
{
    if (runCommand({"sh", "-c", "command -v parallel"}).exitCode != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::create_directory(dir.File("all"));
    std::filesystem::create_directory(dir.File("sharded"));
    std::vector<std::string> inputs;
    const char* names[] = {"b.wav", "a.flac", "g.wav", "c.wav", "f.flac", "e.wav", "d.wav"};
    for (int i = 0; i < 7; ++i) {
        const std::string path = dir.File("in/") + names[i];
        const int format = (path.back() == 'c' ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
        writeRecording(path, format, 44100,
                       toneNoise(3000 + 4000 * static_cast<std::size_t>(i), 1 + i % 2, 5000, 700,
                                 static_cast<std::uint32_t>(i), 32767, true));
        inputs.push_back(path);
    }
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
    command += " --shard {}/3 --report " + dir.File("report-{}.json") + " -d " + dir.File("sharded");
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it)
        command += " " + *it;
    r = runCommand({"parallel", "--will-cite", "-j", "3", command, ":::", "0", "1", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const auto all = listFolder(dir.File("all"));
    ASSERT_EQ(all.size(), inputs.size());
    EXPECT_EQ(listFolder(dir.File("sharded")), all);
    for (const auto& name : all)
        EXPECT_EQ(readText(dir.File("sharded/" + name)), readText(dir.File("all/" + name))) << name;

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
