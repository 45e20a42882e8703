#pragma once
// The noise model of a transform: how unit white noise at the input shows in
// the detail levels, and the noise level of a block estimated from its
// level-1 band.
//
// For unit white noise the real part of a level-j coefficient has the
// variance gRe[j], the squared norm of one analysis row (gIm[j] likewise for
// the imaginary part). The transforms are periodic and shift-covariant by
// 2^j at level j, so every row of level j has the same norm, and the sum of
// squares of the level-j band over the impulses e_0 ... e_(2^J - 1) is
// 2^(J - j) times that norm.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "CoefPair.h"

namespace denoise {

class Transform;

struct NoiseModel {
    int length = 0;  // block length L the model was made for
    int levels = 0;  // depth J
    // Index 0 unused; levels 1 ... J.
    std::vector<double> gRe;
    std::vector<double> gIm;
    // Median of |z| at level 1 for unit noise: sigma = median / c1.
    double c1 = 0.0;
    // 1 for a real engine (no noise in the imaginary part), 2 for a complex one.
    int components = 1;
};

// Decomposes the 2^levels unit impulses of a block of length samples. False
// with an error when the transform refuses or the model is degenerate, and
// with the error "cancelled" as soon as cancel (checked before every
// decomposition) is raised.
bool computeNoiseModel(Transform& transform, int length, int levels, NoiseModel& model, std::string& error,
                       const std::atomic<bool>* cancel = nullptr);

// Median of sqrt(a^2 + b^2) for independent a ~ N(0, varRe), b ~ N(0, varIm),
// computed by a deterministic quadrature of the tail probability over the
// angle and bisection. 0 for varRe = varIm = 0.
double magnitudeMedian(double varRe, double varIm);

// Median of the finite magnitudes of a band (NaN entries skipped); 0 for an
// empty band. scratch is resized as needed.
double bandMagnitudeMedian(const double* re, const double* im, int n, std::vector<double>& scratch);

// The median of many magnitudes in fixed memory: a histogram of 1024 bins
// per octave over [2^-64, 2^64) (below: the zero bin, above: the top bin),
// so the result is within a relative 2^-10 of the exact median.
class MagnitudeHistogram {
public:
    MagnitudeHistogram();
    void add(const double* re, const double* im, int n);
    std::int64_t count() const { return m_total; }
    double median() const;

private:
    std::vector<std::int64_t> m_bins;
    std::int64_t m_total = 0;
};

} // namespace denoise
