#pragma once
// Colours, pens, brushes and the canvas interface the view draws on.
//
// A canvas is a drawing surface with a current pen and brush. The platform
// supplies the real one (an image in the window) or, in tests, one that
// records every operation.
#include <cstdint>

// 0x00BBGGRR, red in the low byte.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;

inline int ColorRed(TColor c) { return static_cast<int>(c & 0xFF); }
inline int ColorGreen(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int ColorBlue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

enum TPenStyle { psSolid, psDot };
enum TPenMode { pmCopy };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// A pixel position.
struct TPoint {
    int X = 0, Y = 0;
};

// Left/Top inclusive, Right/Bottom exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

inline TRect Rect(int nLeft, int nTop, int nRight, int nBottom)
{
    return TRect{nLeft, nTop, nRight, nBottom};
}

class TCanvas {
public:
    virtual ~TCanvas() = default;

    TPen Pen;
    TBrush Brush;

    // Fills the rectangle with the brush (unless clear) and outlines it with
    // the pen; the right and bottom edges are excluded.
    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
    virtual void MoveTo(int x, int y) { m_nPenX = x; m_nPenY = y; }
    // A line from the pen position to (x, y), which becomes the new position.
    virtual void LineTo(int x, int y) = 0;
    // Lines from each point to the next, as MoveTo to the first and LineTo
    // to each of the others; fewer than two points draw nothing and leave
    // the pen where it is. A canvas may draw the whole run at once.
    virtual void Polyline(const TPoint* pPoints, int nCount)
    {
        if (nCount < 2) return;
        MoveTo(pPoints[0].X, pPoints[0].Y);
        for (int i = 1; i < nCount; ++i) LineTo(pPoints[i].X, pPoints[i].Y);
    }
    // Copies rcSource of canvasSource onto rcDest of this canvas.
    virtual void CopyRect(const TRect& rcDest, TCanvas& canvasSource, const TRect& rcSource) = 0;
    // Resizes the surface; the contents become undefined.
    virtual void SetSize(int nWidth, int nHeight) = 0;

    int PenX() const { return m_nPenX; }
    int PenY() const { return m_nPenY; }

protected:
    int m_nPenX = 0;
    int m_nPenY = 0;
};
