/*
 * Writes a text so that the target name only ever shows the whole new content. It creates a
 * temporary file in the target's folder, writes and syncs it, and moves it onto the target,
 * exclusively unless replace is set. It then syncs the folder. Each failure is returned as its
 * step and errno, and the temporary file is unlinked if writing or placing fails.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

Outcome failure(Step step, int error) { return {step, error}; }

bool writeAll(int fd, std::string_view text, int& error)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 with bytes still left is reported as ENOSPC, so the loop
            // cannot spin.
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

mode_t userMode()
{
    // umask can only be read by setting it, so the old mask is put back at once. For example, a
    // mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Outcome placeFile(const std::string& temp, const std::string& target, bool replace)
{
    if (replace) {
        if (::rename(temp.c_str(), target.c_str()) == 0) return {};
        return failure(Step::Place, errno);
    }
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // These errors mean the file system or kernel lacks the exclusive rename. A hard link then
    // gives the same EEXIST check, and unlinking the temporary name leaves only the target.
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // A link fails on an existing name just the same.
        if (::link(temp.c_str(), target.c_str()) == 0) {
            ::unlink(temp.c_str());
            return {};
        }
        err = errno;
    }
    return failure(Step::Place, err);
}

Outcome syncFolder(const std::string& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failure(Step::SyncFolder, errno);
    const int err = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return err == 0 ? Outcome{} : failure(Step::SyncFolder, err);
}

Outcome writeFileAtomically(const std::string& path, std::string_view text, const WriteOptions& options)
{
    const std::string folder = folderOf(path);
    // Placed in the target's folder so the rename stays within one file system. For example,
    // "a/b.txt" with prefix "." gives "a/.b.txt.XXXXXX".
    std::string temp = folder + "/" + options.tempPrefix + fileNameOf(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return failure(Step::CreateTemp, errno);
    int err = 0;
    const mode_t mode = options.mode >= 0 ? static_cast<mode_t>(options.mode) : userMode();
    bool ok = writeAll(fd, text, err);
    // Synced before the rename, so the name never points at content still unwritten.
    if (ok && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) ok = false, err = errno;
    // A close error counts only when earlier steps succeeded, so the first errno is the one
    // reported.
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        return failure(Step::Write, err);
    }
    if (Outcome placed = placeFile(temp, path, options.replace); !placed.ok()) {
        ::unlink(temp.c_str());
        return placed;
    }
    // The file is already in place here, so a failed folder sync does not unlink it.
    return syncFolder(folder);
}

} // namespace files
