#pragma once
// Stein's unbiased risk of shrinking the complex magnitude of one band.
//
// z = a + ib with independent Gaussian noise of variances varRe (in a) and
// varIm (in b), v = varRe + varIm. For soft thresholding at t
//   SURE(t) = -N v + sum_{|z|<=t} |z|^2 + sum_{|z|>t} (t^2 + 2v)
//             - 2t sum_{|z|>t} (varRe b^2 + varIm a^2) / |z|^3,
// which for a real band (b = 0, varIm = 0) is SureShrink's risk. For the
// raised-cosine shape (weight w(m) = (1 - cos(pi m / t)) / 2 below t, 1 above)
//   SURE(t) = N v + sum_{|z|<=t} [ |z|^2 (1 - w)^2 - 2v (1 - w)
//             + 2 w'(|z|) (varRe a^2 + varIm b^2) / |z| ].
// Non-finite coefficients are left out of every sum.
#include <limits>
#include <vector>

namespace denoise {

struct BandNoise {
    double varRe = 0.0;
    double varIm = 0.0;
};

// The risk estimates at one threshold, by direct summation.
double sureSoft(const double* re, const double* im, int n, BandNoise noise, double t);
double sureSmooth(const double* re, const double* im, int n, BandNoise noise, double t);

// sureSoft at tSoft and sureSmooth at tSmooth in one pass over the band,
// without putting it in order: the same values up to the order of the
// additions, the same bits on every vector path.
void sureRisks(const double* re, const double* im, int n, BandNoise noise, double tSoft, double tSmooth,
               double& soft, double& smooth);

// A band's finite coefficients sorted by magnitude, with the weights of
// both risk estimates: w = (varRe b^2 + varIm a^2) / |z|^3 for soft and
// u = (varRe a^2 + varIm b^2) / |z| for the raised cosine (0 at z = 0).
struct SortedBand {
    BandNoise noise;
    std::vector<double> m, m2, w, u;
    // Entries with m above this follow the sorted ones in index order.
    double sortedUpTo = std::numeric_limits<double>::infinity();
};
void sortBand(const double* re, const double* im, int n, BandNoise noise, SortedBand& band);
// The same, but only the entries with m <= upTo are put in order (a bucket
// sort over [0, upTo]); the rest follow them, in index order. Enough for
// the risk and the minimisers below at thresholds and caps up to upTo.
void sortBand(const double* re, const double* im, int n, BandNoise noise, double upTo, SortedBand& band);

// sureSoft at t <= band.sortedUpTo from a sorted band (the same value up to
// the order of the additions).
double sureSoft(const SortedBand& band, double t);

struct SureChoice {
    double t = 0.0;
    double risk = 0.0;
};

// The exact minimiser of sureSoft over [0, cap]: between consecutive sorted
// magnitudes the risk is a quadratic in t, so each interval's clipped vertex
// and its ends are the only candidates. The smallest minimiser wins a tie.
SureChoice minimiseSureSoft(const SortedBand& band, double cap);
SureChoice minimiseSureSoft(const double* re, const double* im, int n, BandNoise noise, double cap);
// The same minimum without putting the band in order: the magnitudes are
// counted into buckets over [0, cap] with their sums, a lower bound of the
// risk over each bucket's thresholds rules out all but the buckets near the
// minimum, and only their entries are sorted and searched as above. The
// same choice as the sorted search up to the order of the additions (a
// near tie may then go the other way, at the same risk to rounding).
SureChoice minimiseSureSoftBucketed(const double* re, const double* im, int n, BandNoise noise, double cap);

// The minimiser of sureSmooth over a grid of (0, cap] refined twice around
// its best point (the risk is not piecewise quadratic here); a long band is
// searched on a stratified sample of its sorted magnitudes and the chosen t
// scored on the whole band.
SureChoice minimiseSureSmooth(const SortedBand& band, double cap);
// The search's effort: a sample of at most `sample` magnitudes (0: the
// whole band), `coarse` grid points over (0, cap], then `rounds` rounds of
// `fine` steps between the best point's neighbours.
struct SmoothSearch {
    int sample = 512;
    int coarse = 16;
    int fine = 6;
    int rounds = 2;
};
SureChoice minimiseSureSmooth(const SortedBand& band, double cap, const SmoothSearch& search);
SureChoice minimiseSureSmooth(const double* re, const double* im, int n, BandNoise noise, double cap);

// count coefficients of a band of n (count <= n) into (outRe, outIm): the
// band cut into count stretches as equal as they can be, one coefficient
// from each at a place that varies from stretch to stretch (a fixed
// stride could fall in step with a tone), the same on every call.
void stratifiedSample(const double* re, const double* im, int n, int count, double* outRe, double* outIm);

// SureShrink's test for a sparse band, where SURE is unreliable and the
// universal threshold is used instead: (sum |z|^2 / v - N) / N <=
// (log2 N)^1.5 / sqrt(N), the sum over the finite entries (on vectors, the
// same bits on every path).
bool looksSparse(const double* re, const double* im, int n, BandNoise noise);

} // namespace denoise
