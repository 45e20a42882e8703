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
    const double v = noise.varRe + noise.varIm;
    double risk = 0.0;
    for (int k = 0; k < n; ++k) {
        const double a = re[k], b = im[k];
        const double m = std::sqrt(a * a + b * b);
        if (!std::isfinite(m))
            continue;
        risk += v;
        if (m <= t && m > 0) {
            const double w = 0.5 * (1 - std::cos(kPi * m / t));
            const double dw = 0.5 * (kPi / t) * std::sin(kPi * m / t);
            const double u = (noise.varRe * a * a + noise.varIm * b * b) / m;
            risk += m * m * (1 - w) * (1 - w) - 2 * v * (1 - w) + 2 * dw * u;
        } else if (m <= t) {
            risk -= 2 * v;
        }
    }
    return risk;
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

SureChoice minimiseSureSmooth(const double* re, const double* im, int n, BandNoise noise, double cap)
{
    SureChoice best{0.0, std::numeric_limits<double>::infinity()};
    if (!(cap > 0))
        return {0.0, sureSmooth(re, im, n, noise, 0.0)};
    constexpr int kGrid = 40;
    int bestIndex = 0;
    for (int i = 1; i <= kGrid; ++i) {
        const double t = cap * i / kGrid;
        const double risk = sureSmooth(re, im, n, noise, t);
        if (risk < best.risk) {
            best = {t, risk};
            bestIndex = i;
        }
    }
    // Refine between the neighbours of the best grid point.
    const double lo = cap * std::max(bestIndex - 1, 0) / kGrid;
    const double hi = cap * std::min(bestIndex + 1, kGrid) / kGrid;
    constexpr int kFine = 16;
    for (int i = 1; i < kFine; ++i) {
        const double t = lo + (hi - lo) * i / kFine;
        if (!(t > 0))
            continue;
        const double risk = sureSmooth(re, im, n, noise, t);
        if (risk < best.risk)
            best = {t, risk};
    }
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
