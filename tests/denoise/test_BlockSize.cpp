// Block sizes from a transform's reach: the smallest block whose kept
// centre is at least half of it, and the default, the smallest of at least
// 2^14 that keeps 7/8. Expected values worked out by hand from the margin
// (the reach rounded up to a multiple of 2^J) and the kept part B - 2 margin.
#include <gtest/gtest.h>

#include "BlockPlan.h"

namespace denoise {
namespace {

TEST(BlockSize, SmallestSensibleAndDefaultFollowTheMargins)
{
    struct Case {
        std::int64_t reach;
        int levels;
        int maxPow;
        int sensible;
        int fallback;  // the default
    };
    const Case cases[] = {
        // margin 3840: 2^13 keeps 512 of 8192, 2^14 keeps 8704 of 16384;
        // 7/8 needs B >= 8 * 7680 = 61440, so 2^16.
        {3744, 7, 22, 14, 16},
        // margin 640: 2^11 keeps 768 of 2048, 2^12 keeps 2816 of 4096; 7/8
        // needs B >= 10240, and the default is at least 2^14.
        {635, 7, 22, 12, 14},
        // margin 27 * 512 = 13824: half needs B >= 55296 (2^16), 7/8 needs
        // B >= 221184 (2^18); a cap of 2^17 holds, one below the smallest
        // sensible block does not.
        {13665, 9, 22, 16, 18},
        {13665, 9, 17, 16, 17},
        {13665, 9, 15, 16, 16},
        // No margin: the kept part must still hold one step of 2^J.
        {0, 1, 22, 1, 14},
        {0, 5, 22, 5, 14},
        // A reach of exactly one step.
        {32, 5, 22, 7, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reach " << c.reach << " J " << c.levels << " max " << c.maxPow);
        EXPECT_EQ(leastBlockPow(c.reach, c.levels), c.sensible);
        EXPECT_EQ(defaultBlockPow(c.reach, c.levels, c.maxPow), c.fallback);
    }
}

} // namespace
} // namespace denoise
