// Window paths that used to report a failure as a success or lose data
// silently: a Load that fails on a field or reads nothing, a refused Save,
// the RI engine at depth 0, and a text file holding infinities. One table,
// each case on a fresh workbench through the scripted platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "SysUtils.h"
#include "TestFiles.h"
#include "WavFile.h"
#include "Workbench.h"

namespace {

const char* const kNoFrames = "エラー：読み込めたデータがありません。解析できません。 ";
const char* const kInputChanged = "エラー：入力ファイルが読み込み時から変わっています。保存しません。 ";

struct Bench {
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;

    std::string Wav(const std::string& name, size_t frames, int16_t channels, uint32_t seed)
    {
        WavSpec wav;
        wav.channels = channels;
        wav.samples = NoiseSamples(frames * static_cast<size_t>(channels), seed);
        WriteFileBytes(dir.File(name), BuildWav(wav));
        return dir.File(name);
    }
    // Clicks as the user does: a disabled button does nothing, an error is
    // shown and the program goes on.
    void Click(TButton* button) { wb.app.Handle([&] { button->Click(); }); }
    void Load(const std::string& path)
    {
        wb.platform.openAnswers.push_back(path);
        Click(f.Button2);
    }
    bool Save(const std::string& name)
    {
        wb.platform.saveAnswers.push_back(dir.File(name));
        Click(f.Button5);
        return FileExists(dir.File(name));
    }
    bool Curves() { return !wb.Screen().Lines(clBlue).empty() || !wb.Screen().Lines(clRed).empty(); }
};

struct Expect {
    bool analyze, overlap, save, curves;
};

struct Case {
    const char* what;
    std::function<void(Bench&)> run;   // ends in the state checked below
    Expect expect;
    std::function<void(Bench&)> check; // what else holds for this case
};

const Case kCases[] = {
    {"a load that fails on the start time",
     [](Bench& b) {
         b.Load(b.Wav("a.wav", 3000, 1, 1));
         b.Click(b.f.Button3);
         ASSERT_TRUE(b.f.Button5->Enabled());
         b.f.Edit12->SetText("abc");
         b.Load(b.dir.File("a.wav"));
         // Analyze and Save after it do nothing: no silence saved as a result.
         b.Click(b.f.Button3);
         EXPECT_FALSE(b.Save("after.wav"));
         EXPECT_FALSE(b.wb.LoggedStart("書き出した個数"));
     },
     {false, false, false, false},
     [](Bench& b) {
         ASSERT_EQ(b.wb.platform.exceptions.size(), 1u);
         // Named by the field's caption, as the settings do at close.
         EXPECT_EQ(b.wb.platform.exceptions[0], b.f.Label14->Caption() + ": 'abc' is not a valid number");
         EXPECT_FALSE(b.f.m_bLoaded);
         EXPECT_FALSE(b.f.Button4->Enabled());
     }},
    {"a load that fails on the frame count",
     [](Bench& b) {
         b.Load(b.Wav("a.wav", 3000, 1, 1));
         b.Click(b.f.Button3);
         b.f.Edit1->SetText("many");
         b.Load(b.dir.File("a.wav"));
     },
     {false, false, false, false},
     [](Bench& b) {
         ASSERT_EQ(b.wb.platform.exceptions.size(), 1u);
         EXPECT_EQ(b.wb.platform.exceptions[0], b.f.Label1->Caption() + ": 'many' is not a valid integer");
     }},
    {"a refused save changes nothing",
     [](Bench& b) {
         const std::string a = b.Wav("a.wav", 3000, 2, 2);
         b.Load(a);
         b.Click(b.f.Button3);
         // The input swapped for a mono file: the save is refused ...
         ASSERT_EQ(std::rename(a.c_str(), b.dir.File("kept.wav").c_str()), 0);
         b.Wav("a.wav", 3000, 1, 3);
         EXPECT_FALSE(b.Save("refused.wav"));
         EXPECT_TRUE(b.wb.Logged(kInputChanged + a));
         EXPECT_EQ(b.f.m_nChannels, 2);
         EXPECT_EQ(b.f.m_WaveFormat.nChannels, 2);
         EXPECT_EQ(b.f.m_nBlockAlign, 4);
         // ... so the next Overlap still blends both channels: the fade
         // reaches the input at both ends of the window, and the input
         // follows the window up to the frames loaded (2500) ...
         b.Click(b.f.Button6);
         for (int c = 0; c < 2; ++c) {
             EXPECT_EQ(dOutput[c][0], dInput[c][0]) << c;
             EXPECT_EQ(dOutput[c][2047], dInput[c][2047]) << c;
             for (int i = 2048; i < 2500; ++i) ASSERT_EQ(dOutput[c][i], dInput[c][i]) << c << " " << i;
         }
         // ... and with the input back, the save holds both blended channels.
         ASSERT_EQ(std::rename(b.dir.File("kept.wav").c_str(), a.c_str()), 0);
         ASSERT_TRUE(b.Save("saved.wav"));
         const Bytes saved = ReadFileBytes(b.dir.File("saved.wav"));
         const Bytes input = ReadFileBytes(a);
         ASSERT_EQ(saved.size(), 46u + 3000u * 4u);
         for (size_t i : {0u, 2047u})
             for (size_t c = 0; c < 2; ++c)
                 EXPECT_EQ(GetSample(saved, 46 + 4 * i + 2 * c), GetSample(input, 44 + 4 * i + 2 * c)) << c << " " << i;
     },
     {true, true, true, true},
     [](Bench&) {}},
    {"RI(4,3)-Spline at level 0 gives the input unchanged",
     [](Bench& b) {
         b.Load(b.Wav("a.wav", 3000, 1, 4));
         b.f.Edit4->SetText("0");
         b.Click(b.f.Button3);
     },
     {true, true, true, true},
     [](Bench& b) {
         for (int i = 0; i < 2048; ++i) ASSERT_EQ(dOutput[0][i], dInput[0][i]) << i;
         ASSERT_TRUE(b.Save("level0.wav"));
         const Bytes saved = ReadFileBytes(b.dir.File("level0.wav"));
         const Bytes input = ReadFileBytes(b.dir.File("a.wav"));
         EXPECT_EQ(saved.size(), 46u + 6000u);
         // The samples are the input's, none of them silence.
         for (size_t i : {0u, 1000u, 2047u}) EXPECT_EQ(GetSample(saved, 46 + 2 * i), GetSample(input, 44 + 2 * i));
     }},
    {"a start time beyond the end reads nothing",
     [](Bench& b) {
         b.f.Edit12->SetText("10");
         b.Load(b.Wav("a.wav", 3000, 1, 5));
         b.Click(b.f.Button3);
         EXPECT_FALSE(b.Save("empty.wav"));
     },
     {false, false, false, true},  // the empty signal's flat line, as for an empty text file
     [](Bench& b) {
         EXPECT_TRUE(b.wb.Logged("読み出した個数 0"));
         EXPECT_TRUE(b.wb.Logged(kNoFrames));
         EXPECT_FALSE(b.wb.LoggedStart("Level="));
     }},
    {"a text file with infinities scales to its finite values",
     [](Bench& b) {
         WriteFileText(b.dir.File("s.txt"), "100\ninf\n-100\n50\n-inf\n0\n");
         b.f.Edit1->SetText("6");
         b.Load(b.dir.File("s.txt"));
     },
     {true, false, false, true},
     [](Bench& b) {
         // 189 rows over the range -100 ... 100, offset 0.
         EXPECT_TRUE(b.wb.Logged("100 dminmax -100"));
         EXPECT_EQ(b.f.Edit2->Text(), FloatToStr(static_cast<double>(static_cast<float>(189.0 / 200.0))));
         EXPECT_EQ(b.f.Edit3->Text(), "0");
     }},
};

TEST(NothingLost, FailuresLeaveTheWindowHonest)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bench b;
        c.run(b);
        EXPECT_EQ(b.f.Button3->Enabled(), c.expect.analyze);
        EXPECT_EQ(b.f.Button6->Enabled(), c.expect.overlap);
        EXPECT_EQ(b.f.Button5->Enabled(), c.expect.save);
        EXPECT_EQ(b.Curves(), c.expect.curves);
        c.check(b);
    }
}

} // namespace
