// What --help says of the tool's parts.
#include <gtest/gtest.h>

#include "CliHarness.h"

using namespace clitest;

namespace {

// The help names every subcommand the tool has.
TEST(HelpText, NamesEverySubcommand)
{
    const Result r = runTool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* sub : {"merge-reports", "join"}) {
        EXPECT_NE(r.out.find(std::string("wavelet-denoise ") + sub + " --help"), std::string::npos) << r.out;
        EXPECT_EQ(runTool({sub, "--help"}).exitCode, 0) << sub;
    }
}

} // namespace
