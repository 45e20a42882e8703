#pragma once
// A canvas on a QImage, drawn with QPainter without antialiasing.
#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>

#include "Graphics.h"

class QtCanvas : public TCanvas {
public:
    QtCanvas(int nWidth, int nHeight);
    ~QtCanvas() override;

    void Rectangle(int x1, int y1, int x2, int y2) override;
    void LineTo(int x, int y) override;
    void CopyRect(const TRect& rcDest, TCanvas& canvasSource, const TRect& rcSource) override;
    void SetSize(int nWidth, int nHeight) override;

    // The picture so far (ends any drawing in progress).
    const QImage& Image();
    // Something has been drawn since the canvas was made.
    bool HasDrawing() const { return m_bDrawn; }
    // Called after every drawing operation.
    std::function<void()> OnDrawn;

private:
    QPainter& Painter();
    void EndPainting();
    void Drawn();

    QImage m_image;
    std::unique_ptr<QPainter> m_pPainter;
    bool m_bDrawn = false;
};
