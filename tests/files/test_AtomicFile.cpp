// Files appear whole or not at all, replace a target only when asked, and
// leave no temporary file behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "AtomicFile.h"
#include "TestFiles.h"

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the folder's direct entries, so a temporary file left beside the target raises the count
// above one.
int entries(const std::string& folder)
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) (void)e, ++n;
    return n;
}

TEST(AtomicFile, WritesReplacesOnlyWhenAskedAndLeavesNoTemporaryFile)
{
    struct Case {
        bool exists;
        bool replace;
        files::Step failed;
        int error;
        const char* expected;  // the target's text afterwards
    };
    // Only an existing target with replace off is refused: the Place step fails with EEXIST and
    // the old text stays.
    const Case cases[] = {
        {false, false, files::Step::None, 0, "new"},
        {false, true, files::Step::None, 0, "new"},
        {true, false, files::Step::Place, EEXIST, "old"},
        {true, true, files::Step::None, 0, "new"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.File("out.txt");
        // The temporary stream is flushed and closed at the end of this statement, so "old" is on
        // disk before the write.
        if (c.exists) std::ofstream(target) << "old";
        files::WriteOptions options;
        options.replace = c.replace;
        const files::Outcome out = files::writeFileAtomically(target, "new", options);
        EXPECT_EQ(out.failed, c.failed) << c.exists << c.replace;
        EXPECT_EQ(out.error, c.error) << c.exists << c.replace;
        EXPECT_EQ(readText(target), c.expected);
        // One entry after success and after refusal alike: the target alone, with no temporary
        // file left.
        EXPECT_EQ(entries(dir.Path()), 1);
    }
}

TEST(AtomicFile, ModeAndMissingFolder)
{
    TempDir dir;
    files::WriteOptions options;
    options.mode = 0640;
    ASSERT_TRUE(files::writeFileAtomically(dir.File("a"), "x", options).ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir.File("a")).c_str(), &st), 0);
    // The 07777 mask keeps the permission and special bits and drops the file-type bits of
    // st_mode, so 0640 is compared alone.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A missing parent folder fails at CreateTemp with ENOENT, the first step.
    const files::Outcome out = files::writeFileAtomically(dir.File("no/such/b"), "x", options);
    EXPECT_EQ(out.failed, files::Step::CreateTemp);
    EXPECT_EQ(out.error, ENOENT);

    EXPECT_EQ(files::folderOf("a/b/c.txt"), "a/b");
    EXPECT_EQ(files::folderOf("c.txt"), ".");
    EXPECT_EQ(files::folderOf("/c.txt"), "/");
}

} // namespace
