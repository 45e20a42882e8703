#pragma once
// A recording cut short: its header promises more frames than the file
// holds (libsndfile then reads what is there without a word).
#include <cstdint>
#include <functional>
#include <string>

namespace cli {

// Reads up to `count` bytes at `offset` into `buffer`: the bytes read.
using ReadAt = std::function<std::int64_t(std::int64_t offset, void* buffer, std::int64_t count)>;

// The frames the header of a WAV or AIFF file promises; -1 for other
// containers and for headers that promise no length (streamed WAV).
std::int64_t promisedFrames(const ReadAt& readAt);

// The same for a file on disk.
std::int64_t promisedFramesOfFile(const std::string& path);

// The same for bytes in memory.
std::int64_t promisedFramesOfBytes(const std::string& bytes);

} // namespace cli
