// -N without -J: the depth still follows each input's rate, and a block too
// small for that depth is refused naming -N, the depth and the rate, never
// blamed on a -J the user did not give.
#include <gtest/gtest.h>

#include "CliHarness.h"
#include "Signals.h"

using namespace clitest;

namespace {

struct BlockCase {
    int rate;
    const char* blockPow;
    int exitCode;
    std::vector<const char*> said;  // texts the message must hold
};

// Default depths: 9 at 44.1 kHz, 7 at 8 kHz (round(log2(rate / 40)) - 1).
const BlockCase kBlocks[] = {
    {44100, "14", 1, {"-N/--block-pow 14", "-J 9", "44100 Hz", "needs -N in"}},
    {44100, "10", 1, {"-N/--block-pow 10", "-J 9", "44100 Hz"}},
    {8000, "14", 0, {}},
};

TEST(BlockWithoutDepth, TheRatesDepthIsNamed)
{
    for (const BlockCase& c : kBlocks) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, -N " + c.blockPow);
        TempDir dir;
        writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate,
                       toneNoise(20000, 1, 5000, 300, 1, 32767, true));
        const Result r = runTool({"-q", "-N", c.blockPow, "-o", dir.File("out.wav"), dir.File("in.wav")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const char* text : c.said)
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("-J/--levels 7"), std::string::npos) << r.err;
        EXPECT_EQ(exists(dir.File("out.wav")), c.exitCode == 0);
    }
}

} // namespace
