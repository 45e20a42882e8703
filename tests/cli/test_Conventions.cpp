// Command-line conventions: '-' for the standard streams, the output format
// from the extension, truncated inputs, repeatable bytes, the help text.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

// Shared by the stdin/stdout test and the float test so their runs use the same settings: the db3
// wavelet, 3 levels, and fixed thresholds given by the --fixed list.
const std::vector<std::string> kSettings{"-q", "-w", "db3", "-J", "3", "-t", "fixed", "--fixed", "2,2,2,0,0,500"};

// Each format is first run with named files to get the reference bytes, then through sh in three
// stream forms, and each of those outputs must match the reference byte for byte.
TEST(Conventions, StandardInputAndOutputGiveTheFileResult)
{
    TempDir dir;
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(9000, 2, 4000, 300, 7, 32767, true));
    writeRecording(dir.File("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100,
                   toneNoise(9000, 1, 4000, 300, 8, 32767, true));
    // A stereo WAV and a mono FLAC, so both the container and the channel count change between
    // rounds.
    for (const std::string ext : {".wav", ".flac"}) {
        SCOPED_TRACE(ext);
        std::vector<std::string> args = kSettings;
        args.insert(args.end(), {"-o", dir.File("file" + ext), dir.File("in" + ext)});
        Result r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The command is built as one shell string because the < and > redirections need sh;
        // kSettings goes in unchanged so that only the way the streams are given differs.
        std::string command = WAVELET_DENOISE;
        for (const auto& s : kSettings)
            command += " " + s;
        // Both streams, and each alone.
        const std::string in = dir.File("in" + ext);
        // Each pair is a command line and the file its result lands in: standard input to standard
        // output, standard input to a named file, then a named file to standard output.
        const std::pair<std::string, std::string> forms[] = {
            {command + " -o - - < " + in + " > " + dir.File("a" + ext), dir.File("a" + ext)},
            {command + " -o " + dir.File("b" + ext) + " - < " + in, dir.File("b" + ext)},
            {command + " -o - " + in + " > " + dir.File("c" + ext), dir.File("c" + ext)},
        };
        for (const auto& [line, out] : forms) {
            r = runCommand({"sh", "-c", line});
            EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err;
            EXPECT_EQ(readText(out), readText(dir.File("file" + ext))) << line;
        }
    }
    // A '-' taken as a file name would have left a file of that name in the folder.
    EXPECT_FALSE(exists(dir.File("-")));
}

TEST(Conventions, TheExtensionChoosesTheFormatAndAnUnknownOneIsAUsageError)
{
    struct Case {
        const char* name;
        int exitCode;
        // Compared only for cases with exit code 0; the usage-error cases carry 0 here.
        int container;  // of the output, when written
    };
    // The match ignores case (x.FLAC); .aif and .aiff both give AIFF; no extension and a bare dot
    // are usage errors, like unknown ones.
    const Case cases[] = {
        {"x.flac", 0, SF_FORMAT_FLAC}, {"x.FLAC", 0, SF_FORMAT_FLAC}, {"x.aiff", 0, SF_FORMAT_AIFF},
        {"x.aif", 0, SF_FORMAT_AIFF},  {"x.w64", 0, SF_FORMAT_W64},   {"x.wav", 0, SF_FORMAT_WAV},
        {"x.mp3", 2, 0},               {"x.txt", 2, 0},               {"noextension", 2, 0},
        {"x.", 2, 0},
    };
    TempDir dir;
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                   toneNoise(3000, 1, 4000, 300, 9, 32767, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = runTool({"-q", "-t", "none", "-o", dir.File(c.name), dir.File("in.wav")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 2) {
            EXPECT_FALSE(exists(dir.File(c.name)));
            // The usage error must list the known extensions, .ogg included, although no case here
            // writes one.
            for (const char* known : {".wav", ".flac", ".aiff", ".w64", ".ogg"})
                EXPECT_NE(r.err.find(known), std::string::npos) << r.err;
        } else {
            // Only the container bits are compared; SF_FORMAT_TYPEMASK drops the sample encoding.
            EXPECT_EQ(readRecording(dir.File(c.name)).info.format & SF_FORMAT_TYPEMASK, c.container);
        }
    }
    // Names made from inputs are checked the same way, before any work.
    writeText(dir.File("odd.raw"), "");
    std::filesystem::create_directory(dir.File("x"));
    const Result r = runTool({"-q", "-t", "none", "-d", dir.File("x"), dir.File("in.wav"), dir.File("odd.raw")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("odd.raw"), std::string::npos) << r.err;
    EXPECT_EQ(listFolder(dir.File("x")), std::vector<std::string>{});
}

// A 16-bit mono WAV header for `frames` frames, followed by only `held`.
std::string wavCutShort(std::uint32_t frames, std::uint32_t held)
{
    // Writes v little-endian in the given number of bytes, as WAV header fields need.
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string data;
    // The subtraction wraps in unsigned arithmetic, but the cast to int16_t keeps the low 16 bits
    // and so the signed value in -1000..1000.
    for (std::uint32_t i = 0; i < held; ++i)
        data += le(static_cast<std::uint32_t>(static_cast<std::int16_t>((i * 37) % 2001 - 1000)), 2);
    // Standard fields: RIFF size 36 plus data size, a 16-byte fmt chunk, PCM, 1 channel, 8000 Hz,
    // byte rate 16000, block align 2, 16 bits; the data size claims 2 * frames bytes while only
    // held samples follow.
    return "RIFF" + le(36 + 2 * frames, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(2 * frames, 4) + data;
}

TEST(Conventions, ATruncatedInputIsNamedWrittenAndFails)
{
    TempDir dir;
    writeText(dir.File("cut.wav"), wavCutShort(88200, 482));
    writeRecording(dir.File("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
                   toneNoise(3000, 1, 4000, 300, 9, 32767, true));
    // The truncated file comes first, so the run must go on to whole.wav after it fails and still
    // exit 1.
    const Result r = runTool({"-q", "-t", "none", "-w", "db3", "-J", "3", "--report", dir.File("r.jsonl"), "-d",
                              dir.File("."), "--suffix", "-out", dir.File("cut.wav"), dir.File("whole.wav")});
    EXPECT_EQ(r.exitCode, 1);
    const std::string message = "header promises 88200 frames, file holds 482";
    EXPECT_NE(r.err.find(dir.File("cut.wav")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // -t none passes every sample: the output is what the file holds.
    const Decoded out = readRecording(dir.File("cut-out.wav"));
    // Output names are the input stem plus the --suffix text, so cut.wav gives cut-out.wav.
    ASSERT_EQ(out.info.frames, 482);
    // For i = 481: 481 * 37 = 17797, 17797 % 2001 = 1789, minus 1000 gives 789.
    EXPECT_EQ(out.channels[0][481], static_cast<double>((481 * 37) % 2001 - 1000));
    EXPECT_TRUE(exists(dir.File("whole-out.wav")));
    const std::string report = readText(dir.File("r.jsonl"));
    // The report holds one JSON object per line; the first line belongs to cut.wav.
    const auto first = nlohmann::json::parse(report.substr(0, report.find('\n')));
    EXPECT_EQ(first["result"], "failed");
    EXPECT_NE(first["error"].get<std::string>().find(message), std::string::npos);
}

TEST(Conventions, FloatOutputsHoldNoTimeStamp)
{
    TempDir dir;
    // Float samples are used because libsndfile writes a PEAK chunk for float data by default.
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100,
                   toneNoise(5000, 2, 0.2, 0.01, 3, 1.0, false));
    std::vector<std::string> args = kSettings;
    args.insert(args.end(), {"-o", dir.File("out.wav"), dir.File("in.wav")});
    const Result r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // libsndfile's PEAK chunk carries the time of writing.
    EXPECT_EQ(readText(dir.File("out.wav")).find("PEAK"), std::string::npos);
}

TEST(Conventions, HelpGivesDefaultsUnitsAndExitCodes)
{
    const Result r = runTool({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    for (const char* text : {"default 128", "default 1,1,1,0,0,32768", "full scale 32768", "Exit status: 0",
                             "2 usage error", "130", "--inputs-from", "--skip-existing", "-f,", "block length",
                             "standard input"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // The merge-reports subcommand has its own help, which must mention --inputs-from.
    const Result merge = runTool({"merge-reports", "--help"});
    EXPECT_EQ(merge.exitCode, 0);
    EXPECT_NE(merge.out.find("--inputs-from"), std::string::npos) << merge.out;
}

} // namespace
