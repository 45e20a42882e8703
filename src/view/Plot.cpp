/*
 * Does the plot's pixel arithmetic without any canvas: PlotBand and ColumnCache give the band and
 * the columns that CurveRuns in the header uses, and AutoScale and GridRows give the scale and the
 * grid rows.
 */
#include "Plot.h"

#include <cmath>
#include <limits>

namespace view {

int32_t TruncPixel(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

Band PlotBand(int32_t plotHeight, float o)
{
    Band band;
    band.top = kMargin;
    band.bottom = static_cast<int64_t>(plotHeight) + kMargin;
    // The row of the value 0 before the offset; for example plotHeight 189 gives 94 + 10 = 104.
    band.base = plotHeight / 2 + kMargin;
    band.offset = TruncRow(static_cast<double>(o));
    return band;
}

const int32_t* ColumnCache::Columns(int count, float step)
{
    if (count < 0) count = 0;
    // Growing the vector sets m_count to -1, so the columns are always recomputed after a resize
    // even when the count and step match.
    if (m_columns.size() < static_cast<size_t>(count)) {
        m_columns.resize(static_cast<size_t>(count));
        m_count = -1;
    }
    if (count != m_count || !(step == m_step)) {
        // For example count 4 and step 142.25 give columns 10, 152, 294 and 436.
        for (int i = 0; i < count; ++i) m_columns[i] = TruncPixel(static_cast<float>(i) * step + 10.0);
        m_count = count;
        m_step = step;
    }
    return m_columns.data();
}

float ColumnStep(int32_t plotWidth, int count)
{
    return count > 0 ? static_cast<float>(plotWidth) / static_cast<float>(count) : 0.0f;
}

std::optional<Scale> AutoScale(double min, double max, int32_t height)
{
    if (!(max - min > 1.0) || !std::isfinite(max - min)) return std::nullopt;
    Scale r;
    // For example height 209, min -500 and max 1500 give scale 189 / 2000 = 0.0945 and offset
    // trunc(-0.0945 * 1000 * 0.5) = -47.
    r.scale = static_cast<float>((height - 20) / (max - min));
    r.offset = TruncPixel(-1 * static_cast<double>(r.scale) * (max + min) * 0.5);
    return r;
}

std::array<int32_t, kGridLines> GridRows(int32_t plotHeight)
{
    const float unit = static_cast<float>(plotHeight / 70.0);
    std::array<int32_t, kGridLines> rows{};
    for (int j = 0; j < kGridLines; ++j) {
        const int k = -50 + 10 * j;
        // For example plotHeight 189 gives unit 2.7, and the first line (k = -50, 5 units up) lies
        // at row 199 - trunc(13.5) = 186.
        rows[j] = plotHeight + kMargin - TruncPixel(static_cast<float>(k + 55) * unit);
    }
    return rows;
}

} // namespace view
