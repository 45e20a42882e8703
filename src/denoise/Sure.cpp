#include "Sure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace denoise {

namespace {

constexpr double kPi = 3.141592653589793;

// One finite coefficient: magnitude and the weight of the soft rule's
// divergence term, (varRe b^2 + varIm a^2) / |z|^3 (0 at z = 0).
struct Entry {
    double m;
    double w;
};

// sin(pi r) and cos(pi r) for r in [0, 1] by Taylor polynomials around
// r = 1/2 (|y| <= pi/2, error below 1e-10), so the sums below vectorise.
inline void sinCosPi(double r, double& sine, double& cosine)
{
    const double y = kPi * (r - 0.5);
    const double y2 = y * y;
    // sin(y), to y^15
    double sy = -1.0 / 1307674368000.0;
    sy = sy * y2 + 1.0 / 6227020800.0;
    sy = sy * y2 - 1.0 / 39916800.0;
    sy = sy * y2 + 1.0 / 362880.0;
    sy = sy * y2 - 1.0 / 5040.0;
    sy = sy * y2 + 1.0 / 120.0;
    sy = sy * y2 - 1.0 / 6.0;
    sy = (sy * y2 + 1.0) * y;
    // cos(y), to y^16
    double cy = 1.0 / 20922789888000.0;
    cy = cy * y2 - 1.0 / 87178291200.0;
    cy = cy * y2 + 1.0 / 479001600.0;
    cy = cy * y2 - 1.0 / 3628800.0;
    cy = cy * y2 + 1.0 / 40320.0;
    cy = cy * y2 - 1.0 / 720.0;
    cy = cy * y2 + 1.0 / 24.0;
    cy = cy * y2 - 1.0 / 2.0;
    cy = cy * y2 + 1.0;
    // pi r = y + pi/2
    sine = cy;
    cosine = -sy;
}

// The raised-cosine terms of the entries with magnitude at most t: m, m^2
// and u = (varRe a^2 + varIm b^2) / m (0 at m = 0), count of them k.
double smoothTerms(const double* m, const double* m2, const double* u, int k, double v, double t)
{
    const double inv = 1.0 / t;
    const double slope = 0.5 * kPi * inv;
    // Four running sums, so the loop runs on vector lanes; the order is fixed.
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (; i + 4 <= k; i += 4) {
        for (int l = 0; l < 4; ++l) {
            double s, c;
            sinCosPi(m[i + l] * inv, s, c);
            const double rest = 0.5 * (1 + c);  // 1 - w
            acc[l] += m2[i + l] * rest * rest - 2 * v * rest + 2 * slope * s * u[i + l];
        }
    }
    for (; i < k; ++i) {
        double s, c;
        sinCosPi(m[i] * inv, s, c);
        const double rest = 0.5 * (1 + c);
        acc[0] += m2[i] * rest * rest - 2 * v * rest + 2 * slope * s * u[i];
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

struct SmoothBand {
    std::vector<double> m, m2, u;  // ascending m
    int skipped = 0;
};

SmoothBand sortedSmoothBand(const double* re, const double* im, int n, BandNoise noise)
{
    std::vector<std::pair<double, double>> e;
    e.reserve(n > 0 ? n : 0);
    for (int k = 0; k < n; ++k) {
        const double a = re[k], b = im[k];
        const double m = std::sqrt(a * a + b * b);
        if (!std::isfinite(m))
            continue;
        e.push_back({m, m > 0 ? (noise.varRe * a * a + noise.varIm * b * b) / m : 0.0});
    }
    std::sort(e.begin(), e.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    SmoothBand band;
    for (const auto& [m, u] : e) {
        band.m.push_back(m);
        band.m2.push_back(m * m);
        band.u.push_back(u);
    }
    return band;
}

double smoothRisk(const SmoothBand& band, double v, double t)
{
    const int N = static_cast<int>(band.m.size());
    if (!(t > 0)) {
        // Every coefficient with m > 0 passes; zeros stay zero.
        int zeros = 0;
        while (zeros < N && band.m[zeros] == 0)
            ++zeros;
        return N * v - 2 * v * zeros;
    }
    const int k = static_cast<int>(std::upper_bound(band.m.begin(), band.m.end(), t) - band.m.begin());
    return N * v + smoothTerms(band.m.data(), band.m2.data(), band.u.data(), k, v, t);
}

} // namespace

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
    return smoothRisk(sortedSmoothBand(re, im, n, noise), noise.varRe + noise.varIm, t);
}

SureChoice minimiseSureSoft(const double* re, const double* im, int n, BandNoise noise, double cap)
{
    const double v = noise.varRe + noise.varIm;
    std::vector<Entry> e;
    e.reserve(n > 0 ? n : 0);
    for (int k = 0; k < n; ++k) {
        const double a = re[k], b = im[k];
        const double m = std::sqrt(a * a + b * b);
        if (!std::isfinite(m))
            continue;
        const double w = m > 0 ? (noise.varRe * b * b + noise.varIm * a * a) / (m * m * m) : 0.0;
        e.push_back({m, w});
    }
    std::sort(e.begin(), e.end(), [](const Entry& x, const Entry& y) { return x.m < y.m; });
    const int N = static_cast<int>(e.size());
    if (!(cap >= 0))
        cap = 0;
    // suffixW[k] = sum of w over the entries k ... N - 1.
    std::vector<double> suffixW(N + 1, 0.0);
    for (int k = N - 1; k >= 0; --k)
        suffixW[k] = suffixW[k + 1] + e[k].w;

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
            sumBelow += e[k - 1].m * e[k - 1].m;
        const double left = k > 0 ? e[k - 1].m : 0.0;
        const double right = k < N ? e[k].m : std::numeric_limits<double>::infinity();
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
    if (N == 0)
        best = {0.0, 0.0};
    return best;
}

// Every stride-th entry of a sorted band (a stratified sample); the sums
// over it, times stride, estimate the band's.
SmoothBand strided(const SmoothBand& band, int stride)
{
    SmoothBand out;
    for (std::size_t i = stride / 2; i < band.m.size(); i += stride) {
        out.m.push_back(band.m[i]);
        out.m2.push_back(band.m2[i]);
        out.u.push_back(band.u[i]);
    }
    return out;
}

SureChoice minimiseSureSmooth(const double* re, const double* im, int n, BandNoise noise, double cap)
{
    const SmoothBand band = sortedSmoothBand(re, im, n, noise);
    const double v = noise.varRe + noise.varIm;
    if (!(cap > 0))
        return {0.0, smoothRisk(band, v, 0.0)};
    // The search runs on a sample of at most kSample entries of a long band
    // (SURE's own spread is far larger than the sampling error), the result
    // is scored on the whole band.
    constexpr int kSample = 1024;
    const int stride = std::max(1, static_cast<int>(band.m.size() / kSample));
    const SmoothBand sample = stride > 1 ? strided(band, stride) : SmoothBand{};
    const SmoothBand& search = stride > 1 ? sample : band;
    // A coarse grid over (0, cap], then two rounds of refining between the
    // neighbours of the best point so far.
    constexpr int kCoarse = 16;
    constexpr int kFine = 6;
    SureChoice best{0.0, smoothRisk(search, v, 0.0)};
    double step = cap / kCoarse;
    for (int i = 1; i <= kCoarse; ++i) {
        const double t = step * i;
        const double risk = smoothRisk(search, v, t);
        if (risk < best.risk)
            best = {t, risk};
    }
    for (int round = 0; round < 2; ++round) {
        const double lo = std::max(best.t - step, 0.0);
        const double hi = std::min(best.t + step, cap);
        step = (hi - lo) / kFine;
        for (int i = 1; i < kFine; ++i) {
            const double t = lo + step * i;
            const double risk = smoothRisk(search, v, t);
            if (risk < best.risk)
                best = {t, risk};
        }
    }
    if (stride > 1)
        best.risk = smoothRisk(band, v, best.t);
    return best;
}

bool looksSparse(const double* re, const double* im, int n, BandNoise noise)
{
    const double v = noise.varRe + noise.varIm;
    double energy = 0.0;
    int N = 0;
    for (int k = 0; k < n; ++k) {
        const double e = re[k] * re[k] + im[k] * im[k];
        if (!std::isfinite(e))
            continue;
        energy += e;
        ++N;
    }
    if (N == 0 || !(v > 0))
        return true;
    const double eta = (energy / v - N) / N;
    return eta <= std::pow(std::log2(double(N)), 1.5) / std::sqrt(double(N));
}

} // namespace denoise
