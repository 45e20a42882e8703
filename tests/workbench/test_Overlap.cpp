// The Overlap command: tail copy and the half-cosine cross-fade of the seams.
#include <gtest/gtest.h>

#include <cmath>

#include "SysUtils.h"
#include "Workbench.h"

namespace {

// SetUp fakes a finished analysis of 3000 stereo frames with a 2048-point window, without loading
// a file. in and out keep copies of the starting buffers for the expected values, because the
// command overwrites dInput and dOutput.
class OverlapTest : public ::testing::Test {
protected:
    TWorkbench wb;
    TForm1& f = *wb.form;
    double in[2][3000], out[2][3000];

    void SetUp() override
    {
        f.m_nLength = 2048;
        f.m_bResultValid = true;   // the output stands for an analysis
        f.m_nCount = 3000;
        f.m_nChannels = 2;
        f.m_bLoaded = true;
        f.m_bAnalyzed = true;
        f.DrawBackground();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 3000; ++i) {
                dInput[c][i] = in[c][i] = 1000.0 * std::sin(0.01 * i + c);
                // Output past the window is zero, so a copied tail is easy to see.
                dOutput[c][i] = out[c][i] = i < 2048 ? 500.0 * std::cos(0.02 * i - c) : 0.0;
            }
    }
    // The blend of the Part's formula, worked out here for sample i of the
    // window with M points.
    double Blend(int c, int i, int M) const
    {
        // k is the distance from the nearer window end. For M = 128, i = 1920 gives k = 127, so w
        // is close to 0 and the output dominates; i = 0 or 2047 gives k = 0, w = 1, which yields
        // the input exactly.
        int k = i < M ? i : 2047 - i;
        double w = (std::cos(3.141592653589793 * k / M) + 1) * 0.5;
        return (1 - w) * out[c][i] + w * in[c][i];
    }
};

} // namespace

// With M = 128, samples below 128 and from 1920 to 2047 are blended. Samples from 2048 on are
// copied from the input, and the middle keeps the output.
TEST_F(OverlapTest, DefaultsBlendBothSeamsAndCopyTheTail)
{
    f.Edit13->SetText("128");
    f.Button6Click();
    EXPECT_EQ(f.m_nOverlap, 128);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(dOutput[c][0], in[c][0]);
        EXPECT_EQ(dOutput[c][2047], in[c][2047]);
        for (int i = 0; i < 3000; ++i) {
            double expected = i >= 2048 ? in[c][i] : (i < 128 || i >= 1920) ? Blend(c, i, 128) : out[c][i];
            ASSERT_NEAR(dOutput[c][i], expected, 1e-9) << c << " " << i;
        }
    }
}

// 5000 is clamped to 1024, half of 2048. The two fades then meet, and i = 1023 and i = 1024 both
// have k = 1023.
TEST_F(OverlapTest, LargeMIsClampedToHalfTheWindow)
{
    f.Edit13->SetText("5000");
    f.Button6Click();
    EXPECT_EQ(f.m_nOverlap, 1024);
    EXPECT_NEAR(dOutput[0][1023], Blend(0, 1023, 1024), 1e-9);
    EXPECT_NEAR(dOutput[0][1024], Blend(0, 1024, 1024), 1e-9);
}

// An unchanged screen op count shows that no redraw happened. A negative value also leaves
// m_nOverlap at 0.
TEST_F(OverlapTest, ZeroOrNegativeChangesNothingAndDoesNotRedraw)
{
    for (const char* text : {"0", "-3"}) {
        auto nOps = wb.Screen().ops.size();
        f.Edit13->SetText(text);
        f.Button6Click();
        EXPECT_EQ(f.m_nOverlap, 0);
        EXPECT_EQ(wb.Screen().ops.size(), nOps);
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(dOutput[0][i], out[0][i]);
    }
}

// Mono blends and copies only channel 0. Channel 1 must stay exactly as set up.
TEST_F(OverlapTest, MonoLeavesTheRightChannelAlone)
{
    f.m_nChannels = 1;
    f.Edit13->SetText("16");
    f.Button6Click();
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(dOutput[1][i], out[1][i]);
    EXPECT_EQ(dOutput[0][2500], in[0][2500]);
}

// With only 1000 frames loaded, the tail is not copied, so sample 2500 stays 0. The right seam is
// still blended: i = 2044 gives k = 3 with M = 8.
TEST_F(OverlapTest, WindowLongerThanTheLoadedSignalOnlyBlends)
{
    f.m_nCount = 1000;
    f.Edit13->SetText("8");
    f.Button6Click();
    EXPECT_EQ(dOutput[0][2500], 0.0);
    EXPECT_NEAR(dOutput[0][2044], Blend(0, 2044, 8), 1e-9);
}

// "1.5" is not an integer, so the conversion throws before any output changes.
TEST_F(OverlapTest, BadTextIsAConversionErrorAndChangesNothing)
{
    f.Edit13->SetText("1.5");
    EXPECT_THROW(f.Button6Click(), EConvertError);
    EXPECT_EQ(dOutput[0][0], out[0][0]);
}
