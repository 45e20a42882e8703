#pragma once
// Exact order statistics of a stretch of doubles without reordering it.
//
// A histogram over the values' range finds the bucket that holds each
// wanted rank; only those buckets' entries are gathered and selected among.
// Bucketing is monotone in the value, so the result is the entry of that
// rank in sorted order, exactly what a sort or std::nth_element gives, in
// a few streaming passes instead of nth_element's data-dependent swaps.
#include <cstddef>

namespace denoise {

// out[i] = the entry of rank ranks[i] (from 0) of v[0, n) in ascending
// order, for count ranks, each below n. The values must not be NaN.
void orderStatistics(const double* v, std::size_t n, const std::size_t* ranks, int count, double* out);

// The same for the whole of v[0, n) (ranks, count, out as above) and at
// once for each of `parts` (at most 4) consecutive stretches: part p is
// v[p n / parts, (p + 1) n / parts), partRanks[p] a rank within it, its
// entry in partOut[p]. One bucketing of v serves every part and the whole.
void orderStatisticsOfParts(const double* v, std::size_t n, int parts, const std::size_t* partRanks, double* partOut,
                            const std::size_t* ranks, int count, double* out);

} // namespace denoise
