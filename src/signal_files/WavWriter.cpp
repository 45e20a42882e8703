// Writing the result as a copy of the input WAV file: a new 46-byte header,
// then the input's sample data block by block, with the frames from the
// start sample on replaced by the first m_nLength output values.
//
// The output is created exclusively (an existing file is never replaced),
// every write is checked, and a file that could not be written whole is
// removed again rather than left looking complete.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Main1.h"
#include "SysUtils.h"
#include "WavIo.h"

namespace {

constexpr int kHeaderBytes = 46;

// Truncated toward zero and saturated, so that an overshoot becomes full
// scale rather than a wrapped click; NaN becomes silence.
int16_t ToSample16(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 32767.0) return 32767;
    if (d <= -32768.0) return -32768;
    return static_cast<int16_t>(d);
}

void BuildHeader(unsigned char* h, int nChannels, int32_t nSampleRate, int nBytesPerSample)
{
    std::copy_n("RIFF", 4, h);
    PutLe32(h + 4, 38);
    std::copy_n("WAVE", 4, h + 8);
    std::copy_n("fmt ", 4, h + 12);
    PutLe32(h + 16, 18);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, nChannels);
    PutLe32(h + 24, nSampleRate);
    PutLe32(h + 28, static_cast<int64_t>(nSampleRate) * nBytesPerSample * nChannels);
    PutLe16(h + 32, nChannels * nBytesPerSample);
    PutLe16(h + 34, 8 * nBytesPerSample);
    PutLe16(h + 36, 0);
    std::copy_n("data", 4, h + 38);
    PutLe32(h + 42, 0);
}

} // namespace

bool TForm1::WriteWav()
{
    if (!m_bWav) return false;
    if (!ReadWavHeader(true)) return false;
    auto closeInput = [this] {
        ::close(m_nFdIn);
        m_nFdIn = -1;
    };
    if (m_nChannels <= 0) {
        Log("エラー：チャンネル数が不正です。 channel=" + IntToStr(m_nChannels));
        closeInput();
        return false;
    }

    const std::string sOut = SaveDialog1->FileName;
    m_nFdOut = ::open(sOut.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_nFdOut < 0) {
        closeInput();
        Log("出力ファイルのオープンに失敗しました。エラー");
        return false;
    }
    auto fail = [&] {
        ::close(m_nFdOut);
        m_nFdOut = -1;
        ::unlink(sOut.c_str());
        closeInput();
        Log("出力ファイルの書き込みに失敗しました。エラー");
        return false;
    };

    m_nBytesPerSample = 2;
    const int nChannels = m_nChannels;
    unsigned char header[kHeaderBytes];
    BuildHeader(header, nChannels, m_nSampleRate, m_nBytesPerSample);
    if (!WriteFully(m_nFdOut, header, kHeaderBytes)) return fail();

    const int64_t nFrameBytes = 2 * static_cast<int64_t>(nChannels);
    // Whole frames per block, so that no frame of the stretch is split.
    const size_t nBlockBytes = kBlockBufferSize - kBlockBufferSize % static_cast<size_t>(nFrameBytes);
    const int64_t s = nFrameBytes * m_nStartSample;
    const int nLength = std::clamp(m_nLength, 0, kMaxSamples);
    int64_t D = 0;
    bool bBegun = false;
    int nReplaced = 0;
    if (s < m_nFileSize) {
        for (;;) {
            const size_t nRead = ReadFully(m_nFdIn, blockBuffer, nBlockBytes);
            if (nRead == 0) break;
            const auto L = static_cast<int64_t>(nRead);
            int64_t nFrom = -1;
            if (!bBegun && D + L > s) {
                bBegun = true;
                nFrom = s - D;
            } else if (bBegun && nReplaced < nLength) {
                nFrom = 0;
            }
            if (nFrom >= 0) {
                for (int64_t pos = nFrom; nReplaced < nLength && pos + nFrameBytes <= L; pos += nFrameBytes) {
                    PutLe16(blockBuffer + pos, ToSample16(dOutput[0][nReplaced]));
                    if (nChannels == 2) PutLe16(blockBuffer + pos + 2, ToSample16(dOutput[1][nReplaced]));
                    ++nReplaced;
                }
            }
            if (!WriteFully(m_nFdOut, blockBuffer, nRead)) return fail();
            D += L;
        }
    }

    unsigned char size[4];
    PutLe32(size, 38 + D);
    if (::lseek(m_nFdOut, 4, SEEK_SET) != 4 || !WriteFully(m_nFdOut, size, 4)) return fail();
    PutLe32(size, D);
    if (::lseek(m_nFdOut, 34, SEEK_CUR) != 42 || !WriteFully(m_nFdOut, size, 4)) return fail();
    if (::close(m_nFdOut) != 0) {
        m_nFdOut = -1;
        ::unlink(sOut.c_str());
        closeInput();
        Log("出力ファイルの書き込みに失敗しました。エラー");
        return false;
    }
    m_nFdOut = -1;
    Log("書き出した個数 " + IntToStr(D));
    closeInput();
    return true;
}
