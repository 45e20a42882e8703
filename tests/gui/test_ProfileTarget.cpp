// A noise profile is never saved over the open recording, whatever name
// leads to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "ProfileTarget.h"
#include "TestFiles.h"

TEST(ProfileTarget, TheOpenRecordingIsRefusedUnderAnyName)
{
    TempDir dir;
    const std::string input = dir.File("talk.wav");
    std::ofstream(input) << "RIFF";
    ASSERT_EQ(::symlink(input.c_str(), dir.File("link.wav").c_str()), 0);
    std::ofstream(dir.File("old.json")) << "{}";

    for (const std::string& name : {input, dir.File("link.wav"), dir.Path() + "/./talk.wav"}) {
        const std::string why = profileTargetRefusal(name, input);
        EXPECT_NE(why.find(name), std::string::npos) << why;
        EXPECT_NE(why.find("open recording"), std::string::npos) << why;
    }
    // Another file, existing or new, is the dialog's business.
    EXPECT_EQ(profileTargetRefusal(dir.File("old.json"), input), "");
    EXPECT_EQ(profileTargetRefusal(dir.File("new.json"), input), "");
    EXPECT_EQ(profileTargetRefusal(dir.File("new.json"), ""), "");
}
