#pragma once
// The waveform view's arithmetic, apart from any canvas: where the samples
// of a curve land on the plot, which of them are drawn joined, the
// automatic scale and the grid.
//
// The plot has a margin of kMargin pixels on every side. Real-to-pixel
// conversions truncate toward zero; a value that has no pixel (NaN,
// infinite, or far beyond the band) drops its segments like any other value
// outside the band.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace view {

constexpr int kMargin = 10;
// A row outside every band: what a value without a pixel maps to.
constexpr int64_t kNoRow = INT64_MIN / 4;

// trunc(v) as a row offset, or kNoRow when it has no integer value (the
// comparison is false for NaN and infinities). Inline: the view calls it
// for every sample of every curve.
inline int64_t TruncRow(double v)
{
    return std::fabs(v) < 1e15 ? static_cast<int64_t>(v) : kNoRow;
}
// trunc(v) saturated to the int32 range; NaN gives 0.
int32_t TruncPixel(double v);

// The rows a curve may occupy (top and bottom inclusive), the row of the
// value 0 and the vertical offset added to every row.
struct Band {
    int64_t top = 0;
    int64_t bottom = 0;
    int64_t base = 0;
    int64_t offset = kNoRow;
};
// The band of a plot plotHeight rows high, shifted by the offset o (a
// curve with an offset that has no integer value is not drawn).
Band PlotBand(int32_t plotHeight, float o);

// The row of the sample v at scale s, or kNoRow.
inline int64_t SampleRow(double v, float s, const Band& band)
{
    const int64_t t = TruncRow(v * static_cast<double>(s));
    return t == kNoRow ? kNoRow : band.base - t - band.offset;
}

// Splits count samples into runs of consecutive ones whose rows lie in the
// band and hands every run of two or more points to draw(points, n); a line
// joins two samples only when both are in the band. columns holds each
// sample's column, points room for count points. Point is any {x, y}
// aggregate of ints, so the runs go to a canvas without a copy.
template <class Point, class Draw>
void CurveRuns(const double* v, int count, const int32_t* columns, float s, const Band& band, Point* points,
               Draw&& draw)
{
    if (band.offset == kNoRow) return;
    int nRun = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t y = SampleRow(v[i], s, band);
        if (y >= band.top && y <= band.bottom) {
            points[nRun++] = Point{columns[i], static_cast<int>(y)};
            continue;
        }
        if (nRun >= 2) draw(static_cast<const Point*>(points), nRun);
        nRun = 0;
    }
    if (nRun >= 2) draw(static_cast<const Point*>(points), nRun);
}

// The samples' columns: sample i at trunc(i * step + kMargin). They depend
// only on the count and the step, so they are kept until either changes
// (a redraw of the same load reuses them).
class ColumnCache {
public:
    const int32_t* Columns(int count, float step);

private:
    std::vector<int32_t> m_columns;
    int m_count = -1;
    float m_step = 0.0f;
};

// The pixels per sample across a plot plotWidth wide; 0 without samples.
float ColumnStep(int32_t plotWidth, int count);

// The vertical scale and offset that fit min..max into a view height rows
// high, centred. None when the range is not finite or spans 1 or less
// (a silent or constant signal keeps the scale it has).
struct Scale {
    float scale = 0.0f;
    int32_t offset = 0;
};
std::optional<Scale> AutoScale(double min, double max, int32_t height);

// The dotted grid: grid units run from -50 to 20, a line every 10 units
// from -50 to 10, drawn 5 units up. The rows of the lines for a plot
// plotHeight rows high.
constexpr int kGridLines = 7;
std::array<int32_t, kGridLines> GridRows(int32_t plotHeight);

} // namespace view
