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

// The least and greatest entry; four running extremes, as one would be a
// chain of dependent steps.
void extremes(const double* v, std::size_t n, double& lo, double& hi)
{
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
    lo = std::min(std::min(l4[0], l4[1]), std::min(l4[2], l4[3]));
    hi = std::max(std::max(h4[0], h4[1]), std::max(h4[2], h4[3]));
}

// The buckets span [lo, top); a few outliers above top share one bucket
// of their own, so that a peak far above the bulk does not crowd the
// bulk into a handful of buckets. top: twice a high entry of a sample.
double bucketTop(const double* v, std::size_t n, double lo, double hi)
{
    double sample[64];
    const std::size_t step = n / 64;
    for (int i = 0; i < 64; ++i) sample[i] = v[static_cast<std::size_t>(i) * step];
    std::nth_element(sample, sample + 60, sample + 64);
    double top = lo + 2 * (sample[60] - lo);
    if (!(top > lo) || !(top < hi)) top = hi;
    return top;
}

// Each entry's bucket, monotone in the value: the overflow bucket K
// above everything below top. Written without branches, so that it runs
// on vectors; every value stays within int32.
void assignBuckets(const double* v, std::size_t n, double lo, double top, double scale, std::uint32_t K,
                   std::int32_t* index)
{
    const double last = double(K - 1), over = double(K);
    for (std::size_t i = 0; i < n; ++i) {
        double f = (v[i] - lo) * scale;  // in [0, K] below top
        f = f < last ? f : last;
        f = v[i] < top ? f : over;
        index[i] = static_cast<std::int32_t>(f);
    }
}

// The number of entries in each of stride buckets. Four histograms side
// by side: runs of one bucket would otherwise wait on their own increments.
void countBuckets(const std::int32_t* index, std::size_t n, std::size_t stride, std::vector<std::uint32_t>& histogram)
{
    thread_local std::vector<std::uint32_t> counts;
    counts.assign(4 * stride, 0);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) ++counts[k * stride + static_cast<std::size_t>(index[i + k])];
    for (; i < n; ++i) ++counts[static_cast<std::size_t>(index[i])];
    histogram.resize(stride);
    for (std::size_t b = 0; b < stride; ++b)
        histogram[b] = counts[b] + counts[stride + b] + counts[2 * stride + b] + counts[3 * stride + b];
}

// Each rank's bucket and its rank inside that bucket.
void locateRanks(const std::size_t* ranks, int count, const std::vector<std::uint32_t>& histogram,
                 std::uint32_t* bucket, std::size_t* inner)
{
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
}

// The distinct buckets among count (wanted, returning how many) and each
// rank's place among them (slotOf).
int distinctBuckets(const std::uint32_t* bucket, int count, std::uint32_t* wanted, int* slotOf)
{
    int slots = 0;
    for (int r = 0; r < count; ++r) {
        int s = 0;
        while (s < slots && wanted[s] != bucket[r]) ++s;
        if (s == slots) wanted[slots++] = bucket[r];
        slotOf[r] = s;
    }
    return slots;
}

} // namespace

void orderStatistics(const double* v, std::size_t n, const std::size_t* ranks, int count, double* out)
{
    if (count <= 0 || n == 0) return;
    if (n < 64 || count > kMostRanks) {
        bySelection(v, n, ranks, count, out);
        return;
    }
    double lo = 0.0, hi = 0.0;
    extremes(v, n, lo, hi);
    if (lo == hi) {
        for (int i = 0; i < count; ++i) out[i] = lo;
        return;
    }
    const double top = bucketTop(v, n, lo, hi);
    const auto K = static_cast<std::uint32_t>(std::clamp<std::size_t>(n / 8, 16, std::size_t(1) << 14));
    const double scale = double(K) / (top - lo);
    if (!std::isfinite(scale) || !(scale > 0)) {
        bySelection(v, n, ranks, count, out);
        return;
    }
    thread_local std::vector<std::int32_t> index;
    if (index.size() < n) index.resize(n);  // only grows: no zero filling per call
    assignBuckets(v, n, lo, top, scale, K, index.data());
    thread_local std::vector<std::uint32_t> histogram;
    const std::size_t stride = static_cast<std::size_t>(K) + 1;
    countBuckets(index.data(), n, stride, histogram);
    std::uint32_t bucket[kMostRanks];
    std::size_t inner[kMostRanks];
    locateRanks(ranks, count, histogram, bucket, inner);
    // One gathering pass for every distinct bucket wanted.
    std::uint32_t wanted[kMostRanks];
    int slotOf[kMostRanks];
    const int slots = distinctBuckets(bucket, count, wanted, slotOf);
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
