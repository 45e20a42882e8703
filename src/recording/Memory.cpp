/*
 * Reads /proc/meminfo and the memory cgroup files under root and returns the smallest free amount
 * it finds, or nullopt when it can read none of them. readSmall fetches each file, and number and
 * field pick values out of its text. headroom turns one group folder's limit, usage and inactive
 * file cache into free bytes, and groupDirs lists that folder and every folder above it.
 * availableMemory walks each line of the process's cgroup file and keeps the minimum over all of
 * these. bytesText formats a byte count for messages.
 */
#include "Memory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "Recording.h"

namespace recording {

namespace {

// Reads at most the first 4096 bytes. An empty file gives an empty string, while a file that
// cannot be opened gives nullopt.
std::optional<std::string> readSmall(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// Leading spaces and tabs are skipped and digits parsed up to the first non-digit, so "  123 kB"
// gives 123. Text that starts otherwise, such as "max", gives nullopt.
std::optional<std::uint64_t> number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

// The value after "key" at the start of a line ("MemAvailable:   123 kB").
std::optional<std::uint64_t> field(const std::string& text, const std::string& key)
{
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack a newline; end is then the text's size, and at goes past it so
        // the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (line.substr(0, key.size()) == key) return number(line.substr(key.size()));
        at = end + 1;
    }
    return std::nullopt;
}

// Headroom of one group folder, if it has a limit.
std::optional<std::uint64_t> headroom(const std::string& dir, const char* limitName, const char* usageName,
                                      const char* inactiveKey)
{
    const auto limitText = readSmall(dir + "/" + limitName);
    if (!limitText) return std::nullopt;
    const auto limit = number(*limitText);   // "max": no limit
    if (!limit) return std::nullopt;
    std::uint64_t used = 0;
    if (const auto usage = readSmall(dir + "/" + usageName); usage && number(*usage)) used = *number(*usage);
    // Inactive file cache counts as free and is taken off the usage, never below zero: limit 1000,
    // usage 800 and inactive 300 leave 500 of headroom. A missing usage file counts as 0 used.
    if (const auto stat = readSmall(dir + "/memory.stat"))
        if (const auto inactive = field(*stat, inactiveKey)) used -= std::min(used, *inactive);
    return *limit > used ? *limit - used : 0;
}

// The group folders from the process's own up to the hierarchy's root.
std::vector<std::string> groupDirs(const std::string& mount, std::string path)
{
    std::vector<std::string> dirs;
    while (!path.empty() && path.back() == '/') path.pop_back();
    // From the path "/a/b" this lists mount + "/a/b", then mount + "/a", then mount itself, where
    // the empty path ends the loop.
    for (;;) {
        dirs.push_back(mount + path);
        if (path.empty()) break;
        path.erase(path.rfind('/'));
    }
    return dirs;
}

} // namespace

std::optional<std::uint64_t> availableMemory(const std::string& root)
{
    std::optional<std::uint64_t> best;
    auto take = [&](std::optional<std::uint64_t> v) {
        // The smallest value seen wins, and sources that could not be read are passed over.
        if (v) best = best ? std::min(*best, *v) : *v;
    };
    if (const auto meminfo = readSmall(root + "/proc/meminfo"))
        if (const auto kb = field(*meminfo, "MemAvailable:")) take(*kb * 1024);
    const auto cgroup = readSmall(root + "/proc/self/cgroup");
    if (!cgroup) return best;
    std::istringstream lines(*cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "0::/path" (v2) or "4:memory:/path" (v1).
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        // A v2 line has hierarchy "0" and no controllers. A v1 line is taken only when its
        // controller list names memory, either alone or among others such as "cpu,memory".
        const bool v2 = line.substr(0, a) == "0" && controllers.empty();
        const bool v1 = controllers == "memory" ||
                        controllers.find("memory,") == 0 || controllers.find(",memory") != std::string::npos;
        if (!v2 && !v1) continue;
        const std::string mount = root + (v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory");
        for (const std::string& dir : groupDirs(mount, path)) {
            if (v2)
                take(headroom(dir, "memory.max", "memory.current", "inactive_file"));
            else
                take(headroom(dir, "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"));
        }
    }
    return best;
}

std::string bytesText(double bytes)
{
    // Uses powers of 1000: 1.5e9 gives GB with two decimals and 85e6 gives MB with one. Anything
    // under 1e6, even 999 bytes, is shown in kB.
    if (bytes >= 1e9) return fixedText(bytes / 1e9, 2) + " GB";
    if (bytes >= 1e6) return fixedText(bytes / 1e6, 1) + " MB";
    return fixedText(bytes / 1e3, 1) + " kB";
}

} // namespace recording
