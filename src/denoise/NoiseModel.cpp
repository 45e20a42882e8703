#include "NoiseModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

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

} // namespace

bool computeNoiseModel(Transform& transform, int length, int levels, NoiseModel& model, std::string& error)
{
    if (levels < 1 || levels > 30 || length <= 0 || length % (1 << levels) != 0) {
        error = "noise model: block length " + std::to_string(length) + " is not a multiple of 2^" +
                std::to_string(levels);
        return false;
    }
    const int impulses = 1 << levels;
    // The rows of a long block do not wrap: a shorter period that still
    // holds a whole row (twice the transform's reach) has the same row
    // norms, at a fraction of the cost of 2^J decompositions.
    const std::int64_t wide = 2 * static_cast<std::int64_t>(transform.reach(levels)) + impulses;
    const std::int64_t shorter = (wide + impulses - 1) / impulses * impulses;
    const int period = shorter < length ? static_cast<int>(shorter) : length;
    std::vector<double> signal(period, 0.0), re(period), im(period);
    std::vector<double> sumRe(levels + 1, 0.0), sumIm(levels + 1, 0.0);
    const CoefPair coef{re.data(), im.data()};
    for (int p = 0; p < impulses; ++p) {
        signal[p] = 1.0;
        if (!transform.decompose(coef, signal.data(), levels, period)) {
            error = "noise model: the transform '" + transform.name() + "' refused a block of " +
                    std::to_string(length) + " samples at depth " + std::to_string(levels);
            return false;
        }
        signal[p] = 0.0;
        for (int j = 1; j <= levels; ++j) {
            const int n = PyramidBandStart(period, j);
            for (int k = n; k < 2 * n; ++k) {
                sumRe[j] += re[k] * re[k];
                sumIm[j] += im[k] * im[k];
            }
        }
    }
    model.length = length;
    model.levels = levels;
    model.gRe.assign(levels + 1, 0.0);
    model.gIm.assign(levels + 1, 0.0);
    bool complex = false;
    for (int j = 1; j <= levels; ++j) {
        const double copies = std::ldexp(1.0, levels - j);
        model.gRe[j] = sumRe[j] / copies;
        model.gIm[j] = sumIm[j] / copies;
        if (!(model.gRe[j] + model.gIm[j] > 0) || !std::isfinite(model.gRe[j] + model.gIm[j])) {
            error = "noise model: level " + std::to_string(j) + " of the transform '" + transform.name() +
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
    scratch.clear();
    for (int k = 0; k < n; ++k) {
        const double m = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        if (!std::isnan(m))
            scratch.push_back(m);
    }
    if (scratch.empty())
        return 0.0;
    const std::size_t half = scratch.size() / 2;
    std::nth_element(scratch.begin(), scratch.begin() + half, scratch.end());
    const double upper = scratch[half];
    if (scratch.size() % 2 != 0)
        return upper;
    const double lower = *std::max_element(scratch.begin(), scratch.begin() + half);
    return 0.5 * (lower + upper);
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
