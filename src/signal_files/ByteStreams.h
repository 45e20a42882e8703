#pragma once
// Byte streams for the signal file readers and writers: the bytes of an
// open file or of a buffer in memory, so that the same reading and writing
// code runs on files in the window and on plain bytes in tests and fuzzing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A forward-only source of bytes.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Up to n bytes; fewer only at the end of the bytes or on an error.
    virtual size_t Read(void* pBuffer, size_t n) = 0;
    // Offset of the next byte from the start.
    virtual int64_t Position() const = 0;
    // Moves forward by nBytes (>= 0), possibly past the end, where reads
    // give nothing. Returns the new position, or -1 when that fails.
    virtual int64_t Advance(int64_t nBytes) = 0;
    // Total bytes, as known when the source was made.
    virtual int64_t Size() const = 0;
};

class TMemorySource : public TByteSource {
public:
    TMemorySource(const unsigned char* p, size_t n) : m_p(p), m_n(n) {}
    size_t Read(void* pBuffer, size_t n) override;
    int64_t Position() const override { return m_nPos; }
    int64_t Advance(int64_t nBytes) override;
    int64_t Size() const override { return static_cast<int64_t>(m_n); }

private:
    const unsigned char* m_p;
    size_t m_n;
    int64_t m_nPos = 0;
};

// An open file handle; the caller keeps and closes it.
class TFdSource : public TByteSource {
public:
    explicit TFdSource(int fd);
    size_t Read(void* pBuffer, size_t n) override;
    int64_t Position() const override;
    int64_t Advance(int64_t nBytes) override;
    int64_t Size() const override { return m_nSize; }

private:
    int m_fd;
    int64_t m_nSize = 0;
};

// A sink of bytes that can also overwrite what it has taken.
class TByteSink {
public:
    virtual ~TByteSink() = default;
    // False on any error (a full disk included).
    virtual bool Write(const void* pBuffer, size_t n) = 0;
    virtual bool WriteAt(int64_t nOffset, const void* pBuffer, size_t n) = 0;
};

class TMemorySink : public TByteSink {
public:
    std::vector<unsigned char> bytes;
    bool Write(const void* pBuffer, size_t n) override;
    bool WriteAt(int64_t nOffset, const void* pBuffer, size_t n) override;
};

class TFdSink : public TByteSink {
public:
    explicit TFdSink(int fd) : m_fd(fd) {}
    bool Write(const void* pBuffer, size_t n) override;
    bool WriteAt(int64_t nOffset, const void* pBuffer, size_t n) override;

private:
    int m_fd;
};
