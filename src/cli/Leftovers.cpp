/*
 * Deletes the partial files that writers which died left beside the outputs. removeStaleParts
 * groups the output names by folder, scans each folder once for ".BASE.TAG.part" files of its
 * bases, and removes a candidate only when a non-blocking exclusive flock on it succeeds, which
 * means no live process holds it.
 */
#include "Leftovers.h"

#include <filesystem>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {
namespace {

std::string folderOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "out.wav" lives in ".".
    return parent.empty() ? std::string(".") : parent.string();
}

// ".BASE.TAG.part" with TAG hexadecimal, as the writer names them (BASE cut
// to 200 bytes).
bool isPartOf(const std::string& file, const std::string& base)
{
    // A base of "a.wav" matches ".a.wav.1f3c.part".
    const std::string head = "." + base.substr(0, 200) + ".";
    const std::string tail = ".part";
    if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
        file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string tag = file.substr(head.size(), file.size() - head.size() - tail.size());
    // The tag must be 1 to 16 lowercase hex digits, the length of a 64-bit value.
    if (tag.empty() || tag.size() > 16)
        return false;
    for (char c : tag)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

void removeStaleParts(const std::vector<std::string>& outputs, std::vector<std::string>& removed)
{
    std::map<std::string, std::set<std::string>> byFolder;
    for (const auto& out : outputs)
        if (out != "-" && !fs::path(out).filename().empty())
            byFolder[folderOf(out)].insert(fs::path(out).filename().string());
    for (const auto& [folder, bases] : byFolder) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            continue;  // a missing folder holds no leftovers
        // Candidates are collected first and removed after closedir, so the folder is not changed
        // while it is being read.
        std::vector<std::string> candidates;
        while (const dirent* e = ::readdir(dir)) {
            const std::string file = e->d_name;
            // A quick filter: the shortest possible match is 9 bytes, ".", a one-byte base, ".", a
            // one-byte tag, ".part".
            if (file.size() < 7 || file[0] != '.')
                continue;
            for (const auto& base : bases)
                if (isPartOf(file, base)) {
                    candidates.push_back(file);
                    break;
                }
        }
        ::closedir(dir);
        for (const auto& file : candidates) {
            const std::string path = (fs::path(folder) / file).string();
            // O_NOFOLLOW makes the open fail on a symbolic link, so a link with a matching name is
            // skipped.
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
            if (fd < 0)
                continue;
            // Locked: a live writer. Free: its writer is gone.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
                removed.push_back(path);
            ::close(fd);
        }
    }
}

} // namespace cli
