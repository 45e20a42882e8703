// Writing the result as a copy of the input WAV file: a new 46-byte header,
// then the input's sample data block by block, with the frames from the
// start sample on replaced by the output values.
#include <algorithm>
#include <cmath>
#include <memory>

#include "WavFile.h"
#include "WavIo.h"

namespace {

constexpr size_t kBlockBytes = 65536;
constexpr int64_t kMaxRiffSize = 0xFFFFFFFFLL;   // the largest value of a 32-bit size field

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

int16_t ToSample16(double d)
{
    // Saturated, so that an overshoot becomes full scale rather than a
    // wrapped click; NaN becomes silence.
    if (std::isnan(d)) return 0;
    if (d >= 32767.0) return 32767;
    if (d <= -32768.0) return -32768;
    return static_cast<int16_t>(d);
}

int64_t WavCopyDataBytes(const TWavHeader& h, int64_t nInputSize)
{
    return std::max<int64_t>(0, nInputSize - h.nDataOffset);
}

std::string WavCopySizeError(int64_t nDataBytes)
{
    if (nDataBytes <= kMaxRiffSize - 38) return {};
    return "エラー：出力WAVが4GiBを超えるため保存できません。 データ " + std::to_string(nDataBytes) + "バイト";
}

TWavCopy CopyWavWithStretch(TByteSource& src, const TWavHeader& h, int64_t nInputSize, TByteSink& out,
                            int32_t nStartSample, int32_t nLength, const double* pLeft, const double* pRight)
{
    TWavCopy r;
    const int nChannels = h.format.nChannels;
    if (nChannels <= 0) {
        r.log.push_back("エラー：チャンネル数が不正です。 channel=" + std::to_string(nChannels));
        return r;
    }
    if (nStartSample < 0) {
        r.log.push_back("エラー：開始位置が負です。 " + std::to_string(nStartSample));
        return r;
    }
    const int64_t nTotal = WavCopyDataBytes(h, nInputSize);
    if (std::string sError = WavCopySizeError(nTotal); !sError.empty()) {
        r.log.push_back(sError);
        return r;
    }
    auto writeError = [&r] {
        r.log.push_back("出力ファイルの書き込みに失敗しました。エラー");
        return r;
    };

    const int nBytesPerSample = 2;
    unsigned char header[kWavOutHeaderBytes];
    BuildHeader(header, nChannels, h.format.nSamplesPerSec, nBytesPerSample);
    if (!out.Write(header, kWavOutHeaderBytes)) return writeError();

    const int64_t nFrameBytes = 2 * static_cast<int64_t>(nChannels);
    // Whole frames per block, so that no frame of the stretch is split.
    // No larger than the data to copy.
    const size_t nBlockBytes = static_cast<size_t>(std::max<int64_t>(
        nFrameBytes, std::min<int64_t>(static_cast<int64_t>(kBlockBytes - kBlockBytes % static_cast<size_t>(nFrameBytes)),
                                       (nTotal / nFrameBytes + 1) * nFrameBytes)));
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[nBlockBytes]);
    unsigned char* const block = buffer.get();
    const int64_t s = nFrameBytes * nStartSample;
    const int nStretch = std::clamp(nLength, 0, 32768);
    int64_t D = 0;
    bool bBegun = false;
    int nReplaced = 0;
    // Only the bytes that were there when the input was chosen are copied.
    if (s < nInputSize) {
        while (D < nTotal) {
            const size_t nWant = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(nBlockBytes), nTotal - D));
            const size_t nRead = src.Read(block, nWant);
            if (nRead == 0) break;
            const auto L = static_cast<int64_t>(nRead);
            int64_t nFrom = -1;
            if (!bBegun && D + L > s) {
                bBegun = true;
                nFrom = s - D;
            } else if (bBegun && nReplaced < nStretch) {
                nFrom = 0;
            }
            if (nFrom >= 0) {
                for (int64_t pos = nFrom; nReplaced < nStretch && pos + nFrameBytes <= L; pos += nFrameBytes) {
                    PutLe16(block + pos, ToSample16(pLeft[nReplaced]));
                    if (nChannels == 2) PutLe16(block + pos + 2, ToSample16(pRight[nReplaced]));
                    ++nReplaced;
                }
            }
            if (!out.Write(block, nRead)) return writeError();
            D += L;
        }
        if (D < nTotal) {
            r.log.push_back("エラー：入力ファイルが途中で終わりました。 " + std::to_string(D) + "/" + std::to_string(nTotal) + "バイト");
            return r;
        }
    }

    unsigned char size[4];
    PutLe32(size, 38 + D);
    if (!out.WriteAt(4, size, 4)) return writeError();
    PutLe32(size, D);
    if (!out.WriteAt(42, size, 4)) return writeError();
    r.nDataBytes = D;
    r.log.push_back("書き出した個数 " + std::to_string(D));
    r.bOk = true;
    return r;
}
