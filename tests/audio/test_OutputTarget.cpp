// Where an output may go: the one check behind the recordings and reports.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "OutputTarget.h"
#include "TestFiles.h"

namespace {

// Each case runs checkOutputTarget on one name in a fresh temporary folder. A new name passes, and
// an existing regular file passes only with overwrite. A link resolves to its target's real path.
// A fifo, a link to a fifo, a dangling link, the folder itself or a name under a missing folder is
// refused, with a fixed message after "path: ".
TEST(OutputTarget, OnlyNewNamesAndRegularFilesInAnExistingFolder)
{
    TempDir dir;
    { std::ofstream(dir.File("file.txt")) << "x"; }
    ::chmod((dir.File("file.txt")).c_str(), 0640);
    // The fifo must exist, because the fifo cases and the final lstat depend on it, so a failure
    // here stops the test at once.
    ASSERT_EQ(::mkfifo((dir.File("fifo")).c_str(), 0600), 0);
    ::symlink((dir.File("file.txt")).c_str(), (dir.File("file-link")).c_str());
    ::symlink((dir.File("fifo")).c_str(), (dir.File("fifo-link")).c_str());
    ::symlink((dir.File("nowhere")).c_str(), (dir.File("dangling")).c_str());
    // A private device node with /dev/null's numbers, where the system lets
    // us make one.
    const bool device = ::mknod((dir.File("null")).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    // A link is followed to the file's real name.
    char* real = ::realpath(dir.Path().c_str(), nullptr);
    // realpath resolves every link in the temporary folder's own path, so the expected path of the
    // file-link case matches even when that folder sits behind a link.
    ASSERT_NE(real, nullptr);
    const std::string realDir = real;
    std::free(real);

    struct Case {
        std::string name;
        bool overwrite;
        const char* error;      // the message after "path: "; null: accepted
        std::string path;       // where the file goes when accepted
        // The expected permission bits of an existing target, or 0 for a new one; the loop also
        // reads a nonzero mode as "the target exists".
        unsigned mode;
    };
    std::vector<Case> cases = {
        {"new.txt", false, nullptr, dir.File("new.txt"), 0},
        {"file.txt", false, "already exists; not overwritten", "", 0},
        {"file.txt", true, nullptr, dir.File("file.txt"), 0640},
        {"file-link", true, nullptr, realDir + "/file.txt", 0640},
        {"fifo", true, "not a regular file; refused", "", 0},
        {"fifo-link", true, "not a regular file; refused", "", 0},
        {"dangling", true, "is a link that leads nowhere; refused", "", 0},
        {"", true, "is a folder", "", 0},
        {"missing/new.txt", false, "cannot create a file in its folder (No such file or directory)", "", 0},
    };
    // The device case is added only when mknod succeeded, since the system may not let the test
    // create device nodes.
    if (device) cases.push_back({"null", true, "not a regular file; refused", "", 0});
    for (const Case& c : cases) {
        const std::string path = c.name.empty() ? dir.Path() : dir.File(c.name);
        SCOPED_TRACE(path);
        audio::OutputTarget target;
        audio::Error error;
        const bool ok = audio::checkOutputTarget(path, c.overwrite, target, error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.message, path + ": " + c.error);
        } else {
            ASSERT_TRUE(ok) << error.message;
            EXPECT_EQ(target.path, c.path);
            // The folder must be everything before the last slash of the accepted path; for
            // example, realDir + "/file.txt" gives realDir.
            EXPECT_EQ(target.folder, target.path.substr(0, target.path.rfind('/')));
            EXPECT_EQ(target.exists, c.mode != 0);
            EXPECT_EQ(target.mode, c.mode);
        }
    }
    // The fifo is checked after every case, to show that refusing it left it a fifo rather than
    // replacing or removing it.
    struct stat st;
    ASSERT_EQ(::lstat((dir.File("fifo")).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
