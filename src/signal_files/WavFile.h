#pragma once
// RIFF/WAVE files as the workbench reads and writes them, as plain
// functions over byte streams: each returns what it found (format fields,
// samples, counts), the log lines to show, and an error when it failed.
// None of them touches window state.
#include <cstdint>
#include <string>
#include <vector>

#include "ByteStreams.h"

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// The first 18 bytes of a "fmt " chunk body, in file order.
struct TWaveFormat {
    uint16_t wFormatTag = 0;
    int16_t nChannels = 0;
    int32_t nSamplesPerSec = 0;
    int32_t nAvgBytesPerSec = 0;
    int16_t nBlockAlign = 0;
    int16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

struct TWavHeader {
    TWaveFormat format;         // fields the file was too short for stay 0
    uint16_t wSubFormat = 0;    // the sub-format tag of an extensible format body, else 0
    int32_t nDataSize = 0;      // the data chunk's size field; logged only
    int64_t nDataOffset = 0;    // where the sample data begins
    std::vector<std::string> log;
};

// Reads the header from the start of src and leaves src at the first byte
// of sample data: "fmt " body, then "data", "fact" + "data", or a byte
// search for "data" over at most 32768 bytes. Nothing is checked; a short
// file leaves the fields it did not reach at 0.
TWavHeader ParseWavHeader(TByteSource& src);

// True for 16-bit integer samples (plain PCM, or an extensible body whose
// sub-format is PCM): the only kind the analysis and the copy-writer take.
bool IsPcm16(const TWavHeader& h);
// The log line that refuses any other kind.
std::string NotPcm16Message(const TWavHeader& h);

struct TWavSamples {
    bool bOk = false;                  // false: bad channel count or failed skip
    int n = 0;                         // frames stored
    std::vector<double> samples[2];    // n values each; right only for 2 channels
    double dMin = 0.0, dMax = 0.0;     // range over both channels, from 0.0
    std::vector<std::string> log;
};

// Reads up to count frames (0..32768) from frame nStartSample on; src is
// positioned at the sample data that h describes. nFileSize bounds the
// data: a start beyond it reads nothing.
TWavSamples ReadWavSamples(TByteSource& src, const TWavHeader& h, int32_t nStartSample, int64_t nFileSize,
                           int count);

constexpr int kWavOutHeaderBytes = 46;

// Sample-data bytes of a copy of an input of nInputSize bytes.
int64_t WavCopyDataBytes(const TWavHeader& h, int64_t nInputSize);
// Empty when the copy's sizes fit the 32-bit fields of its header, else
// the log line that refuses it.
std::string WavCopySizeError(int64_t nDataBytes);

struct TWavCopy {
    bool bOk = false;
    int64_t nDataBytes = 0;            // D, the sample-data bytes written
    std::vector<std::string> log;      // the count line, or the error
};

// Writes to out a 46-byte header and the input's sample data (src is at its
// start, as ParseWavHeader left it; nInputSize is the input's size when it
// was chosen), with frames nStartSample .. nStartSample + nLength - 1
// replaced by pLeft[k] (and pRight[k] for two channels), each truncated
// toward zero and saturated to 16 bits. Refuses, writing nothing, a bad
// channel count or sizes beyond the header's fields; an input that ends
// early is an error.
TWavCopy CopyWavWithStretch(TByteSource& src, const TWavHeader& h, int64_t nInputSize, TByteSink& out,
                            int32_t nStartSample, int32_t nLength, const double* pLeft, const double* pRight);

// A real output value as a 16-bit sample: truncated toward zero and
// saturated; NaN becomes 0.
int16_t ToSample16(double d);
