/*
 * Picks block sizes from a transform's reach and depth, with every input bounded: the margin is -1
 * for a negative reach or a depth outside 0 to 40, the smallest sensible exponent is 0 when no
 * block up to 2^40 has one, and the default grows from 14 until margins take at most an eighth of
 * the block.
 */
#include "BlockSize.h"

#include <algorithm>
#include <memory>

#include "Transform.h"

namespace denoise {

namespace {
constexpr int kLargestPow = 40;
constexpr int kDefaultLeast = 14;
constexpr int kDefaultMost = 18;  // 2 MB per array of doubles
} // namespace

std::int64_t blockMargin(std::int64_t reach, int levels)
{
    // Out-of-range input gives -1 before the shift by levels can overflow.
    if (levels < 0 || levels > kLargestPow || reach < 0)
        return -1;
    const std::int64_t step = std::int64_t{1} << levels;
    return (reach + step - 1) / step * step;
}

int smallestSensibleBlockPow(std::int64_t reach, int levels)
{
    const std::int64_t margin = blockMargin(reach, levels);
    if (margin < 0)
        return 0;
    const std::int64_t step = std::int64_t{1} << levels;
    // The first n whose centre holds a step and is at least half the block wins.
    for (int n = 1; n <= kLargestPow; ++n) {
        const std::int64_t block = std::int64_t{1} << n;
        const std::int64_t kept = block - 2 * margin;
        if (kept >= step && 2 * kept >= block)
            return n;
    }
    return 0;
}

int defaultBlockPow(std::int64_t reach, int levels, int maxPow)
{
    const int least = smallestSensibleBlockPow(reach, levels);
    if (least == 0)
        return kDefaultLeast;
    const std::int64_t margin = blockMargin(reach, levels);
    int n = std::max(kDefaultLeast, least);
    while (n < maxPow) {
        const std::int64_t block = std::int64_t{1} << n;
        // Stops once the block is at least 16 margins long, which is a centre of 7/8 or more.
        if (8 * (block - 2 * margin) >= 7 * block)
            break;
        ++n;
    }
    // Never below the least sensible exponent: with least 20 and maxPow 18 the result is 20.
    return std::max(least, std::min(n, std::max(maxPow, least)));
}

int defaultBlockPow(const std::string& wavelet, int levels)
{
    std::string error;
    const std::unique_ptr<Transform> transform = makeTransform(wavelet, error);
    if (!transform || levels < 1 || levels > kLargestPow)
        return kDefaultLeast;
    return defaultBlockPow(transform->reach(levels), levels, kDefaultMost);
}

} // namespace denoise
