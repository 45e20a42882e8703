#pragma once
// A canvas on a QImage, drawn with QPainter without antialiasing.
//
// Solid lines are gathered and drawn in batches with one pen (one
// drawLines call per run of lines of the same pen), overlapping lines along
// one column or row joined into one; the pixels are those of drawing each
// line alone. Dotted lines are drawn one by one, so each starts its own dot
// pattern.
#include <QImage>
#include <QLine>
#include <QPainter>
#include <functional>
#include <memory>
#include <vector>

#include "Graphics.h"

class QtCanvas : public TCanvas {
public:
    QtCanvas(int nWidth, int nHeight);
    ~QtCanvas() override;

    void Rectangle(int x1, int y1, int x2, int y2) override;
    void LineTo(int x, int y) override;
    void Polyline(const TPoint* pPoints, int nCount) override;
    void CopyRect(const TRect& rcDest, TCanvas& canvasSource, const TRect& rcSource) override;
    void SetSize(int nWidth, int nHeight) override;

    // The picture so far (draws what is pending and ends any drawing in
    // progress).
    const QImage& Image();
    // Something has been drawn since the canvas was made.
    bool HasDrawing() const { return m_bDrawn; }
    // Called at the first drawing operation after the picture was last
    // taken with Image(): one call per new picture, not one per line.
    std::function<void()> OnDrawn;

private:
    QPainter& Painter();
    void EndPainting();
    void Drawn();
    // Gathers a solid line of the batch's pen.
    void AddLine(int x1, int y1, int x2, int y2);
    // Draws the gathered lines.
    void Flush();
    // Drawing the slanted line l in colour rgb would change no pixel.
    bool Covered(const QLine& l, QRgb rgb) const;
    // Sets the painter's pen to pen unless it has it already.
    void UsePen(const TPen& pen);

    QImage m_image;
    std::unique_ptr<QPainter> m_pPainter;
    bool m_bDrawn = false;
    bool m_bNotified = false;
    // The painter's pen, while m_bPenSet.
    TPen m_painterPen;
    bool m_bPenSet = false;
    // Solid lines not yet drawn, all of m_batchPen; kept between batches
    // so that its storage is reused.
    std::vector<QLine> m_lines;
    TPen m_batchPen;
};
