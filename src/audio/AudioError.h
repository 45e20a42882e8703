#pragma once
// A failed call of the recordings layer: what kind of failure, for callers
// that act on it, and a message for people that names the file first and
// then the cause.
#include <string>

namespace audio {

enum class Code {
    Ok,
    Io,           // the system refused an open, read, seek, write, sync or rename
    Unsupported,  // not a recording that can be read, or a format that cannot hold it
    Refused,      // a name that is not written: a folder, device, link to nowhere, the input
    Exists,       // a file of that name exists (or appeared) and may not be replaced
    Misuse,       // a call the object cannot take: frames beyond the end, a write after commit
};

struct Error {
    Code code = Code::Ok;
    std::string message;
};

} // namespace audio
