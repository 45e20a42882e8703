#include "OrderStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace denoise {

namespace {

constexpr int kMostRanks = 8;

// The plain reference, for short stretches and ranges the buckets cannot
// split.
void bySelection(const double* v, std::size_t n, const std::size_t* ranks, int count, double* out)
{
    thread_local std::vector<double> copy;
    copy.assign(v, v + n);
    for (int i = 0; i < count; ++i) {
        std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(ranks[i]), copy.end());
        out[i] = copy[ranks[i]];
    }
}

} // namespace

void orderStatistics(const double* v, std::size_t n, const std::size_t* ranks, int count, double* out)
{
    if (count <= 0 || n == 0) return;
    if (n < 64 || count > kMostRanks) {
        bySelection(v, n, ranks, count, out);
        return;
    }
    // Four running extremes: one would be a chain of dependent steps.
    double l4[4] = {v[0], v[1], v[2], v[3]}, h4[4] = {v[0], v[1], v[2], v[3]};
    std::size_t i = 4;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            l4[k] = v[i + k] < l4[k] ? v[i + k] : l4[k];
            h4[k] = v[i + k] > h4[k] ? v[i + k] : h4[k];
        }
    for (; i < n; ++i) {
        l4[0] = std::min(l4[0], v[i]);
        h4[0] = std::max(h4[0], v[i]);
    }
    const double lo = std::min(std::min(l4[0], l4[1]), std::min(l4[2], l4[3]));
    const double hi = std::max(std::max(h4[0], h4[1]), std::max(h4[2], h4[3]));
    if (lo == hi) {
        for (int i = 0; i < count; ++i) out[i] = lo;
        return;
    }
    // The buckets span [lo, top); a few outliers above top share one bucket
    // of their own, so that a peak far above the bulk does not crowd the
    // bulk into a handful of buckets. top: twice a high entry of a sample.
    double sample[64];
    const std::size_t step = n / 64;
    for (int i = 0; i < 64; ++i) sample[i] = v[static_cast<std::size_t>(i) * step];
    std::nth_element(sample, sample + 60, sample + 64);
    double top = lo + 2 * (sample[60] - lo);
    if (!(top > lo) || !(top < hi)) top = hi;
    const auto K = static_cast<std::uint32_t>(std::clamp<std::size_t>(n / 8, 16, std::size_t(1) << 14));
    const double scale = double(K) / (top - lo);
    if (!std::isfinite(scale) || !(scale > 0)) {
        bySelection(v, n, ranks, count, out);
        return;
    }
    // Each entry's bucket, monotone in the value: the overflow bucket K
    // above everything below top. Written without branches, so that it runs
    // on vectors; every value stays within int32.
    thread_local std::vector<std::int32_t> index;
    if (index.size() < n) index.resize(n);  // only grows: no zero filling per call
    const double last = double(K - 1), over = double(K);
    for (std::size_t i = 0; i < n; ++i) {
        double f = (v[i] - lo) * scale;  // in [0, K] below top
        f = f < last ? f : last;
        f = v[i] < top ? f : over;
        index[i] = static_cast<std::int32_t>(f);
    }
    // Four histograms side by side: runs of one bucket would otherwise wait
    // on their own increments.
    thread_local std::vector<std::uint32_t> counts;
    const std::size_t stride = static_cast<std::size_t>(K) + 1;
    counts.assign(4 * stride, 0);
    i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) ++counts[k * stride + static_cast<std::size_t>(index[i + k])];
    for (; i < n; ++i) ++counts[static_cast<std::size_t>(index[i])];
    thread_local std::vector<std::uint32_t> histogram;
    histogram.resize(stride);
    for (std::size_t b = 0; b < stride; ++b)
        histogram[b] = counts[b] + counts[stride + b] + counts[2 * stride + b] + counts[3 * stride + b];
    // Each rank's bucket and its rank inside that bucket.
    std::uint32_t bucket[kMostRanks];
    std::size_t inner[kMostRanks];
    int order[kMostRanks];
    for (int r = 0; r < count; ++r) order[r] = r;
    std::sort(order, order + count, [&](int a, int b) { return ranks[a] < ranks[b]; });
    std::size_t below = 0;
    std::uint32_t b = 0;
    for (int k = 0; k < count; ++k) {
        const int r = order[k];
        while (below + histogram[b] <= ranks[r]) below += histogram[b++];
        bucket[r] = b;
        inner[r] = ranks[r] - below;
    }
    // One gathering pass for every distinct bucket wanted.
    std::uint32_t wanted[kMostRanks];
    int slots = 0;
    int slotOf[kMostRanks];
    for (int r = 0; r < count; ++r) {
        int s = 0;
        while (s < slots && wanted[s] != bucket[r]) ++s;
        if (s == slots) wanted[slots++] = bucket[r];
        slotOf[r] = s;
    }
    // Each wanted bucket's entries go to its own stretch of one buffer.
    thread_local std::vector<std::int8_t> slotTable;
    slotTable.assign(stride, -1);
    std::size_t start[kMostRanks + 1], pos[kMostRanks];
    start[0] = 0;
    for (int t = 0; t < slots; ++t) {
        slotTable[wanted[t]] = static_cast<std::int8_t>(t);
        start[t + 1] = start[t] + histogram[wanted[t]];
        pos[t] = start[t];
    }
    thread_local std::vector<double> gathered;
    if (gathered.size() < start[slots]) gathered.resize(start[slots]);
    for (std::size_t k = 0; k < n; ++k) {
        const int t = slotTable[static_cast<std::size_t>(index[k])];
        if (t >= 0) gathered[pos[t]++] = v[k];
    }
    for (int r = 0; r < count; ++r) {
        double* g = gathered.data() + start[slotOf[r]];
        double* e = gathered.data() + start[slotOf[r] + 1];
        std::nth_element(g, g + inner[r], e);
        out[r] = g[inner[r]];
    }
}

} // namespace denoise
