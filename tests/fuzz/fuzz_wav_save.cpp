// The WAV copy-writer (and the text writer) on fuzzed bytes and values,
// checked byte for byte.
//
// Input: 4 bytes start sample, 4 bytes stretch length, 8 bytes the first
// output value and 8 bytes the step between values (as the bits of a
// double, so NaN and infinities occur), 1 byte flags (bit 0: check the
// text writer instead), then the input file. Properties of the copy: the
// header is the 46-byte one with the input's channels and rate and the
// sizes of what follows; every data byte outside the stretch equals the
// input's; inside it the replaced samples are the saturated output values.
// A refusal (no channels, a negative start) writes nothing. The text writer's lines equal the C library's
// "%f" of the single-precision values in the C locale.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TextSamples.h"
#include "WavFile.h"

namespace {

double FromBits(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The saturated sample, computed apart from the writer's own helper.
uint16_t Expected16(double d)
{
    long v = std::isnan(d) ? 0 : d >= 32767.0 ? 32767 : d <= -32768.0 ? -32768 : static_cast<long>(std::trunc(d));
    return static_cast<uint16_t>(v & 0xFFFF);
}

void CheckText(const double* pLeft, const double* pRight, int nChannels, int count)
{
    const std::string text = FormatTextSamples(pLeft, pRight, nChannels, count);
    std::string expected;
    char buf[128];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%f", static_cast<double>(static_cast<float>(pLeft[i])));
        expected += buf;
        if (nChannels == 2) {
            std::snprintf(buf, sizeof buf, ",%f", static_cast<double>(static_cast<float>(pRight[i])));
            expected += buf;
        }
        expected += '\n';
    }
    FuzzCheck(text == expected, "text lines as the C library's %f writes them");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TPrefix in(pData, nSize);
    const auto nStart = static_cast<int32_t>(in.U32());
    const auto nLength = static_cast<int32_t>(in.U32());
    const double dFirst = FromBits(in.U64());
    const double dStep = FromBits(in.U64());
    const bool bText = (in.U8() & 1) != 0;
    const uint8_t* p = in.RestData();
    const size_t n = in.RestSize();

    static std::vector<double> out[2] = {std::vector<double>(32768), std::vector<double>(32768)};
    const int nUsed = std::max(0, std::min(nLength, 32768));
    // No more values than the bytes can hold frames.
    const int nFill = static_cast<int>(std::min<int64_t>(nUsed, bText ? 257 : static_cast<int64_t>(n / 2) + 1));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < nFill; ++i) out[c][i] = dFirst + dStep * (c == 0 ? i : -i);

    if (bText) {
        CheckText(out[0].data(), out[1].data(), 1 + (nStart & 1), nUsed % 257);
        return 0;
    }

    TMemorySource src(p, n);
    const TWavHeader h = ParseWavHeader(src);
    TMemorySink sink;
    const TWavCopy r = CopyWavWithStretch(src, h, static_cast<int64_t>(n), sink, nStart, nLength, out[0].data(),
                                          out[1].data());
    const int nChannels = h.format.nChannels;
    FuzzCheck(r.bOk == (nChannels > 0 && nStart >= 0), "refused exactly for a bad channel count or start");
    if (!r.bOk) {
        FuzzCheck(sink.bytes.empty(), "a refusal writes nothing");
        return 0;
    }
    const std::vector<unsigned char>& o = sink.bytes;
    const int64_t D = std::max<int64_t>(0, static_cast<int64_t>(n) - h.nDataOffset);
    const int64_t nFrameBytes = 2 * static_cast<int64_t>(nChannels);
    const int64_t s = nFrameBytes * nStart;
    const int64_t nCopied = s < static_cast<int64_t>(n) ? D : 0;
    FuzzCheck(r.nDataBytes == nCopied, "D is the input's sample data");
    FuzzCheck(static_cast<int64_t>(o.size()) == 46 + nCopied, "header and data only");
    FuzzCheck(std::memcmp(o.data(), "RIFF", 4) == 0 && std::memcmp(o.data() + 8, "WAVEfmt ", 8) == 0 &&
                  std::memcmp(o.data() + 38, "data", 4) == 0,
              "chunk ids");
    FuzzCheck(Le32(o.data() + 4) == static_cast<uint32_t>(38 + nCopied) && Le32(o.data() + 42) == nCopied,
              "sizes");
    FuzzCheck(Le32(o.data() + 16) == 18 && Le16(o.data() + 20) == 1 &&
                  Le16(o.data() + 22) == static_cast<uint16_t>(nChannels) &&
                  Le32(o.data() + 24) == static_cast<uint32_t>(h.format.nSamplesPerSec) &&
                  Le32(o.data() + 28) == static_cast<uint32_t>(static_cast<int64_t>(h.format.nSamplesPerSec) * 2 * nChannels) &&
                  Le16(o.data() + 32) == static_cast<uint16_t>(2 * nChannels) && Le16(o.data() + 34) == 16 &&
                  Le16(o.data() + 36) == 0,
              "format record");

    const uint8_t* src0 = p + h.nDataOffset;
    const uint8_t* dst0 = o.data() + 46;
    // Whole frames of the stretch get the output values in their first
    // sample (and second, for stereo); every other byte is the input's.
    const int64_t nWholeFrames = nCopied / nFrameBytes;
    const int64_t nFirst = std::min<int64_t>(nStart, nWholeFrames);
    const int64_t nLast = std::min<int64_t>(nWholeFrames, static_cast<int64_t>(nStart) + nUsed);
    FuzzCheck(std::memcmp(dst0, src0, static_cast<size_t>(nFirst * nFrameBytes)) == 0, "bytes before the stretch copied");
    for (int64_t f = nFirst; f < nLast; ++f) {
        const uint8_t* in = src0 + f * nFrameBytes;
        const uint8_t* got = dst0 + f * nFrameBytes;
        const size_t k = static_cast<size_t>(f - nStart);
        FuzzCheck(Le16(got) == Expected16(out[0][k]), "left sample of the stretch saturated");
        int64_t nKept = 2;
        if (nChannels == 2) {
            FuzzCheck(Le16(got + 2) == Expected16(out[1][k]), "right sample of the stretch saturated");
            nKept = 4;
        }
        FuzzCheck(std::memcmp(got + nKept, in + nKept, static_cast<size_t>(nFrameBytes - nKept)) == 0,
                  "other samples of a stretch frame copied");
    }
    FuzzCheck(std::memcmp(dst0 + nLast * nFrameBytes, src0 + nLast * nFrameBytes,
                          static_cast<size_t>(nCopied - nLast * nFrameBytes)) == 0,
              "bytes after the stretch copied");
    return 0;
}
