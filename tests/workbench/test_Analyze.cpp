// The Analyze command end to end on WAV files, with both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

// A noisy tone: a sine of amplitude 8000 plus uniform noise of +-600.
std::vector<int16_t> NoisyTone(size_t nFrames, int nChannels)
{
    std::vector<int16_t> v(nFrames * static_cast<size_t>(nChannels));
    uint32_t x = 2024;
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1200.0;
        v[i] = static_cast<int16_t>(8000.0 * std::sin(0.013 * static_cast<double>(i / static_cast<size_t>(nChannels))) + noise);
    }
    return v;
}

class AnalyzeTest : public ::testing::Test {
protected:
    TempDir dir;
    TWorkbench wb;
    TForm1& f = *wb.form;

    void LoadTone(size_t nFrames, int nChannels = 1)
    {
        WavSpec wav;
        wav.channels = static_cast<int16_t>(nChannels);
        wav.samples = NoisyTone(nFrames, nChannels);
        WriteFileBytes(dir.File("tone.wav"), BuildWav(wav));
        wb.Load(dir.File("tone.wav"));
    }
    long Count(const std::string& sPrefix) const
    {
        return std::count_if(wb.LogLines().begin(), wb.LogLines().end(),
                             [&](const std::string& l) { return l.rfind(sPrefix, 0) == 0; });
    }
    // Marks the output so that an untouched sample can be told apart.
    void MarkOutput()
    {
        for (int c = 0; c < 2; ++c) std::fill(dOutput[c], dOutput[c] + kMaxSamples, 12345.0);
    }
    bool OutputMarkedIn(int c, int from, int to) const
    {
        for (int i = from; i < to; ++i)
            if (dOutput[c][i] != 12345.0) return false;
        return true;
    }
    // The total step between neighbours in the first n samples: noise makes
    // it larger, de-noising smaller.
    static double Roughness(const double* x, int n)
    {
        double d = 0;
        for (int i = 1; i < n; ++i) d += std::fabs(x[i] - x[i - 1]);
        return d;
    }
};

} // namespace

TEST_F(AnalyzeTest, DefaultFieldsDenoiseTheFirst2048Samples)
{
    LoadTone(2500);
    f.Button3Click();
    EXPECT_TRUE(wb.Logged("Level=7  2^N length=11"));
    EXPECT_TRUE(wb.Logged("viewLen= 2048  mul= 16"));
    EXPECT_EQ(f.Label13->Caption(), "2048");
    EXPECT_EQ(f.m_nLength, 2048);
    EXPECT_EQ(f.m_nThreshMode, 1);
    for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(f.m_dThresh[j], 3276.8);
    for (int j = 4; j <= 5; ++j) EXPECT_DOUBLE_EQ(f.m_dThresh[j], 36044.8);
    EXPECT_TRUE(f.m_bLevelOn[4]);   // checked by the settings defaults
    EXPECT_FALSE(f.m_bLevelOn[6]);
    EXPECT_TRUE(f.m_bAnalyzed);
    EXPECT_TRUE(f.Button5->Enabled());
    EXPECT_TRUE(f.Button6->Enabled());
    EXPECT_FALSE(wb.Screen().Lines(clRed).empty());

    // Inside the window the output is smoother than the input; beyond it
    // the output is still the zero of the load.
    EXPECT_LT(Roughness(dOutput[0], 2048), 0.5 * Roughness(dInput[0], 2048));
    for (int i = 2048; i < kMaxSamples; ++i) ASSERT_EQ(dOutput[0][i], 0.0) << i;
    for (int i = 0; i < kMaxSamples; ++i) ASSERT_EQ(dOutput[1][i], 0.0) << i;  // mono: right untouched
}

TEST_F(AnalyzeTest, ChecksThatSkipAChannel)
{
    f.Edit1->SetText("2000");
    LoadTone(2000);
    // refused: the engine takes no such depth; the run logs it and gives no
    // result. The RI engine at depth 0 passes the window unchanged, as the
    // Daubechies engine does.
    struct Case { const char* level; const char* pow; const char* label; const char* viewLine; bool refused; };
    const Case cases[] = {
        {"7", "11", "2048", nullptr, false},            // 2^N above the loaded count
        {"7", "15", "32768", nullptr, false},           // above the largest analysis length
        {"7", "-1", "0", nullptr, false},               // no power of two
        {"7", "31", "0", nullptr, false},
        {"7", "5", "32", "viewLen= 32  mul= 0", true},  // J > N: the RI engine writes nothing
        {"0", "10", "1024", "viewLen= 1024  mul= 1024", false},
        {"17", "10", "1024", "viewLen= 1024  mul= 0", true},
        {"-1", "10", "1024", "viewLen= 1024  mul= 0", true},
    };
    bool bResult = false;  // some run so far gave a result
    for (const auto& c : cases) {
        MarkOutput();
        f.Edit4->SetText(c.level);
        f.Edit5->SetText(c.pow);
        long nBefore = Count("viewLen= ");
        long nRefusals = Count("エラー：Level=");
        f.Button3Click();
        EXPECT_EQ(f.Label13->Caption(), c.label) << c.pow;
        EXPECT_EQ(Count("viewLen= ") - nBefore, c.viewLine ? 1 : 0) << c.pow;
        EXPECT_EQ(Count("エラー：Level=") - nRefusals, c.refused ? 1 : 0) << c.level << " " << c.pow;
        if (c.viewLine) {
            EXPECT_TRUE(wb.Logged(c.viewLine)) << c.viewLine;
        }
        const bool bPasses = c.viewLine != nullptr && !c.refused;
        if (bPasses) {
            for (int i = 0; i < 1024; ++i) ASSERT_EQ(dOutput[0][i], dInput[0][i]) << i;
            EXPECT_TRUE(OutputMarkedIn(0, 1024, kMaxSamples));
        } else {
            EXPECT_TRUE(OutputMarkedIn(0, 0, kMaxSamples)) << c.level << " " << c.pow;
        }
        EXPECT_TRUE(f.m_bAnalyzed);
        // Without a channel that passed there is no new result to save or
        // blend; an earlier one stays.
        bResult = bResult || bPasses;
        EXPECT_EQ(f.Button5->Enabled(), bResult) << c.level << " " << c.pow;
    }
}

TEST_F(AnalyzeTest, StereoAnalysesBothChannels)
{
    f.Edit1->SetText("4096");
    LoadTone(4096, 2);
    f.Edit5->SetText("12");
    MarkOutput();
    f.Button3Click();
    EXPECT_EQ(Count("viewLen= 4096  mul= 32"), 2);
    EXPECT_FALSE(OutputMarkedIn(1, 0, 1));
    EXPECT_TRUE(OutputMarkedIn(1, 4096, kMaxSamples));
    EXPECT_NEAR(dOutput[1][1000], dInput[1][1000], 1500.0);
}

TEST_F(AnalyzeTest, ZeroThresholdsGiveTheInputBack)
{
    f.Edit1->SetText("16384");
    LoadTone(16384);
    f.Edit5->SetText("14");
    f.Edit11->SetText("0");
    // RI(4,3): the pair is close to the identity, within 4.5e-4 of the peak.
    f.Button3Click();
    double dPeak = 0, dWorst = 0;
    for (int i = 0; i < 16384; ++i) {
        dPeak = std::max(dPeak, std::fabs(dInput[0][i]));
        dWorst = std::max(dWorst, std::fabs(dOutput[0][i] - dInput[0][i]));
    }
    EXPECT_LT(dWorst, 4.5e-4 * dPeak);
    // Daubechies(3): orthonormal, exact up to rounding (relative 5e-11).
    f.RadioButton2->SetChecked(true);
    f.Button3Click();
    dWorst = 0;
    for (int i = 0; i < 16384; ++i) dWorst = std::max(dWorst, std::fabs(dOutput[0][i] - dInput[0][i]));
    EXPECT_LT(dWorst, 5e-11 * dPeak);
}

TEST_F(AnalyzeTest, DaubechiesWithZeroThresholdsKeepsASmallSignalWithin1e9)
{
    // Noise in [-1, 1] from a text file: the orthonormal round trip is exact
    // to about 2e-11 of the amplitude.
    std::string text;
    uint32_t x = 99;
    for (int i = 0; i < 2048; ++i) {
        x = x * 1664525u + 1013904223u;
        text += std::to_string(static_cast<double>(x >> 8) / 8388608.0 - 1.0) + "\n";
    }
    WriteFileText(dir.File("small.txt"), text);
    f.Edit1->SetText("2048");
    wb.Load(dir.File("small.txt"));
    f.RadioButton2->SetChecked(true);
    for (TEdit* e : {f.Edit6, f.Edit7, f.Edit8, f.Edit9, f.Edit10}) e->SetText("0");
    f.Button3Click();
    for (int i = 0; i < 2048; ++i) ASSERT_NEAR(dOutput[0][i], dInput[0][i], 1e-9) << i;
}

TEST_F(AnalyzeTest, DaubechiesDenoisesOnlyTheWindowAndCopiesAtDepthZero)
{
    LoadTone(2500);
    f.RadioButton2->SetChecked(true);
    MarkOutput();
    f.Button3Click();
    EXPECT_TRUE(OutputMarkedIn(0, 2048, kMaxSamples));
    EXPECT_LT(Roughness(dOutput[0], 2048), 0.6 * Roughness(dInput[0], 2048));

    f.Edit4->SetText("0");
    MarkOutput();
    f.Button3Click();
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(dOutput[0][i], dInput[0][i]) << i;
    EXPECT_TRUE(OutputMarkedIn(0, 2048, kMaxSamples));
}

TEST_F(AnalyzeTest, RepeatedRunsGiveTheSameResult)
{
    LoadTone(2500);
    f.Button3Click();
    std::vector<double> first(dOutput[0], dOutput[0] + 2048);
    f.Button3Click();
    EXPECT_EQ(std::vector<double>(dOutput[0], dOutput[0] + 2048), first);
}

TEST_F(AnalyzeTest, BadFieldStopsTheCommandAfterTheWorkBlock)
{
    LoadTone(2500);
    f.Edit6->SetText("0,1");
    MarkOutput();
    EXPECT_THROW(f.Button3Click(), EConvertError);
    EXPECT_NE(f.m_pWork, nullptr);
    EXPECT_TRUE(wb.Logged("Level=7  2^N length=11"));
    EXPECT_FALSE(f.m_bAnalyzed);
    EXPECT_FALSE(f.Button5->Enabled());
    EXPECT_TRUE(OutputMarkedIn(0, 0, kMaxSamples));
}

TEST_F(AnalyzeTest, FailedCloseLeavesWorkingEngines)
{
    LoadTone(2500);
    f.Button3Click();
    f.Edit1->SetText("x");
    f.Button1Click();   // the yes/no box is answered No: the window stays
    ASSERT_FALSE(wb.platform.closed);
    EXPECT_NE(f.m_pWork, nullptr);
    f.Edit1->SetText("2500");
    MarkOutput();
    f.Button3Click();
    EXPECT_FALSE(OutputMarkedIn(0, 0, 1));
}
