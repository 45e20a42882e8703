// The memory the system can still give, from made-up /proc and /sys trees:
// the kernel's figure, a cgroup v2 or v1 limit of the process's group or of
// a group above it, the inactive file cache counted as free.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Memory.h"
#include "TestFiles.h"

using namespace recording;

namespace {

// The names begin with a slash, so they are appended to dir.Path() as text, e.g. dir +
// "/proc/meminfo", and the parent directories such as /sys/fs/cgroup/user.slice/app are created
// before each file is written.
void Tree(const TempDir& dir, const std::map<std::string, std::string>& files)
{
    for (const auto& [name, text] : files) {
        const std::filesystem::path p = dir.Path() + name;
        std::filesystem::create_directories(p.parent_path());
        WriteFileText(p.string(), text);
    }
}

// Unsigned 64-bit, so that expected values such as GiB + GiB / 2 and 3 * GiB compare with the
// optional's std::uint64_t.
constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

} // namespace

TEST(Memory, TheKernelsFigureLessWhatAMemoryGroupAllows)
{
    // MemFree is only 100 kB and MemTotal twice MemAvailable, so "no group" expecting 8000000 *
    // 1024 shows that the figure is MemAvailable, which also caps every group's result: a 64 GiB
    // limit still gives it.
    const std::string meminfo = "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n";
    // Worked cases: v2 gives 2 GiB limit - 1 GiB used + 0.5 GiB inactive = 1.5 GiB; the parent
    // gives 1 GiB - 256 MiB = 0.75 GiB; v1 gives 3 - 1 + 1 = 3 GiB; 5000 used over a 1000 limit
    // gives 0, not nullopt, even without meminfo.
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"nothing readable", {}, std::nullopt},
        {"no group", {{"/proc/meminfo", meminfo}}, 8000000ull * 1024},
        {"v2 group: 2 GiB, 1 GiB used of which 0.5 GiB inactive cache",
         {{"/proc/meminfo", meminfo},
          {"/proc/self/cgroup", "0::/user.slice/app\n"},
          {"/sys/fs/cgroup/user.slice/app/memory.max", "2147483648\n"},
          {"/sys/fs/cgroup/user.slice/app/memory.current", "1073741824\n"},
          {"/sys/fs/cgroup/user.slice/app/memory.stat", "anon 536870912\ninactive_file 536870912\nactive_file 0\n"}},
         GiB + GiB / 2},
        {"v2 group without limit, its parent 1 GiB with 256 MiB used",
         {{"/proc/meminfo", meminfo},
          {"/proc/self/cgroup", "0::/user.slice/app\n"},
          {"/sys/fs/cgroup/user.slice/app/memory.max", "max\n"},
          {"/sys/fs/cgroup/user.slice/app/memory.current", "1000\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "1073741824\n"},
          {"/sys/fs/cgroup/user.slice/memory.current", "268435456\n"}},
         GiB - GiB / 4},
        {"v1 group, the process's path not mounted: the mount's root counts",
         {{"/proc/meminfo", meminfo},
          {"/proc/self/cgroup", "5:devices:/\n4:memory:/jobs/42\n0::/\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "3221225472\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/memory/memory.stat", "cache 0\ntotal_inactive_file 1073741824\n"}},
         3 * GiB},
        {"a group's limit above the kernel's figure",
         {{"/proc/meminfo", meminfo},
          {"/proc/self/cgroup", "0::/\n"},
          {"/sys/fs/cgroup/memory.max", "68719476736\n"},
          {"/sys/fs/cgroup/memory.current", "0\n"}},
         8000000ull * 1024},
        {"used beyond the limit",
         {{"/proc/self/cgroup", "0::/a\n"},
          {"/sys/fs/cgroup/a/memory.max", "1000\n"},
          {"/sys/fs/cgroup/a/memory.current", "5000\n"}},
         0},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, so no file from one case is seen by the next.
        TempDir dir;
        Tree(dir, c.files);
        EXPECT_EQ(availableMemory(dir.Path()), c.expected) << c.what;
    }
}

TEST(Memory, BytesAsText)
{
    // Units step by 1000, not 1024: 84672000 / 10^6 = 84.672, shown as 84.7 MB.
    EXPECT_EQ(bytesText(84672000.0), "84.7 MB");
    EXPECT_EQ(bytesText(1.5e9), "1.50 GB");
    EXPECT_EQ(bytesText(2500.0), "2.5 kB");
}
