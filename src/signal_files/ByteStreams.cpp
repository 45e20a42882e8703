/*
 * Byte sources and sinks over a buffer in memory or an open file handle. The memory source keeps
 * its own position, which Advance may carry past the end, where Read then gives 0; the file source
 * asks the handle for its position and takes its size once, when made. Sinks append with Write and
 * overwrite bytes already taken with WriteAt.
 */
#include "ByteStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "WavIo.h"

size_t TMemorySource::Read(void* pBuffer, size_t n)
{
    // A position past the end reads nothing, so nLeft never underflows.
    if (m_nPos >= static_cast<int64_t>(m_n)) return 0;
    const size_t nLeft = m_n - static_cast<size_t>(m_nPos);
    const size_t nTake = std::min(n, nLeft);
    if (nTake > 0) std::memcpy(pBuffer, m_p + m_nPos, nTake);
    m_nPos += static_cast<int64_t>(nTake);
    return nTake;
}

int64_t TMemorySource::Advance(int64_t nBytes)
{
    if (nBytes < 0 || nBytes > INT64_MAX - m_nPos) return -1;
    m_nPos += nBytes;
    return m_nPos;
}

TFdSource::TFdSource(int fd) : m_fd(fd)
{
    struct stat st {};
    // When fstat fails, Size stays 0.
    if (::fstat(fd, &st) == 0) m_nSize = static_cast<int64_t>(st.st_size);
}

size_t TFdSource::Read(void* pBuffer, size_t n)
{
    return ReadFully(m_fd, pBuffer, n);
}

int64_t TFdSource::Position() const
{
    return static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR));
}

int64_t TFdSource::Advance(int64_t nBytes)
{
    if (nBytes < 0) return -1;
    return static_cast<int64_t>(::lseek(m_fd, static_cast<off_t>(nBytes), SEEK_CUR));
}

bool TMemorySink::Write(const void* pBuffer, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(pBuffer);
    bytes.insert(bytes.end(), p, p + n);
    return true;
}

bool TMemorySink::WriteAt(int64_t nOffset, const void* pBuffer, size_t n)
{
    // Only bytes already appended can be overwritten: with 46 held, 4 bytes at offset 42 fit, at
    // offset 44 they do not.
    if (nOffset < 0 || static_cast<uint64_t>(nOffset) + n > bytes.size()) return false;
    std::memcpy(bytes.data() + nOffset, pBuffer, n);
    return true;
}

bool TFdSink::Write(const void* pBuffer, size_t n)
{
    return WriteFully(m_fd, pBuffer, n);
}

bool TFdSink::WriteAt(int64_t nOffset, const void* pBuffer, size_t n)
{
    return ::lseek(m_fd, static_cast<off_t>(nOffset), SEEK_SET) == nOffset && WriteFully(m_fd, pBuffer, n);
}
