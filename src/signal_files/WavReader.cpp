// Reading RIFF/WAVE files of 16-bit PCM samples.
//
// Every header field comes from outside: a short read leaves a field as it
// was, chunk sizes never move the position past the end of the file, and the
// frame arithmetic is done only for a positive channel count, in 64 bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Main1.h"
#include "SysUtils.h"
#include "WavIo.h"

namespace {

constexpr int kDataSearchLimit = 32768;  // bytes searched for a "data" id

void EncodeFormat(const TWaveFormat& f, unsigned char* p)
{
    PutLe16(p + 0, f.wFormatTag);
    PutLe16(p + 2, f.nChannels);
    PutLe32(p + 4, f.nSamplesPerSec);
    PutLe32(p + 8, f.nAvgBytesPerSec);
    PutLe16(p + 12, f.nBlockAlign);
    PutLe16(p + 14, f.wBitsPerSample);
    PutLe16(p + 16, f.cbSize);
}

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
void ReadInt32(int fd, int32_t& nValue)
{
    unsigned char b[4];
    if (ReadFully(fd, b, 4) == 4) nValue = GetLe32(b);
}

// Moves forward by nBytes, but never past the end of the file.
void SkipBytes(int fd, int64_t nBytes)
{
    if (nBytes <= 0) return;
    struct stat st {};
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ::fstat(fd, &st) != 0) return;
    int64_t nLeft = std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - pos);
    ::lseek(fd, static_cast<off_t>(std::min(nBytes, nLeft)), SEEK_CUR);
}

} // namespace

bool TForm1::ReadWavHeader(bool keepOpen)
{
    // Non-blocking: a file replaced by a pipe since the Load must not hang.
    m_nFdIn = ::open(OpenDialog1->FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_nFdIn < 0) {
        Log("ファイルがオープンできません。エラー");
        return false;
    }
    const int fd = m_nFdIn;
    unsigned char id[4] = {0, 0, 0, 0};
    int32_t nValue = 0;

    ReadFully(fd, id, 4);
    Log(ChunkIdText(id));
    ReadInt32(fd, nValue);
    Log(IntToStr(nValue));
    ReadFully(fd, id, 4);
    Log(ChunkIdText(id));

    Log("+sub chanck 1");
    ReadFully(fd, id, 4);
    Log(ChunkIdText(id));
    int32_t nFormatSize = 0;
    ReadInt32(fd, nFormatSize);
    Log(IntToStr(nFormatSize));
    // The first 18 bytes of the body fill the record; a longer body is
    // passed over so that the next chunk header is read right after it.
    unsigned char record[18];
    EncodeFormat(m_WaveFormat, record);
    size_t nRecordBytes = static_cast<size_t>(std::clamp<int32_t>(nFormatSize, 0, 18));
    ReadFully(fd, record, nRecordBytes);
    m_WaveFormat = DecodeFormat(record);
    SkipBytes(fd, static_cast<int64_t>(nFormatSize) - 18);

    m_nSampleRate = m_WaveFormat.nSamplesPerSec;
    Log(" freq=" + IntToStr(m_nSampleRate));
    m_nChannels = m_WaveFormat.nChannels;
    Log(" channel=" + IntToStr(m_nChannels));
    m_nAvgBytes = m_WaveFormat.nAvgBytesPerSec;
    Log(" navg=" + IntToStr(m_nAvgBytes));
    m_nBlockAlign = m_WaveFormat.nBlockAlign;
    Log(" nblock=" + IntToStr(m_nBlockAlign));
    m_nBits = m_WaveFormat.wBitsPerSample;
    Log(" nbit=" + IntToStr(m_nBits));

    Log("+sub chanck 2");
    ReadFully(fd, id, 4);
    Log(ChunkIdText(id));
    ReadInt32(fd, m_nDataSize);
    Log(IntToStr(m_nDataSize));

    if (std::memcmp(id, "fact", 4) == 0) {
        Log("warning: fact chanck has");
        ReadFully(fd, id, 4);   // the fact body
        ReadFully(fd, id, 4);   // the data chunk's id, taken unchecked
        Log(ChunkIdText(id));
        Log(ChunkIdText(id));
        ReadInt32(fd, m_nDataSize);
        Log(IntToStr(m_nDataSize));
    } else if (std::memcmp(id, "data", 4) != 0) {
        Log("error:head is not 'data' ");
        unsigned char window[4] = {0, 0, 0, 0};
        for (int i = 0; i < kDataSearchLimit; ++i) {
            std::memmove(window, window + 1, 3);
            if (ReadFully(fd, window + 3, 1) != 1) break;
            if (std::memcmp(window, "data", 4) == 0) {
                Log(" find <data>");
                ReadInt32(fd, m_nDataSize);
                Log(IntToStr(m_nDataSize));
                break;
            }
        }
    }

    if (!keepOpen) {
        ::close(m_nFdIn);
        m_nFdIn = -1;
    }
    return true;
}

bool TForm1::ReadWavData(int count)
{
    count = std::min(count, kMaxSamples);
    if (!ReadWavHeader(true)) return false;
    const int fd = m_nFdIn;
    auto closeInput = [this] {
        ::close(m_nFdIn);
        m_nFdIn = -1;
    };

    if (m_nChannels <= 0) {
        Log("エラー：チャンネル数が不正です。 channel=" + IntToStr(m_nChannels));
        m_dMin = 0.0;
        m_dMax = 0.0;
        closeInput();
        return false;
    }

    off_t here = ::lseek(fd, 0, SEEK_CUR);
    int64_t nSkip = static_cast<int64_t>(m_nChannels) * m_nStartSample * 2;
    int64_t p = static_cast<int64_t>(here) + nSkip;
    off_t landed = ::lseek(fd, static_cast<off_t>(nSkip), SEEK_CUR);
    if (here < 0 || static_cast<int64_t>(landed) != p) {
        Log("error: lseek ");
        closeInput();
        return false;
    }

    m_dMin = 0.0;
    m_dMax = 0.0;
    int n = 0;
    if (m_nFileSize - p < 0) Log("エラー：入力WAVの長さが読み込み開始時間より短いです。 ");
    if (m_nFileSize - p > 0 && count > 0) {
        const int nChannels = m_nChannels;
        const size_t nFrameBytes = 2 * static_cast<size_t>(nChannels);
        // Whole frames per block, so that no frame is split between blocks.
        const size_t nBlockBytes = kBlockBufferSize - kBlockBufferSize % nFrameBytes;
        while (n < count) {
            size_t nRead = ReadFully(fd, blockBuffer, nBlockBytes);
            if (nRead == 0) break;
            size_t nFrames = (nRead / 2) / static_cast<size_t>(nChannels);
            for (size_t j = 0; j < nFrames && n < count; ++j) {
                const unsigned char* frame = blockBuffer + j * nFrameBytes;
                double dLeft = GetLe16(frame);
                dInput[0][n] = dLeft;
                UpdateRange(dLeft);
                if (nChannels == 2) {
                    double dRight = GetLe16(frame + 2);
                    dInput[1][n] = dRight;
                    UpdateRange(dRight);
                }
                ++n;
            }
            if (nRead < nBlockBytes) break;
        }
    }
    Log("読み出した個数 " + IntToStr(n));
    closeInput();
    return true;
}
