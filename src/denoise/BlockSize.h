#pragma once
// Block sizes that pay: a block keeps only its centre, between margins that
// cover how far one sample reaches at the chosen depth, so a block much
// longer than its margins wastes little work and a short one mostly
// recomputes its neighbours' samples.
#include <cstdint>
#include <string>

namespace denoise {

// The margin on each side of a block: the reach rounded up to a multiple of 2^levels.
std::int64_t blockMargin(std::int64_t reach, int levels);

// The smallest block exponent whose kept centre is at least half the block
// (and leaves room for one step of 2^levels); 0 when none up to 2^40 does.
int smallestSensibleBlockPow(std::int64_t reach, int levels);

// The default block exponent: the smallest of at least 14 whose kept centre
// is at least 7/8 of the block, but no more than maxPow (18 for a wavelet by
// name) nor less than the smallest sensible one. For a wavelet the
// transforms do not know: 14.
int defaultBlockPow(std::int64_t reach, int levels, int maxPow);
int defaultBlockPow(const std::string& wavelet, int levels);

} // namespace denoise
