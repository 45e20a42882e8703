#pragma once
// Where a file the user named may be written: the one check shared by every
// output (recordings, reports), so that none of them replaces a device, a
// FIFO or a folder, and a link is followed the same way everywhere.
#include <string>

#include "AudioError.h"

namespace audio {

struct OutputTarget {
    // The file to create or replace: for a link, the file it leads to (the
    // link itself stays).
    std::string path;
    std::string folder;  // the folder of path, where a temporary file goes
    bool exists = false;
    unsigned mode = 0;  // permission bits of the file replaced; 0 for a new name
};

// A new name, or with overwrite an existing regular file (directly or
// through a link), in a folder that exists. False with an error naming path
// for anything else: a folder, a FIFO, device or socket, a link that leads
// nowhere, an existing file without overwrite, a missing folder.
bool checkOutputTarget(const std::string& path, bool overwrite, OutputTarget& target, Error& error);

} // namespace audio
