#include "NoiseTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "OrderStatistics.h"

namespace denoise {

namespace {

// Quantiles of |x| for x ~ N(0, 1): 25 %, 50 %, 75 %.
constexpr double kQ25 = 0.31863936396437514;
constexpr double kQ50 = 0.67448975019608171;
constexpr double kQ75 = 1.1503493803760079;

constexpr double kQ90 = 1.6448536269514722;

// The most coefficients of a band measured in one block.
constexpr int kMostMeasured = 8192;

// The stretches of a level searched for a pause: about this many samples
// (a third of a second at 48 kHz), and at least this many coefficients
// measured.
constexpr int kStretchSamples = 1 << 14;
constexpr std::size_t kLeastStretch = 256;

// How far a level with no noise-like block in its window looks for some:
// about this many samples (11 s at 48 kHz) on each side, at most this many
// blocks. Bounded, so that a block's noise depends on a bounded stretch of
// the recording: a whole run de-noises each block once its wider window is
// measured, and a stretch read with that much context around it gives the
// same frames.
constexpr std::int64_t kReachSamples = std::int64_t{1} << 19;
constexpr std::int64_t kMostReach = 32;

// How far the band below the deepest level may stand above the deepest
// levels' trend and still be taken for their noise (in deviation).
constexpr double kLowRoom = 1.5;

struct Spread {
    double scale = 0.0;   // median / kQ50
    // Log deviations from Gaussian noise of the ratios q75 / q25 and
    // q90 / q50 of the magnitudes, and the log range of the medians of the
    // band's four quarters (noise is steady within a block).
    double inner = 0.0, outer = 0.0, range = 0.0;
    bool ok = false;
};

std::size_t rankOf(std::size_t n, double p) { return static_cast<std::size_t>(p * double(n - 1) + 0.5); }

// The number of coefficients measured of a band of n.
int sampledCount(int n) { return n > kMostMeasured ? n / (n / kMostMeasured) : n; }

// |x| of every step-th of n coefficients (non-finite ones as 0).
void gatherMagnitudes(const double* x, int n, int step, std::vector<double>& out)
{
    out.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double v = x[static_cast<std::ptrdiff_t>(k) * step];
        out[static_cast<std::size_t>(k)] = std::isfinite(v) ? std::fabs(v) : 0.0;
    }
}

// The spread of the magnitudes a[0, n).
Spread spreadOfMagnitudes(const double* a, std::size_t n)
{
    Spread s;
    if (n < 16) return s;
    // The quarters' medians and the whole stretch's quantiles, in one go.
    std::size_t medians[4];
    for (int p = 0; p < 4; ++p) medians[p] = rankOf((p + 1) * n / 4 - p * n / 4, 0.5);
    const std::size_t ranks[4] = {rankOf(n, 0.5), rankOf(n, 0.25), rankOf(n, 0.75), rankOf(n, 0.9)};
    double m[4], q[4];
    orderStatisticsOfParts(a, n, 4, medians, m, ranks, 4, q);
    const double lo = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
    const double hi = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    const double q50 = q[0], q25 = q[1], q75 = q[2], q90 = q[3];
    s.scale = q50 / kQ50;
    if (q25 > 0 && lo > 0 && std::isfinite(q90)) {
        s.inner = std::log((q75 / q25) / (kQ75 / kQ25));
        s.outer = std::log((q90 / q50) / (kQ90 / kQ50));
        s.range = std::log(hi / lo);
        s.ok = true;
    }
    return s;
}

// Gaussian noise within about two standard errors of each measure over
// n magnitudes (the log ratios' errors are near 1.8 and 1.0 over sqrt(n),
// a quarter median's 2.3 over sqrt(n)); a tonal stretch is narrower, a
// sparse one (speech, clicks) wider, and speech is not steady.
bool fitsNoise(const Spread& x, std::size_t n)
{
    const double root = std::sqrt(double(n));
    return x.ok && std::fabs(x.inner) <= std::max(0.08, 4.0 / root) &&
           std::fabs(x.outer) <= std::max(0.06, 2.5 / root) && x.range <= std::max(0.1, 8.0 / root);
}

// Expected maximum of m independent standard normals: the minimum of m
// noisy estimates lies about this many standard errors low.
double expectedMaxNormal(int m)
{
    static const double table[] = {0.0, 0.0, 0.5642, 0.8463, 1.0294, 1.1630, 1.2672, 1.3522, 1.4236, 1.4850,
                                   1.5388, 1.5864, 1.6292, 1.6680, 1.7034, 1.7359, 1.7660, 1.7939};
    if (m < 0) return 0.0;
    if (m < static_cast<int>(std::size(table))) return table[m];
    return std::sqrt(2 * std::log(double(m))) - 0.5;  // far enough out for larger windows
}

const LevelStats& statAt(const std::vector<std::vector<LevelStats>>& stats, std::ptrdiff_t b, int j)
{
    return stats[static_cast<std::size_t>(b)][static_cast<std::size_t>(j)];
}

double power(const LevelStats& s) { return std::hypot(s.sRe, s.sIm); }

// Where a window holds no noise-like block at a level, the low decile of
// the noise-like blocks within the wider window stands in: the block it
// points to, or none when no block there looks like noise.
constexpr std::ptrdiff_t kNoNoiseLike = -1;

std::ptrdiff_t fallbackOf(const std::vector<std::vector<LevelStats>>& stats, std::ptrdiff_t B, std::ptrdiff_t b,
                          int j, std::ptrdiff_t W)
{
    auto at = [&](std::ptrdiff_t i, int level) -> const LevelStats& { return statAt(stats, i, level); };
    thread_local std::vector<std::ptrdiff_t> order;
    order.clear();
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, b - W); i <= std::min(B - 1, b + W); ++i)
        if (static_cast<std::size_t>(j) < stats[static_cast<std::size_t>(i)].size() && at(i, j).noiseLike)
            order.push_back(i);
    if (order.empty()) return kNoNoiseLike;
    const auto nth = order.begin() + static_cast<std::ptrdiff_t>(order.size() / 10);
    std::nth_element(order.begin(), nth, order.end(), [&](std::ptrdiff_t a, std::ptrdiff_t c) {
        return power(at(a, j)) < power(at(c, j)) || (power(at(a, j)) == power(at(c, j)) && a < c);
    });
    return *nth;
}

// Level j of block b (of B) from the quietest noise-like block in its
// window, or from the wider window's low decile when the window has none
// (and marks the level known). False when the window has none and the
// wider window is not all measured (blocks up to `measured`); measured < 0:
// without the wider window.
bool estimateFromNoiseLike(const std::vector<std::vector<LevelStats>>& stats, std::ptrdiff_t B, std::ptrdiff_t b,
                           int j, std::ptrdiff_t K, std::ptrdiff_t W, std::ptrdiff_t measured, LevelNoise& n,
                           std::vector<char>& known)
{
    auto at = [&](std::ptrdiff_t i, int level) -> const LevelStats& { return statAt(stats, i, level); };
    std::ptrdiff_t best = -1;
    int candidates = 0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, b - K); i <= std::min(B - 1, b + K); ++i) {
        if (static_cast<std::size_t>(j) >= stats[static_cast<std::size_t>(i)].size() || !at(i, j).noiseLike)
            continue;
        ++candidates;
        if (best < 0 || power(at(i, j)) < power(at(best, j))) best = i;
    }
    std::ptrdiff_t fallback = kNoNoiseLike;
    if (best < 0) {
        if (measured < 0) return true;
        if (measured < std::min(B, b + W + 1)) return false;
        fallback = fallbackOf(stats, B, b, j, W);
        if (fallback == kNoNoiseLike) return true;
    }
    const LevelStats& s = at(best >= 0 ? best : fallback, j);
    // The median's relative standard error is 1.166 / sqrt(n).
    const double bias =
        best >= 0 ? 1.0 + expectedMaxNormal(candidates) * 1.166 / std::sqrt(double(std::max(s.count, 1))) : 1.0;
    n.devRe[static_cast<std::size_t>(j)] = s.sRe * bias;
    n.devIm[static_cast<std::size_t>(j)] = s.sIm * bias;
    known[static_cast<std::size_t>(j)] = 1;
    return true;
}

// Levels that never looked like noise: from the nearest known levels of
// the same block, following their slope (in log variance, at most a
// factor 0.5 ... 8 per level: 2^-0.5 ... 2^1.5 in deviation), flat
// when only one is known.
void fillUnknownLevels(const std::vector<char>& known, int levels, LevelNoise& n)
{
    std::vector<int> have;
    for (int j = 1; j <= levels; ++j)
        if (known[static_cast<std::size_t>(j)]) have.push_back(j);
    if (have.empty()) return;  // nothing looks like noise: remove nothing
    for (int j = 1; j <= levels; ++j) {
        if (known[static_cast<std::size_t>(j)]) continue;
        const auto above = std::lower_bound(have.begin(), have.end(), j);
        int a = -1, c = -1;  // the two known levels to follow
        if (above == have.begin()) {
            a = have[0];
            c = have.size() > 1 ? have[1] : -1;
        } else if (above == have.end()) {
            a = have.back();
            c = have.size() > 1 ? have[have.size() - 2] : -1;
        } else {
            a = *(above - 1);
            c = *above;
        }
        for (std::vector<double>* v : {&n.devRe, &n.devIm}) {
            const double va = (*v)[static_cast<std::size_t>(a)];
            double value = va;
            if (c > 0 && va > 0 && (*v)[static_cast<std::size_t>(c)] > 0) {
                double slope = std::log2((*v)[static_cast<std::size_t>(c)] / va) / (c - a);
                slope = std::clamp(slope, -0.5, 1.5);
                value = va * std::exp2(slope * (j - a));
            }
            (*v)[static_cast<std::size_t>(j)] = value;
        }
    }
    // The band below level J rarely looks like Gaussian noise (few,
    // strongly correlated coefficients): unless it did, it follows the
    // deepest levels' slope (from flat to 2^1.5 per level in deviation)
    // with some room, which the quietest block around then lowers to
    // what it really holds. Bass far above the noise below stays bass.
    if (!known[0]) {
        const auto J = static_cast<std::size_t>(levels);
        for (std::vector<double>* v : {&n.devRe, &n.devIm}) {
            const double deepest = (*v)[J];
            double slope = 0.0;
            if (levels >= 2 && deepest > 0 && (*v)[J - 1] > 0)
                slope = std::clamp(std::log2(deepest / (*v)[J - 1]), 0.0, 1.5);
            (*v)[0] = deepest * std::exp2(slope) * kLowRoom;
        }
    }
}

// Noise cannot be louder than the quietest block around: wherever a
// window holds a pause (or digital silence), that bounds level j,
// whatever looked like noise elsewhere.
void boundByQuietest(const std::vector<std::vector<LevelStats>>& stats, std::ptrdiff_t B, std::ptrdiff_t b, int j,
                     std::ptrdiff_t K, LevelNoise& n)
{
    double least = -1.0, re = 0.0, im = 0.0;
    int m = 0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, b - K); i <= std::min(B - 1, b + K); ++i) {
        if (static_cast<std::size_t>(j) >= stats[static_cast<std::size_t>(i)].size()) continue;
        const LevelStats& st = statAt(stats, i, j);
        ++m;
        if (least < 0 || power(st) < least) {
            least = power(st);
            re = st.sRe;
            im = st.sIm;
        }
    }
    if (least < 0) return;
    const int count = std::max(1, statAt(stats, b, j).count);
    const double bias = 1.0 + expectedMaxNormal(m) * 1.166 / std::sqrt(double(count));
    const auto J = static_cast<std::size_t>(j);
    n.devRe[J] = std::min(n.devRe[J], re * bias);
    n.devIm[J] = std::min(n.devIm[J], im * bias);
}

// Lowers levels that stand far above any plausible coloured-noise line
// through the block's levels (white-referred by whiteGain).
void boundBySlope(const std::vector<double>& whiteGain, int levels, LevelNoise& n)
{
    // Slopes in log2 of white-referred variance per level: 0 white, 1
    // pink, 2 brown; a little room either side. The room above the line
    // is a factor 2 in variance: a level's quietest stretch can still hold
    // steady tones (chords never pause), and the line keeps them.
    constexpr double kLeastSlope = -1.0, kMostSlope = 2.5, kRoom = 1.0;
    thread_local std::vector<double> y;
    y.resize(static_cast<std::size_t>(levels + 1));
    bool any = false;
    for (int j = 1; j <= levels; ++j) {
        const auto J = static_cast<std::size_t>(j);
        const double d = std::hypot(n.devRe[J], n.devIm[J]);
        y[J] = d > 0 && std::isfinite(d) && whiteGain[J] > 0 ? 2 * std::log2(d) - std::log2(whiteGain[J])
                                                             : std::numeric_limits<double>::quiet_NaN();
        any = any || !std::isnan(y[J]);
    }
    if (!any) return;
    // The highest line under every level, for the slope that lets it
    // rise highest on average: the bound is that line plus room.
    double bestArea = -std::numeric_limits<double>::infinity(), bestA = 0.0, bestB = 0.0;
    for (double b = kLeastSlope; b <= kMostSlope + 1e-9; b += 0.125) {
        double a = std::numeric_limits<double>::infinity();
        for (int j = 1; j <= levels; ++j)
            if (!std::isnan(y[static_cast<std::size_t>(j)])) a = std::min(a, y[static_cast<std::size_t>(j)] - b * j);
        const double area = a + b * 0.5 * (levels + 1);
        if (area > bestArea) {
            bestArea = area;
            bestA = a;
            bestB = b;
        }
    }
    for (int j = 1; j <= levels; ++j) {
        const auto J = static_cast<std::size_t>(j);
        if (std::isnan(y[J])) continue;
        const double bound = bestA + bestB * j + kRoom;
        if (y[J] > bound) {
            const double scale = std::exp2(0.5 * (bound - y[J]));
            n.devRe[J] *= scale;
            n.devIm[J] *= scale;
        }
    }
}

} // namespace

namespace {

// A level that is not noise-like as a whole (speech over most of a block)
// often is in its pauses: the quietest stretch of about a third of a
// second (of at least kLeastStretch measured coefficients) whose
// coefficients look like Gaussian noise then gives the level's noise,
// raised by the expected shortfall of the least of that many estimates
// (minimum statistics within the block). Without such a stretch the
// quietest stretch's raw scale still bounds the noise.
void measureQuietestStretch(const std::vector<double>& re, const std::vector<double>* im, int depth, int step,
                            LevelStats& st)
{
    const auto n = re.size();
    const std::size_t wanted = std::max<std::size_t>(
        kLeastStretch, static_cast<std::size_t>(((kStretchSamples >> std::min(depth, 30)) + step - 1) / step));
    const std::size_t stretches = n / wanted;
    if (stretches < 2) return;
    auto from = [&](std::size_t i) { return i * n / stretches; };
    // The stretches by their mean magnitude (cheap, and enough to order
    // them); from the quietest up, within the quietest third, the first
    // that looks like noise is the quietest noise-like one.
    thread_local std::vector<std::pair<double, std::size_t>> order;
    order.clear();
    for (std::size_t i = 0; i < stretches; ++i) {
        double r = 0.0, m = 0.0;
        for (std::size_t k = from(i); k < from(i + 1); ++k) r += re[k];
        if (im)
            for (std::size_t k = from(i); k < from(i + 1); ++k) m += (*im)[k];
        order.emplace_back(std::hypot(r, m) / double(from(i + 1) - from(i)), i);
    }
    std::sort(order.begin(), order.end());
    const std::size_t tested = std::max<std::size_t>(2, (stretches + 2) / 3);
    const double root = std::sqrt(double(n / stretches));
    for (std::size_t t = 0; t < tested; ++t) {
        const std::size_t i = order[t].second, len = from(i + 1) - from(i);
        const Spread r = spreadOfMagnitudes(re.data() + from(i), len);
        const Spread m = im ? spreadOfMagnitudes(im->data() + from(i), len) : Spread{};
        if (!fitsNoise(r, len) || (im && !fitsNoise(m, len))) continue;
        // The louder stretches that would pass for the same noise (a mean
        // magnitude's relative standard error is 0.756 / sqrt(n)) compete
        // with it: the least of them lies low by their expected shortfall.
        int peers = 1;
        for (std::size_t u = t + 1; u < stretches && order[u].first <= order[t].first * (1 + 2.5 * 0.756 / root); ++u)
            ++peers;
        // The median's relative standard error is 1.166 / sqrt(n).
        const double bias = 1.0 + expectedMaxNormal(peers) * 1.166 / root;
        st.sRe = r.scale * bias;
        st.sIm = m.scale * bias;
        st.inner = std::exp(r.inner) * (kQ75 / kQ25);
        st.outer = std::exp(r.outer) * (kQ90 / kQ50);
        st.noiseLike = true;
        return;
    }
    // None looks like noise: the quietest stretch still bounds the noise.
    const std::size_t i = order.front().second, len = from(i + 1) - from(i), rank = rankOf(len, 0.5);
    double r = 0.0, m = 0.0;
    orderStatistics(re.data() + from(i), len, &rank, 1, &r);
    if (im) orderStatistics(im->data() + from(i), len, &rank, 1, &m);
    const double bias = 1.0 + expectedMaxNormal(static_cast<int>(stretches)) * 1.166 / root;
    st.sRe = std::min(st.sRe, r / kQ50 * bias);
    st.sIm = std::min(st.sIm, m / kQ50 * bias);
}

void measure(const CoefPair& coef, int length, int levels, bool complex, int first, int count, bool stretches,
             std::vector<LevelStats>& out)
{
    thread_local std::vector<double> magRe, magIm;
    out.assign(static_cast<std::size_t>(levels > 0 ? levels + 1 : 1), LevelStats{});
    // Entry 0 is the band below the deepest level (the approximation, at
    // the start of the layout), measured like a level at depth J.
    for (int j = levels > 0 ? 0 : 1; j <= levels; ++j) {
        const int depth = j == 0 ? levels : j;
        const int n = length >> depth;
        if (n <= 0) break;
        const int start = j == 0 ? 0 : n;
        LevelStats& st = out[static_cast<std::size_t>(j)];
        int lo = std::clamp(first >> depth, 0, n);
        int hi = std::clamp((first + count + (1 << depth) - 1) >> depth, lo, n);
        if (hi - lo < 16) lo = 0, hi = n;
        // A long band is measured on every step-th coefficient: the
        // quantiles of a few thousand are as sure as the tests on them
        // need, and the selection would otherwise cost more than the
        // transform.
        const int step = hi - lo > kMostMeasured ? (hi - lo) / kMostMeasured : 1;
        const int m = sampledCount(hi - lo);
        gatherMagnitudes(coef.re + start + lo, m, step, magRe);
        const Spread re = spreadOfMagnitudes(magRe.data(), magRe.size());
        st.sRe = re.scale;
        st.count = m;
        st.inner = re.ok ? std::exp(re.inner) * (kQ75 / kQ25) : 0.0;
        st.outer = re.ok ? std::exp(re.outer) * (kQ90 / kQ50) : 0.0;
        Spread im;
        if (complex) {
            gatherMagnitudes(coef.im + start + lo, m, step, magIm);
            im = spreadOfMagnitudes(magIm.data(), magIm.size());
            st.sIm = im.scale;
        }
        const auto size = static_cast<std::size_t>(m);
        st.noiseLike = fitsNoise(re, size) && (!complex || fitsNoise(im, size));
        if (stretches && !st.noiseLike) measureQuietestStretch(magRe, complex ? &magIm : nullptr, depth, step, st);
    }
}

} // namespace

void measureLevels(const CoefPair& coef, int length, int levels, bool complex, int first, int count,
                   std::vector<LevelStats>& out)
{
    measure(coef, length, levels, complex, first, count, true, out);
}

void measureWholeLevels(const CoefPair& coef, int length, int levels, bool complex, int first, int count,
                        std::vector<LevelStats>& out)
{
    measure(coef, length, levels, complex, first, count, false, out);
}

namespace {

// Block b's noise (of B blocks) from the blocks measured so far (0 ...
// measured - 1); false when a level that counts (1 ... J, and 0 with
// lowBand) needs the wider window and it is not all measured yet. A level
// that does not count is then left to the block's other levels.
bool blockNoise(const std::vector<std::vector<LevelStats>>& stats, std::ptrdiff_t B, std::ptrdiff_t b, int levels,
                const TrackOptions& options, std::ptrdiff_t measured, bool lowBand, LevelNoise& n)
{
    const std::ptrdiff_t K = std::max(0, options.halfWindow);
    const std::ptrdiff_t W = std::max<std::ptrdiff_t>(K, options.reach);
    const auto L = static_cast<std::size_t>(levels + 1);
    n.devRe.assign(L, 0.0);
    n.devIm.assign(L, 0.0);
    // known[j]: an estimate of level j from noise-like coefficients (the
    // window's or the wider window's).
    thread_local std::vector<char> known;
    known.assign(L, 0);
    for (int j = 0; j <= levels; ++j) {
        const bool counts = j > 0 || lowBand;
        const std::ptrdiff_t upTo = counts ? measured : -1;
        if (!estimateFromNoiseLike(stats, B, b, j, K, W, upTo, n, known)) return false;
    }
    fillUnknownLevels(known, levels, n);
    for (int j = 0; j <= levels; ++j) boundByQuietest(stats, B, b, j, K, n);
    if (options.whiteGain.size() >= static_cast<std::size_t>(levels + 1) && levels >= 2)
        boundBySlope(options.whiteGain, levels, n);
    return true;
}

} // namespace

void trackNoise(const std::vector<std::vector<LevelStats>>& stats, int levels, const TrackOptions& options,
                std::vector<LevelNoise>& out)
{
    const auto B = static_cast<std::ptrdiff_t>(stats.size());
    out.resize(stats.size());
    for (std::ptrdiff_t b = 0; b < B; ++b)
        blockNoise(stats, B, b, levels, options, B, true, out[static_cast<std::size_t>(b)]);
}

bool trackNoiseOfBlock(const std::vector<std::vector<LevelStats>>& stats, std::int64_t blocks, std::int64_t b,
                       int levels, const TrackOptions& options, bool lowBand, LevelNoise& out)
{
    const std::ptrdiff_t K = std::max(0, options.halfWindow);
    const auto measured = static_cast<std::int64_t>(std::min<std::size_t>(stats.size(), static_cast<std::size_t>(std::max<std::int64_t>(blocks, 0))));
    if (b < 0 || b >= blocks || measured < std::min<std::int64_t>(blocks, b + K + 1)) return false;
    return blockNoise(stats, static_cast<std::ptrdiff_t>(blocks), static_cast<std::ptrdiff_t>(b), levels, options,
                      static_cast<std::ptrdiff_t>(measured), lowBand, out);
}

int trackHalfWindow(std::int64_t stride)
{
    return static_cast<int>(std::clamp<std::int64_t>((65536 + stride / 2) / std::max<std::int64_t>(stride, 1), 2, 8));
}

int trackReach(std::int64_t stride)
{
    const std::int64_t S = std::max<std::int64_t>(stride, 1);
    return static_cast<int>(std::clamp<std::int64_t>((kReachSamples + S - 1) / S, trackHalfWindow(stride), kMostReach));
}

} // namespace denoise
