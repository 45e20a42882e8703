/*
 * Decides where a file named by the user may be written. It looks at the name itself with lstat,
 * follows a link to the file it leads to, and accepts only a new name or, with overwrite, an
 * existing regular file. It then checks that the folder of the final path lets a file be created
 * there. The result holds the resolved path, its folder, whether the file exists and its
 * permission bits.
 */
#include "OutputTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace audio {

namespace {

std::string systemText(int err) { return std::generic_category().message(err); }

// The folder part of a path: "take.wav" gives ".", "/take.wav" gives "/", and "a/b/take.wav" gives
// "a/b".
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

bool checkOutputTarget(const std::string& path, bool overwrite, OutputTarget& target, Error& error)
{
    // Reset first so that no field from an earlier call survives a failure.
    target = OutputTarget{};
    target.path = path;
    struct stat st;
    // lstat rather than stat, so that a link is seen as a link here and is resolved only below.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = {Code::Refused, path + ": is a folder"};
            return false;
        }
        if (!overwrite) {
            error = {Code::Exists, path + ": already exists; not overwritten"};
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            // Replace the file the link leads to, and keep the link.
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr) {
                error = {Code::Refused, path + ": is a link that leads nowhere; refused"};
                return false;
            }
            target.path = real;
            std::free(real);
            // Stat the resolved path, so the regular-file test and the mode below describe the
            // file the link leads to, not the link.
            if (::stat(target.path.c_str(), &st) != 0) {
                error = {Code::Io, path + ": cannot open (" + systemText(errno) + ")"};
                return false;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            error = {Code::Refused, path + ": not a regular file; refused"};
            return false;
        }
        target.exists = true;
        target.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        error = {Code::Io, path + ": cannot open (" + systemText(errno) + ")"};
        return false;
    }
    // The temporary file goes beside the target: its folder must take one.
    target.folder = folderOf(target.path);
    if (::access(target.folder.c_str(), W_OK | X_OK) != 0) {
        error = {Code::Io, path + ": cannot create a file in its folder (" + systemText(errno) + ")"};
        return false;
    }
    return true;
}

} // namespace audio
