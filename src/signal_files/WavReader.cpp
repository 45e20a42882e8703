// Reading RIFF/WAVE files of 16-bit PCM samples.
//
// Every header field comes from outside: a short read leaves a field at 0,
// chunk sizes never move the position past the end of the bytes, and the
// frame arithmetic is done only for a positive channel count, in 64 bits.
#include <algorithm>
#include <cstring>
#include <memory>

#include "WavFile.h"
#include "WavIo.h"

namespace {

constexpr int kDataSearchLimit = 32768;  // bytes searched for a "data" id
constexpr size_t kBlockBytes = 65536;    // bytes read at a time
constexpr size_t kBodyBytesRead = 26;    // the record and an extensible body's sub-format tag

TWaveFormat DecodeFormat(const unsigned char* p)
{
    TWaveFormat f;
    f.wFormatTag = static_cast<uint16_t>(GetLe16(p + 0));
    f.nChannels = GetLe16(p + 2);
    f.nSamplesPerSec = GetLe32(p + 4);
    f.nAvgBytesPerSec = GetLe32(p + 8);
    f.nBlockAlign = GetLe16(p + 12);
    f.wBitsPerSample = GetLe16(p + 14);
    f.cbSize = static_cast<uint16_t>(GetLe16(p + 16));
    return f;
}

// Reads a 32-bit field; a short read leaves nValue unchanged.
void ReadInt32(TByteSource& src, int32_t& nValue)
{
    unsigned char b[4];
    if (src.Read(b, 4) == 4) nValue = GetLe32(b);
}

// Moves forward by nBytes, but never past the end of the bytes.
void SkipBytes(TByteSource& src, int64_t nBytes)
{
    if (nBytes <= 0) return;
    const int64_t nLeft = std::max<int64_t>(0, src.Size() - src.Position());
    src.Advance(std::min(nBytes, nLeft));
}

} // namespace

TWavHeader ParseWavHeader(TByteSource& src)
{
    TWavHeader h;
    auto log = [&h](std::string s) { h.log.push_back(std::move(s)); };
    unsigned char id[4] = {0, 0, 0, 0};
    int32_t nValue = 0;

    src.Read(id, 4);
    log(ChunkIdText(id));
    ReadInt32(src, nValue);
    log(std::to_string(nValue));
    src.Read(id, 4);
    log(ChunkIdText(id));

    log("+sub chanck 1");
    src.Read(id, 4);
    log(ChunkIdText(id));
    int32_t nFormatSize = 0;
    ReadInt32(src, nFormatSize);
    log(std::to_string(nFormatSize));
    // The first 18 bytes of the body fill the record (8 more give an
    // extensible body's sub-format); the rest is passed over so that the
    // next chunk header is read right after the body.
    unsigned char body[kBodyBytesRead] = {};
    const size_t nBodyBytes = static_cast<size_t>(std::clamp<int64_t>(nFormatSize, 0, kBodyBytesRead));
    src.Read(body, nBodyBytes);
    h.format = DecodeFormat(body);
    if (h.format.wFormatTag == kWaveFormatExtensible && nBodyBytes >= kBodyBytesRead)
        h.wSubFormat = static_cast<uint16_t>(GetLe16(body + 24));
    SkipBytes(src, static_cast<int64_t>(nFormatSize) - static_cast<int64_t>(nBodyBytes));

    log(" freq=" + std::to_string(h.format.nSamplesPerSec));
    log(" channel=" + std::to_string(h.format.nChannels));
    log(" navg=" + std::to_string(h.format.nAvgBytesPerSec));
    log(" nblock=" + std::to_string(h.format.nBlockAlign));
    log(" nbit=" + std::to_string(h.format.wBitsPerSample));

    log("+sub chanck 2");
    src.Read(id, 4);
    log(ChunkIdText(id));
    ReadInt32(src, h.nDataSize);
    log(std::to_string(h.nDataSize));

    if (std::memcmp(id, "fact", 4) == 0) {
        log("warning: fact chanck has");
        src.Read(id, 4);   // the fact body
        src.Read(id, 4);   // the data chunk's id, taken unchecked
        log(ChunkIdText(id));
        log(ChunkIdText(id));
        ReadInt32(src, h.nDataSize);
        log(std::to_string(h.nDataSize));
    } else if (std::memcmp(id, "data", 4) != 0) {
        log("error:head is not 'data' ");
        unsigned char window[4] = {0, 0, 0, 0};
        for (int i = 0; i < kDataSearchLimit; ++i) {
            std::memmove(window, window + 1, 3);
            if (src.Read(window + 3, 1) != 1) break;
            if (std::memcmp(window, "data", 4) == 0) {
                log(" find <data>");
                ReadInt32(src, h.nDataSize);
                log(std::to_string(h.nDataSize));
                break;
            }
        }
    }
    h.nDataOffset = src.Position();
    return h;
}

bool IsPcm16(const TWavHeader& h)
{
    const bool bPcm = h.format.wFormatTag == kWaveFormatPcm ||
                      (h.format.wFormatTag == kWaveFormatExtensible && h.wSubFormat == kWaveFormatPcm);
    return bPcm && h.format.wBitsPerSample == 16;
}

std::string NotPcm16Message(const TWavHeader& h)
{
    return "エラー：解析と保存は16ビットPCMのWAVのみ対応しています。これは、形式" +
           std::to_string(h.format.wFormatTag) + "、" + std::to_string(h.format.wBitsPerSample) +
           "ビットです。（録音ウィンドウでは読めます） ";
}

TWavSamples ReadWavSamples(TByteSource& src, const TWavHeader& h, int32_t nStartSample, int64_t nFileSize, int count)
{
    TWavSamples r;
    count = std::clamp(count, 0, 32768);
    const int nChannels = h.format.nChannels;
    if (nChannels <= 0) {
        r.log.push_back("エラー：チャンネル数が不正です。 channel=" + std::to_string(nChannels));
        return r;
    }

    const int64_t here = src.Position();
    const int64_t nSkip = static_cast<int64_t>(nChannels) * nStartSample * 2;
    const int64_t p = here + nSkip;
    const int64_t landed = nSkip >= 0 ? src.Advance(nSkip) : -1;
    if (here < 0 || landed != p) {
        r.log.push_back("error: lseek ");
        return r;
    }

    int n = 0;
    if (nFileSize - p < 0) r.log.push_back("エラー：入力WAVの長さが読み込み開始時間より短いです。 ");
    if (nFileSize - p > 0 && count > 0) {
        const size_t nFrameBytes = 2 * static_cast<size_t>(nChannels);
        const bool bStereo = nChannels == 2;
        const auto nFramesLeft = static_cast<size_t>((nFileSize - p) / static_cast<int64_t>(nFrameBytes));
        const size_t nCapacity = std::min(static_cast<size_t>(count), nFramesLeft + 1);
        r.samples[0].resize(nCapacity);
        if (bStereo) r.samples[1].resize(nCapacity);
        // Whole frames per block, so that no frame is split between blocks;
        // no larger than what is left of the bytes.
        const size_t nBlockBytes = std::max(
            nFrameBytes, std::min(kBlockBytes - kBlockBytes % nFrameBytes, (nFramesLeft + 1) * nFrameBytes));
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[nBlockBytes]);
        unsigned char* const block = buffer.get();
        while (n < count) {
            const size_t nRead = src.Read(block, nBlockBytes);
            if (nRead == 0) break;
            const size_t nFrames = (nRead / 2) / static_cast<size_t>(nChannels);
            for (size_t j = 0; j < nFrames && n < count && static_cast<size_t>(n) < nCapacity; ++j) {
                const unsigned char* frame = block + j * nFrameBytes;
                const double dLeft = GetLe16(frame);
                r.samples[0][static_cast<size_t>(n)] = dLeft;
                if (dLeft > r.dMax) r.dMax = dLeft; else if (dLeft < r.dMin) r.dMin = dLeft;
                if (bStereo) {
                    const double dRight = GetLe16(frame + 2);
                    r.samples[1][static_cast<size_t>(n)] = dRight;
                    if (dRight > r.dMax) r.dMax = dRight; else if (dRight < r.dMin) r.dMin = dRight;
                }
                ++n;
            }
            if (nRead < nBlockBytes) break;
        }
        r.samples[0].resize(static_cast<size_t>(n));
        if (bStereo) r.samples[1].resize(static_cast<size_t>(n));
    }
    r.n = n;
    r.log.push_back("読み出した個数 " + std::to_string(n));
    r.bOk = true;
    return r;
}
