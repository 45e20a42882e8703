#include "QtCanvas.h"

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
    }
    return *m_pPainter;
}

void QtCanvas::EndPainting()
{
    m_pPainter.reset();
}

void QtCanvas::Drawn()
{
    m_bDrawn = true;
    if (OnDrawn) OnDrawn();
}

void QtCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (m_image.isNull()) return;
    QPainter& p = Painter();
    if (Brush.Style == bsSolid) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(Brush.Color));
    p.setPen(ToQPen(Pen));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    Drawn();
}

void QtCanvas::LineTo(int x, int y)
{
    if (!m_image.isNull()) {
        QPainter& p = Painter();
        p.setPen(ToQPen(Pen));
        p.drawLine(m_nPenX, m_nPenY, x, y);
        Drawn();
    }
    m_nPenX = x;
    m_nPenY = y;
}

void QtCanvas::CopyRect(const TRect& rcDest, TCanvas& canvasSource, const TRect& rcSource)
{
    auto* source = dynamic_cast<QtCanvas*>(&canvasSource);
    if (source == nullptr || m_image.isNull()) return;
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
    return m_image;
}
