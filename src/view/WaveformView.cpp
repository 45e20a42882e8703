// The waveform view: the automatic vertical scale and the drawing of the
// input (blue) and output (red) curves over a dotted grid.
//
// The background lives in Image1's bitmap and is copied onto the paint box
// before the curves are drawn on top, so a repaint only copies and draws.
// Real-to-pixel conversions truncate toward zero; a value that has no pixel
// (NaN, infinite, or far beyond the band) drops its segments like any other
// value outside the band.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Main1.h"
#include "SysUtils.h"

namespace {

constexpr int kMargin = 10;
constexpr int64_t kOffBand = INT64_MIN / 4;  // a row outside every band

// trunc(v * s) as a row offset, or kOffBand when it has no integer value.
int64_t TruncRow(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 1e15) return kOffBand;
    return static_cast<int64_t>(v);
}

} // namespace

void TForm1::AutoScale()
{
    m_nViewHeight = PaintBox1->Height();
    // The readers keep the range of finite values; a range without any
    // (or one that overflows) gives no scale.
    if (!(m_dMax - m_dMin > 1.0) || !std::isfinite(m_dMax - m_dMin)) return;
    float s = static_cast<float>((m_nViewHeight - 20) / (m_dMax - m_dMin));
    Log(FloatToStr(m_dMax) + " dminmax " + FloatToStr(m_dMin));
    int32_t nOffset = TruncToInt32(-1 * static_cast<double>(s) * (m_dMax + m_dMin) * 0.5);
    Edit2->SetText(FloatToStr(static_cast<double>(s)));
    Edit3->SetText(IntToStr(nOffset));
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
    // Grid units run from -50 to 20; a line every 10 units, 5 units up.
    bitmap.Pen.Style = psDot;
    for (int k = -50; k <= 20 - 10; k += 10) {
        int y = m_nPlotHeight + kMargin - TruncToInt32(static_cast<float>(k + 55) * m_fGridScale);
        bitmap.MoveTo(kMargin, y);
        bitmap.LineTo(m_nPlotWidth + kMargin, y);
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
    const float dx = m_nCount > 0 ? static_cast<float>(m_nPlotWidth) / static_cast<float>(m_nCount) : 0.0f;

    TCanvas& screen = PaintBox1->Canvas();
    const TRect rc = Rect(0, 0, m_nViewWidth, m_nViewHeight);
    screen.CopyRect(rc, Image1->Canvas(), rc);

    const int64_t nTop = kMargin;
    const int64_t nBottom = static_cast<int64_t>(m_nPlotHeight) + kMargin;
    const int64_t nBase = m_nPlotHeight / 2 + kMargin;
    const int64_t nOffset = TruncRow(static_cast<double>(o));
    const int nCount = std::min<int>(m_nCount, kMaxSamples);
    const int nChannel = m_nChannelSel == 1 ? 1 : 0;

    // A curve goes to the canvas as runs of points in the band: a line
    // joins two samples when both are in the band.
    if (m_curve.empty()) m_curve.resize(kMaxSamples);
    TPoint* const pPoints = m_curve.data();
    // The samples' columns depend only on the count and the step: kept
    // for the next draw (Analyze and the redisplay draw the same ones).
    if (m_columns.empty()) m_columns.resize(kMaxSamples);
    if (nCount != m_nColumnCount || !(dx == m_fColumnStep)) {
        for (int i = 0; i < nCount; ++i) m_columns[i] = TruncToInt32(static_cast<float>(i) * dx + 10.0);
        m_nColumnCount = nCount;
        m_fColumnStep = dx;
    }
    const int32_t* const pColumns = m_columns.data();
    auto drawCurve = [&](const double* v) {
        if (nOffset == kOffBand) return;
        int nRun = 0;
        for (int i = 0; i < nCount; ++i) {
            const int64_t t = TruncRow(v[i] * static_cast<double>(s));
            const int64_t y = t == kOffBand ? kOffBand : nBase - t - nOffset;
            if (y >= nTop && y <= nBottom) {
                pPoints[nRun++] = TPoint{pColumns[i], static_cast<int>(y)};
                continue;
            }
            screen.Polyline(pPoints, nRun);
            nRun = 0;
        }
        screen.Polyline(pPoints, nRun);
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
