#include "SubbandWiener.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "FftwPlanner.h"
#include "WienerShrink.h"

namespace denoise {

namespace {

// Frames of about 2048 input samples (the span of a common spectral
// de-noiser's frame), but at least 8 coefficients, so that the deep levels
// still split, and at most 256, so that the fine levels keep their onsets.
constexpr int kSpan = 2048;
constexpr int kShortest = 8;
constexpr int kLongest = 256;
constexpr int kSizes = 6;  // 8, 16, ..., 256
// Subtracting twice the noise power, as the per-coefficient gain does.
constexpr double kOver = 2.0;
// The sub-bands are taken only where their risk is clearly the lower: the
// per-coefficient side is a blend with the rule's shrink, which does better
// than its risk estimate says (chosen on the quality benchmark's first
// set: 0.9 and 1 each lost up to 0.5 dB on some speech).
constexpr double kPrefer = 0.95;
constexpr int kSample = 4;
// Blind: the quantile of a sub-band's powers over the frames taken as its
// noise, and the most that noise may be against the level's own (chosen on
// the quality benchmark's first set).
constexpr double kBlindQuantile = 0.2;
constexpr double kBlindCap = 2.0;

using Complex = std::complex<double>;

// One forward and one inverse plan per frame length, made once per process
// and executed on any arrays (unaligned, out of place).
struct Plans {
    fftw_plan forward[kSizes] = {};
    fftw_plan inverse[kSizes] = {};

    Plans()
    {
        const auto lock = LockFftwPlanner();
        fftw_complex* a = fftw_alloc_complex(kLongest);
        fftw_complex* b = fftw_alloc_complex(kLongest);
        if (!a || !b) {
            fftw_free(a);
            fftw_free(b);
            return;
        }
        for (int s = 0; s < kSizes; ++s) {
            const int L = kShortest << s;
            forward[s] = fftw_plan_dft_1d(L, a, b, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
            inverse[s] = fftw_plan_dft_1d(L, a, b, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
        }
        fftw_free(a);
        fftw_free(b);
    }
    ~Plans()
    {
        const auto lock = LockFftwPlanner();
        for (int s = 0; s < kSizes; ++s) {
            if (forward[s]) fftw_destroy_plan(forward[s]);
            if (inverse[s]) fftw_destroy_plan(inverse[s]);
        }
    }
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;
};

const Plans& plans()
{
    static const Plans p;
    return p;
}

int sizeIndex(int L)
{
    int s = 0;
    while ((kShortest << s) < L) ++s;
    return s;
}

// The square root of a periodic Hann window: at half a frame's hop the
// squares of two overlapping frames add up to 1, so frames that are not
// changed give the band back.
void makeWindow(int L, std::vector<double>& w)
{
    w.resize(static_cast<std::size_t>(L));
    const double pi = std::acos(-1.0);
    for (int t = 0; t < L; ++t) w[static_cast<std::size_t>(t)] = std::sqrt(0.5 - 0.5 * std::cos(2.0 * pi * t / L));
}

fftw_complex* asFftw(Complex* p) { return reinterpret_cast<fftw_complex*>(p); }

bool finiteBand(const double* re, const double* im, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(re[i]) || (im && !std::isfinite(im[i]))) return false;
    return true;
}

} // namespace

int subbandLength(int level)
{
    if (level < 1) return kLongest;
    if (level >= 30) return kShortest;
    return std::clamp(kSpan >> level, kShortest, kLongest);
}

void addSubbandPower(const double* re, const double* im, int n, int level, std::vector<double>& sum,
                     std::int64_t& frames)
{
    const int L = subbandLength(level), hop = L / 2;
    const Plans& p = plans();
    const fftw_plan forward = p.forward[sizeIndex(L)];
    if (!forward || n < L || !finiteBand(re, im, n)) return;
    sum.resize(static_cast<std::size_t>(L), 0.0);
    std::vector<double> w;
    makeWindow(L, w);
    std::vector<Complex> in(static_cast<std::size_t>(L)), out(static_cast<std::size_t>(L));
    for (int start = 0; start + L <= n; start += hop) {
        for (int t = 0; t < L; ++t)
            in[static_cast<std::size_t>(t)] =
                Complex(re[start + t], im ? im[start + t] : 0.0) * w[static_cast<std::size_t>(t)];
        fftw_execute_dft(forward, asFftw(in.data()), asFftw(out.data()));
        for (int k = 0; k < L; ++k) sum[static_cast<std::size_t>(k)] += std::norm(out[static_cast<std::size_t>(k)]);
        ++frames;
    }
}

namespace {

// subbandRemoved, or with noise null blindSubbandRemoved.
bool split(double* re, double* im, int n, int level, const std::vector<double>* noise, double noiseScale, double s2,
           double floor)
{
    const int L = subbandLength(level), hop = L / 2;
    if (n < 2 * L || (noise && noise->size() != static_cast<std::size_t>(L)) || !(s2 > 0) || !std::isfinite(s2) ||
        !(noiseScale > 0) || !std::isfinite(noiseScale))
        return false;
    const Plans& p = plans();
    const fftw_plan forward = p.forward[sizeIndex(L)], inverse = p.inverse[sizeIndex(L)];
    if (!forward || !inverse || !finiteBand(re, im, n)) return false;
    thread_local std::vector<double> w, power, noisePower, y;
    thread_local std::vector<Complex> frame, back, spectra;
    makeWindow(L, w);
    noisePower.resize(static_cast<std::size_t>(L));
    for (int k = 0; k < L && noise; ++k) {
        const double v = (*noise)[static_cast<std::size_t>(k)] * noiseScale;
        if (!std::isfinite(v) || v < 0) return false;
        noisePower[static_cast<std::size_t>(k)] = v;
    }
    // Frames start half a frame before the band, a hop apart, so that every
    // coefficient lies in two of them; beyond the band is zero.
    const int M = (n + hop - 1) / hop + 1;
    const auto total = static_cast<std::size_t>(M) * static_cast<std::size_t>(L);
    frame.resize(static_cast<std::size_t>(L));
    back.resize(static_cast<std::size_t>(L));
    spectra.resize(total);
    power.resize(total);
    const auto analyse = [&](int m) {
        const int start = (m - 1) * hop;
        for (int t = 0; t < L; ++t) {
            const int i = start + t;
            frame[static_cast<std::size_t>(t)] =
                i >= 0 && i < n ? Complex(re[i], im ? im[i] : 0.0) * w[static_cast<std::size_t>(t)] : Complex();
        }
        Complex* X = spectra.data() + static_cast<std::size_t>(m) * L;
        fftw_execute_dft(forward, asFftw(frame.data()), asFftw(X));
        for (int k = 0; k < L; ++k) power[static_cast<std::size_t>(m) * L + k] = std::norm(X[k]);
    };
    // The risk of an ideal Wiener gain in each representation, estimated
    // from the observation (sum of min(signal power, noise power)): the one
    // that holds the signal in fewer, larger entries loses less. The frames
    // form a tight frame, so the sums compare in the same units. The
    // sub-bands' risk is read from every kSample-th frame only, so that a
    // level that keeps the blend costs a fraction of a split.
    // Blind, every frame is needed first: per sub-band a low quantile of
    // the powers over the frames (the two half-empty end frames left out)
    // is mostly noise, divided by its expected share for Gaussian noise
    // (-ln(1 - q) of the mean, the power being exponential), and capped at
    // twice the level's own noise spread evenly (a window's frame holds
    // L / 2 of the per-coefficient variance), so that a tone that lasts the
    // whole block is not taken for noise.
    const int step = noise ? kSample : 1;
    if (!noise) {
        for (int m = 0; m < M; ++m) analyse(m);
        thread_local std::vector<double> column;
        const double cap = kBlindCap * s2 * L / 2, share = -std::log1p(-kBlindQuantile);
        for (int k = 0; k < L; ++k) {
            column.clear();
            for (int m = 1; m + 1 < M; ++m) column.push_back(power[static_cast<std::size_t>(m) * L + k]);
            const auto at = static_cast<std::size_t>(kBlindQuantile * static_cast<double>(column.size()));
            std::nth_element(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(at), column.end());
            noisePower[static_cast<std::size_t>(k)] = std::min(cap, column[at] / share);
        }
    }
    double riskSub = 0.0, riskCoef = 0.0;
    int sampled = 0;
    for (int m = 0; m < M; m += step, ++sampled) {
        if (noise) analyse(m);
        for (int k = 0; k < L; ++k) {
            const double nk = noisePower[static_cast<std::size_t>(k)];
            riskSub += std::min(std::max(power[static_cast<std::size_t>(m) * L + k] - nk, 0.0), nk);
        }
    }
    riskSub *= static_cast<double>(M) / (static_cast<double>(sampled) * L);
    for (int i = 0; i < n; ++i) {
        const double c = re[i] * re[i] + (im ? im[i] * im[i] : 0.0);
        riskCoef += std::min(std::max(c - s2, 0.0), s2);
    }
    if (!(riskSub < kPrefer * riskCoef)) return false;
    for (int m = 0; m < M && noise; ++m)
        if (m % kSample != 0) analyse(m);
    floor = std::clamp(std::isnan(floor) ? 0.0 : floor, 0.0, 1.0);
    y.assign(2 * static_cast<std::size_t>(n), 0.0);
    for (int m = 0; m < M; ++m) {
        Complex* X = spectra.data() + static_cast<std::size_t>(m) * L;
        const int lo = std::max(0, m - 1), hi = std::min(M - 1, m + 1);
        for (int k = 0; k < L; ++k) {
            // The power's mean over the frame and its neighbours steadies
            // the gain (fewer isolated peaks of residual noise).
            double sum = 0.0;
            for (int q = lo; q <= hi; ++q) sum += power[static_cast<std::size_t>(q) * L + k];
            const double mean = sum / (hi - lo + 1);
            const double g = mean > 0 ? std::max(floor, 1.0 - kOver * noisePower[static_cast<std::size_t>(k)] / mean)
                                      : floor;
            frame[static_cast<std::size_t>(k)] = X[k] * (std::clamp(g, 0.0, 1.0) / L);
        }
        fftw_execute_dft(inverse, asFftw(frame.data()), asFftw(back.data()));
        const int start = (m - 1) * hop;
        for (int t = 0; t < L; ++t) {
            const int i = start + t;
            if (i < 0 || i >= n) continue;
            const Complex v = back[static_cast<std::size_t>(t)] * w[static_cast<std::size_t>(t)];
            y[2 * static_cast<std::size_t>(i)] += v.real();
            y[2 * static_cast<std::size_t>(i) + 1] += v.imag();
        }
    }
    for (int i = 0; i < n; ++i) {
        re[i] -= y[2 * static_cast<std::size_t>(i)];
        if (im) im[i] -= y[2 * static_cast<std::size_t>(i) + 1];
    }
    return true;
}

} // namespace

bool subbandRemoved(double* re, double* im, int n, int level, const std::vector<double>& noise, double noiseScale,
                    double s2, double floor)
{
    return split(re, im, n, level, &noise, noiseScale, s2, floor);
}

bool blindSubbandRemoved(double* re, double* im, int n, int level, double s2, double floor)
{
    return split(re, im, n, level, nullptr, 1.0, s2, floor);
}

bool subbandsRemoved(const Subbands& noise, int level, double* re, double* im, int n, double s2)
{
    if (level < 1) return false;
    if (noise.levels && static_cast<std::size_t>(level) < noise.levels->size() &&
        !(*noise.levels)[static_cast<std::size_t>(level)].empty())
        return subbandRemoved(re, im, n, level, (*noise.levels)[static_cast<std::size_t>(level)], noise.scale, s2,
                              kBlendFloor);
    return noise.blind && blindSubbandRemoved(re, im, n, level, s2, kBlendFloor);
}

} // namespace denoise
