// The waveform view: auto-scale, grid, curve mapping and channel switch.
#include <gtest/gtest.h>

#include <algorithm>

#include "SysUtils.h"
#include "TestFiles.h"
#include "Workbench.h"

namespace {

// Each test gets a fresh temporary folder and workbench. Members are built in declaration order,
// so dir exists before wb loads from it, and wb comes before the reference f that points into it.
class ViewTest : public ::testing::Test {
protected:
    TempDir dir;
    TWorkbench wb;
    // f is bound to the form the workbench owns, so it stays valid only while wb lives, which is
    // the whole test.
    TForm1& f = *wb.form;

    // Every call writes the same v.txt and loads it again, so a later load replaces both the file
    // and the form's input.
    void LoadText(const std::string& sText)
    {
        std::string path = dir.File("v.txt");
        WriteFileText(path, sText);
        wb.Load(path);
    }
    // Like LoadText, but it builds the WAV bytes from the spec and always reuses v.wav.
    void LoadWav(const WavSpec& wav)
    {
        std::string path = dir.File("v.wav");
        WriteFileBytes(path, BuildWav(wav));
        wb.Load(path);
    }
};

} // namespace

// The samples span all 65535 steps of 16 bits. The expected scale is 189 / 65535 ≈ 0.0028840, the
// plot height over the range, and the offset truncates to 0.
TEST_F(ViewTest, FullRangeFileGetsTheAutomaticScale)
{
    WavSpec wav;
    wav.samples = {0, 32767, -32768, 100};
    LoadWav(wav);
    EXPECT_TRUE(wb.Logged("32767 dminmax -32768"));
    EXPECT_EQ(f.Edit2->Text(), "0.00288395513780415");
    EXPECT_EQ(f.Edit3->Text(), "0");
}

TEST_F(ViewTest, OffsetCentresAnAsymmetricRange)
{
    // Three text samples give a range of 3000 with a minimum of 0.
    LoadText("0\n1000\n3000\n");
    // s = float(189 / 3000) = 0.063f; offset = trunc(-s * 3000 * 0.5)
    float s = static_cast<float>(189.0 / 3000.0);
    // The expected text is rebuilt with the same single-precision rounding, so it matches what
    // FloatToStr prints for the float scale, not for the exact 0.063.
    EXPECT_EQ(f.Edit2->Text(), FloatToStr(static_cast<double>(s)));
    EXPECT_EQ(f.Edit3->Text(), IntToStr(static_cast<int64_t>(-1.0 * s * 3000.0 * 0.5)));
    EXPECT_EQ(f.Edit3->Text(), "-94");
}

// A range of one leaves Edit2 and Edit3 at 0.05 and -50, and no line containing dminmax is logged
// at all.
TEST_F(ViewTest, RangeOfOneLeavesTheScaleAlone)
{
    LoadText("0\n1\n0\n1\n");
    EXPECT_EQ(f.Edit2->Text(), "0.05");
    EXPECT_EQ(f.Edit3->Text(), "-50");
    for (const auto& l : wb.LogLines()) EXPECT_EQ(l.find("dminmax"), std::string::npos);
}

// The plot is 189 by 549 pixels, and 2.7 = 189 / 70. The seven dotted rows are 27 pixels (10 ×
// 2.7) apart, and each runs from x = 10 to 10 + 549 = 559.
TEST_F(ViewTest, BackgroundHasSevenDottedGridLines)
{
    LoadText("0\n1\n2\n");
    EXPECT_EQ(f.m_nPlotHeight, 189);
    EXPECT_EQ(f.m_nPlotWidth, 549);
    EXPECT_FLOAT_EQ(f.m_fGridScale, 2.7f);
    std::vector<int> rows;
    for (const auto& op : wb.Bitmap().Lines(clBlack)) {
        EXPECT_EQ(op.pen.Style, psDot);
        EXPECT_EQ(op.x1, 10);
        EXPECT_EQ(op.x2, 559);
        EXPECT_EQ(op.y1, op.y2);
        rows.push_back(op.y1);
    }
    EXPECT_EQ(rows, (std::vector<int>{186, 159, 132, 105, 78, 51, 24}));
    // The bitmap is first painted white over its whole size.
    const auto& first = wb.Bitmap().ops;
    // The white background rectangle is 569 × 209, which is 549 + 20 by 189 + 20, a margin of 10
    // on each side of the plot.
    auto rect = std::find_if(first.begin(), first.end(), [](const TCanvasOp& op) { return op.kind == TCanvasOp::opRectangle; });
    ASSERT_NE(rect, first.end());
    EXPECT_EQ(rect->x2, 569);
    EXPECT_EQ(rect->y2, 209);
    EXPECT_EQ(rect->brush.Color, clWhite);
}

TEST_F(ViewTest, CurveMapsSamplesToPixelsAndDropsWholeSegments)
{
    // 6 samples; with s = 1/64 (exact in single precision) and o = 0 a sample
    // v sits at 104 - trunc(v / 64).
    f.Edit1->SetText("6");
    LoadText("0\n500\n-500\n32000\n0\n100\n");
    f.Edit2->SetText("0.015625");
    f.Edit3->SetText("0");
    // Button4Click redraws with the scale and offset typed in just before, not with the ones the
    // load computed.
    f.Button4Click();
    auto lines = wb.Screen().Lines(clBlue);
    // dx = 549 / 6 = 91.5; x(i) = trunc(i * 91.5 + 10).
    // y: 104, 97, 111, -396 (out of band), 104, 103 -> segments 0-1, 1-2, 4-5.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].x1, 10);
    EXPECT_EQ(lines[0].y1, 104);
    EXPECT_EQ(lines[0].x2, 101);
    EXPECT_EQ(lines[0].y2, 97);
    EXPECT_EQ(lines[1].y2, 111);
    // Segment 4-5 runs from trunc(4 × 91.5 + 10) = 376 to trunc(5 × 91.5 + 10) = trunc(467.5) =
    // 467.
    EXPECT_EQ(lines[2].x1, 376);
    EXPECT_EQ(lines[2].x2, 467);
    EXPECT_EQ(lines[2].y2, 103);
    // The copy of the background comes first.
    EXPECT_EQ(wb.Screen().ops.front().kind, TCanvasOp::opCopyRect);
    EXPECT_EQ(wb.Screen().lastCopySource, &f.Image1->Canvas());
}

// The count in Edit1 is set before each load. The sequence 6, 4, 6 checks that the column width
// follows the count back up after a smaller load, and that a count of 4 draws only 3 of the 6 zero
// samples.
TEST_F(ViewTest, ColumnsFollowTheSampleCountOfEachLoad)
{
    for (const int nCount : {6, 4, 6}) {
        f.Edit1->SetText(IntToStr(nCount));
        LoadText("0\n0\n0\n0\n0\n0\n");
        f.Edit2->SetText("0.015625");
        f.Edit3->SetText("0");
        f.Button4Click();
        const auto lines = wb.Screen().Lines(clBlue);
        ASSERT_EQ(lines.size(), static_cast<size_t>(nCount - 1));
        // dx = 549 / 6 = 91.5 or 549 / 4 = 137.25; x(1) = trunc(dx + 10).
        EXPECT_EQ(lines[0].x2, nCount == 6 ? 101 : 147) << nCount;
    }
}

TEST_F(ViewTest, NonFiniteSamplesDropTheirSegments)
{
    f.Edit1->SetText("6");
    // NaN sits at index 1 and inf at index 3, so segments 0-1, 1-2, 2-3 and 3-4 each touch a
    // non-finite sample.
    LoadText("0\nnan\n0\ninf\n0\n0\n");
    f.Edit2->SetText("0.01");
    f.Edit3->SetText("0");
    f.Button4Click();
    EXPECT_EQ(wb.Screen().Lines(clBlue).size(), 1u);  // only 4-5
}

// The stereo samples are interleaved, so left is 0, 100, 0, 0 and right is 0, -100, 0, 0. With a
// scale of 0.1, ±100 moves the curve 10 pixels from row 104.
TEST_F(ViewTest, OutputCurveOnlyAfterAnalysisAndChannelSwitch)
{
    WavSpec wav;
    wav.channels = 2;
    wav.samples = {0, 0, 100, -100, 0, 0, 0, 0};
    LoadWav(wav);
    f.Edit2->SetText("0.1");
    f.Edit3->SetText("0");
    f.Button4Click();
    EXPECT_TRUE(wb.Screen().Lines(clRed).empty());
    auto left = wb.Screen().Lines(clBlue);
    // The analysed flag is set by hand and one output value is planted, so the red curve can be
    // tested without running an analysis.
    f.m_bAnalyzed = true;
    dOutput[1][1] = 50;
    f.CheckBox3->SetChecked(false);
    // With CheckBox3 cleared, the redraw picks channel 1, so the blue curve now shows the right
    // channel.
    f.Button4Click();
    EXPECT_EQ(f.m_nChannelSel, 1);
    auto right = wb.Screen().Lines(clBlue);
    ASSERT_EQ(right.size(), left.size());
    EXPECT_EQ(left[0].y2, 94);    // 104 - 10
    EXPECT_EQ(right[0].y2, 114);  // 104 + 10
    auto red = wb.Screen().Lines(clRed);
    ASSERT_FALSE(red.empty());
    // dOutput[1][1] = 50 at scale 0.1 gives 104 - 5 = 99.
    EXPECT_EQ(red[0].y2, 99);
}

TEST_F(ViewTest, MonoSignalIgnoresTheChannelBox)
{
    // With one channel, channel 0 stays selected even though CheckBox3 asks for the other.
    LoadText("0\n5\n0\n");
    f.CheckBox3->SetChecked(false);
    f.Button4Click();
    EXPECT_EQ(f.m_nChannelSel, 0);
}

TEST_F(ViewTest, PaintDrawsOnlyOnceLoadedAndBadScaleIsAConversionError)
{
    // Before any load, painting records no canvas operation.
    f.PaintBox1Paint();
    EXPECT_TRUE(wb.Screen().ops.empty());
    LoadText("0\n5\n0\n");
    f.Edit2->SetText("x");
    // The scale text "x" is converted only when painting, so the conversion error surfaces from
    // PaintBox1Paint.
    EXPECT_THROW(f.PaintBox1Paint(), EConvertError);
}
