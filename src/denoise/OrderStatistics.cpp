#include "OrderStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SimdVec.h"

#if WB_SIMD_X86
#include <immintrin.h>
#endif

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
void extremesPlain(const double* v, std::size_t n, double& lo, double& hi)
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

#if WB_SIMD_X86
// The same on vectors (no NaN here, so the order of the comparisons does
// not matter: the extremes are exact).
WB_TARGET_AVX2 void extremesAvx2(const double* v, std::size_t n, double& lo, double& hi)
{
    __m256d l = _mm256_loadu_pd(v), h = l;
    std::size_t i = 4;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(v + i);
        l = _mm256_min_pd(l, x);
        h = _mm256_max_pd(h, x);
    }
    double l4[4], h4[4];
    _mm256_storeu_pd(l4, l);
    _mm256_storeu_pd(h4, h);
    for (; i < n; ++i) {
        l4[0] = std::min(l4[0], v[i]);
        h4[0] = std::max(h4[0], v[i]);
    }
    lo = std::min(std::min(l4[0], l4[1]), std::min(l4[2], l4[3]));
    hi = std::max(std::max(h4[0], h4[1]), std::max(h4[2], h4[3]));
}
#endif

// n >= 4.
void extremes(const double* v, std::size_t n, double& lo, double& hi)
{
#if WB_SIMD_X86
    if (simd::Current() != simd::Path::Sse2) {
        extremesAvx2(v, n, lo, hi);
        return;
    }
#endif
    extremesPlain(v, n, lo, hi);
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
#define WB_ASSIGN_BUCKETS_BODY                                                                                         \
    const double last = double(K - 1), over = double(K);                                                              \
    for (std::size_t i = 0; i < n; ++i) {                                                                              \
        double f = (v[i] - lo) * scale; /* in [0, K] below top */                                                      \
        f = f < last ? f : last;                                                                                       \
        f = v[i] < top ? f : over;                                                                                     \
        index[i] = static_cast<std::int32_t>(f);                                                                       \
    }

void assignBucketsPlain(const double* v, std::size_t n, double lo, double top, double scale, std::uint32_t K,
                        std::int32_t* index)
{
    WB_ASSIGN_BUCKETS_BODY
}

#if WB_SIMD_X86
WB_TARGET_AVX2 void assignBucketsAvx2(const double* v, std::size_t n, double lo, double top, double scale,
                                      std::uint32_t K, std::int32_t* index)
{
    WB_ASSIGN_BUCKETS_BODY
}
#endif
#undef WB_ASSIGN_BUCKETS_BODY

void assignBuckets(const double* v, std::size_t n, double lo, double top, double scale, std::uint32_t K,
                   std::int32_t* index)
{
#if WB_SIMD_X86
    if (simd::Current() != simd::Path::Sse2) {
        assignBucketsAvx2(v, n, lo, top, scale, K, index);
        return;
    }
#endif
    assignBucketsPlain(v, n, lo, top, scale, K, index);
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
    // At most kMostRanks of them: an insertion sort (std::sort's unrolled
    // tail makes the compiler see reads past so short an array).
    int order[kMostRanks];
    for (int r = 0; r < count; ++r) {
        int k = r;
        for (; k > 0 && ranks[order[k - 1]] > ranks[r]; --k) order[k] = order[k - 1];
        order[k] = r;
    }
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

// The entries whose bucket is wanted go to their slot's stretch of out
// (slotTable: a bucket's slot, or -1), in index order.
void gatherPlain(const double* v, const std::int32_t* index, std::size_t from, std::size_t n,
                 const std::int8_t* slotTable, std::size_t* pos, double* out)
{
    for (std::size_t k = from; k < n; ++k) {
        const int t = slotTable[static_cast<std::size_t>(index[k])];
        if (t >= 0) out[pos[t]++] = v[k];
    }
}

#if WB_SIMD_X86
// Eight buckets at a time against every wanted one; only a group that
// holds a wanted entry (few: a handful of buckets out of thousands) is
// looked at entry by entry.
WB_TARGET_AVX2 void gatherAvx2(const double* v, const std::int32_t* index, std::size_t n, const std::int8_t* slotTable,
                               const std::uint32_t* wanted, int slots, std::size_t* pos, double* out)
{
    __m256i w[kMostRanks];
    for (int s = 0; s < slots; ++s) w[s] = _mm256_set1_epi32(static_cast<int>(wanted[s]));
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + k));
        __m256i hit = _mm256_cmpeq_epi32(b, w[0]);
        for (int s = 1; s < slots; ++s) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(b, w[s]));
        if (!_mm256_testz_si256(hit, hit)) gatherPlain(v, index, k, k + 8, slotTable, pos, out);
    }
    gatherPlain(v, index, k, n, slotTable, pos, out);
}

void gatherSse2(const double* v, const std::int32_t* index, std::size_t n, const std::int8_t* slotTable,
                const std::uint32_t* wanted, int slots, std::size_t* pos, double* out)
{
    __m128i w[kMostRanks];
    for (int s = 0; s < slots; ++s) w[s] = _mm_set1_epi32(static_cast<int>(wanted[s]));
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + k));
        __m128i hit = _mm_cmpeq_epi32(b, w[0]);
        for (int s = 1; s < slots; ++s) hit = _mm_or_si128(hit, _mm_cmpeq_epi32(b, w[s]));
        if (_mm_movemask_epi8(hit) != 0) gatherPlain(v, index, k, k + 4, slotTable, pos, out);
    }
    gatherPlain(v, index, k, n, slotTable, pos, out);
}
#endif

void gather(const double* v, const std::int32_t* index, std::size_t n, const std::int8_t* slotTable,
            const std::uint32_t* wanted, int slots, std::size_t* pos, double* out)
{
#if WB_SIMD_X86
    if (simd::Current() != simd::Path::Sse2)
        gatherAvx2(v, index, n, slotTable, wanted, slots, pos, out);
    else
        gatherSse2(v, index, n, slotTable, wanted, slots, pos, out);
#else
    (void)wanted, (void)slots;
    gatherPlain(v, index, 0, n, slotTable, pos, out);
#endif
}

enum class Layout { Buckets, Constant, Plain };

// The start of both selections: the range of v, the buckets' layout (K of
// them below the top, one above) and every entry's bucket in index (this
// thread's scratch). Constant: every entry is lo; Plain: the range is too
// narrow or wide for a finite scale, select without buckets.
Layout layOut(const double* v, std::size_t n, double& lo, std::uint32_t& K, const std::int32_t*& index)
{
    double hi = 0.0;
    extremes(v, n, lo, hi);
    if (lo == hi) return Layout::Constant;
    const double top = bucketTop(v, n, lo, hi);
    K = static_cast<std::uint32_t>(std::clamp<std::size_t>(n / 8, 16, std::size_t(1) << 14));
    const double scale = double(K) / (top - lo);
    if (!std::isfinite(scale) || !(scale > 0)) return Layout::Plain;
    thread_local std::vector<std::int32_t> scratch;
    if (scratch.size() < n) scratch.resize(n);  // only grows: no zero filling per call
    assignBuckets(v, n, lo, top, scale, K, scratch.data());
    index = scratch.data();
    return Layout::Buckets;
}

} // namespace

void orderStatistics(const double* v, std::size_t n, const std::size_t* ranks, int count, double* out)
{
    if (count <= 0 || n == 0) return;
    if (n < 64 || count > kMostRanks) {
        bySelection(v, n, ranks, count, out);
        return;
    }
    double lo = 0.0;
    std::uint32_t K = 0;
    const std::int32_t* index = nullptr;
    switch (layOut(v, n, lo, K, index)) {
    case Layout::Constant:
        for (int i = 0; i < count; ++i) out[i] = lo;
        return;
    case Layout::Plain:
        bySelection(v, n, ranks, count, out);
        return;
    case Layout::Buckets:
        break;
    }
    thread_local std::vector<std::uint32_t> histogram;
    const std::size_t stride = static_cast<std::size_t>(K) + 1;
    countBuckets(index, n, stride, histogram);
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
    gather(v, index, n, slotTable.data(), wanted, slots, pos, gathered.data());
    for (int r = 0; r < count; ++r) {
        double* g = gathered.data() + start[slotOf[r]];
        double* e = gathered.data() + start[slotOf[r] + 1];
        std::nth_element(g, g + inner[r], e);
        out[r] = g[inner[r]];
    }
}

namespace {

constexpr int kMostParts = 4;

// Entries of v[from, to) whose bucket has a slot in slotTable go there (in
// index order), and those of bucket `own` also to slot ownSlot.
void gatherPartPlain(const double* v, const std::int32_t* index, std::size_t from, std::size_t to,
                     const std::int8_t* slotTable, std::int32_t own, int ownSlot, std::size_t* pos, double* out)
{
    for (std::size_t k = from; k < to; ++k) {
        const int t = slotTable[static_cast<std::size_t>(index[k])];
        if (t >= 0) out[pos[t]++] = v[k];
        if (index[k] == own) out[pos[ownSlot]++] = v[k];
    }
}

#if WB_SIMD_X86
// As gatherAvx2: eight buckets at a time against every wanted one.
WB_TARGET_AVX2 void gatherPartAvx2(const double* v, const std::int32_t* index, std::size_t from, std::size_t to,
                                   const std::int8_t* slotTable, const std::uint32_t* wanted, int slots,
                                   std::int32_t own, int ownSlot, std::size_t* pos, double* out)
{
    __m256i w[kMostRanks + 1];
    for (int s = 0; s < slots; ++s) w[s] = _mm256_set1_epi32(static_cast<int>(wanted[s]));
    w[slots] = _mm256_set1_epi32(own);
    std::size_t k = from;
    for (; k + 8 <= to; k += 8) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + k));
        __m256i hit = _mm256_cmpeq_epi32(b, w[slots]);
        for (int s = 0; s < slots; ++s) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi32(b, w[s]));
        if (!_mm256_testz_si256(hit, hit)) gatherPartPlain(v, index, k, k + 8, slotTable, own, ownSlot, pos, out);
    }
    gatherPartPlain(v, index, k, to, slotTable, own, ownSlot, pos, out);
}
#endif

void gatherPart(const double* v, const std::int32_t* index, std::size_t from, std::size_t to,
                const std::int8_t* slotTable, const std::uint32_t* wanted, int slots, std::int32_t own, int ownSlot,
                std::size_t* pos, double* out)
{
#if WB_SIMD_X86
    if (simd::Current() != simd::Path::Sse2) {
        gatherPartAvx2(v, index, from, to, slotTable, wanted, slots, own, ownSlot, pos, out);
        return;
    }
#endif
    (void)wanted, (void)slots;
    gatherPartPlain(v, index, from, to, slotTable, own, ownSlot, pos, out);
}

} // namespace

void orderStatisticsOfParts(const double* v, std::size_t n, int parts, const std::size_t* partRanks, double* partOut,
                            const std::size_t* ranks, int count, double* out)
{
    if (parts <= 0 && count <= 0) return;
    auto from = [&](int p) { return static_cast<std::size_t>(p) * n / static_cast<std::size_t>(parts); };
    if (n < 64 * static_cast<std::size_t>(std::max(parts, 1)) || parts > kMostParts || count > kMostRanks) {
        for (int p = 0; p < parts; ++p) orderStatistics(v + from(p), from(p + 1) - from(p), &partRanks[p], 1, &partOut[p]);
        orderStatistics(v, n, ranks, count, out);
        return;
    }
    double lo = 0.0;
    std::uint32_t K = 0;
    const std::int32_t* index = nullptr;
    switch (layOut(v, n, lo, K, index)) {
    case Layout::Constant:
        for (int p = 0; p < parts; ++p) partOut[p] = lo;
        for (int i = 0; i < count; ++i) out[i] = lo;
        return;
    case Layout::Plain:
        for (int p = 0; p < parts; ++p) bySelection(v + from(p), from(p + 1) - from(p), &partRanks[p], 1, &partOut[p]);
        bySelection(v, n, ranks, count, out);
        return;
    case Layout::Buckets:
        break;
    }
    const std::size_t stride = static_cast<std::size_t>(K) + 1;
    // Each part's histogram; the whole's is their sum.
    thread_local std::vector<std::uint32_t> partHistogram[kMostParts], histogram;
    histogram.assign(stride, 0);
    std::uint32_t partBucket[kMostParts];
    std::size_t partInner[kMostParts];
    for (int p = 0; p < parts; ++p) {
        countBuckets(index + from(p), from(p + 1) - from(p), stride, partHistogram[p]);
        for (std::size_t b = 0; b < stride; ++b) histogram[b] += partHistogram[p][b];
        locateRanks(&partRanks[p], 1, partHistogram[p], &partBucket[p], &partInner[p]);
    }
    std::uint32_t bucket[kMostRanks];
    std::size_t inner[kMostRanks];
    std::uint32_t wanted[kMostRanks];
    int slotOf[kMostRanks];
    int slots = 0;
    if (count > 0) {
        locateRanks(ranks, count, histogram, bucket, inner);
        slots = distinctBuckets(bucket, count, wanted, slotOf);
    }
    // The whole's wanted buckets first, then one stretch per part.
    thread_local std::vector<std::int8_t> slotTable;
    slotTable.assign(stride, -1);
    std::size_t start[kMostRanks + kMostParts + 1], pos[kMostRanks + kMostParts];
    start[0] = 0;
    for (int t = 0; t < slots; ++t) {
        slotTable[wanted[t]] = static_cast<std::int8_t>(t);
        start[t + 1] = start[t] + histogram[wanted[t]];
        pos[t] = start[t];
    }
    for (int p = 0; p < parts; ++p) {
        const int t = slots + p;
        start[t + 1] = start[t] + partHistogram[p][partBucket[p]];
        pos[t] = start[t];
    }
    thread_local std::vector<double> gathered;
    if (gathered.size() < start[slots + parts]) gathered.resize(start[slots + parts]);
    for (int p = 0; p < parts; ++p)
        gatherPart(v, index, from(p), from(p + 1), slotTable.data(), wanted, slots,
                   static_cast<std::int32_t>(partBucket[p]), slots + p, pos, gathered.data());
    auto select = [&](int slot, std::size_t rank) {
        double* g = gathered.data() + start[slot];
        double* e = gathered.data() + start[slot + 1];
        std::nth_element(g, g + rank, e);
        return g[rank];
    };
    for (int r = 0; r < count; ++r) out[r] = select(slotOf[r], inner[r]);
    for (int p = 0; p < parts; ++p) partOut[p] = select(slots + p, partInner[p]);
}

} // namespace denoise
