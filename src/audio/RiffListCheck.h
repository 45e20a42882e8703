#pragma once
// A pre-check of RIFF, RIFX and RF64 files for LIST chunks that would send
// libsndfile (1.2.0) into an endless loop: its LIST parser counts the bytes
// it has read in 32 bits, so a sub-chunk whose size reaches 2^32 together
// with that count wraps it and jumps back to an earlier sub-chunk, forever.
// Internal to the recordings layer.
#include "ByteIo.h"

#include <string>

namespace audio::detail {

// Looks at the first and the last MiB of the file (the whole file when it
// is shorter) and returns the cause when a LIST or INFO chunk there would
// loop, or when its LIST chunks are too many or too long to check in a
// bounded time; an empty text otherwise (also for files of other formats).
// Leaves the position of `io` at 0.
std::string riffListLoop(Io& io);

} // namespace audio::detail
