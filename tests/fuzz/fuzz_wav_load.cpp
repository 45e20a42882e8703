// The WAV reader on fuzzed bytes, checked against a plain decode.
//
// Input: 2 bytes count (as Edit1, value - 100, clamped to 3..32768), 1 byte
// start-sample choice, 1 byte unused, then the file. Properties: at most
// count frames, the range is that of the frames and includes 0, the count
// line closes the log; and for a file in the plain layout (RIFF, WAVE,
// "fmt " of 16-bit PCM mono or stereo with an even body of 16 bytes or
// more, then "data" or a 4-byte "fact" and "data"), the frames are exactly
// the little-endian samples from the data on, to the end of the bytes.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "WavFile.h"

namespace {

const int32_t kStarts[] = {0, 1, 3, 7, 100, 4410, 8000, 44100, 1000000, 2147483647};

uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int16_t Le16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// Offset of the sample data of a plain 16-bit PCM file, or 0.
size_t PlainDataOffset(const uint8_t* p, size_t n, int& nChannels)
{
    if (n < 20 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0 ||
        std::memcmp(p + 12, "fmt ", 4) != 0)
        return 0;
    const uint32_t S = Le32(p + 16);
    if (S < 16 || S % 2 != 0 || S > n || 20 + S + 8 > n) return 0;
    const uint8_t* f = p + 20;
    nChannels = Le16(f + 2);
    if (Le16(f) != 1 || Le16(f + 14) != 16 || (nChannels != 1 && nChannels != 2)) return 0;
    const uint8_t* c = p + 20 + S;
    if (std::memcmp(c, "data", 4) == 0) return 28 + S;
    if (std::memcmp(c, "fact", 4) == 0 && Le32(c + 4) == 4 && 20 + S + 20 <= n && std::memcmp(c + 12, "data", 4) == 0)
        return 40 + S;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TPrefix in(pData, nSize);
    const int count = std::clamp(static_cast<int>(in.U16()) - 100, 3, 32768);
    const int32_t nStart = kStarts[in.U8() % std::size(kStarts)];
    in.U8();
    const uint8_t* p = in.RestData();
    const size_t n = in.RestSize();

    TMemorySource src(p, n);
    const TWavHeader h = ParseWavHeader(src);
    const TWavSamples r = ReadWavSamples(src, h, nStart, static_cast<int64_t>(n), count);

    const int nChannels = h.format.nChannels;
    FuzzCheck(r.bOk == (nChannels > 0), "refused exactly for a bad channel count");
    FuzzCheck(r.n >= 0 && r.n <= count, "frames within the count");
    FuzzCheck(r.samples[0].size() == static_cast<size_t>(r.n), "left holds the frames");
    FuzzCheck(r.samples[1].size() == (nChannels == 2 ? static_cast<size_t>(r.n) : 0), "right only for stereo");
    double dMin = 0.0, dMax = 0.0;
    for (const auto& ch : r.samples)
        for (double d : ch) {
            dMin = std::min(dMin, d);
            dMax = std::max(dMax, d);
        }
    FuzzCheck(r.dMin == dMin && r.dMax == dMax, "range is that of the frames and 0");
    if (r.bOk) FuzzCheck(!r.log.empty() && r.log.back() == "読み出した個数 " + std::to_string(r.n), "count line last");

    int nPlainChannels = 0;
    const size_t nOffset = PlainDataOffset(p, n, nPlainChannels);
    if (nOffset != 0) {
        FuzzCheck(h.nDataOffset == static_cast<int64_t>(nOffset), "data found where the layout puts it");
        const int64_t nFrameBytes = 2 * nPlainChannels;
        const int64_t nSkip = nFrameBytes * nStart;
        const int64_t nLeft = static_cast<int64_t>(n) - static_cast<int64_t>(nOffset) - nSkip;
        const int64_t nExpected = nLeft > 0 ? std::min<int64_t>(count, nLeft / nFrameBytes) : 0;
        FuzzCheck(r.n == nExpected, "every whole frame up to the count");
        for (int64_t k = 0; k < nExpected; ++k) {
            const uint8_t* frame = p + nOffset + nSkip + k * nFrameBytes;
            FuzzCheck(r.samples[0][static_cast<size_t>(k)] == Le16(frame), "left sample decoded");
            if (nPlainChannels == 2)
                FuzzCheck(r.samples[1][static_cast<size_t>(k)] == Le16(frame + 2), "right sample decoded");
        }
    }
    return 0;
}
