// The Load command with the WAV and text readers behind it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

// Each value is (i * nStep) % 20000 - 10000, so the ramp stays within -10000 ... 9999 and wraps;
// with the default step, i = 3000 gives 21000 % 20000 - 10000 = -9000.
std::vector<int16_t> Ramp(size_t n, int nStep = 7)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((static_cast<int>(i) * nStep) % 20000 - 10000);
    return v;
}

// The fourteen lines the header reader logs for a canonical mono file.
std::vector<std::string> CanonicalHeaderLines(const Bytes& file, int nRate, int nChannels, int nDataBytes)
{
    // The RIFF size is the file size less 8 bytes, the average byte rate is nRate * 2 * nChannels
    // and the block size is 2 * nChannels, because every file here has 16-bit samples.
    return {"RIFF", IntToStr(static_cast<int64_t>(file.size()) - 8), "WAVE", "+sub chanck 1", "fmt ", "16",
            " freq=" + IntToStr(nRate), " channel=" + IntToStr(nChannels),
            " navg=" + IntToStr(nRate * 2 * nChannels), " nblock=" + IntToStr(2 * nChannels), " nbit=16",
            "+sub chanck 2", "data", IntToStr(nDataBytes)};
}

// Each test gets its own temporary directory and workbench; f refers to the workbench's form and
// is declared after wb, so it is initialised after it.
class LoadTest : public ::testing::Test {
protected:
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;

    // Builds the WAV bytes from the spec, writes them into the temporary directory and returns the
    // full path.
    std::string Write(const std::string& sName, const WavSpec& wav)
    {
        std::string path = dir.File(sName);
        WriteFileBytes(path, BuildWav(wav));
        return path;
    }
};

} // namespace

// 3000 samples are written but only 2500 are read, the count the log reports. Samples 5 and 6 hold
// the extremes, so the min/max line spans the full 16-bit range. The header block appears twice,
// once before the count to read and once before the count read; the data chunk is 3000 * 2 = 6000
// bytes.
TEST_F(LoadTest, CanonicalMonoFileLogsEveryLineInOrder)
{
    WavSpec wav;
    wav.samples = Ramp(3000);
    wav.samples[5] = 32767;
    wav.samples[6] = -32768;
    std::string path = Write("a.wav", wav);
    Bytes file = BuildWav(wav);
    wb.Load(path);

    std::vector<std::string> expected = {"ファイルサイズは " + IntToStr(static_cast<int64_t>(file.size())) + "　です。 "};
    auto header = CanonicalHeaderLines(file, 44100, 1, 6000);
    expected.insert(expected.end(), header.begin(), header.end());
    expected.push_back(" 読み込む個数 2500");
    expected.insert(expected.end(), header.begin(), header.end());
    expected.push_back("読み出した個数 2500");
    expected.push_back("32767 dminmax -32768");
    EXPECT_EQ(wb.LogLines(), expected);

    EXPECT_EQ(f.m_nStartSample, 0);
    EXPECT_EQ(f.Label16->Caption(), "0");
    EXPECT_EQ(f.m_nCount, 2500);
    EXPECT_TRUE(f.m_bWav);
    EXPECT_TRUE(f.m_bLoaded);
    EXPECT_FALSE(f.m_bAnalyzed);
    for (int i = 0; i < 2500; ++i) ASSERT_EQ(dInput[0][i], wav.samples[static_cast<size_t>(i)]) << i;
    // The slot just past the frames read must be zero.
    EXPECT_EQ(dInput[0][2500], 0.0);
    EXPECT_TRUE(f.Button3->Enabled());
    EXPECT_TRUE(f.Button4->Enabled());
    // Save and Overlap stay disabled until an analysis has run.
    EXPECT_FALSE(f.Button5->Enabled());
    EXPECT_FALSE(f.Button6->Enabled());
}

// Covers an 18-byte and a 40-byte format chunk, a fact chunk and a LIST chunk before the data.
// std::search requires each case's lines to appear in order and next to each other in the log. A
// fresh workbench per case keeps the log limited to that one load.
TEST_F(LoadTest, ChunkLayoutsPlaceTheFirstSampleRight)
{
    struct Case { const char* name; int formatSize; bool fact; bool list; std::vector<std::string> lines; };
    const Case cases[] = {
        {"fmt18", 18, false, false, {"+sub chanck 2", "data", "200"}},
        {"fact", 16, true, false, {"fact", "4", "warning: fact chanck has", "data", "data", "200"}},
        {"list", 16, false, true, {"LIST", "10", "error:head is not 'data' ", " find <data>", "200"}},
        {"fmt40", 40, false, false, {"40", " freq=8000"}},
    };
    for (const auto& c : cases) {
        TWorkbench wb2;
        WavSpec wav;
        wav.sampleRate = 8000;
        wav.formatSize = c.formatSize;
        wav.factChunk = c.fact;
        wav.listChunk = c.list;
        wav.samples = Ramp(100, 301);
        wb2.Load(Write(std::string(c.name) + ".wav", wav));
        const auto& log = wb2.LogLines();
        auto it = std::search(log.begin(), log.end(), c.lines.begin(), c.lines.end());
        EXPECT_NE(it, log.end()) << c.name;
        EXPECT_EQ(log[log.size() - 2], "読み出した個数 100") << c.name;
        for (int i = 0; i < 100; ++i) ASSERT_EQ(dInput[0][i], wav.samples[static_cast<size_t>(i)]) << c.name << i;
    }
}

// With CheckBox3 cleared the right channel is selected, yet both channels are still de-interleaved
// into dInput[0] and dInput[1].
TEST_F(LoadTest, StereoWithRightChannelSelected)
{
    WavSpec wav;
    wav.channels = 2;
    wav.samples = Ramp(2 * 3000, 13);
    f.CheckBox3->SetChecked(false);
    wb.Load(Write("s.wav", wav));
    EXPECT_EQ(f.m_nChannels, 2);
    EXPECT_EQ(f.m_nChannelSel, 1);
    // The running min/max starts at 0 and covers both channels, matching the values the form
    // stores.
    double dMin = 0, dMax = 0;
    for (int i = 0; i < 2500; ++i) {
        ASSERT_EQ(dInput[0][i], wav.samples[2 * static_cast<size_t>(i)]);
        ASSERT_EQ(dInput[1][i], wav.samples[2 * static_cast<size_t>(i) + 1]);
        dMin = std::min({dMin, dInput[0][i], dInput[1][i]});
        dMax = std::max({dMax, dInput[0][i], dInput[1][i]});
    }
    EXPECT_EQ(f.m_dMin, dMin);
    EXPECT_EQ(f.m_dMax, dMax);
    EXPECT_EQ(wb.LogLines()[wb.LogLines().size() - 2], "読み出した個数 2500");
}

// At 44100 Hz the start time in seconds becomes a frame index: 0.5 gives 22050, and 0.78 gives
// 34398, which leaves 35000 - 34398 = 602 frames. A count of 1 is raised to 3 and 100000 is capped
// at 32768. A negative start becomes 0, and 1e300 saturates at 2147483647.
TEST_F(LoadTest, StartTimeAndCountClamps)
{
    WavSpec wav;
    wav.samples = Ramp(70000 / 2);  // 35000 frames
    std::string path = Write("long.wav", wav);

    struct Case { const char* count; const char* start; int nCount; int nStart; int nRead; };
    const Case cases[] = {
        {"1", "0", 3, 0, 3},
        {"100000", "0", 32768, 0, 32768},
        {"2500", "0.5", 2500, 22050, 2500},
        {"2500", "-2", 2500, 0, 2500},
        {"2500", "0.78", 2500, 34398, 602},   // fewer frames left than asked
        {"2500", "1.5", 2500, 66150, 0},      // beyond the end
        {"2500", "1e300", 2500, 2147483647, 0},
    };
    for (const auto& c : cases) {
        f.Edit1->SetText(c.count);
        f.Edit12->SetText(c.start);
        wb.Load(path);
        EXPECT_EQ(f.m_nCount, c.nCount) << c.start;
        EXPECT_EQ(f.m_nStartSample, c.nStart) << c.start;
        EXPECT_EQ(f.Label16->Caption(), IntToStr(c.nStart));
        const auto& log = wb.LogLines();
        bool bLine = std::find(log.begin(), log.end(), "読み出した個数 " + IntToStr(c.nRead)) != log.end();
        EXPECT_TRUE(bLine) << c.start;
        bool bBeyond = std::find(log.begin(), log.end(), "エラー：入力WAVの長さが読み込み開始時間より短いです。 ") != log.end();
        // The "shorter than the start time" error must appear exactly when nothing was read.
        EXPECT_EQ(bBeyond, c.nRead == 0) << c.start;
        if (c.nRead > 0) {
            EXPECT_EQ(dInput[0][0], wav.samples[static_cast<size_t>(c.nStart)]);
        }
        // The buffer is zero right after the last frame read, including at index 0 when nothing
        // was read.
        EXPECT_EQ(dInput[0][c.nRead], 0.0);
    }
}

// The header says 8 bits and the error is logged, but the samples are still decoded as 16-bit
// values.
TEST_F(LoadTest, EightBitFileIsReportedAndReadAsSixteenBit)
{
    WavSpec wav;
    wav.bits = 8;
    wav.samples = Ramp(10);
    wb.Load(Write("b8.wav", wav));
    EXPECT_TRUE(wb.Logged("エラー：データサイズが16ビットのみ対応しています。これは、8ビットです。 "));
    EXPECT_EQ(dInput[0][3], wav.samples[3]);
}

// Only the exact endings ".txt" and ".TXT" select the text reader; "x.Txt" and a bare "txt" with
// no dot go to the WAV reader.
TEST_F(LoadTest, NameEndingChoosesTheReader)
{
    const std::string text = "1\n2\n3\n";
    struct Case { const char* name; bool text; };
    const Case cases[] = {{"x.txt", true}, {"x.TXT", true}, {"x.Txt", false}, {"x.wav", false}, {"txt", false}};
    for (const auto& c : cases) {
        std::string path = dir.File(c.name);
        WriteFileText(path, text);
        wb.Load(path);
        EXPECT_EQ(wb.Logged("read a text file"), c.text) << c.name;
        EXPECT_EQ(f.m_bWav, !c.text) << c.name;
        if (c.text) {
            EXPECT_EQ(dInput[0][2], 3.0);
        }
    }
}

// The second load, with a 0.5 s start, sets the start sample to 22050. The text load that follows
// leaves it and the label unchanged. Its two comma-separated columns make two channels.
TEST_F(LoadTest, TextLoadKeepsTheStartSampleOfTheLastWav)
{
    WavSpec wav;
    wav.samples = Ramp(50000);
    wb.Load(Write("a.wav", wav));
    f.Edit12->SetText("0.5");
    wb.Load(dir.File("a.wav"));
    ASSERT_EQ(f.m_nStartSample, 22050);
    WriteFileText(dir.File("t.txt"), "0.5,-0.25\n1,2\n");
    wb.Load(dir.File("t.txt"));
    EXPECT_EQ(f.m_nStartSample, 22050);
    EXPECT_EQ(f.Label16->Caption(), "22050");
    EXPECT_FALSE(f.m_bWav);
    EXPECT_EQ(f.m_nChannels, 2);
}

// A nullopt open answer stands for a cancelled dialog. The buffers and the analysed flag stay as
// they were, nothing is logged, and Analyze stays disabled because nothing was ever loaded.
TEST_F(LoadTest, CancelChangesNothing)
{
    dInput[0][10] = 5.0;
    dOutput[1][10] = 6.0;
    f.m_bAnalyzed = true;
    wb.platform.openAnswers.push_back(std::nullopt);
    f.Button2Click();
    EXPECT_EQ(dInput[0][10], 5.0);
    EXPECT_EQ(dOutput[1][10], 6.0);
    EXPECT_TRUE(f.m_bAnalyzed);
    EXPECT_FALSE(f.Button3->Enabled());
    EXPECT_TRUE(wb.LogLines().empty());
}

// A missing file, a directory and a FIFO each end the log with the path followed by the open-error
// line.
TEST_F(LoadTest, UnopenableFileLogsItsNameAndTheError)
{
    // A pipe would block a reader until someone writes to it.
    ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
    for (const std::string& path : {dir.File("missing.wav"), dir.Path(), dir.File("pipe.wav")}) {
        wb.Load(path);
        ASSERT_GE(wb.LogLines().size(), 2u);
        EXPECT_EQ(wb.LogLines()[wb.LogLines().size() - 2], path);
        EXPECT_EQ(wb.LogLines().back(), "ファイルがオープンできません。エラー ");
        EXPECT_FALSE(f.m_bLoaded);
    }
}

// A direct call lets EConvertError escape. Through wb.app.Handle the same error is recorded in
// platform.exceptions, with the bad text quoted. The second open answer is needed because the
// dialog is asked again.
TEST_F(LoadTest, BadNumberStopsTheCommandWithAConversionError)
{
    WavSpec wav;
    wav.samples = Ramp(100);
    f.Edit1->SetText("abc");
    wb.platform.openAnswers.push_back(Write("a.wav", wav));
    EXPECT_THROW(f.Button2Click(), EConvertError);
    EXPECT_FALSE(f.m_bLoaded);
    EXPECT_FALSE(f.Button3->Enabled());

    // Through the application, the error is shown and the program goes on.
    wb.platform.openAnswers.push_back(dir.File("a.wav"));
    wb.app.Handle([&] { f.Button2->Click(); });
    ASSERT_EQ(wb.platform.exceptions.size(), 1u);
    EXPECT_NE(wb.platform.exceptions[0].find("'abc'"), std::string::npos);
}

// Building the workbench shows exactly one MB_OK notice. Only Load (Button2) and Exit (Button1)
// start enabled, and the client area is 704 x 481.
TEST(Startup, ShowsTheNoticeAndStartsWithTheFormDefaults)
{
    TWorkbench wb;
    ASSERT_EQ(wb.platform.messageBoxes.size(), 1u);
    EXPECT_EQ(wb.platform.messageBoxes[0].caption, "ご注意");
    EXPECT_EQ(wb.platform.messageBoxes[0].flags, MB_OK);
    TForm1& f = *wb.form;
    EXPECT_TRUE(f.Button2->Enabled());
    EXPECT_TRUE(f.Button1->Enabled());
    for (TButton* b : {f.Button3, f.Button4, f.Button5, f.Button6}) EXPECT_FALSE(b->Enabled()) << b->Name();
    EXPECT_TRUE(f.RadioButton1->Checked());
    EXPECT_FALSE(f.RadioButton2->Checked());
    EXPECT_FALSE(f.Image1->Visible());
    EXPECT_EQ(f.ClientWidth(), 704);
    EXPECT_EQ(f.ClientHeight(), 481);
    EXPECT_FALSE(f.m_bLoaded);
}

// Exit must go through the close event exactly once.
TEST(Exit, ClosesTheWindowThroughTheCloseEvent)
{
    TWorkbench wb;
    wb.form->Button1->Click();
    EXPECT_EQ(wb.platform.closes, 1);
    EXPECT_TRUE(wb.platform.closed);
}
