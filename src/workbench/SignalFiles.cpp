// The window's side of the signal files: open the files, run the readers
// and writers of signal_files/, and move their results into the window's
// state and its log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "ByteStreams.h"
#include "Main1.h"
#include "SysUtils.h"
#include "TextSamples.h"
#include "WavFile.h"
#include "WavIo.h"

namespace {

// Opens a name for reading without ever blocking (a pipe or a device put in
// the file's place); -1 when it fails.
int OpenInput(const std::string& sName)
{
    return ::open(sName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// The header's format into the window's fields (a Load only: a Save must
// not change the window).
void TakeHeader(TForm1& f, const TWavHeader& h)
{
    f.m_WaveFormat = h.format;
    f.m_nSampleRate = h.format.nSamplesPerSec;
    f.m_nChannels = h.format.nChannels;
    f.m_nAvgBytes = h.format.nAvgBytesPerSec;
    f.m_nBlockAlign = h.format.nBlockAlign;
    f.m_nBits = h.format.wBitsPerSample;
    f.m_nDataSize = h.nDataSize;
    f.m_bInputPcm16 = IsPcm16(h);
    f.m_sNotPcm16 = f.m_bInputPcm16 ? std::string() : NotPcm16Message(h);
}

// Opens the input, reads and logs its header into the window's fields and
// leaves the file open at its sample data.
bool OpenWavInput(TForm1& f, TWavHeader& h)
{
    f.m_nFdIn = OpenInput(f.m_sInputName);
    if (f.m_nFdIn < 0) {
        f.Log("ファイルがオープンできません。エラー");
        return false;
    }
    TFdSource src(f.m_nFdIn);
    h = ParseWavHeader(src);
    for (const auto& line : h.log) f.Log(line);
    TakeHeader(f, h);
    return true;
}

void CloseWavInput(TForm1& f)
{
    ::close(f.m_nFdIn);
    f.m_nFdIn = -1;
}

} // namespace

bool TForm1::ReadWavHeader(bool keepOpen)
{
    TWavHeader h;
    if (!OpenWavInput(*this, h)) return false;
    if (!keepOpen) CloseWavInput(*this);
    return true;
}

bool TForm1::ReadWavData(int count)
{
    TWavHeader h;
    if (!OpenWavInput(*this, h)) return false;
    TFdSource src(m_nFdIn);
    const TWavSamples r = ReadWavSamples(src, h, m_nStartSample, m_nFileSize, count);
    CloseWavInput(*this);
    for (const auto& line : r.log) Log(line);
    if (r.bOk || h.format.nChannels <= 0) {
        m_dMin = r.dMin;
        m_dMax = r.dMax;
    }
    std::copy(r.samples[0].begin(), r.samples[0].end(), dInput[0]);
    std::copy(r.samples[1].begin(), r.samples[1].end(), dInput[1]);
    m_nFramesRead = r.n;
    return r.bOk;
}

bool TForm1::WriteWav()
{
    if (!m_bWav) return false;
    if (!m_bResultValid) {
        Log("エラー：解析結果がありません。先に(2)Analyzeを実行してください。 ");
        return false;
    }
    m_nFdIn = OpenInput(m_sInputName);
    if (m_nFdIn < 0) {
        Log("ファイルがオープンできません。エラー");
        return false;
    }
    auto closeInput = [this] { CloseWavInput(*this); };
    auto refuseChanged = [&] {
        closeInput();
        Log("エラー：入力ファイルが読み込み時から変わっています。保存しません。 " + m_sInputName);
        return false;
    };
    // Only the very file that was loaded, as it was then: a file replaced,
    // cut or grown since, or anything but a plain file, is not copied. It
    // is checked before its header is read, and the header never goes into
    // the window: a refused Save changes nothing.
    struct stat st {};
    if (::fstat(m_nFdIn, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != m_nInputDev ||
        static_cast<uint64_t>(st.st_ino) != m_nInputIno || static_cast<int64_t>(st.st_size) != m_nFileSize)
        return refuseChanged();
    TFdSource src(m_nFdIn);
    const TWavHeader h = ParseWavHeader(src);
    // The same file rewritten in place with another format.
    if (h.format.wFormatTag != m_WaveFormat.wFormatTag || h.format.nChannels != m_WaveFormat.nChannels ||
        h.format.nSamplesPerSec != m_WaveFormat.nSamplesPerSec ||
        h.format.wBitsPerSample != m_WaveFormat.wBitsPerSample ||
        h.format.nBlockAlign != m_WaveFormat.nBlockAlign || h.nDataSize != m_nDataSize)
        return refuseChanged();
    for (const auto& line : h.log) Log(line);
    if (!m_bInputPcm16) {
        closeInput();
        Log(m_sNotPcm16);
        return false;
    }
    if (std::string sError = WavCopySizeError(WavCopyDataBytes(h, m_nFileSize)); !sError.empty()) {
        closeInput();
        Log(sError);
        return false;
    }

    const std::string sOut = SaveDialog1->FileName;
    // Created exclusively (an existing file is never replaced), with the
    // usual permissions less the umask.
    m_nFdOut = ::open(sOut.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_nFdOut < 0) {
        closeInput();
        Log("出力ファイルのオープンに失敗しました。エラー");
        return false;
    }
    m_nBytesPerSample = 2;
    TFdSink out(m_nFdOut);
    const TWavCopy r = CopyWavWithStretch(src, h, m_nFileSize, out, m_nStartSample, m_nLength, dOutput[0], dOutput[1]);
    bool bOk = r.bOk;
    if (::close(m_nFdOut) != 0 && bOk) {
        bOk = false;
        Log("出力ファイルの書き込みに失敗しました。エラー");
    }
    m_nFdOut = -1;
    closeInput();
    // A file that could not be written whole is removed rather than left
    // looking complete.
    if (!bOk) ::unlink(sOut.c_str());
    for (const auto& line : r.log) Log(line);
    return bOk;
}

bool TForm1::ReadTextFile(int count)
{
    const int fd = OpenInput(m_sInputName);
    if (fd < 0) {
        Log("ファイルがオープンできません。エラー");
        return false;
    }
    TTextReadFn read = [fd](char* p, size_t n) { return ReadFully(fd, p, n); };
    const TTextSamples r = ReadTextSamples(read, count, m_nFileSize);
    ::close(fd);
    for (const auto& line : r.log) Log(line);
    if (!r.bOk) return false;
    m_nChannels = static_cast<int16_t>(r.nChannels);
    m_dMin = r.dMin;
    m_dMax = r.dMax;
    std::copy(r.samples[0].begin(), r.samples[0].end(), dInput[0]);
    std::copy(r.samples[1].begin(), r.samples[1].end(), dInput[1]);
    m_nFramesRead = r.n;
    return true;
}

bool TForm1::WriteTextFile(int count)
{
    count = std::clamp(count, 0, kMaxSamples);
    const std::string sName = SaveDialog1->FileName;
    // Created exclusively: an existing file is never overwritten.
    FILE* fp = std::fopen(sName.c_str(), "wx");
    if (fp == nullptr) {
        Log("出力ファイルのオープンに失敗しました。エラー");
        return false;
    }
    const std::string text = FormatTextSamples(dOutput[0], dOutput[1], m_nChannels, count);
    bool bOk = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    if (std::fclose(fp) != 0) bOk = false;
    if (!bOk) {
        std::remove(sName.c_str());
        Log("出力ファイルの書き込みに失敗しました。エラー");
        return false;
    }
    Log(TextWrittenLine(count));
    return true;
}
