/*
 * Builds little-endian reads from single-byte reads, low part first, so missing bytes read as
 * zero; the check prints its message and aborts the run.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

uint8_t TPrefix::U8()
{
    if (m_n == 0) return 0;
    uint8_t v = *m_p;
    ++m_p;
    --m_n;
    return v;
}

uint16_t TPrefix::U16()
{
    // Read in its own statement so the low byte is taken first, since operand order within one
    // expression is unspecified; bytes 0x34, 0x12 give 0x1234.
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
}

uint32_t TPrefix::U32()
{
    uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
}

uint64_t TPrefix::U64()
{
    uint64_t lo = U32();
    return lo | (static_cast<uint64_t>(U32()) << 32);
}

void FuzzCheck(bool bOk, const char* sWhat)
{
    if (bOk) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", sWhat);
    std::abort();
}
