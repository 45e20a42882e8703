#include "WienerShrink.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace denoise {

namespace {

// Neighbours on each side; a wider window smooths the gain more, a narrower
// one follows onsets better. The band's coefficients lie 2^J samples apart
// (about 10 ms at 48 kHz and J = 9).
constexpr int kHalf = 4;
// Subtracting twice the noise power leaves little residual noise where the
// band holds none of the signal, and costs little where it does.
constexpr double kOver = 2.0;

} // namespace

void wienerRemoved(double* re, double* im, int n, double s2, double floor)
{
    if (n <= 0 || !(s2 > 0) || !std::isfinite(s2)) {
        for (int k = 0; k < n; ++k) {
            re[k] = 0.0;
            if (im) im[k] = 0.0;
        }
        return;
    }
    floor = std::clamp(std::isnan(floor) ? 0.0 : floor, 0.0, 1.0);
    thread_local std::vector<double> power;
    power.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
        double p = re[k] * re[k] + (im ? im[k] * im[k] : 0.0);
        power[static_cast<std::size_t>(k)] = std::isfinite(p) ? p : 0.0;
    }
    // Running sum over the window, cut at the band's ends (the band of a
    // block is periodic only in the transform's own sense).
    double sum = 0.0;
    int lo = 0, hi = 0;  // the window [lo, hi)
    for (int k = 0; k < n; ++k) {
        const int wantLo = std::max(0, k - kHalf), wantHi = std::min(n, k + kHalf + 1);
        while (hi < wantHi) sum += power[static_cast<std::size_t>(hi++)];
        while (lo < wantLo) sum -= power[static_cast<std::size_t>(lo++)];
        const double mean = std::max(sum, 0.0) / (hi - lo);
        const double g = mean > 0 ? std::max(floor, 1.0 - kOver * s2 / mean) : floor;
        const double keep = std::isfinite(re[k]) && (!im || std::isfinite(im[k])) ? std::clamp(g, 0.0, 1.0) : 1.0;
        re[k] *= 1.0 - keep;
        if (im) im[k] *= 1.0 - keep;
    }
}

} // namespace denoise
