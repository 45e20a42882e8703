// The threshold rules on the complex magnitude, and the level bands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Workbench.h"

namespace {

// Holds real and imaginary parts; View gives pointers into them, valid while the Pair lives and
// its vectors are not resized.
struct Pair {
    std::vector<double> re, im;
    explicit Pair(size_t n, double fill = 0.0) : re(n, fill), im(n, fill) {}
    CoefPair View() { return CoefPair{re.data(), im.data()}; }
};

} // namespace

TEST(Threshold, RulesOnOneCoefficient)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For (a, b) = (3, 4) the magnitude is 5: rule 0 zeroes it when t is 5 and keeps it for 4.9, 0
    // or below; rule 1 shrinks the magnitude by t, so t = 2 scales by 3/5 to (1.8, 2.4) and t = -1
    // by 6/5; rule 2 keeps it for t of 4 or 5 and halves it for t = 10; NaN gives 0 under every
    // rule.
    struct Case { int mode; double a, b, t, re, im; };
    // Expected values worked out by hand from the rules.
    const Case cases[] = {
        {0, 3, 4, 5, 0, 0},       {0, 3, 4, 4.9, 3, 4},   {0, 0, 0, -1, 0, 0},    {0, 3, 4, 0, 3, 4},
        {0, 3, 4, -2, 3, 4},      {0, nan, 0, 1, 0, 0},
        {1, 3, 4, 5, 0, 0},       {1, 3, 4, 2, 1.8, 2.4}, {1, 3, 4, 0, 3, 4},     {1, 3, 4, -1, 3.6, 4.8},
        {1, 0, 0, -1, 0, 0},      {1, -7, 0, 3, -4, 0},   {1, nan, 1, 0, 0, 0},
        {2, 3, 4, 5, 3, 4},       {2, 3, 4, 10, 1.5, 2},  {2, 3, 4, 4, 3, 4},     {2, 0, 0, 1, 0, 0},
        {2, 3, 4, -1, 3, 4},      {2, 3, 4, 0, 3, 4},     {2, nan, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        TWorkbench wb;
        TForm1& f = *wb.form;
        f.m_nThreshMode = c.mode;
        f.m_bLevelOn[1] = true;
        f.m_dThresh[1] = c.t;
        // With depth 1 and length 4, [0,2) is the approximation and [2,4) level 1, so index 2 is
        // thresholded; dst starts at 99 to reveal every written slot.
        Pair src(4), dst(4, 99.0);
        src.re[2] = c.a;
        src.im[2] = c.b;
        f.ThresholdCoefficients(1, 4, src.View(), dst.View());
        EXPECT_NEAR(dst.re[2], c.re, 1e-15) << c.mode << " " << c.a << " " << c.t;
        EXPECT_NEAR(dst.im[2], c.im, 1e-15) << c.mode << " " << c.a << " " << c.t;
        EXPECT_EQ(dst.re[3], 0.0);
        EXPECT_EQ(dst.re[0], 0.0);  // approximation copied
    }
}

TEST(Threshold, LevelsOnAndOffAndTheApproximation)
{
    TWorkbench wb;
    TForm1& f = *wb.form;
    f.m_nThreshMode = 1;
    f.m_bLevelOn[1] = true;
    f.m_bLevelOn[2] = false;
    f.m_dThresh[1] = 1.0;
    f.m_dThresh[2] = 1.0;
    Pair src(8), dst(8, 99.0);
    for (int i = 0; i < 8; ++i) {
        src.re[static_cast<size_t>(i)] = 10.0 + i;
        src.im[static_cast<size_t>(i)] = 0.0;
    }
    f.ThresholdCoefficients(2, 8, src.View(), dst.View());
    // [0,2) approximation and [2,4) level 2 copied; [4,8) level 1 shrunk by 1.
    EXPECT_EQ(dst.re, (std::vector<double>{10, 11, 12, 13, 13, 14, 15, 16}));
    EXPECT_EQ(dst.im, std::vector<double>(8, 0.0));
}

TEST(Threshold, DepthBeyondTheLengthAndUnknownRule)
{
    TWorkbench wb;
    TForm1& f = *wb.form;
    f.m_nThreshMode = 0;
    for (int j = 1; j <= 8; ++j) {
        f.m_bLevelOn[j] = true;
        f.m_dThresh[j] = 100.0;
    }
    // Every value is 5, below the thresholds of 100, so each thresholded slot becomes 0.
    Pair src(8, 5.0), dst(8, 99.0);
    f.ThresholdCoefficients(20, 8, src.View(), dst.View());
    // Levels 1..3 exist and are zeroed; the approximation of length 8 >> 20
    // is empty, so index 0 is not written.
    EXPECT_EQ(dst.re, (std::vector<double>{99, 0, 0, 0, 0, 0, 0, 0}));

    // J = 0: the whole window is approximation.
    Pair copy(8, 99.0);
    f.ThresholdCoefficients(0, 8, src.View(), copy.View());
    EXPECT_EQ(copy.re, std::vector<double>(8, 5.0));

    // An unknown rule copies the approximation only.
    f.m_nThreshMode = 3;
    Pair keep(8, 99.0);
    f.ThresholdCoefficients(1, 8, src.View(), keep.View());
    EXPECT_EQ(keep.re, (std::vector<double>{5, 5, 5, 5, 99, 99, 99, 99}));
}
