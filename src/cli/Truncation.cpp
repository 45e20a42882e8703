/*
 * Reads the number of frames a WAV or AIFF header declares, so that a caller can compare it with
 * the frames actually decoded. promisedFrames checks the 12-byte head and hands over to a chunk
 * walk for the container. All reads go through ReadAt, so the same walk serves a file on disk
 * (pread) and bytes in memory. -1 means unknown.
 */
#include "Truncation.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

// Casting p[3] before the 24-bit shift keeps a high byte out of signed int overflow.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t be32(const unsigned char* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Chunks of a RIFF or FORM file after its 12-byte head, at most this many
// (a damaged file must not make the walk long).
constexpr int kMaxChunks = 4096;

std::int64_t wavFrames(const ReadAt& readAt)
{
    // Chunks start after the 12-byte head: id, size, form type.
    std::int64_t at = 12;
    int blockAlign = 0;
    for (int i = 0; i < kMaxChunks; ++i) {
        unsigned char head[8];
        if (readAt(at, head, 8) != 8)
            return -1;
        const std::uint32_t size = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || readAt(at + 8, fmt, 16) != 16)
                return -1;
            // Bytes per frame, at offset 12 of the fmt chunk.
            blockAlign = le16(fmt + 12);
        } else if (std::memcmp(head, "data", 4) == 0) {
            // 0 and 0xFFFFFFFF: a stream that never learnt its length.
            if (blockAlign <= 0 || size == 0 || size == 0xFFFFFFFFu)
                return -1;
            // Example: 16-bit stereo has a block align of 4, so a data size of 4000 gives 1000
            // frames.
            return static_cast<std::int64_t>(size) / blockAlign;
        }
        // Chunks are padded to an even size: a 7-byte chunk advances 8 + 7 + 1 = 16 bytes.
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return -1;
}

std::int64_t aiffFrames(const ReadAt& readAt)
{
    std::int64_t at = 12;
    for (int i = 0; i < kMaxChunks; ++i) {
        unsigned char head[8];
        if (readAt(at, head, 8) != 8)
            return -1;
        const std::uint32_t size = be32(head + 4);
        if (std::memcmp(head, "COMM", 4) == 0) {
            unsigned char comm[6];
            if (size < 6 || readAt(at + 8, comm, 6) != 6)
                return -1;
            // COMM holds a 2-byte channel count, then the 4-byte big-endian frame count.
            return be32(comm + 2);
        }
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return -1;
}

} // namespace

std::int64_t promisedFrames(const ReadAt& readAt)
{
    unsigned char head[12];
    if (readAt(0, head, 12) != 12)
        return -1;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return wavFrames(readAt);
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return aiffFrames(readAt);
    return -1;
}

std::int64_t promisedFramesOfFile(const std::string& path)
{
    // O_NONBLOCK keeps open from waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const std::int64_t frames = promisedFrames([fd](std::int64_t offset, void* buffer, std::int64_t count) {
        std::int64_t done = 0;
        // Repeats short reads; it stops at end of file or on any error and returns what it got, so
        // a short header read becomes -1.
        while (done < count) {
            const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done),
                                      static_cast<off_t>(offset + done));
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    });
    ::close(fd);
    return frames;
}

std::int64_t promisedFramesOfBytes(const std::string& bytes)
{
    return promisedFrames([&bytes](std::int64_t offset, void* buffer, std::int64_t count) -> std::int64_t {
        const auto size = static_cast<std::int64_t>(bytes.size());
        // Offsets outside the bytes read nothing.
        if (offset < 0 || offset >= size)
            return 0;
        const std::int64_t n = std::min(count, size - offset);
        std::memcpy(buffer, bytes.data() + offset, static_cast<std::size_t>(n));
        return n;
    });
}

} // namespace cli
