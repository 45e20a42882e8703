// The Load command: choose a file, read it as text or WAV by its name's
// ending, scale and draw it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "Main1.h"
#include "SysUtils.h"

namespace {

// Edit1's text as a frame count, clamped to what the arrays hold.
int ClampedCount(const std::string& sText)
{
    return std::clamp(StrToInt(sText), 3, kMaxSamples);
}

// The open test: the name is a plain file that opens for reading. A folder
// would open but hold no samples, and a pipe or device could block the
// window for ever.
FILE* OpenForCheck(const std::string& sName)
{
    struct stat st {};
    if (::stat(sName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(sName.c_str(), "r");
}

} // namespace

void TForm1::Button2Click()
{
    m_nFileSize = 0;
    m_bAnalyzed = false;
    std::fill(&dInput[0][0], &dInput[0][0] + 2 * kMaxSamples, 0.0);
    std::fill(&dOutput[0][0], &dOutput[0][0] + 2 * kMaxSamples, 0.0);

    if (!OpenDialog1->Execute()) return;
    const std::string sName = OpenDialog1->FileName;

    m_fpCheck = OpenForCheck(sName);
    if (m_fpCheck == nullptr) {
        Log(sName);
        Log("ファイルがオープンできません。エラー ");
        return;
    }
    Memo1->Lines.Clear();
    struct stat st {};
    m_nFileSize = ::stat(sName.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    Log("ファイルサイズは " + IntToStr(m_nFileSize) + "　です。 ");
    std::fclose(m_fpCheck);
    m_fpCheck = nullptr;

    if (NameEndsWith(sName, ".txt") || NameEndsWith(sName, ".TXT")) {
        Log("read a text file");
        m_nChannelSel = 0;
        m_bWav = false;
        m_nChannels = 1;
        m_nCount = ClampedCount(Edit1->Text());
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
        double dStart = StrToFloat(Edit12->Text()) * static_cast<double>(m_nSampleRate);
        m_nStartSample = std::max(TruncToInt32(dStart), 0);
        Label16->SetCaption(IntToStr(m_nStartSample));
        m_nCount = ClampedCount(Edit1->Text());
        Log(" 読み込む個数 " + IntToStr(m_nCount));
        ReadWavData(m_nCount);
    }
    AutoScale();
    m_bLoaded = true;
    DrawBackground();
    DrawWaveforms();
    Button3->SetEnabled(true);
    Button4->SetEnabled(true);
}
