#pragma once
// Shared pieces of the fuzz targets: parameters read from the front of an
// input, and a check that stops the run as a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

// Reads little-endian values from the front of a fuzz input; missing bytes
// read as zero.
class TPrefix {
public:
    TPrefix(const uint8_t* pData, size_t nSize) : m_p(pData), m_n(nSize) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    // The bytes not yet taken.
    const uint8_t* RestData() const { return m_p; }
    size_t RestSize() const { return m_n; }

private:
    const uint8_t* m_p;
    size_t m_n;
};

// Ends the run as a finding when bOk is false.
void FuzzCheck(bool bOk, const char* sWhat);
