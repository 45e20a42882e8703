// The waveform view of the main window: the automatic vertical scale and
// the drawing of the input (blue) and output (red) curves over a dotted
// grid. Where things land is computed by the view's functions (Plot.h);
// this is where they meet the window's controls and canvases.
//
// The background lives in Image1's bitmap and is copied onto the paint box
// before the curves are drawn on top, so a repaint only copies and draws.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "Main1.h"
#include "Plot.h"
#include "SysUtils.h"

void TForm1::AutoScale()
{
    m_nViewHeight = PaintBox1->Height();
    // The readers keep the range of finite values; a range without any
    // (or one that overflows) gives no scale.
    const std::optional<view::Scale> scale = view::AutoScale(m_dMin, m_dMax, m_nViewHeight);
    if (!scale) return;
    Log(FloatToStr(m_dMax) + " dminmax " + FloatToStr(m_dMin));
    Edit2->SetText(FloatToStr(static_cast<double>(scale->scale)));
    Edit3->SetText(IntToStr(scale->offset));
}

void TForm1::DrawBackground()
{
    const int H = PaintBox1->Height();
    const int W = PaintBox1->Width();
    m_nViewHeight = H;
    m_nViewWidth = W;
    Image1->SetBitmapHeight(H);
    Image1->SetBitmapWidth(W);

    TCanvas& bitmap = Image1->Canvas();
    bitmap.Pen.Color = clWhite;
    bitmap.Brush.Color = clWhite;
    bitmap.Brush.Style = bsSolid;
    bitmap.Rectangle(0, 0, W, H);

    bitmap.Pen.Color = clBlack;
    m_nPlotHeight = H - 20;
    m_nPlotWidth = W - 20;
    m_fGridScale = static_cast<float>((H - 20) / 70.0);
    bitmap.Pen.Style = psDot;
    for (const int32_t y : view::GridRows(m_nPlotHeight)) {
        bitmap.MoveTo(view::kMargin, y);
        bitmap.LineTo(m_nPlotWidth + view::kMargin, y);
    }
    bitmap.Pen.Style = psSolid;

    TCanvas& screen = PaintBox1->Canvas();
    screen.Pen.Color = clRed;
    screen.Pen.Width = 1;
    screen.Pen.Style = psSolid;
    screen.Pen.Mode = pmCopy;
    screen.Brush.Color = clWhite;
    screen.Brush.Style = bsClear;
}

void TForm1::DrawWaveforms()
{
    const float s = static_cast<float>(StrToFloat(Edit2->Text()));
    const float o = static_cast<float>(StrToFloat(Edit3->Text()));

    TCanvas& screen = PaintBox1->Canvas();
    const TRect rc = Rect(0, 0, m_nViewWidth, m_nViewHeight);
    screen.CopyRect(rc, Image1->Canvas(), rc);

    const int nCount = std::min<int>(m_nCount, kMaxSamples);
    const int nChannel = m_nChannelSel == 1 ? 1 : 0;
    const view::Band band = view::PlotBand(m_nPlotHeight, o);
    const int32_t* const pColumns = m_columns.Columns(nCount, view::ColumnStep(m_nPlotWidth, m_nCount));
    if (m_curve.empty()) m_curve.resize(kMaxSamples);
    auto drawCurve = [&](const double* v) {
        view::CurveRuns(v, nCount, pColumns, s, band, m_curve.data(),
                        [&](const TPoint* pPoints, int nRun) { screen.Polyline(pPoints, nRun); });
    };

    screen.Pen.Color = clBlue;
    drawCurve(dInput[nChannel]);
    if (m_bAnalyzed) {
        screen.Pen.Color = clRed;
        drawCurve(dOutput[nChannel]);
    }
}

void TForm1::ClearView()
{
    DrawBackground();
    const TRect rc = Rect(0, 0, m_nViewWidth, m_nViewHeight);
    PaintBox1->Canvas().CopyRect(rc, Image1->Canvas(), rc);
}

void TForm1::PaintBox1Paint()
{
    if (m_bLoaded) DrawWaveforms();
}

void TForm1::Button4Click()
{
    if (m_nChannels == 2) m_nChannelSel = CheckBox3->Checked() ? 0 : 1;
    DrawBackground();
    DrawWaveforms();
}
