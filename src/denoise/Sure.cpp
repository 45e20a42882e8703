#include "Sure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "SimdVec.h"

#if WB_SIMD_X86
#include <immintrin.h>
#endif





namespace denoise {

namespace {

constexpr double kPi = 3.141592653589793;

#include "SinCosPoly.inc"

// sin(pi r) and cos(pi r) for r in [0, 1] by Taylor polynomials around
// r = 1/2 (|y| <= pi/2, error below 1e-10), so the sums below vectorise.
inline void sinCosPi(double r, double& sine, double& cosine)
{
    const double y = kPi * (r - 0.5);
    double sy, cy;
    SinCosPoly(y, sy, cy);
    // pi r = y + pi/2
    sine = cy;
    cosine = -sy;
}

// One raised-cosine term: m^2 (1 - w)^2 - 2v (1 - w) + 2 w'(m) u, with
// inv = 1 / t and slope = pi / (2t).
inline double smoothTerm(double m, double m2, double u, double inv, double slope, double v)
{
    double s, c;
    sinCosPi(m * inv, s, c);
    const double rest = 0.5 * (1 + c);  // 1 - w
    return m2 * rest * rest - 2 * v * rest + 2 * slope * s * u;
}

#define WB_KERNEL_FILE "SureKernel.inc"
#include "KernelTargets.inc"

// The raised-cosine terms of the entries with magnitude at most t: m, m^2
// and u = (varRe a^2 + varIm b^2) / m (0 at m = 0), count of them k. Four
// running sums (lane l of every group of four entries into sum l, the rest
// into sum 0), on the widest vectors the CPU has; the order is fixed.
double smoothTerms(const double* m, const double* m2, const double* u, int k, double v, double t)
{
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        return avx512::SmoothTerms(m, m2, u, k, v, t);
    case simd::Path::Avx2:
        return avx2::SmoothTerms(m, m2, u, k, v, t);
    case simd::Path::Sse2:
        break;
    }
#endif
    return sse2::SmoothTerms(m, m2, u, k, v, t);
}

// m, m^2, w and u of every entry in index order (see the kernel); false
// when some m is not finite.
bool entries(const double* re, const double* im, int n, BandNoise noise, double* m, double* m2, double* w, double* u)
{
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        return avx512::Entries(re, im, n, noise.varRe, noise.varIm, m, m2, w, u);
    case simd::Path::Avx2:
        return avx2::Entries(re, im, n, noise.varRe, noise.varIm, m, m2, w, u);
    case simd::Path::Sse2:
        break;
    }
#endif
    return sse2::Entries(re, im, n, noise.varRe, noise.varIm, m, m2, w, u);
}

void wholeBandSums(const double* re, const double* im, int n, BandNoise noise, double tSoft, double tSmooth,
                   double* out)
{
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        return avx512::WholeBandSums(re, im, n, noise.varRe, noise.varIm, tSoft, tSmooth, out);
    case simd::Path::Avx2:
        return avx2::WholeBandSums(re, im, n, noise.varRe, noise.varIm, tSoft, tSmooth, out);
    case simd::Path::Sse2:
        break;
    }
#endif
    sse2::WholeBandSums(re, im, n, noise.varRe, noise.varIm, tSoft, tSmooth, out);
}

void energySums(const double* re, const double* im, int n, double* energy, double* count)
{
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        return avx512::EnergySums(re, im, n, energy, count);
    case simd::Path::Avx2:
        return avx2::EnergySums(re, im, n, energy, count);
    case simd::Path::Sse2:
        break;
    }
#endif
    sse2::EnergySums(re, im, n, energy, count);
}

// Risk of the raised cosine at t over a sorted band (or a sample of it,
// whose sums are scaled by `scale`).
double smoothRisk(const double* m, const double* m2, const double* u, int N, double v, double t, double scale)
{
    if (!(t > 0)) {
        // Every coefficient with m > 0 passes; zeros stay zero.
        int zeros = 0;
        while (zeros < N && m[zeros] == 0)
            ++zeros;
        return scale * (N * v - 2 * v * zeros);
    }
    const int k = static_cast<int>(std::upper_bound(m, m + N, t) - m);
    return scale * (N * v + smoothTerms(m, m2, u, k, v, t));
}

// Puts a run of keys with their indices in order, stably: an insertion sort
// for a short run, a merge sort for a long one (a band of nearly equal
// magnitudes must not cost quadratic time).
void sortRun(std::uint64_t* keys, std::uint32_t* index, std::size_t n)
{
    if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint64_t key = keys[i];
            const std::uint32_t idx = index[i];
            std::size_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j) {
                keys[j] = keys[j - 1];
                index[j] = index[j - 1];
            }
            keys[j] = key;
            index[j] = idx;
        }
        return;
    }
    thread_local std::vector<std::pair<std::uint64_t, std::uint32_t>> run;
    run.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        run[i] = {keys[i], index[i]};
    std::stable_sort(run.begin(), run.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = run[i].first;
        index[i] = run[i].second;
    }
}

// Sorts the keys (the bit patterns of non-negative doubles, which order as
// the values) with their indices, stably. The keys are cut to their upper
// bits, as few dropped as leave a range of 22 bits above the smallest key,
// and sorted on those by two passes of 11-bit digits, least significant
// first (both counted in one sweep; a pass is skipped when every key shares
// its digit). Keys that agree in the upper bits are then put in full order
// run by run, stably. The result is the one stable order of the full keys.
void radixSortIndices(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& index, std::size_t n,
                      std::vector<std::uint64_t>& keys2, std::vector<std::uint32_t>& index2)
{
    constexpr int kBits = 11;
    constexpr int kPasses = 2;
    constexpr std::uint32_t kBuckets = std::uint32_t{1} << kBits;
    std::uint64_t lo = keys[0], hi = keys[0];
    for (std::size_t i = 1; i < n; ++i) {
        lo = std::min(lo, keys[i]);
        hi = std::max(hi, keys[i]);
    }
    int shift = 0;
    while ((hi >> shift) - (lo >> shift) >= (std::uint64_t{1} << (kPasses * kBits)))
        ++shift;
    const std::uint64_t base = lo >> shift;
    std::uint32_t count[kPasses][kBuckets] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t d = (keys[i] >> shift) - base;
        for (int p = 0; p < kPasses; ++p)
            ++count[p][(d >> (p * kBits)) & (kBuckets - 1)];
    }
    keys2.resize(n);
    index2.resize(n);
    for (int p = 0; p < kPasses; ++p) {
        const int at = p * kBits;
        std::uint32_t* c = count[p];
        if (c[(((keys[0] >> shift) - base) >> at) & (kBuckets - 1)] == n)
            continue;
        std::uint32_t sum = 0;
        for (std::uint32_t d = 0; d < kBuckets; ++d) {
            const std::uint32_t here = c[d];
            c[d] = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t to = c[(((keys[i] >> shift) - base) >> at) & (kBuckets - 1)]++;
            keys2[to] = keys[i];
            index2[to] = index[i];
        }
        keys.swap(keys2);
        index.swap(index2);
    }
    if (shift == 0)
        return;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && (keys[j] >> shift) == (keys[i] >> shift))
            ++j;
        if (j - i > 1)
            sortRun(keys.data() + i, index.data() + i, j - i);
        i = j;
    }
}

} // namespace

void sortBand(const double* re, const double* im, int n, BandNoise noise, SortedBand& band)
{
    // Scratch of this thread, kept from band to band.
    thread_local std::vector<std::uint64_t> keys, keys2;
    thread_local std::vector<std::uint32_t> index, index2;
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    keys.resize(size);
    index.resize(size);
    std::size_t N = 0;
    for (int k = 0; k < n; ++k) {
        const double a = re[k], b = im[k];
        const double mk = std::sqrt(a * a + b * b);
        if (!std::isfinite(mk))
            continue;
        keys[N] = std::bit_cast<std::uint64_t>(mk);
        index[N] = static_cast<std::uint32_t>(k);
        ++N;
    }
    if (N > 0)
        radixSortIndices(keys, index, N, keys2, index2);
    band.noise = noise;
    band.sortedUpTo = std::numeric_limits<double>::infinity();
    band.m.resize(N);
    band.m2.resize(N);
    band.w.resize(N);
    band.u.resize(N);
    // The parts in sorted order first (in w and u for now), so that the
    // weights below are one loop without branches over whole vectors.
    for (std::size_t i = 0; i < N; ++i) {
        band.m[i] = std::bit_cast<double>(keys[i]);
        band.w[i] = re[index[i]];
        band.u[i] = im[index[i]];
    }
    double* const m = band.m.data();
    double* const m2 = band.m2.data();
    double* const w = band.w.data();
    double* const u = band.u.data();
    for (std::size_t i = 0; i < N; ++i) {
        const double mk = m[i], a = w[i], b = u[i];
        // Both quotients are NaN at mk = 0, where the weights are 0.
        const double wk = (noise.varRe * b * b + noise.varIm * a * a) / (mk * mk * mk);
        const double uk = (noise.varRe * a * a + noise.varIm * b * b) / mk;
        m2[i] = mk * mk;
        w[i] = mk > 0 ? wk : 0.0;
        u[i] = mk > 0 ? uk : 0.0;
    }
}

namespace {

// The band's entries in index order (magnitude, its square and both
// weights), scratch of this thread kept from band to band.
struct Entries {
    std::vector<double> m, m2, w, u;
    std::size_t count = 0;  // the finite ones, at the front
};

// Scratch only grows: shrinking and growing again would fill it with zeros
// for every band.
template <class T>
void atLeast(std::vector<T>& v, std::size_t n)
{
    if (v.size() < n)
        v.resize(n);
}

void finiteEntries(const double* re, const double* im, int n, BandNoise noise, Entries& e)
{
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    atLeast(e.m, size);
    atLeast(e.m2, size);
    atLeast(e.w, size);
    atLeast(e.u, size);
    double* const m = e.m.data();
    double* const m2 = e.m2.data();
    double* const w = e.w.data();
    double* const u = e.u.data();
    e.count = size;
    if (entries(re, im, n, noise, m, m2, w, u))
        return;
    // Leave the non-finite ones out, keeping the order.
    std::size_t N = 0;
    for (std::size_t k = 0; k < size; ++k) {
        if (!std::isfinite(m[k]))
            continue;
        m[N] = m[k];
        m2[N] = m2[k];
        w[N] = w[k];
        u[N] = u[k];
        ++N;
    }
    e.count = N;
}

// A stable bucket sort of m[0, N) by buckets over [0, min(upTo, largest m)]
// (about two per entry) and one above: order[i] is the index of the i-th,
// bm[i] its magnitude; returns how many lie in the range. Entries of one
// bucket are still in index order; *bucketed is false when the range was
// empty or too small for a finite scale (one bucket for all of it).
std::size_t bucketOrder(const double* m, std::size_t N, double upTo, std::uint32_t* order, double* bm,
                        bool* bucketed)
{
    thread_local std::vector<std::uint32_t> bucketScratch, countScratch;
    atLeast(bucketScratch, N);
    std::uint32_t* const bucket = bucketScratch.data();
    double top = 0.0;
    for (std::size_t i = 0; i < N; ++i)
        top = std::max(top, m[i]);
    const double range = std::min(upTo, top);
    std::uint32_t buckets = 16;
    while (buckets < 2 * N && buckets < (std::uint32_t{1} << 20))
        buckets *= 2;
    const double scale = buckets / range;
    *bucketed = range > 0 && std::isfinite(scale) && scale > 0;
    if (!*bucketed)
        buckets = 1;
    countScratch.assign(buckets + 2, 0);
    std::uint32_t* const count = countScratch.data();
    // The bucket is monotone in m (a product with a positive constant, its
    // floor, a clamp), so the buckets' order agrees with the entries' order.
    for (std::size_t i = 0; i < N; ++i) {
        const double mk = m[i];
        const std::uint32_t b =
            !(mk <= range) ? buckets : *bucketed ? std::min(buckets - 1, static_cast<std::uint32_t>(mk * scale)) : 0;
        bucket[i] = b;
        ++count[b + 1];
    }
    for (std::uint32_t b = 0; b <= buckets; ++b)
        count[b + 1] += count[b];
    const std::size_t below = count[buckets];  // entries up to range
    for (std::size_t i = 0; i < N; ++i)
        order[count[bucket[i]]++] = static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i < N; ++i)
        bm[i] = m[order[i]];
    return below;
}

// Puts the first `below` entries of a bucket order in full order, stably:
// only entries of one bucket are out of order, so an insertion sort, unless
// a crowded bucket makes it long, when a merge sort takes over.
void finishOrder(const double* m, std::size_t below, bool bucketed, std::uint32_t* order, double* bm)
{
    std::size_t moves = 0;
    const std::size_t budget = bucketed ? 8 * below + 64 : 0;
    for (std::size_t i = 1; i < below && bucketed && moves <= budget; ++i) {
        const double key = bm[i];
        const std::uint32_t idx = order[i];
        std::size_t j = i;
        for (; j > 0 && bm[j - 1] > key; --j) {
            bm[j] = bm[j - 1];
            order[j] = order[j - 1];
        }
        moves += i - j;
        bm[j] = key;
        order[j] = idx;
    }
    if (moves > budget || !bucketed) {
        std::stable_sort(order, order + below, [m](std::uint32_t x, std::uint32_t y) { return m[x] < m[y]; });
        for (std::size_t i = 0; i < below; ++i)
            bm[i] = m[order[i]];
    }
}

} // namespace

void sortBand(const double* re, const double* im, int n, BandNoise noise, double upTo, SortedBand& band)
{
    thread_local Entries e;
    thread_local std::vector<std::uint32_t> orderScratch;
    finiteEntries(re, im, n, noise, e);
    const std::size_t N = e.count;
    atLeast(orderScratch, N);
    std::uint32_t* const order = orderScratch.data();
    band.noise = noise;
    band.sortedUpTo = upTo;
    band.m.resize(N);
    band.m2.resize(N);
    band.w.resize(N);
    band.u.resize(N);
    double* const bm = band.m.data();
    bool bucketed = false;
    const std::size_t below = bucketOrder(e.m.data(), N, upTo, order, bm, &bucketed);
    finishOrder(e.m.data(), below, bucketed, order, bm);
    double* const bm2 = band.m2.data();
    double* const bw = band.w.data();
    double* const bu = band.u.data();
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t k = order[i];
        bm2[i] = e.m2[k];
        bw[i] = e.w[k];
        bu[i] = e.u[k];
    }
}

double sureSoft(const SortedBand& band, double t)
{
    const double v = band.noise.varRe + band.noise.varIm;
    const std::size_t N = band.m.size();
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(band.m.begin(), band.m.end(), t) - band.m.begin());
    double below = 0.0, weight = 0.0;
    for (std::size_t i = 0; i < k; ++i)
        below += band.m2[i];
    for (std::size_t i = k; i < N; ++i)
        weight += band.w[i];
    return -double(N) * v + below + double(N - k) * (t * t + 2 * v) - 2 * t * weight;
}

double sureSoft(const double* re, const double* im, int n, BandNoise noise, double t)
{
    const double v = noise.varRe + noise.varIm;
    double risk = 0.0;
    for (int k = 0; k < n; ++k) {
        const double a = re[k], b = im[k];
        const double m = std::sqrt(a * a + b * b);
        if (!std::isfinite(m))
            continue;
        risk -= v;
        if (m <= t) {
            risk += m * m;
        } else {
            const double w = (noise.varRe * b * b + noise.varIm * a * a) / (m * m * m);
            risk += t * t + 2 * v - 2 * t * w;
        }
    }
    return risk;
}

double sureSmooth(const double* re, const double* im, int n, BandNoise noise, double t)
{
    SortedBand band;
    sortBand(re, im, n, noise, band);
    const int N = static_cast<int>(band.m.size());
    return smoothRisk(band.m.data(), band.m2.data(), band.u.data(), N, noise.varRe + noise.varIm, t, 1.0);
}

void sureRisks(const double* re, const double* im, int n, BandNoise noise, double tSoft, double tSmooth,
               double& soft, double& smooth)
{
    const bool smoothHere = tSmooth > 0 && std::isfinite(tSmooth);
    double sums[6];
    wholeBandSums(re, im, n > 0 ? n : 0, noise, tSoft, smoothHere ? tSmooth : 1.0, sums);
    const double v = noise.varRe + noise.varIm;
    soft = -sums[0] * v + sums[1] + sums[2] * (tSoft * tSoft + 2 * v) - 2 * tSoft * sums[3];
    if (smoothHere)
        smooth = sums[0] * v + sums[4];
    else if (tSmooth == 0)
        smooth = sums[0] * v - 2 * v * sums[5];  // every coefficient passes; zeros stay zero
    else
        smooth = sureSmooth(re, im, n, noise, tSmooth);
}

SureChoice minimiseSureSoft(const SortedBand& band, double cap)
{
    const double v = band.noise.varRe + band.noise.varIm;
    const int N = static_cast<int>(band.m.size());
    if (N == 0)
        return {0.0, 0.0};
    if (!(cap >= 0))
        cap = 0;
    // suffixW[k] = sum of w over the entries k ... N - 1 (scratch of this
    // thread, kept from band to band).
    thread_local std::vector<double> suffixScratch;
    atLeast(suffixScratch, static_cast<std::size_t>(N) + 1);
    double* const suffixW = suffixScratch.data();
    suffixW[N] = 0.0;
    for (int k = N - 1; k >= 0; --k)
        suffixW[k] = suffixW[k + 1] + band.w[k];

    SureChoice best{0.0, std::numeric_limits<double>::infinity()};
    // With k entries at or below t (the k smallest): the risk on
    // [m_(k-1), m_(k)) is -N v + S_k + (N - k)(t^2 + 2v) - 2 t W_k.
    double sumBelow = 0.0;  // S_k
    auto consider = [&](double t, int k) {
        const double risk = -N * v + sumBelow + (N - k) * (t * t + 2 * v) - 2 * t * suffixW[k];
        if (risk < best.risk)
            best = {t, risk};
    };
    for (int k = 0; k <= N; ++k) {
        if (k > 0)
            sumBelow += band.m2[k - 1];
        const double left = k > 0 ? band.m[k - 1] : 0.0;
        const double right = k < N ? band.m[k] : std::numeric_limits<double>::infinity();
        // Empty interval: entries tied with the next one (or zero magnitudes
        // at t = 0) share the next interval.
        if (right <= left)
            continue;
        if (left > cap)
            break;
        consider(left, k);
        if (k < N) {
            // The vertex of the quadratic, clipped to the interval and the cap;
            // the right end itself belongs to the next interval, whose left
            // end is never worse (the risk drops when a magnitude crosses t).
            const double upper = std::min(right, cap);
            const double t = std::clamp(suffixW[k] / (N - k), left, upper);
            if (t < right)
                consider(t, k);
        }
    }
    return best;
}

SureChoice minimiseSureSoft(const double* re, const double* im, int n, BandNoise noise, double cap)
{
    SortedBand band;
    sortBand(re, im, n, noise, band);
    return minimiseSureSoft(band, cap);
}

namespace {

struct Gathered {
    double m, m2, w;
};

// Each entry's bucket of B over [0, cap] (monotone in the magnitude m, as
// floor(m scale) clamped; B above the cap, B + 1 where m is not finite)
// and m^2 (as m m, the square of the rounded root, as in sortBand).
// Without branches, so that it runs on vectors; every value stays within
// int32.
#define WB_BUCKETS_OF_BODY                                                                                             \
    const double last = double(B - 1), over = double(B), bad = double(B + 1);                                         \
    for (int k = 0; k < n; ++k) {                                                                                      \
        const double a = re[k], b = im[k];                                                                             \
        const double mk = std::sqrt(a * a + b * b);                                                                    \
        double f = mk * scale;                                                                                         \
        f = f < last ? f : last;                                                                                       \
        f = mk <= cap ? f : over;                                                                                      \
        f = mk - mk == 0 ? f : bad;                                                                                    \
        bucket[k] = static_cast<std::int32_t>(f);                                                                      \
        square[k] = mk * mk;                                                                                           \
    }

void bucketsOfPlain(const double* re, const double* im, int n, double cap, double scale, std::uint32_t B,
                    std::int32_t* bucket, double* square)
{
    WB_BUCKETS_OF_BODY
}

#if WB_SIMD_X86
WB_TARGET_AVX2 void bucketsOfAvx2(const double* re, const double* im, int n, double cap, double scale,
                                  std::uint32_t B, std::int32_t* bucket, double* square)
{
    WB_BUCKETS_OF_BODY
}
#endif
#undef WB_BUCKETS_OF_BODY

void bucketsOf(const double* re, const double* im, int n, double cap, double scale, std::uint32_t B,
               std::int32_t* bucket, double* square)
{
#if WB_SIMD_X86
    if (simd::Current() != simd::Path::Sse2) {
        bucketsOfAvx2(re, im, n, cap, scale, B, bucket, square);
        return;
    }
#endif
    bucketsOfPlain(re, im, n, cap, scale, B, bucket, square);
}

// minimiseSureSoft's search over the sorted entries g[0, G) of a run of
// buckets: `below` entries (their m^2 summing to sBelow) lie under every one
// of them and the rest above (their w summing to wAbove). Thresholds are
// tried from the first entry (from 0 when nothing lies below: fromZero) to
// the last (to the cap when nothing above is at most the cap: toCap).
SureChoice searchRun(const Gathered* g, int G, int N, double v, double cap, int below, double sBelow, double wAbove,
                     bool fromZero, bool toCap)
{
    thread_local std::vector<double> suffixScratch;
    atLeast(suffixScratch, static_cast<std::size_t>(G) + 1);
    double* const suffixW = suffixScratch.data();
    suffixW[G] = wAbove;
    for (int i = G - 1; i >= 0; --i)
        suffixW[i] = suffixW[i + 1] + g[i].w;
    SureChoice best{0.0, std::numeric_limits<double>::infinity()};
    double sumBelow = sBelow;
    for (int i = 0; i <= G; ++i) {
        const int k = below + i;
        if (i > 0)
            sumBelow += g[i - 1].m2;
        if ((i == 0 && !fromZero) || (i == G && !toCap))
            continue;
        const double left = i > 0 ? g[i - 1].m : 0.0;
        const double right = i < G ? g[i].m : std::numeric_limits<double>::infinity();
        if (right <= left)
            continue;
        if (left > cap)
            break;
        auto consider = [&](double t) {
            const double risk = -N * v + sumBelow + (N - k) * (t * t + 2 * v) - 2 * t * suffixW[i];
            if (risk < best.risk)
                best = {t, risk};
        };
        consider(left);
        if (k < N) {
            const double upper = std::min(right, cap);
            const double t = std::clamp(suffixW[i] / (N - k), left, upper);
            if (t < right)
                consider(t);
        }
    }
    return best;
}

} // namespace

SureChoice minimiseSureSoftBucketed(const double* re, const double* im, int n, BandNoise noise, double cap)
{
    if (!(cap >= 0))
        cap = 0;
    const int size = n > 0 ? n : 0;
    // About two entries per bucket.
    std::uint32_t B = 64;
    while (B < static_cast<std::uint32_t>(size) / 2 && B < (std::uint32_t{1} << 18))
        B *= 2;
    const double scale = B / cap;
    if (size < 64 || !(cap > 0) || !std::isfinite(scale) || !std::isfinite(cap * cap)) {
        thread_local SortedBand band;
        sortBand(re, im, n, noise, cap, band);
        return minimiseSureSoft(band, cap);
    }
    const double v = noise.varRe + noise.varIm;
    // Each entry's bucket (monotone in m; B: above the cap, B + 1: not
    // finite), and per bucket the count and the sums of m^2 and w (m and
    // the weights as in sortBand).
    thread_local std::vector<std::int32_t> bucketScratch;
    thread_local std::vector<std::uint32_t> countScratch;
    thread_local std::vector<double> sumM2Scratch, sumWScratch;
    atLeast(bucketScratch, static_cast<std::size_t>(size));
    countScratch.assign(B + 3, 0);
    sumM2Scratch.assign(B + 3, 0.0);
    sumWScratch.assign(B + 3, 0.0);
    std::int32_t* const bucket = bucketScratch.data();
    std::uint32_t* const count = countScratch.data();
    double* const sumM2 = sumM2Scratch.data();
    double* const sumW = sumWScratch.data();
    const std::uint32_t notFinite = B + 1;
    thread_local std::vector<double> squareScratch;
    atLeast(squareScratch, static_cast<std::size_t>(size));
    double* const square = squareScratch.data();
    bucketsOf(re, im, size, cap, scale, B, bucket, square);
    bool real = noise.varIm == 0;
    for (int k = 0; k < size; ++k) {
        ++count[bucket[k]];
        sumM2[bucket[k]] += square[k];
        real = real && im[k] == 0;
    }
    // A real band's w are all 0 (no imaginary part, no noise in it).
    if (!real)
        for (int k = 0; k < size; ++k) {
            const double a = re[k], b = im[k];
            const double mk = std::sqrt(square[k]);
            if (mk > 0)
                sumW[bucket[k]] += (noise.varRe * b * b + noise.varIm * a * a) / (square[k] * mk);
        }
    const int N = size - static_cast<int>(count[notFinite]);
    if (N == 0)
        return {0.0, 0.0};
    count[notFinite] = 0;
    sumM2[notFinite] = 0.0;
    sumW[notFinite] = 0.0;
    // In place: count[b] becomes the entries below bucket b, sumM2[b] their
    // m^2; sumW[b] the w of bucket b and above.
    {
        std::uint32_t c = 0;
        double sum = 0.0;
        for (std::uint32_t b = 0; b <= B + 2; ++b) {
            const std::uint32_t here = count[b];
            const double hereM2 = sumM2[b];
            count[b] = c;
            sumM2[b] = sum;
            c += here;
            sum += hereM2;
        }
        for (std::uint32_t b = B + 2; b-- > 0;)
            sumW[b] += sumW[b + 1];
    }
    const std::uint32_t* const P = count;
    const double* const S = sumM2;
    const double* const W = sumW;
    auto edge = [&](std::uint32_t b) { return cap * (double(b) / B); };
    // A lower bound of the risk at every t of cell b, [edge(b), edge(b + 1)]:
    // the buckets' order may differ from the edges' by one bucket through
    // rounding, so the entries surely below t are those of buckets < b - 1,
    // those surely above are of buckets >= b + 2, and t's w sum is at most
    // that of buckets >= b - 1.
    auto lowerBound = [&](std::uint32_t b) {
        const std::uint32_t lo = b > 0 ? b - 1 : 0, hi = std::min(b + 2, B);
        const double t0 = edge(b), t1 = edge(b + 1);
        return -N * v + S[lo] + (N - double(P[hi])) * (t0 * t0 + 2 * v) - 2 * t1 * W[lo];
    };
    // Near the risk at each edge, as if the buckets met the edges exactly:
    // only a first guess of the minimum.
    double guess = std::numeric_limits<double>::infinity();
    for (std::uint32_t b = 0; b <= B; ++b) {
        const double t = edge(b);
        guess = std::min(guess, -N * v + S[b] + (N - double(P[b])) * (t * t + 2 * v) - 2 * t * W[b]);
    }
    const double slack = 1e-9 * (N * (v + cap * cap) + S[B]);
    // The cells whose bound does not rule them out at risk r.
    auto candidates = [&](double r, std::uint32_t& lo, std::uint32_t& hi) {
        lo = B;
        hi = 0;
        for (std::uint32_t b = 0; b < B; ++b)
            if (lowerBound(b) <= r + slack) {
                lo = std::min(lo, b);
                hi = b;
            }
        return lo <= hi;
    };
    std::uint32_t lo = 0, hi = B - 1;
    if (!candidates(guess, lo, hi))
        lo = 0, hi = B - 1;
    thread_local std::vector<Gathered> run;
    for (;;) {
        // Gather from a bucket holding an entry below cell lo (or from 0) to
        // one holding an entry above cell hi (or to the cap), so that every
        // candidate cell's thresholds lie between gathered entries.
        std::uint32_t bl = lo >= 2 ? lo - 2 : 0;
        while (bl > 0 && P[lo >= 1 ? lo - 1 : 0] == P[bl])
            --bl;
        std::uint32_t bh = std::min(hi + 2, B - 1);
        while (bh < B - 1 && P[bh + 1] == P[std::min(hi + 2, B - 1)])
            ++bh;
        run.clear();
        for (int k = 0; k < size; ++k)
            if (static_cast<std::uint32_t>(bucket[k]) - bl <= bh - bl) {
                const double a = re[k], b = im[k];
                const double mk = std::sqrt(a * a + b * b);
                const double wk = (noise.varRe * b * b + noise.varIm * a * a) / (mk * mk * mk);
                run.push_back({mk, mk * mk, mk > 0 ? wk : 0.0});
            }
        std::sort(run.begin(), run.end(), [](const Gathered& x, const Gathered& y) { return x.m < y.m; });
        const SureChoice best = searchRun(run.data(), static_cast<int>(run.size()), N, v, cap, static_cast<int>(P[bl]),
                                          S[bl], W[bh + 1], bl == 0, bh == B - 1);
        std::uint32_t needLo = 0, needHi = 0;
        if (!candidates(best.risk, needLo, needHi) || (bl == 0 && bh == B - 1) ||
            ((bl == 0 || needLo >= lo) && (bh == B - 1 || needHi <= hi)))
            return best;
        lo = std::min(lo, needLo);
        hi = std::max(hi, needHi);
    }
}

SureChoice minimiseSureSmooth(const SortedBand& band, double cap)
{
    return minimiseSureSmooth(band, cap, SmoothSearch{});
}

SureChoice minimiseSureSmooth(const SortedBand& band, double cap, const SmoothSearch& search)
{
    const double v = band.noise.varRe + band.noise.varIm;
    const int N = static_cast<int>(band.m.size());
    if (!(cap > 0))
        return {0.0, smoothRisk(band.m.data(), band.m2.data(), band.u.data(), N, v, 0.0, 1.0)};
    // The search runs on a stratified sample of at most about search.sample
    // entries of a long band (SURE's own spread is far larger than the
    // sampling error); the result is scored on the whole band.
    const int stride = search.sample > 0 ? std::max(1, N / search.sample) : 1;
    const bool sampled = stride > 1;
    // Scratch of this thread, kept from band to band.
    thread_local std::vector<double> sm, sm2, su;
    int count = N;
    if (sampled) {
        count = (N - stride / 2 + stride - 1) / stride;
        atLeast(sm, static_cast<std::size_t>(count));
        atLeast(sm2, static_cast<std::size_t>(count));
        atLeast(su, static_cast<std::size_t>(count));
        for (int c = 0, i = stride / 2; i < N; ++c, i += stride) {
            sm[c] = band.m[i];
            sm2[c] = band.m2[i];
            su[c] = band.u[i];
        }
    }
    const double* m = sampled ? sm.data() : band.m.data();
    const double* m2 = sampled ? sm2.data() : band.m2.data();
    const double* u = sampled ? su.data() : band.u.data();
    const double scale = sampled ? double(N) / count : 1.0;
    auto risk = [&](double t) { return smoothRisk(m, m2, u, count, v, t, scale); };

    // A coarse grid over (0, cap], then two rounds of refining between the
    // neighbours of the best point so far.
    const int kCoarse = std::max(1, search.coarse);
    const int kFine = std::max(2, search.fine);
    SureChoice best{0.0, risk(0.0)};
    double step = cap / kCoarse;
    for (int i = 1; i <= kCoarse; ++i) {
        const double t = step * i;
        const double r = risk(t);
        if (r < best.risk)
            best = {t, r};
    }
    for (int round = 0; round < search.rounds; ++round) {
        const double lo = std::max(best.t - step, 0.0);
        const double hi = std::min(best.t + step, cap);
        step = (hi - lo) / kFine;
        for (int i = 1; i < kFine; ++i) {
            const double t = lo + step * i;
            const double r = risk(t);
            if (r < best.risk)
                best = {t, r};
        }
    }
    if (sampled)
        best.risk = smoothRisk(band.m.data(), band.m2.data(), band.u.data(), N, v, best.t, 1.0);
    return best;
}

SureChoice minimiseSureSmooth(const double* re, const double* im, int n, BandNoise noise, double cap)
{
    SortedBand band;
    sortBand(re, im, n, noise, band);
    return minimiseSureSmooth(band, cap);
}

void stratifiedSample(const double* re, const double* im, int n, int count, double* outRe, double* outIm)
{
    if (count <= 0 || n <= 0)
        return;
    const auto N = static_cast<std::uint64_t>(n), C = static_cast<std::uint64_t>(count);
    for (std::uint64_t i = 0; i < C; ++i) {
        const std::uint64_t lo = i * N / C, hi = (i + 1) * N / C;
        // A multiplicative hash of the stretch's number picks the place:
        // its upper 32 bits, a fraction of the stretch's length.
        const std::uint64_t place = ((i + 1) * 0x9E3779B97F4A7C15ull) >> 32;
        const std::uint64_t k = lo + ((place * (hi - lo)) >> 32);
        outRe[i] = re[k];
        outIm[i] = im[k];
    }
}

bool looksSparse(const double* re, const double* im, int n, BandNoise noise)
{
    const double v = noise.varRe + noise.varIm;
    double energy = 0.0, count = 0.0;
    energySums(re, im, n > 0 ? n : 0, &energy, &count);
    const int N = static_cast<int>(count);
    if (N == 0 || !(v > 0))
        return true;
    const double eta = (energy / v - N) / N;
    return eta <= std::pow(std::log2(double(N)), 1.5) / std::sqrt(double(N));
}

} // namespace denoise
