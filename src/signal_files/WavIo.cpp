/*
 * Whole reads and writes on file handles, looping over partial transfers and retrying calls
 * interrupted by a signal, plus the text form of a chunk id.
 */
#include "WavIo.h"

#include <unistd.h>

#include <cerrno>

size_t ReadFully(int fd, void* pBuffer, size_t n)
{
    auto* p = static_cast<unsigned char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < n) {
        ssize_t r = ::read(fd, p + nDone, n - nDone);
        if (r < 0 && errno == EINTR) continue;
        // A zero read is the end of the file; any other error stops with what was read so far.
        if (r <= 0) break;
        nDone += static_cast<size_t>(r);
    }
    return nDone;
}

bool WriteFully(int fd, const void* pBuffer, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < n) {
        ssize_t r = ::write(fd, p + nDone, n - nDone);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        nDone += static_cast<size_t>(r);
    }
    return true;
}

std::string ChunkIdText(const unsigned char id[4])
{
    std::string s;
    for (int i = 0; i < 4 && id[i] != 0; ++i) s += static_cast<char>(id[i]);
    return s;
}
