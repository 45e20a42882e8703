#pragma once
// Files that appear only whole: the text goes to a temporary file beside
// the target, is synced, takes the target's name (replacing it only when
// asked; otherwise never over a file that appeared meanwhile), and the
// folder is synced so that the new name survives a crash too.
//
// Results are values: which step failed and its errno, for the caller's own
// message. Safe from any thread for different targets.
#include <string>
#include <string_view>

namespace files {

enum class Step { None, CreateTemp, Write, Place, SyncFolder };

struct Outcome {
    Step failed = Step::None;
    int error = 0;  // errno of the failed step; EEXIST from Place: the target exists
    bool ok() const { return failed == Step::None; }
};

// The folder a path lies in ("." for a bare name).
std::string folderOf(const std::string& path);

// Renames a written and synced temporary file to target: replacing an
// existing target when `replace`, otherwise failing with EEXIST (also on
// file systems without an exclusive rename, through a hard link).
Outcome placeFile(const std::string& temp, const std::string& target, bool replace);

// fsync of the folder itself.
Outcome syncFolder(const std::string& folder);

struct WriteOptions {
    bool replace = false;
    // Permission bits of the new file; negative: 0666 less the umask, as
    // for any file the user creates.
    int mode = -1;
    // The temporary name: prefix + target's file name + ".XXXXXX", in the
    // target's folder.
    std::string tempPrefix = ".";
};

// The whole sequence for a text held in memory. On failure nothing is left
// behind but the target as it was (after a failed SyncFolder the new file
// is in place, but its name may not survive a crash).
Outcome writeFileAtomically(const std::string& path, std::string_view text, const WriteOptions& options);

} // namespace files
