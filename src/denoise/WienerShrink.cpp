// The Wiener gain runs on whole vectors (SSE2, AVX2 or AVX-512, chosen at
// run time); each coefficient's window is summed term by term in one fixed
// order, so every path gives the same bits, and a loud stretch leaves no
// rounding behind in the quiet one after it (as a running sum would).
#include "WienerShrink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SimdPath.h"
#include "SimdVec.h"

namespace denoise {

namespace {

// Neighbours on each side; a wider window smooths the gain more, a narrower
// one follows onsets better. The band's coefficients lie 2^J samples apart
// (about 10 ms at 48 kHz and J = 9).
constexpr int kHalf = 4;
constexpr int kWidth = 2 * kHalf + 1;
// Subtracting twice the noise power leaves little residual noise where the
// band holds none of the signal, and costs little where it does.
constexpr double kOver = 2.0;

inline double powerAt(double a, double b)
{
    const double p = a * a + b * b;
    return std::isfinite(p) ? p : 0.0;
}

// The window's powers added in order, from its first entry.
inline double windowSum(const double* p)
{
    double sum = p[0];
    for (int i = 1; i < kWidth; ++i)
        sum += p[i];
    return sum;
}

// Coefficient k scaled by 1 - g, g = max(floor, 1 - over / mean) from the
// mean power of its window of `count` (over = kOver s2).
inline void applyAt(double* re, double* im, int k, double sum, int count, double over, double floor)
{
    const double mean = std::max(sum, 0.0) / count;
    const double g = mean > 0 ? std::max(floor, 1.0 - over / mean) : floor;
    const bool finite = std::isfinite(re[k]) && (!im || std::isfinite(im[k]));
    const double keep = finite ? std::clamp(g, 0.0, 1.0) : 1.0;
    re[k] *= 1.0 - keep;
    if (im) im[k] *= 1.0 - keep;
}

#define WB_KERNEL_FILE "WienerKernel.inc"
#include "KernelTargets.inc"

void powers(const double* re, const double* im, int n, double* power)
{
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        return avx512::Powers(re, im, n, power);
    case simd::Path::Avx2:
        return avx2::Powers(re, im, n, power);
    case simd::Path::Sse2:
        break;
    }
#endif
    sse2::Powers(re, im, n, power);
}

void apply(double* re, double* im, const double* padded, int from, int to, double over, double floor)
{
#if WB_SIMD_X86
    switch (simd::Current()) {
    case simd::Path::Avx512:
        return avx512::Apply(re, im, padded, from, to, over, floor);
    case simd::Path::Avx2:
        return avx2::Apply(re, im, padded, from, to, over, floor);
    case simd::Path::Sse2:
        break;
    }
#endif
    sse2::Apply(re, im, padded, from, to, over, floor);
}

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
    const double over = kOver * s2;
    // The powers with kHalf zeros on each side: every window is then kWidth
    // entries, and the zeros add nothing at the band's ends (the band of a
    // block is periodic only in the transform's own sense).
    thread_local std::vector<double> padded;
    const auto size = static_cast<std::size_t>(n) + 2 * kHalf;
    if (padded.size() < size) padded.resize(size);  // only grows: no zero filling per band
    std::fill(padded.begin(), padded.begin() + kHalf, 0.0);
    std::fill(padded.begin() + kHalf + n, padded.begin() + static_cast<std::ptrdiff_t>(size), 0.0);
    double* const p = padded.data();
    powers(re, im, n, p + kHalf);
    // At the ends the window is cut short: its mean is over what is left.
    const int head = std::min(n, kHalf), tail = std::max(head, n - kHalf);
    for (int k = 0; k < head; ++k)
        applyAt(re, im, k, windowSum(p + k), std::min(n, k + kHalf + 1) - std::max(0, k - kHalf), over, floor);
    apply(re, im, p, head, tail, over, floor);
    for (int k = tail; k < n; ++k)
        applyAt(re, im, k, windowSum(p + k), std::min(n, k + kHalf + 1) - std::max(0, k - kHalf), over, floor);
}

} // namespace denoise
