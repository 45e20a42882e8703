// The view's functions on small arrays: no window, canvas or file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Plot.h"

namespace {

// Memberwise equality lets EXPECT_EQ compare whole run lists; PrintTo lets gtest print a failing
// point.
struct Pt {
    int x, y;
    bool operator==(const Pt&) const = default;
};
using Runs = std::vector<std::vector<Pt>>;

void PrintTo(const Pt& p, std::ostream* os) { *os << "(" << p.x << "," << p.y << ")"; }

// Places sample i on column 10 + 10i, gives CurveRuns one scratch point a sample, and collects
// each reported run as its own vector.
Runs RunsOf(const std::vector<double>& v, float s, const view::Band& band)
{
    std::vector<int32_t> columns(v.size());
    for (size_t i = 0; i < v.size(); ++i) columns[i] = 10 + 10 * static_cast<int32_t>(i);
    std::vector<Pt> points(v.size());
    Runs runs;
    view::CurveRuns(v.data(), static_cast<int>(v.size()), columns.data(), s, band, points.data(),
                    [&](const Pt* p, int n) { runs.emplace_back(p, p + n); });
    return runs;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(Plot, BandOfAPlotAndItsOffset)
{
    // PlotBand(188, 3.9): top 10, bottom 10 + 188 = 198, base (10 + 198) / 2 = 104, and the offset
    // truncated toward zero to 3; -3.9 gives -3.
    const view::Band band = view::PlotBand(188, 3.9f);
    EXPECT_EQ(band.top, 10);
    EXPECT_EQ(band.bottom, 198);
    EXPECT_EQ(band.base, 104);
    EXPECT_EQ(band.offset, 3);
    EXPECT_EQ(view::PlotBand(188, -3.9f).offset, -3);
    // An offset with no integer row, NaN or 1e20, becomes kNoRow.
    EXPECT_EQ(view::PlotBand(188, std::nanf("")).offset, view::kNoRow);
    EXPECT_EQ(view::PlotBand(188, 1e20f).offset, view::kNoRow);
}

TEST(Plot, CurveRunsJoinOnlyNeighboursInsideTheBand)
{
    // Plot 188 rows high: rows 10..198, value 0 on row 104. Columns 10, 20, ...
    const view::Band band = view::PlotBand(188, 0.0f);
    // With an exact scale each row is reproducible: 500 / 64 = 7.8 truncates to 7, row 104 - 7 =
    // 97.
    const float s = 1.0f / 64;  // exact in single precision
    struct Case {
        const char* what;
        std::vector<double> v;
        Runs expected;
    } cases[] = {
        // 104 - trunc(v / 64): 104, 97, 111, -396 (off), 104, 103.
        {"one sample far out splits the curve",
         {0, 500, -500, 32000, 0, 100},
         {{{10, 104}, {20, 97}, {30, 111}}, {{50, 104}, {60, 103}}}},
        // Rows 10 and 198 are in the band, 9 and 199 are not.
        {"band edges are inclusive",
         {6016, -6016, 6080, 0, -6080, 0},
         {{{10, 10}, {20, 198}}}},
        {"values without a pixel drop their segments",
         {0, kNaN, 0, kInf, 0, 0, -kInf, 1e300},
         {{{50, 104}, {60, 104}}}},
        {"single points draw nothing", {0, kNaN, 0, kNaN, 0}, {}},
        {"no samples", {}, {}},
    };
    // In the edge case 6016 / 64 = 94 gives row 10 and 6080 / 64 = 95 gives row 9, outside; the 0s
    // between off-band samples form one-point runs, which are dropped, leaving one run.
    for (const Case& c : cases) EXPECT_EQ(RunsOf(c.v, s, band), c.expected) << c.what;
}

TEST(Plot, CurveRunsFollowTheOffsetAndNeedOne)
{
    const float s = 1.0f / 64;
    // An offset of 6 moves every row 6 up: 104 - 6 = 98, and 6016 (row 10)
    // leaves the band.
    EXPECT_EQ(RunsOf({0, 64, 6016, 0, 0}, s, view::PlotBand(188, 6.0f)),
              (Runs{{{10, 98}, {20, 97}}, {{40, 98}, {50, 98}}}));
    // A NaN offset makes the band's offset kNoRow, so even in-range samples give no run.
    EXPECT_TRUE(RunsOf({0, 0, 0}, s, view::PlotBand(188, std::nanf(""))).empty());
}

TEST(Plot, ColumnsFollowCountAndStep)
{
    view::ColumnCache cache;
    // trunc(i * 91.5 + 10) and trunc(i * 137.25 + 10).
    const std::vector<int32_t> six = {10, 101, 193, 284, 376, 467};
    const std::vector<int32_t> four = {10, 147, 284, 421};
    struct Step {
        int count;
        float step;
        const std::vector<int32_t>& expected;
    } steps[] = {{6, 91.5f, six}, {4, 137.25f, four}, {6, 91.5f, six}, {4, 91.5f, six}, {4, 137.25f, four}};
    // The list returns to earlier counts and steps, so each call must give the columns for its own
    // arguments; a count of 4 at step 91.5 gives the first four of the six-column answer.
    for (const Step& st : steps) {
        const int32_t* c = cache.Columns(st.count, st.step);
        EXPECT_EQ(std::vector<int32_t>(c, c + st.count),
                  std::vector<int32_t>(st.expected.begin(), st.expected.begin() + st.count))
            << st.count << " at " << st.step;
    }
    // The step is width over count, 549 / 6 = 91.5; a count of 0 gives 0 rather than a division by
    // zero.
    EXPECT_EQ(view::ColumnStep(549, 6), 91.5f);
    EXPECT_EQ(view::ColumnStep(549, 4), 137.25f);
    EXPECT_EQ(view::ColumnStep(549, 0), 0.0f);
}

TEST(Plot, AutoScaleFitsTheRangeOrLeavesTheScale)
{
    struct Case {
        double min, max;
        int32_t height;
        bool scaled;
        float scale;
        int32_t offset;
    } cases[] = {
        // (height - 20) / (max - min), offset trunc(-scale * (max + min) / 2).
        {0, 100, 220, true, 2.0f, -100},
        {-100, 0, 220, true, 2.0f, 100},
        {-1, 0.5, 23, true, 2.0f, 0},
        {-32768, 32767, 20 + 65535, true, 1.0f, 0},
        {10, 10.75, 23, false, 0, 0},   // spans less than 1
        {0, 1, 220, false, 0, 0},       // spans exactly 1
        {kNaN, 5, 220, false, 0, 0},
        {0, kInf, 220, false, 0, 0},
        {-1e308, 1e308, 220, false, 0, 0},  // the span overflows
    };
    for (const Case& c : cases) {
        // Trace for -1..0.5 at height 23: (23 - 20) / 1.5 = 2, offset trunc(-2 * -0.25) =
        // trunc(0.5) = 0. A nullopt result leaves scale and offset unchecked.
        const auto r = view::AutoScale(c.min, c.max, c.height);
        // ASSERT ends the test on a mismatch, so r is never read when its presence was wrong.
        ASSERT_EQ(r.has_value(), c.scaled) << c.min << ".." << c.max;
        if (!r) continue;
        EXPECT_EQ(r->scale, c.scale) << c.min << ".." << c.max;
        EXPECT_EQ(r->offset, c.offset) << c.min << ".." << c.max;
    }
}

TEST(Plot, GridHasSevenRowsFiveUnitsUp)
{
    // 70 rows: a unit is a row; lines at units -50..10 drawn 5 up, from the
    // bottom of the plot (row 80).
    const std::array<int32_t, 7> unit = {75, 65, 55, 45, 35, 25, 15};
    EXPECT_EQ(view::GridRows(70), unit);
    // With 140 rows a unit is two rows: the bottom is row 150, the five-unit lift is 10 rows, so
    // unit -50 sits on row 140 and each ten units is 20 rows.
    const std::array<int32_t, 7> two = {140, 120, 100, 80, 60, 40, 20};
    EXPECT_EQ(view::GridRows(140), two);
}

TEST(Plot, ConversionsAreDefinedForEveryValue)
{
    EXPECT_EQ(view::TruncRow(-2.7), -2);
    EXPECT_EQ(view::TruncRow(2.7), 2);
    // TruncRow truncates toward zero but gives kNoRow for non-finite values and values too large
    // for a row, such as 1e15.
    for (const double v : {kNaN, kInf, -kInf, 1e15, -1e15, 1e300}) EXPECT_EQ(view::TruncRow(v), view::kNoRow) << v;
    EXPECT_EQ(view::TruncPixel(-2.7), -2);
    // TruncPixel saturates at the int32 ends and maps NaN to 0 instead.
    EXPECT_EQ(view::TruncPixel(kNaN), 0);
    EXPECT_EQ(view::TruncPixel(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(view::TruncPixel(-kInf), std::numeric_limits<int32_t>::min());
}
