// The Save command with the WAV copy-writer and the text writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <sstream>

#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

// Each test gets its own temporary folder and workbench; f binds to the workbench's form, so wb
// must be declared before f for the reference to see a constructed form.
class SaveTest : public ::testing::Test {
protected:
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;

    // Writes the built WAV into the temporary folder and loads it, returning the path so a test
    // can save over it or compare its bytes later.
    std::string LoadWav(const WavSpec& wav, const std::string& sName = "in.wav")
    {
        std::string path = dir.File(sName);
        WriteFileBytes(path, BuildWav(wav));
        wb.Load(path);
        return path;
    }
    // The output arrays stand for an analysis of the loaded input.
    void Save(const std::string& sPath)
    {
        // The path is queued as the save dialog's answer before Button5Click runs, since the click
        // takes its file name from that queue.
        f.m_bResultValid = true;
        wb.platform.saveAnswers.push_back(sPath);
        f.Button5Click();
    }
};

std::vector<int16_t> Noise(size_t n)
{
    return NoiseSamples(n, 12345);
}

} // namespace

TEST_F(SaveTest, MonoCopyWithTheStretchReplaced)
{
    WavSpec wav;
    wav.samples = Noise(3000);
    LoadWav(wav);
    f.m_nLength = 2048;
    // Worked example: i = 0 gives -700.3, saved as -700; i = 2047 gives 1535.25 - 700.3 = 834.95,
    // saved as 834, so conversion truncates toward zero.
    for (int i = 0; i < 2048; ++i) dOutput[0][i] = i * 0.75 - 700.3;
    std::string out = dir.File("out.wav");
    Save(out);

    EXPECT_TRUE(wb.Logged("部分的に変更したものを保存します。"));
    // 6000 is the byte count of the data: 3000 mono samples of two bytes each.
    EXPECT_EQ(wb.LogLines().back(), "書き出した個数 6000");
    Bytes file = ReadFileBytes(out);
    ASSERT_EQ(file.size(), 46u + 6000u);
    const unsigned char header[46] = {
        'R', 'I', 'F', 'F', 0x96, 0x17, 0, 0,  // 38 + 6000 = 6038 = 0x1796
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0, 1, 0, 1, 0,
        0x44, 0xAC, 0, 0,                       // 44100
        0x88, 0x58, 0x01, 0,                    // 88200
        2, 0, 16, 0, 0, 0, 'd', 'a', 't', 'a', 0x70, 0x17, 0, 0};
    Bytes expectedHeader(header, header + 46);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 46), expectedHeader);
    for (int i = 0; i < 3000; ++i) {
        // The first 2048 samples come from dOutput and the rest are copied unchanged from the
        // input.
        int expected = i < 2048 ? static_cast<int>(std::trunc(i * 0.75 - 700.3)) : wav.samples[static_cast<size_t>(i)];
        ASSERT_EQ(GetSample(file, 46 + 2 * static_cast<size_t>(i)), expected) << i;
    }
}

TEST_F(SaveTest, StereoStretchAcrossABlockBoundary)
{
    WavSpec wav;
    wav.channels = 2;
    wav.samples = Noise(2 * (44100 + 20000));
    f.Edit1->SetText("32768");
    f.Edit12->SetText("1");
    LoadWav(wav);
    // With Edit12 set to 1 before loading, the stretch starts at sample 44100, as this assertion
    // checks.
    ASSERT_EQ(f.m_nStartSample, 44100);
    f.m_nLength = 16384;
    for (int i = 0; i < 16384; ++i) {
        dOutput[0][i] = i;
        dOutput[1][i] = -i;
    }
    std::string out = dir.File("st.wav");
    Save(out);
    Bytes file = ReadFileBytes(out);
    ASSERT_EQ(file.size(), 46 + wav.samples.size() * 2);
    for (size_t k = 0; k < 64100; ++k) {
        // Frames 44100 to 60483 are replaced: frame 44100 holds 0 and 0, frame 60483 holds 16383
        // and -16383, and frame 60484 is the input again.
        bool bStretch = k >= 44100 && k < 44100 + 16384;
        int l = bStretch ? static_cast<int>(k - 44100) : wav.samples[2 * k];
        int r = bStretch ? -static_cast<int>(k - 44100) : wav.samples[2 * k + 1];
        // Each frame takes four bytes after the 46-byte header, left sample first.
        ASSERT_EQ(GetSample(file, 46 + 4 * k), l) << k;
        ASSERT_EQ(GetSample(file, 46 + 4 * k + 2), r) << k;
    }
}

TEST_F(SaveTest, ValuesAreTruncatedAndSaturated)
{
    WavSpec wav;
    wav.samples = Noise(16);
    LoadWav(wav);
    f.m_nLength = 8;
    const double values[8] = {1.9, -1.9, 32767.7, 40000.0, -40000.0, -32768.0, std::nan(""), 0.5};
    // 1.9 and -1.9 truncate to 1 and -1, values past the 16-bit range clamp to 32767 or -32768,
    // NaN becomes 0, and 0.5 truncates to 0.
    const int expected[8] = {1, -1, 32767, 32767, -32768, -32768, 0, 0};
    std::copy(values, values + 8, dOutput[0]);
    std::string out = dir.File("v.wav");
    Save(out);
    Bytes file = ReadFileBytes(out);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(GetSample(file, 46 + 2 * i), expected[i]) << i;
    EXPECT_EQ(GetSample(file, 46 + 2 * 8), wav.samples[8]);
}

TEST_F(SaveTest, NoAnalysisAndTrailingChunkAreCopiedAsTheyAre)
{
    WavSpec wav;
    wav.samples = Noise(100);
    wav.trailing = {'L', 'I', 'S', 'T', 2, 0, 0, 0, 'x', 'y'};
    LoadWav(wav);
    // A length of 0 replaces nothing, so the data and the trailing LIST chunk pass through: 210 is
    // 200 data bytes plus the 10 chunk bytes.
    f.m_nLength = 0;
    std::string out = dir.File("copy.wav");
    Save(out);
    Bytes in = BuildWav(wav), file = ReadFileBytes(out);
    EXPECT_EQ(wb.LogLines().back(), "書き出した個数 210");
    // The input's header is 44 bytes and the output's 46, so everything after each header must
    // match.
    EXPECT_EQ(Bytes(file.begin() + 46, file.end()), Bytes(in.begin() + 44, in.end()));
}

TEST_F(SaveTest, ExistingNameIsRefusedAndLeftAlone)
{
    WavSpec wav;
    wav.samples = Noise(100);
    std::string input = LoadWav(wav);
    Bytes before = ReadFileBytes(input);
    f.m_nLength = 64;
    std::fill(dOutput[0], dOutput[0] + 64, 1.0);
    std::string other = dir.File("other.txt");
    WriteFileText(other, "keep");
    ::chmod(other.c_str(), 0);   // existing but unreadable (for a user other than root)
    std::string pipe = dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The loaded input, an unreadable file and a FIFO all count as existing names; each save is
    // refused with the same error box.
    for (const std::string& name : {input, other, pipe}) {
        Save(name);
        ASSERT_FALSE(wb.platform.messageBoxes.empty());
        EXPECT_EQ(wb.platform.messageBoxes.back().text, "指定した名前のファイルは既に存在します。名前を変えてください。");
        EXPECT_EQ(wb.platform.messageBoxes.back().caption, "エラー");
        EXPECT_EQ(wb.platform.messageBoxes.back().flags, MB_OK);
    }
    EXPECT_EQ(ReadFileBytes(input), before);
    ::chmod(other.c_str(), 0600);
    EXPECT_EQ(ReadFileBytes(other), Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(SaveTest, EndingChoosesTheFormat)
{
    WavSpec wav;
    wav.channels = 2;
    wav.samples = Noise(2 * 3000);
    LoadWav(wav);
    f.m_nLength = 4;
    dOutput[0][0] = 0.1;
    dOutput[1][0] = 1234.5678;
    struct Case { const char* typed; const char* saved; bool wav; };
    // Only the exact endings .wav and .WAV select the WAV writer and a name with no ending gets
    // .wav appended; .Wav and .txt go to the text writer.
    const Case cases[] = {{"a.wav", "a.wav", true}, {"b.WAV", "b.WAV", true}, {"c", "c.wav", true},
                          {"d.Wav", "d.Wav", false}, {"e.txt", "e.txt", false}};
    for (const auto& c : cases) {
        Save(dir.File(c.typed));
        Bytes file = ReadFileBytes(dir.File(c.saved));
        ASSERT_FALSE(file.empty()) << c.saved;
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4) == "RIFF", c.wav) << c.saved;
        if (!c.wav) {
            std::string text(file.begin(), file.end());
            // The text writer writes 2500 lines, Edit1's default count, not m_nLength's 4 frames;
            // 1234.567749 rather than 1234.567800 shows the value passes through single precision.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2500);
            EXPECT_EQ(text.substr(0, text.find('\n')), "0.100000,1234.567749");
        }
    }
}

TEST_F(SaveTest, TextLoadedInputWritesNoWav)
{
    WriteFileText(dir.File("in.txt"), "1\n2\n3\n");
    wb.Load(dir.File("in.txt"));
    // With an input loaded from text, the save is announced in the log, yet no WAV file is
    // created.
    Save(dir.File("out.wav"));
    EXPECT_TRUE(wb.Logged("部分的に変更したものを保存します。"));
    EXPECT_FALSE(FileExists(dir.File("out.wav")));
}

TEST_F(SaveTest, CancelWritesNothing)
{
    f.m_bResultValid = true;
    // A nullopt answer stands for a cancelled dialog; nothing reaches the log.
    wb.platform.saveAnswers.push_back(std::nullopt);
    f.Button5Click();
    EXPECT_TRUE(wb.LogLines().empty());
}
