// The Load command: choose a file, read it as text or WAV by its name's
// ending, scale and draw it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Main1.h"
#include "SysUtils.h"

namespace {

// A field's number; a text that is none stops the command with an error
// that names the field by its caption, as the settings do at close.
int FieldInt(const TEdit& edit, const TLabel& label)
{
    try {
        return StrToInt(edit.Text());
    } catch (const EConvertError&) {
        throw EConvertError(label.Caption() + ": '" + edit.Text() + "' is not a valid integer");
    }
}
double FieldFloat(const TEdit& edit, const TLabel& label)
{
    try {
        return StrToFloat(edit.Text());
    } catch (const EConvertError&) {
        throw EConvertError(label.Caption() + ": '" + edit.Text() + "' is not a valid number");
    }
}

// Edit1's text as a frame count, clamped to what the arrays hold.
int ClampedCount(const TEdit& edit, const TLabel& label)
{
    return std::clamp(FieldInt(edit, label), 3, kMaxSamples);
}

// The open test: the name is a plain file that opens for reading. A folder
// would open but hold no samples, and a pipe or device could block the
// window for ever.
FILE* OpenForCheck(const std::string& sName)
{
    int fd = ::open(sName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    FILE* fp = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fp = ::fdopen(fd, "r");
    if (fp == nullptr) ::close(fd);
    return fp;
}

} // namespace

void TForm1::Button2Click()
{
    // A cancelled dialog or a file that does not open changes nothing: the
    // loaded input and any result of it stay.
    if (!OpenDialog1->Execute()) return;
    const std::string sName = OpenDialog1->FileName;

    m_fpCheck = OpenForCheck(sName);
    if (m_fpCheck == nullptr) {
        Log(sName);
        Log("ファイルがオープンできません。エラー ");
        return;
    }
    struct stat st {};
    const bool bStat = ::fstat(::fileno(m_fpCheck), &st) == 0;
    std::fclose(m_fpCheck);
    m_fpCheck = nullptr;

    // A new input: the old one, its format and its result are gone.
    m_bAnalyzed = false;
    SetResultValid(false);
    std::fill(&dInput[0][0], &dInput[0][0] + 2 * kMaxSamples, 0.0);
    std::fill(&dOutput[0][0], &dOutput[0][0] + 2 * kMaxSamples, 0.0);
    m_WaveFormat = TWaveFormat{};
    m_nSampleRate = 0;
    m_nBlockAlign = 0;
    m_nBits = 0;
    m_nAvgBytes = 0;
    m_nDataSize = 0;
    m_bInputPcm16 = false;
    m_sNotPcm16.clear();
    m_sInputName = sName;
    m_nFileSize = bStat ? static_cast<int64_t>(st.st_size) : 0;
    m_nInputDev = bStat ? static_cast<uint64_t>(st.st_dev) : 0;
    m_nInputIno = bStat ? static_cast<uint64_t>(st.st_ino) : 0;

    // The old input is gone: until this load succeeds, nothing is loaded.
    m_bLoaded = false;
    m_nFramesRead = 0;
    Button3->SetEnabled(false);
    Button4->SetEnabled(false);
    try {
        Memo1->Lines.Clear();
        Log("ファイルサイズは " + IntToStr(m_nFileSize) + "　です。 ");

        if (NameEndsWith(sName, ".txt") || NameEndsWith(sName, ".TXT")) {
            Log("read a text file");
            m_nChannelSel = 0;
            m_bWav = false;
            m_nChannels = 1;
            m_bInputPcm16 = true;
            m_nCount = ClampedCount(*Edit1, *Label1);
            Log(" 読み込む個数 " + IntToStr(m_nCount));
            ReadTextFile(m_nCount);
        } else {
            ReadWavHeader(false);
            if (m_nBits != 16)
                Log("エラー：データサイズが16ビットのみ対応しています。これは、" + IntToStr(m_nBits) + "ビットです。 ");
            m_bWav = true;
            if (m_nChannels == 2)
                m_nChannelSel = CheckBox3->Checked() ? 0 : 1;
            else
                m_nChannelSel = 0;
            // Seconds to frames; a start that does not fit saturates and so
            // lies beyond the end of any file.
            double dStart = FieldFloat(*Edit12, *Label14) * static_cast<double>(m_nSampleRate);
            m_nStartSample = std::max(TruncToInt32(dStart), 0);
            Label16->SetCaption(IntToStr(m_nStartSample));
            m_nCount = ClampedCount(*Edit1, *Label1);
            Log(" 読み込む個数 " + IntToStr(m_nCount));
            ReadWavData(m_nCount);
        }
    } catch (...) {
        // Not half a load: the arrays are already empty.
        UnloadInput();
        throw;
    }
    AutoScale();
    m_bLoaded = true;
    Button4->SetEnabled(true);
    // Nothing read (a start beyond the end, an empty file): nothing to
    // analyse, and a save would write silence as a result.
    if (m_nFramesRead > 0)
        Button3->SetEnabled(true);
    else
        Log("エラー：読み込めたデータがありません。解析できません。 ");
    DrawBackground();
    DrawWaveforms();
}

void TForm1::UnloadInput()
{
    m_bLoaded = false;
    m_bAnalyzed = false;
    m_nFramesRead = 0;
    SetResultValid(false);
    Button3->SetEnabled(false);
    Button4->SetEnabled(false);
    ClearView();
}
