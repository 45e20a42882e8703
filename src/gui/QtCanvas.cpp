#include "QtCanvas.h"

#include <algorithm>

namespace {

QColor ToQColor(TColor c)
{
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

QPen ToQPen(const TPen& pen)
{
    QPen p(ToQColor(pen.Color));
    p.setWidth(pen.Width <= 1 ? 0 : pen.Width);  // 0: the one-pixel cosmetic pen
    p.setStyle(pen.Style == psDot ? Qt::DotLine : Qt::SolidLine);
    return p;
}

// Pens that draw the same pixels.
bool SamePen(const TPen& a, const TPen& b)
{
    const bool bThinA = a.Width <= 1, bThinB = b.Width <= 1;
    return a.Color == b.Color && a.Style == b.Style && bThinA == bThinB && (bThinA || a.Width == b.Width);
}

} // namespace

QtCanvas::QtCanvas(int nWidth, int nHeight)
{
    SetSize(nWidth, nHeight);
}

QtCanvas::~QtCanvas()
{
    EndPainting();
}

QPainter& QtCanvas::Painter()
{
    if (!m_pPainter) {
        m_pPainter = std::make_unique<QPainter>(&m_image);
        m_pPainter->setRenderHint(QPainter::Antialiasing, false);
        m_pPainter->setCompositionMode(QPainter::CompositionMode_Source);
        m_bPenSet = false;
    }
    return *m_pPainter;
}

void QtCanvas::UsePen(const TPen& pen)
{
    QPainter& p = Painter();
    if (m_bPenSet && SamePen(m_painterPen, pen)) return;
    p.setPen(ToQPen(pen));
    m_painterPen = pen;
    m_bPenSet = true;
}

void QtCanvas::Flush()
{
    if (m_lines.empty()) return;
    // One-pixel lines along a column or row set exactly the pixels from end
    // to end (see AddLine) in the pen's opaque colour, which the copy mode
    // writes unchanged: those are written straight into the picture, the
    // rest drawn by Qt. All lines of a batch have one colour, so the order
    // does not matter.
    const bool bDirect = m_batchPen.Width <= 1 && m_image.format() == QImage::Format_RGB32;
    if (bDirect) {
        const QRgb rgb = qRgb(ColorRed(m_batchPen.Color), ColorGreen(m_batchPen.Color), ColorBlue(m_batchPen.Color));
        const int nWidth = m_image.width(), nHeight = m_image.height();
        // Taking the pixels may copy them (a shared picture): no painter may
        // hold the old ones then.
        m_pPainter.reset();
        m_bPenSet = false;
        uchar* pBits = m_image.bits();
        const qsizetype nLine = m_image.bytesPerLine();
        // Rows are written straight away; columns gathered at the front
        // (clipped to the picture), slanted lines after them.
        size_t nColumns = 0, nKept = 0;
        long long nColumnPixels = 0;
        for (size_t i = 0; i < m_lines.size(); ++i) {
            const QLine l = m_lines[i];
            if (l.x1() == l.x2()) {
                if (l.x1() < 0 || l.x1() >= nWidth) continue;
                const int y1 = std::max(l.y1(), 0), y2 = std::min(l.y2(), nHeight - 1);
                if (y1 > y2) continue;
                nColumnPixels += y2 - y1 + 1;
                m_lines[nKept++] = m_lines[nColumns];
                m_lines[nColumns++] = QLine(l.x1(), y1, l.x1(), y2);
            } else if (l.y1() == l.y2()) {
                if (l.y1() < 0 || l.y1() >= nHeight) continue;
                const int x1 = std::max(l.x1(), 0), x2 = std::min(l.x2(), nWidth - 1);
                QRgb* pRow = reinterpret_cast<QRgb*>(pBits + l.y1() * nLine);
                for (int x = x1; x <= x2; ++x)
                    pRow[x] = rgb;
            } else {
                m_lines[nKept++] = l;
            }
        }
        // Columns are written a band of rows at a time: walking a long
        // column touches a new page every row or two, a band only a few.
        constexpr int kBand = 16;
        const long long nBands = (nHeight + kBand - 1) / kBand;
        const int nBand = nColumnPixels >= 4 * nBands * static_cast<long long>(nColumns) ? kBand : nHeight;
        for (int nTop = 0; nTop < nHeight; nTop += nBand) {
            const int nLast = std::min(nTop + nBand, nHeight) - 1;
            for (size_t i = 0; i < nColumns; ++i) {
                const QLine& l = m_lines[i];
                const int y1 = std::max(l.y1(), nTop), y2 = std::min(l.y2(), nLast);
                for (int y = y1; y <= y2; ++y)
                    reinterpret_cast<QRgb*>(pBits + y * nLine)[l.x1()] = rgb;
            }
        }
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(nColumns));
        nKept -= nColumns;
        m_lines.resize(nKept);
        // With every line along a column or row in place, the slanted ones
        // that would change nothing can go.
        m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(), [&](const QLine& l) { return Covered(l, rgb); }),
                      m_lines.end());
    }
    if (!m_lines.empty()) {
        UsePen(m_batchPen);
        Painter().drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
    }
    m_lines.clear();
}

bool QtCanvas::Covered(const QLine& l, QRgb rgb) const
{
    // A slanted line sets none of the pixels outside the rectangle of its
    // ends: when all of those (in the picture) have the line's colour
    // already, drawing it changes nothing. A curve of many samples per
    // column is mostly columns joined by short slanted steps that the
    // columns around them cover. Only thin rectangles are looked at, so
    // the look costs less than the drawing.
    const int x1 = std::max(std::min(l.x1(), l.x2()), 0);
    const int x2 = std::min(std::max(l.x1(), l.x2()), m_image.width() - 1);
    const int y1 = std::max(std::min(l.y1(), l.y2()), 0);
    const int y2 = std::min(std::max(l.y1(), l.y2()), m_image.height() - 1);
    if (x1 > x2 || y1 > y2) return true;   // wholly outside the picture
    if (static_cast<long long>(x2) - x1 > 2 && static_cast<long long>(y2) - y1 > 2) return false;
    const uchar* pBits = m_image.constBits();
    const qsizetype nLine = m_image.bytesPerLine();
    for (int y = y1; y <= y2; ++y) {
        const QRgb* pRow = reinterpret_cast<const QRgb*>(pBits + y * nLine);
        for (int x = x1; x <= x2; ++x)
            if (pRow[x] != rgb) return false;
    }
    return true;
}

void QtCanvas::EndPainting()
{
    Flush();
    m_pPainter.reset();
    m_bPenSet = false;
}

void QtCanvas::Drawn()
{
    m_bDrawn = true;
    if (m_bNotified) return;
    m_bNotified = true;
    if (OnDrawn) OnDrawn();
}

void QtCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (m_image.isNull()) return;
    Flush();
    QPainter& p = Painter();
    if (Brush.Style == bsSolid) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(Brush.Color));
    UsePen(Pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    Drawn();
}

void QtCanvas::LineTo(int x, int y)
{
    if (!m_image.isNull()) {
        if (!m_lines.empty() && !SamePen(m_batchPen, Pen)) Flush();
        if (Pen.Style == psSolid) {
            if (m_lines.empty()) m_batchPen = Pen;
            AddLine(m_nPenX, m_nPenY, x, y);
        } else {
            UsePen(Pen);
            Painter().drawLine(m_nPenX, m_nPenY, x, y);
        }
        Drawn();
    }
    m_nPenX = x;
    m_nPenY = y;
}

void QtCanvas::Polyline(const TPoint* pPoints, int nCount)
{
    if (nCount < 2) return;
    if (m_image.isNull() || Pen.Style != psSolid) {
        TCanvas::Polyline(pPoints, nCount);
        return;
    }
    if (!m_lines.empty() && !SamePen(m_batchPen, Pen)) Flush();
    if (m_lines.empty()) m_batchPen = Pen;
    // Lines one after another on one column cover together the rows from
    // the lowest of their ends to the highest: one line for the lot.
    int i = 1;
    while (i < nCount) {
        const TPoint a = pPoints[i - 1];
        if (pPoints[i].X != a.X) {
            AddLine(a.X, a.Y, pPoints[i].X, pPoints[i].Y);
            ++i;
            continue;
        }
        int nLow = a.Y, nHigh = a.Y;
        for (; i < nCount && pPoints[i].X == a.X; ++i) {
            nLow = std::min(nLow, pPoints[i].Y);
            nHigh = std::max(nHigh, pPoints[i].Y);
        }
        AddLine(a.X, nLow, a.X, nHigh);
    }
    Drawn();
    m_nPenX = pPoints[nCount - 1].X;
    m_nPenY = pPoints[nCount - 1].Y;
}

void QtCanvas::AddLine(int x1, int y1, int x2, int y2)
{
    // A line along a column or a row (a single point included) sets the
    // pixels from its one end to the other, both included, whichever way
    // it runs. One that overlaps or touches such a line before it on the
    // same column or row joins it: a curve of many samples per pixel column
    // draws a few lines per column instead of dozens.
    if (x1 == x2 || y1 == y2) {
        const bool bColumn = x1 == x2;
        const int nLow = bColumn ? std::min(y1, y2) : std::min(x1, x2);
        const int nHigh = bColumn ? std::max(y1, y2) : std::max(x1, x2);
        if (!m_lines.empty()) {
            QLine& last = m_lines.back();
            const bool bSameLine = bColumn ? last.x1() == x1 && last.x2() == x1 && last.y1() <= last.y2()
                                           : last.y1() == y1 && last.y2() == y1 && last.x1() <= last.x2();
            const int nLastLow = bColumn ? last.y1() : last.x1();
            const int nLastHigh = bColumn ? last.y2() : last.x2();
            if (bSameLine && static_cast<long long>(nLow) <= static_cast<long long>(nLastHigh) + 1 &&
                static_cast<long long>(nHigh) >= static_cast<long long>(nLastLow) - 1) {
                const int nNewLow = std::min(nLow, nLastLow), nNewHigh = std::max(nHigh, nLastHigh);
                if (bColumn)
                    last.setLine(x1, nNewLow, x1, nNewHigh);
                else
                    last.setLine(nNewLow, y1, nNewHigh, y1);
                return;
            }
        }
        if (bColumn)
            m_lines.emplace_back(x1, nLow, x1, nHigh);
        else
            m_lines.emplace_back(nLow, y1, nHigh, y1);
        return;
    }
    m_lines.emplace_back(x1, y1, x2, y2);
}

void QtCanvas::CopyRect(const TRect& rcDest, TCanvas& canvasSource, const TRect& rcSource)
{
    auto* source = dynamic_cast<QtCanvas*>(&canvasSource);
    if (source == nullptr || m_image.isNull()) return;
    Flush();
    const QImage& img = source->Image();
    QRect dst(rcDest.Left, rcDest.Top, rcDest.Right - rcDest.Left, rcDest.Bottom - rcDest.Top);
    QRect src(rcSource.Left, rcSource.Top, rcSource.Right - rcSource.Left, rcSource.Bottom - rcSource.Top);
    Painter().drawImage(dst, img, src);
    Drawn();
}

void QtCanvas::SetSize(int nWidth, int nHeight)
{
    EndPainting();
    if (nWidth <= 0 || nHeight <= 0) {
        m_image = QImage();
        return;
    }
    if (m_image.width() == nWidth && m_image.height() == nHeight) return;
    m_image = QImage(nWidth, nHeight, QImage::Format_RGB32);
    m_image.fill(Qt::white);
}

const QImage& QtCanvas::Image()
{
    EndPainting();
    m_bNotified = false;
    return m_image;
}
