#include "NoiseModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "Transform.h"

namespace denoise {

namespace {

constexpr double kPi = 3.141592653589793;

// Tail probability P(|z| > r). Whitening the angle turns it into Craig's form
//   P(|z| > r) = (2 / pi) * integral over [0, pi/2] of
//                exp(-r^2 / (2 (varRe cos^2 f + varIm sin^2 f))) df,
// an even, periodic, smooth integrand, so the midpoint rule converges fast.
double magnitudeTail(double r, double varRe, double varIm)
{
    constexpr int kNodes = 2048;
    const double h = (kPi / 2) / kNodes;
    double sum = 0.0;
    for (int k = 0; k < kNodes; ++k) {
        const double f = (k + 0.5) * h;
        const double c = std::cos(f), s = std::sin(f);
        const double var = varRe * c * c + varIm * s * s;
        if (var > 0)
            sum += std::exp(-(r * r) / (2 * var));
    }
    return sum * h * (2 / kPi);
}

// Bin layout of MagnitudeHistogram: bin 0 holds everything below 2^-64,
// then 128 octaves of 1024 bins, then one bin for 2^64 and above.
constexpr int kBinsPerOctave = 1024;
constexpr int kOctaves = 128;
constexpr int kLowExponent = -64;
constexpr int kBinCount = kOctaves * kBinsPerOctave + 2;

int binOf(double m)
{
    if (!(m >= std::ldexp(1.0, kLowExponent)))
        return 0;
    if (m >= std::ldexp(1.0, kLowExponent + kOctaves))
        return kBinCount - 1;
    const auto bits = std::bit_cast<std::uint64_t>(m);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    const int fraction = static_cast<int>((bits >> (52 - 10)) & (kBinsPerOctave - 1));
    return 1 + (exponent - kLowExponent) * kBinsPerOctave + fraction;
}

// Lower edge of a bin (bins 1 ... kBinCount - 2).
double binLow(int bin)
{
    const int octave = (bin - 1) / kBinsPerOctave;
    const int fraction = (bin - 1) % kBinsPerOctave;
    return std::ldexp(1.0 + fraction / double(kBinsPerOctave), kLowExponent + octave);
}

// The model's gains from the summed energies of levels 1 ... exact of
// 2^exact impulses; deeper levels carry the deepest exact level's gains.
bool modelFromSums(std::vector<double>& sumRe, std::vector<double>& sumIm, int exact, int length, int levels,
                   const std::string& transformName, NoiseModel& model, std::string& error)
{
    for (int j = exact + 1; j <= levels; ++j) {
        sumRe[j] = sumRe[exact];
        sumIm[j] = sumIm[exact];
    }
    model.length = length;
    model.levels = levels;
    model.gRe.assign(levels + 1, 0.0);
    model.gIm.assign(levels + 1, 0.0);
    bool complex = false;
    for (int j = 1; j <= levels; ++j) {
        const double copies = std::ldexp(1.0, exact - std::min(j, exact));
        model.gRe[j] = sumRe[j] / copies;
        model.gIm[j] = sumIm[j] / copies;
        if (!(model.gRe[j] + model.gIm[j] > 0) || !std::isfinite(model.gRe[j] + model.gIm[j])) {
            error = "noise model: level " + std::to_string(j) + " of the transform '" + transformName +
                    "' carries no noise";
            return false;
        }
        // A real engine leaves the imaginary part exactly zero.
        if (model.gIm[j] > 0)
            complex = true;
    }
    model.components = complex ? 2 : 1;
    model.c1 = magnitudeMedian(model.gRe[1], model.gIm[1]);
    return true;
}

// The squared magnitudes into scratch, NaN left out; returns how many.
std::size_t squaredMagnitudes(const double* re, const double* im, int n, std::vector<double>& scratch)
{
    scratch.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t N = 0;
    for (int k = 0; k < n; ++k) {
        const double e = re[k] * re[k] + im[k] * im[k];
        scratch[N] = e;
        N += std::isnan(e) ? 0 : 1;
    }
    return N;
}

} // namespace

namespace {

bool measureNoiseModel(Transform& transform, int length, int levels, NoiseModel& model, std::string& error,
                       const std::atomic<bool>* cancel)
{
    if (levels < 1 || levels > 30 || length <= 0 || length % (1 << levels) != 0) {
        error = "noise model: block length " + std::to_string(length) + " is not a multiple of 2^" +
                std::to_string(levels);
        return false;
    }
    // Level j is shift-covariant by 2^j, so 2^e impulses at depth e give
    // levels 1 ... e exactly, at a cost of 2^e periods. That grows as 4^e;
    // the deeper levels' gains converge geometrically to a constant (within
    // about 0.15 % by level 6 for every engine), so past the depth a small
    // budget allows, the deepest exact level's gains are carried on.
    // Level j of a depth-e pyramid is level j of any deeper one.
    constexpr std::int64_t kBudget = std::int64_t{1} << 19;  // samples decomposed
    auto periodFor = [&](int depth) {
        const std::int64_t step = std::int64_t{1} << depth;
        const std::int64_t wide = 2 * static_cast<std::int64_t>(transform.reach(depth)) + step;
        const std::int64_t shorter = (wide + step - 1) / step * step;
        return shorter < length ? shorter : static_cast<std::int64_t>(length);
    };
    int exact = levels;
    while (exact > 1 && (std::int64_t{1} << exact) * periodFor(exact) > kBudget) --exact;
    const int impulses = 1 << exact;
    const int period = static_cast<int>(periodFor(exact));
    std::vector<double> signal(period, 0.0), re(period), im(period);
    std::vector<double> sumRe(levels + 1, 0.0), sumIm(levels + 1, 0.0);
    const CoefSpan coef{re, im};
    for (int p = 0; p < impulses; ++p) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            error = "cancelled";
            return false;
        }
        signal[p] = 1.0;
        if (!transform.decompose(coef, signal.data(), exact, period)) {
            error = "noise model: the transform '" + transform.name() + "' refused a block of " +
                    std::to_string(period) + " samples at depth " + std::to_string(exact);
            return false;
        }
        signal[p] = 0.0;
        for (int j = 1; j <= exact; ++j) {
            const int n = PyramidBandStart(period, j);
            for (int k = n; k < 2 * n; ++k) {
                sumRe[j] += re[k] * re[k];
                sumIm[j] += im[k] * im[k];
            }
        }
    }
    return modelFromSums(sumRe, sumIm, exact, length, levels, transform.name(), model, error);
}

// The model depends only on the engine, its kernels, the block length and
// the depth; every run (and every preview while tuning) prepares its rule
// anew, so the last few models are kept for the process.
struct ModelKey {
    std::string engine;
    bool fused = false;
    int length = 0, levels = 0;
    bool operator==(const ModelKey&) const = default;
};

std::mutex g_modelsMutex;
std::deque<std::pair<ModelKey, NoiseModel>> g_models;
constexpr std::size_t kModelsKept = 8;

} // namespace

bool computeNoiseModel(Transform& transform, int length, int levels, NoiseModel& model, std::string& error,
                       const std::atomic<bool>* cancel)
{
    if (!transform.builtIn()) return measureNoiseModel(transform, length, levels, model, error, cancel);
    const ModelKey key{transform.name(), transform.fusedAllowed(), length, levels};
    {
        std::lock_guard<std::mutex> lock(g_modelsMutex);
        for (const auto& [k, m] : g_models)
            if (k == key) {
                model = m;
                return true;
            }
    }
    NoiseModel made;
    if (!measureNoiseModel(transform, length, levels, made, error, cancel)) return false;
    model = made;
    std::lock_guard<std::mutex> lock(g_modelsMutex);
    g_models.emplace_front(key, std::move(made));
    if (g_models.size() > kModelsKept) g_models.pop_back();
    return true;
}

double magnitudeMedian(double varRe, double varIm)
{
    if (!(varRe >= 0) || !(varIm >= 0) || !(varRe + varIm > 0))
        return 0.0;
    double lo = 0.0;
    double hi = 10.0 * std::sqrt(std::max(varRe, varIm));
    for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (magnitudeTail(mid, varRe, varIm) > 0.5)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

double bandMagnitudeMedian(const double* re, const double* im, int n, std::vector<double>& scratch)
{
    // The order statistics of the magnitudes are the square roots of those
    // of the squared magnitudes (the root is monotone), so the selection
    // runs on the squares and only the chosen ones are rooted. NaN is the
    // only entry left out.
    const std::size_t N = squaredMagnitudes(re, im, n, scratch);
    if (N == 0)
        return 0.0;
    // Exact selection of the entries of rank half (and half - 1): the bit
    // patterns of non-negative doubles order as the values, so a histogram
    // of their upper bits (as few dropped as leave 2048 buckets above the
    // smallest) finds the bucket of the rank; only that bucket is selected
    // in.
    const std::size_t half = N / 2;
    std::uint64_t lo = std::bit_cast<std::uint64_t>(scratch[0]), hi = lo;
    for (std::size_t i = 1; i < N; ++i) {
        const std::uint64_t key = std::bit_cast<std::uint64_t>(scratch[i]);
        lo = std::min(lo, key);
        hi = std::max(hi, key);
    }
    constexpr std::uint64_t kBuckets = 2048;
    int shift = 0;
    while ((hi >> shift) - (lo >> shift) >= kBuckets)
        ++shift;
    const std::uint64_t base = lo >> shift;
    auto bucketOf = [&](double e) { return (std::bit_cast<std::uint64_t>(e) >> shift) - base; };
    std::uint32_t count[kBuckets] = {};
    for (std::size_t i = 0; i < N; ++i)
        ++count[bucketOf(scratch[i])];
    std::uint64_t bucket = 0;
    std::size_t below = 0;
    while (below + count[bucket] <= half)
        below += count[bucket++];
    thread_local std::vector<double> candidates;
    candidates.resize(count[bucket]);
    std::size_t nCandidates = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const double e = scratch[i];
        if (bucketOf(e) == bucket)
            candidates[nCandidates++] = e;
    }
    const std::size_t r = half - below;
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(r), candidates.end());
    const double upper = std::sqrt(candidates[r]);
    if (N % 2 != 0)
        return upper;
    double lowerSquare = 0.0;
    if (r > 0) {
        lowerSquare = *std::max_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(r));
    } else {
        // The largest entry of the buckets below, looked for only here.
        for (std::size_t i = 0; i < N; ++i)
            if (bucketOf(scratch[i]) < bucket)
                lowerSquare = std::max(lowerSquare, scratch[i]);
    }
    return 0.5 * (std::sqrt(lowerSquare) + upper);
}

MagnitudeHistogram::MagnitudeHistogram() : m_bins(kBinCount, 0) {}

void MagnitudeHistogram::add(const double* re, const double* im, int n)
{
    for (int k = 0; k < n; ++k) {
        const double m = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        if (std::isnan(m))
            continue;
        ++m_bins[binOf(m)];
        ++m_total;
    }
}

double MagnitudeHistogram::median() const
{
    if (m_total == 0)
        return 0.0;
    // The point where half the mass lies below, interpolated in its bin.
    const double target = 0.5 * static_cast<double>(m_total);
    double below = 0.0;
    for (int b = 0; b < kBinCount; ++b) {
        const double c = static_cast<double>(m_bins[b]);
        if (below + c >= target && c > 0) {
            if (b == 0)
                return 0.0;
            if (b == kBinCount - 1)
                return std::numeric_limits<double>::infinity();
            const double low = binLow(b);
            const double width = low / (kBinsPerOctave + (b - 1) % kBinsPerOctave);
            return low + width * ((target - below) / c);
        }
        below += c;
    }
    return 0.0;
}

} // namespace denoise
