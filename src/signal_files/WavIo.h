#pragma once
// Small helpers of the WAV reader and writer: whole reads and writes on
// file handles, and little-endian fields taken from or put into bytes.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Reads up to n bytes, retrying short reads; returns the count read (less
// than n only at the end of the file or on an error).
size_t ReadFully(int fd, void* pBuffer, size_t n);
// Writes all n bytes; false on any error (a full disk included).
bool WriteFully(int fd, const void* pBuffer, size_t n);

inline int16_t GetLe16(const unsigned char* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline int32_t GetLe32(const unsigned char* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

inline void PutLe16(unsigned char* p, int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u & 0xFF);
    p[1] = static_cast<unsigned char>((u >> 8) & 0xFF);
}

inline void PutLe32(unsigned char* p, int64_t v)
{
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
}

// A chunk id as text: its bytes up to the first zero byte.
std::string ChunkIdText(const unsigned char id[4]);
