// The Qt canvas draws solid lines in batches with one pen; the pictures must
// be those of drawing every operation alone with its own pen, as a plain
// canvas does (kept here as the reference). Both get the same operations:
// the workbench's own drawing after Load and Analyze, and a script of edge
// cases.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Main1.h"
#include "QtCanvas.h"
#include "QtPlatform.h"
#include "QuietPlatform.h"
#include "TestFiles.h"

namespace {

// One QPainter call per operation, a fresh pen for every line.
class PlainCanvas : public TCanvas {
public:
    PlainCanvas(int nWidth, int nHeight) { SetSize(nWidth, nHeight); }

    void Rectangle(int x1, int y1, int x2, int y2) override
    {
        if (m_image.isNull()) return;
        QPainter p(&m_image);
        Setup(p);
        if (Brush.Style == bsSolid) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), Color(Brush.Color));
        p.setPen(MakePen(Pen));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    }
    void LineTo(int x, int y) override
    {
        if (!m_image.isNull()) {
            QPainter p(&m_image);
            Setup(p);
            p.setPen(MakePen(Pen));
            p.drawLine(m_nPenX, m_nPenY, x, y);
        }
        m_nPenX = x;
        m_nPenY = y;
    }
    void CopyRect(const TRect& d, TCanvas& source, const TRect& s) override
    {
        auto* pSource = dynamic_cast<PlainCanvas*>(&source);
        if (pSource == nullptr || m_image.isNull()) return;
        QPainter p(&m_image);
        Setup(p);
        p.drawImage(QRect(d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top), pSource->m_image,
                    QRect(s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top));
    }
    void SetSize(int nWidth, int nHeight) override
    {
        if (nWidth <= 0 || nHeight <= 0) {
            m_image = QImage();
            return;
        }
        if (m_image.width() == nWidth && m_image.height() == nHeight) return;
        m_image = QImage(nWidth, nHeight, QImage::Format_RGB32);
        m_image.fill(Qt::white);
    }
    const QImage& Image() const { return m_image; }

private:
    static QColor Color(TColor c) { return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c)); }
    static QPen MakePen(const TPen& pen)
    {
        QPen p(Color(pen.Color));
        p.setWidth(pen.Width <= 1 ? 0 : pen.Width);
        p.setStyle(pen.Style == psDot ? Qt::DotLine : Qt::SolidLine);
        return p;
    }
    static void Setup(QPainter& p)
    {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setCompositionMode(QPainter::CompositionMode_Source);
    }
    QImage m_image;
};

// The quiet Qt platform, its canvases plain or batched.
class CanvasPlatform : public QuietPlatform {
public:
    explicit CanvasPlatform(bool bPlain) : m_bPlain(bPlain) {}
    void ShowException(const std::string&) override {}
    std::unique_ptr<TCanvas> CreateCanvas(TControl& owner, int nWidth, int nHeight) override
    {
        if (m_bPlain) return std::make_unique<PlainCanvas>(nWidth, nHeight);
        return QtPlatform::CreateCanvas(owner, nWidth, nHeight);
    }

private:
    bool m_bPlain;
};

QImage Picture(TCanvas& canvas)
{
    if (auto* pPlain = dynamic_cast<PlainCanvas*>(&canvas)) return pPlain->Image();
    return static_cast<QtCanvas&>(canvas).Image();
}

// The paint box after Load and Analyze of a stereo file, then after a
// redraw with a scale and offset that push parts of the curves out of the
// band (their segments are skipped).
std::vector<QImage> WorkbenchPictures(bool bPlain, const std::string& sWav)
{
    CanvasPlatform platform(bPlain);
    TApplication app(platform);
    TForm1 form;
    form.Edit1->SetText("32768");
    form.Edit5->SetText("13");
    platform.openAnswers.push_back(sWav);
    form.Button2Click();
    form.Button3Click();
    std::vector<QImage> pictures{Picture(form.PaintBox1->Canvas())};
    form.Edit2->SetText("0.01");
    form.Edit3->SetText("120");
    form.Button4Click();
    pictures.push_back(Picture(form.PaintBox1->Canvas()));
    form.RadioButton2->SetChecked(true);
    form.Button3Click();
    pictures.push_back(Picture(form.PaintBox1->Canvas()));
    return pictures;
}

// Lines of both styles and several colours, colours coming back, lines of
// zero length, lines reaching beyond the picture, a rectangle between lines.
void EdgeScript(TCanvas& c)
{
    c.Brush.Color = clWhite;
    c.Brush.Style = bsSolid;
    c.Pen.Color = clWhite;
    c.Rectangle(0, 0, 60, 40);
    c.Pen.Color = clBlack;
    c.Pen.Style = psDot;
    for (int y = 3; y < 40; y += 7) {
        c.MoveTo(2, y);
        c.LineTo(57, y);
    }
    c.Pen.Style = psSolid;
    std::uint32_t nSeed = 9;
    const TColor colours[] = {clBlue, clRed, clBlue, clBlack};
    for (int i = 0; i < 400; ++i) {
        c.Pen.Color = colours[(i / 37) % 4];
        nSeed = nSeed * 1664525u + 1013904223u;
        const int x = static_cast<int>(nSeed >> 26) - 2;          // -2 ... 61
        const int y = static_cast<int>((nSeed >> 20) & 63) - 10;  // -10 ... 53
        if (i % 53 == 0) c.MoveTo(x, y);
        c.LineTo(x, i % 11 == 0 ? c.PenY() : y);
        if (i == 200) {
            c.Brush.Style = bsClear;
            c.Pen.Color = clRed;
            c.Rectangle(5, 5, 30, 20);
        }
        if (i == 300) {
            c.Pen.Style = psDot;
            c.LineTo(0, 0);
            c.Pen.Style = psSolid;
        }
    }
    // Runs of points: solid, dotted, too short to draw, in a new colour.
    const TPoint run[] = {{-3, 4}, {8, 4}, {8, 30}, {9, 31}, {9, 2}, {70, 45}, {20, 20}, {20, 20}, {21, 22}};
    c.Pen.Color = clBlue;
    c.Polyline(run, 9);
    c.LineTo(40, 10);   // from the end of the run
    c.Pen.Style = psDot;
    c.Polyline(run + 2, 4);
    c.Pen.Style = psSolid;
    c.Polyline(run + 5, 1);
    c.Polyline(run, 0);
    c.LineTo(50, 5);   // from the end of the last run drawn
    c.Pen.Color = clRed;
    c.Polyline(run + 3, 6);
}

bool SamePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// Runs the script on a batched and on a plain canvas of the given size:
// true when both draw the same picture.
template <class Script>
bool DrawsAsPlain(int nWidth, int nHeight, const Script& script)
{
    QtCanvas batched(nWidth, nHeight);
    PlainCanvas plain(nWidth, nHeight);
    script(batched);
    script(plain);
    return SamePixels(batched.Image(), plain.Image());
}

} // namespace

TEST(QtCanvasLines, WorkbenchPicturesAreThoseOfPlainDrawing)
{
    TempDir dir;
    WavSpec wav;
    wav.channels = 2;
    wav.samples = NoiseSamples(2 * 32768, 21);
    const std::string sWav = dir.File("noise.wav");
    WriteFileBytes(sWav, BuildWav(wav));

    const std::vector<QImage> batched = WorkbenchPictures(false, sWav);
    const std::vector<QImage> plain = WorkbenchPictures(true, sWav);
    ASSERT_EQ(batched.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_FALSE(plain[i].isNull());
        EXPECT_TRUE(SamePixels(batched[i], plain[i])) << "picture " << i;
    }
    // The pictures hold both curves: input blue, output red.
    int nBlue = 0, nRed = 0;
    for (int y = 0; y < plain[0].height(); ++y) {
        for (int x = 0; x < plain[0].width(); ++x) {
            const QColor c = plain[0].pixelColor(x, y);
            nBlue += c == QColor(0, 0, 255);
            nRed += c == QColor(255, 0, 0);
        }
    }
    EXPECT_GT(nBlue, 100);
    EXPECT_GT(nRed, 100);
}

// What joining lines relies on: a one-pixel line along a column or a row,
// a single point included, sets exactly the pixels from one end to the
// other, both included, in either direction, also where it leaves the
// picture.
TEST(QtCanvasLines, AnAxisLineSetsItsPixelsFromEndToEnd)
{
    for (int bRow = 0; bRow < 2; ++bRow) {
        for (int c : {0, 3, 7}) {
            for (int a1 = -3; a1 <= 12; ++a1) {
                for (int a2 = -3; a2 <= 12; ++a2) {
                    PlainCanvas plain(9, 9);
                    plain.Pen.Color = clBlue;
                    if (bRow) {
                        plain.MoveTo(a1, c);
                        plain.LineTo(a2, c);
                    } else {
                        plain.MoveTo(c, a1);
                        plain.LineTo(c, a2);
                    }
                    const QImage& img = plain.Image();
                    for (int py = 0; py < 9; ++py) {
                        for (int px = 0; px < 9; ++px) {
                            const int along = bRow ? px : py, across = bRow ? py : px;
                            const bool bOn = across == c && along >= std::min(a1, a2) && along <= std::max(a1, a2);
                            ASSERT_EQ(img.pixelColor(px, py), bOn ? QColor(0, 0, 255) : QColor(Qt::white))
                                << (bRow ? "row " : "column ") << c << " from " << a1 << " to " << a2 << " at "
                                << px << "," << py;
                        }
                    }
                }
            }
        }
    }
}

// What leaving out a slanted line whose pixels have its colour already
// relies on: a one-pixel line sets no pixel outside the rectangle of its
// ends, also where it leaves the picture.
TEST(QtCanvasLines, ALineStaysInTheRectangleOfItsEnds)
{
    std::vector<QPoint> ends;
    for (int y = -2; y <= 10; ++y)
        for (int x = -2; x <= 10; ++x) ends.emplace_back(x, y);
    for (const QPoint far : {QPoint(-40, 3), QPoint(5, 70), QPoint(33, -21), QPoint(60, 61)}) ends.push_back(far);
    for (const QPoint a : ends) {
        for (const QPoint b : ends) {
            PlainCanvas plain(9, 9);
            plain.Pen.Color = clBlue;
            plain.MoveTo(a.x(), a.y());
            plain.LineTo(b.x(), b.y());
            const QImage& img = plain.Image();
            for (int py = 0; py < 9; ++py) {
                for (int px = 0; px < 9; ++px) {
                    const bool bInside = px >= std::min(a.x(), b.x()) && px <= std::max(a.x(), b.x()) &&
                                         py >= std::min(a.y(), b.y()) && py <= std::max(a.y(), b.y());
                    if (!bInside) {
                        ASSERT_EQ(img.pixelColor(px, py), QColor(Qt::white))
                            << "from " << a.x() << "," << a.y() << " to " << b.x() << "," << b.y() << " at " << px
                            << "," << py;
                    }
                }
            }
        }
    }
}

// Runs of lines along columns and rows, overlapping, touching, apart,
// points, with slanted lines between them and colour changes.
TEST(QtCanvasLines, JoinedLinesArePlainDrawing)
{
    auto script = [](TCanvas& c) {
        std::uint32_t nSeed = 4;
        int x = 1;
        c.MoveTo(x, 10);
        for (int i = 0; i < 4000; ++i) {
            nSeed = nSeed * 1664525u + 1013904223u;
            if (i % 23 == 0) x = (x + 1) % 40;
            if (i % 501 == 0) c.Pen.Color = (i / 501) % 2 ? clRed : clBlue;
            const int y = static_cast<int>(nSeed >> 27) * ((i / 97) % 3 + 1) - 5;  // -5 ... 88, mostly small
            if (i >= 3000) {
                // Rows: steps of -1 ... 2 columns on a few rows.
                c.LineTo(c.PenX() + static_cast<int>(nSeed >> 30) - 1, (i / 50) % 3 == 0 ? c.PenY() : 20 + (i / 50) % 4);
                continue;
            }
            c.LineTo(x, i % 17 == 0 ? c.PenY() : y);
        }
    };
    EXPECT_TRUE(DrawsAsPlain(40, 50, script));
}

// Curves handed over as runs of points: many points per column, columns
// one or two apart, going back now and then, points beyond the picture.
TEST(QtCanvasLines, RunsOfPointsArePlainDrawing)
{
    std::vector<TPoint> points;
    std::uint32_t nSeed = 8;
    int x = -2;
    for (int i = 0; i < 3000; ++i) {
        nSeed = nSeed * 1664525u + 1013904223u;
        if (i % 19 == 0) x += static_cast<int>(nSeed >> 30) - (i % 7 == 0 ? 2 : 0);
        points.push_back(TPoint{x, static_cast<int>(nSeed >> 26) - 6});   // -6 ... 57
    }
    auto script = [&](TCanvas& c) {
        size_t nFirst = 0;
        for (int k = 0; nFirst < points.size(); ++k) {
            const size_t nRun = std::min<size_t>(static_cast<size_t>(k % 9) * 7, points.size() - nFirst);
            c.Pen.Color = (k / 5) % 2 ? clRed : clBlue;
            c.Polyline(points.data() + nFirst, static_cast<int>(nRun));
            nFirst += nRun + k % 2;
        }
    };
    EXPECT_TRUE(DrawsAsPlain(45, 50, script));
}

// A column, a slanted step to the next column (or two on), another column
// that may or may not start where the step ends: the many ways the columns
// can cover the step's pixels, all of them or all but some; the same along
// rows.
TEST(QtCanvasLines, StepsBetweenColumnsArePlainDrawing)
{
    std::uint32_t nSeed = 5;
    auto next = [&nSeed] {
        nSeed = nSeed * 1664525u + 1013904223u;
        return static_cast<int>(nSeed >> 29);   // 0 ... 7
    };
    for (int i = 0; i < 20000; ++i) {
        const bool bRows = i % 2 == 1;
        const int nStep = 1 + (i / 2) % 2;
        const int p = next(), q = next(), r = next(), t = next(), u = next();
        const bool bJoined = i % 3 != 0;
        auto script = [&](TCanvas& c) {
            auto at = [&](bool bLine, int nAcross, int nAlong) {
                const int x = bRows ? nAlong : nAcross, y = bRows ? nAcross : nAlong;
                if (bLine)
                    c.LineTo(x, y);
                else
                    c.MoveTo(x, y);
            };
            c.Pen.Color = clRed;
            at(false, 1, p);
            at(true, 1, q);
            at(true, 1 + nStep, r);
            if (!bJoined) at(false, 1 + nStep, t);
            at(true, 1 + nStep, u);
        };
        ASSERT_TRUE(DrawsAsPlain(bRows ? 8 : 5, bRows ? 5 : 8, script))
            << (bRows ? "rows " : "columns ") << nStep << ": " << p << " " << q << " " << r << " " << t << " " << u
            << (bJoined ? " joined" : "");
    }
}

TEST(QtCanvasLines, EdgeCasesArePlainDrawing)
{
    EXPECT_TRUE(DrawsAsPlain(60, 40, EdgeScript));
}

TEST(QtCanvasLines, TellsOfANewPictureOnceUntilItIsTaken)
{
    QtCanvas canvas(20, 20);
    int nCalls = 0;
    canvas.OnDrawn = [&nCalls] { ++nCalls; };
    for (int i = 0; i < 10; ++i)
        canvas.LineTo(i, 2 * i);
    EXPECT_EQ(nCalls, 1);
    EXPECT_TRUE(canvas.HasDrawing());
    const QImage& picture = canvas.Image();
    EXPECT_EQ(picture.pixelColor(4, 8), QColor(Qt::black));
    canvas.LineTo(0, 19);
    EXPECT_EQ(nCalls, 2);
}
