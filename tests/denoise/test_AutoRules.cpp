// The automatic threshold rules: Stein's risk estimates against the true
// loss, the exact SURE minimiser against a grid, the level-1 median factor
// against closed forms, the rules' thresholds on a small fixed case, and the
// noise estimate on pure noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "AutoRules.h"
#include "NoiseModel.h"
#include "Sure.h"
#include "Transform.h"

namespace denoise {
namespace {

// Shared by the raised-cosine weight in shrink and the Simpson integration in magnitudeCdf.
constexpr double kPi = 3.141592653589793;

// The lazy wavelet: level j holds the samples at odd multiples of 2^(j-1),
// the approximation the multiples of 2^J. Orthonormal and shift-covariant,
// so its noise model is 1 at every level. With imScale > 0 it is "complex":
// im = imScale * re, noise variance imScale^2.
class LazyTransform : public Transform {
public:
    // An imScale of 0 gives a real transform whose imaginary output is all zeros.
    explicit LazyTransform(double imScale) : m_imScale(imScale) {}
    const std::string& name() const override { return m_name; }
    bool isComplex() const override { return m_imScale != 0; }
    bool init(int) override { return true; }

protected:
    // Each level j fills coef.re[n, 2n) with n = length >> j, taking sample (2k + 1) * 2^(j - 1)
    // for slot k; for length 16 and j = 2 that is samples 2, 6, 10, 14 in coef[4, 8). The
    // approximation takes samples k * 2^levels. When length is a multiple of 2^levels, every
    // sample lands in exactly one slot, so the map is a permutation.
    bool runDecompose(const CoefPair& coef, const double* signal, int levels, int length) override
    {
        for (int j = 1; j <= levels; ++j) {
            const int n = length >> j;
            for (int k = 0; k < n; ++k)
                coef.re[n + k] = signal[(2 * k + 1) << (j - 1)];
        }
        for (int k = 0; k < (length >> levels); ++k)
            coef.re[k] = signal[k << levels];
        // The imaginary part is a scaled copy of the real one, so the two parts are fully
        // correlated rather than independent.
        for (int k = 0; k < length; ++k)
            coef.im[k] = m_imScale * coef.re[k];
        return true;
    }
    // Reconstruction is refused; every use here only decomposes.
    bool runReconstruct(double*, const CoefPair&, int, int) override { return false; }

public:
    // Each coefficient is one sample, so no neighbouring samples are needed around a block.
    int reach(int) const override { return 0; }

private:
    double m_imScale;
    std::string m_name = "lazy";
};

// Soft and raised-cosine shrinking of one coefficient, written out here.
void shrink(bool smooth, double t, double a, double b, double& ra, double& rb)
{
    // Both parts get the same weight w, so the phase is kept and only the magnitude m changes.
    const double m = std::hypot(a, b);
    double w = 0.0;
    // The raised-cosine weight rises from 0 at m = 0, through 0.5 at m = t/2, to 1 at m = t. The
    // soft weight turns the magnitude into m - t: m = 5 and t = 2 give w = 0.6 and magnitude 3. At
    // or below t the soft weight is 0, which also avoids dividing by m = 0.
    if (smooth)
        w = m > t ? 1.0 : 0.5 * (1 - std::cos(kPi * m / t));
    else
        w = m > t ? (m - t) / m : 0.0;
    ra = w * a;
    rb = w * b;
}

// Stein's estimate is unbiased for the expected loss. So over many noise draws, the mean of SURE
// minus the true loss must stay within three standard errors of zero for every threshold and
// shape.
TEST(Sure, AgreesWithTheTrueLossOverNoiseDraws)
{
    struct Case {
        bool smooth;
        double varRe, varIm, t;
    };
    const Case cases[] = {
        {false, 1.0, 0.25, 1.2},  // non-circular complex, soft
        {false, 1.0, 0.25, 2.5},
        {false, 1.0, 0.0, 1.5},   // real band: SureShrink
        {true, 1.0, 0.25, 3.0},   // raised cosine
        {true, 0.5, 0.5, 2.0},
    };
    // A band with a few strong and many small or zero coefficients.
    constexpr int N = 64;
    std::vector<double> muRe(N, 0.0), muIm(N, 0.0);
    // Every fifth coefficient carries a signal and the rest are zero, so the band mixes strong and
    // empty positions.
    for (int k = 0; k < N; k += 5) {
        muRe[k] = 4.0 * std::cos(0.7 * k);
        muIm[k] = 3.0 * std::sin(0.3 * k);
    }
    for (const Case& c : cases) {
        // Reseeded per case, so every case is scored on the same noise sequence.
        std::mt19937_64 rng(12345);
        std::normal_distribution<double> gauss;
        constexpr int kDraws = 4000;
        // These accumulate the SURE-minus-loss difference and its square across draws.
        double sum = 0.0, sum2 = 0.0;
        std::vector<double> re(N), im(N);
        for (int d = 0; d < kDraws; ++d) {
            for (int k = 0; k < N; ++k) {
                re[k] = muRe[k] + std::sqrt(c.varRe) * gauss(rng);
                // For a real band varIm is 0, so the imaginary part is exactly zero and carries no
                // mean.
                im[k] = (c.varIm > 0 ? muIm[k] : 0.0) + std::sqrt(c.varIm) * gauss(rng);
            }
            double loss = 0.0;
            for (int k = 0; k < N; ++k) {
                double ra, rb;
                shrink(c.smooth, c.t, re[k], im[k], ra, rb);
                // The true imaginary value is dropped for a real band, matching how im was drawn.
                const double mi = c.varIm > 0 ? muIm[k] : 0.0;
                loss += (ra - muRe[k]) * (ra - muRe[k]) + (rb - mi) * (rb - mi);
            }
            // The variance of each part, as the noise was drawn above.
            const BandNoise noise{c.varRe, c.varIm};
            const double sure = c.smooth ? sureSmooth(re.data(), im.data(), N, noise, c.t)
                                         : sureSoft(re.data(), im.data(), N, noise, c.t);
            const double diff = sure - loss;
            sum += diff;
            sum2 += diff * diff;
        }
        const double mean = sum / kDraws;
        // Standard error of the mean difference: the per-draw variance divided by kDraws - 1.
        const double se = std::sqrt((sum2 / kDraws - mean * mean) / (kDraws - 1));
        EXPECT_LT(std::abs(mean), 3 * se) << "smooth " << c.smooth << " t " << c.t << " varIm " << c.varIm;
    }
}

// At t = 6 every |x| is within t, so the risk is 8 - 16 + sum x^2 = 8 - 16 + 45.08 = 37.08. At t =
// 0 only the zero counts, giving 8 - 2 = 6.
TEST(Sure, RealBandIsSureShrinksRisk)
{
    // N - 2 #{|x| <= t} + sum min(x^2, t^2) for unit noise.
    const std::vector<double> x = {0.3, -1.7, 2.2, 0.0, -0.4, 5.0, 1.1, -3.3};
    const std::vector<double> zero(x.size(), 0.0);
    const int N = static_cast<int>(x.size());
    for (double t : {0.0, 0.35, 1.1, 2.0, 6.0}) {
        double expected = N;
        for (double v : x)
            expected += (std::abs(v) <= t ? -2.0 : 0.0) + std::min(v * v, t * t);
        EXPECT_NEAR(sureSoft(x.data(), zero.data(), N, {1.0, 0.0}, t), expected, 1e-12) << t;
    }
}

// The exact minimiser must be at least as good as a dense grid on [0, cap] plus every magnitude
// within cap. It must also be no more than 0.05 better. Both a complex band and a real one are
// checked.
TEST(Sure, ChosenThresholdIsTheGridMinimum)
{
    std::mt19937_64 rng(7);
    std::normal_distribution<double> gauss;
    for (const BandNoise noise : {BandNoise{1.0, 0.4}, BandNoise{2.0, 0.0}}) {
        constexpr int N = 300;
        std::vector<double> re(N), im(N);
        for (int k = 0; k < N; ++k) {
            // Every 17th coefficient gets a spike of 6, so the risk curve has structure beyond
            // pure noise.
            const double spike = k % 17 == 0 ? 6.0 : 0.0;
            re[k] = spike + std::sqrt(noise.varRe) * gauss(rng);
            im[k] = std::sqrt(noise.varIm) * gauss(rng);
        }
        // Two equal magnitudes, so the minimiser meets a duplicate candidate.
        re[5] = re[6];  // a tie
        im[5] = im[6];
        const double cap = 3.5;
        const SureChoice choice = minimiseSureSoft(re.data(), im.data(), N, noise, cap);
        // The chosen threshold must lie in [0, cap].
        ASSERT_GE(choice.t, 0.0);
        ASSERT_LE(choice.t, cap);
        // The reported risk must be the risk of the reported threshold.
        EXPECT_NEAR(choice.risk, sureSoft(re.data(), im.data(), N, noise, choice.t), 1e-9);
        double gridMin = INFINITY;
        for (int i = 0; i <= 20000; ++i)
            gridMin = std::min(gridMin, sureSoft(re.data(), im.data(), N, noise, cap * i / 20000));
        for (int k = 0; k < N; ++k) {
            const double m = std::hypot(re[k], im[k]);
            // The counting term of the risk jumps at each magnitude, so these points can be minima
            // that the grid steps over.
            if (m <= cap)
                gridMin = std::min(gridMin, sureSoft(re.data(), im.data(), N, noise, m));
        }
        EXPECT_LE(choice.risk, gridMin + 1e-9);
        EXPECT_GT(choice.risk, gridMin - 0.05);
    }
}

// P(|z| <= r) by integrating over the real part: the density of a times
// P(|b| <= sqrt(r^2 - a^2)), Simpson's rule in a = r sin(phi).
double magnitudeCdf(double r, double varRe, double varIm)
{
    // With a = r sin(phi), the remaining width is c = r cos(phi) = sqrt(r^2 - a^2) and da = c
    // dphi, hence the factor c in the integrand. erf(c / sqrt(2 varIm)) is P(|b| <= c) for the
    // imaginary part.
    constexpr int kSteps = 20000;
    const double h = kPi / kSteps;
    double sum = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
        const double phi = -kPi / 2 + i * h;
        const double a = r * std::sin(phi), c = r * std::cos(phi);
        const double f = std::exp(-a * a / (2 * varRe)) / std::sqrt(2 * kPi * varRe) *
                         std::erf(c / std::sqrt(2 * varIm)) * c;
        // Simpson weights run 1, 4, 2, ..., 4, 1; kSteps is even, so the pattern closes on an end
        // weight of 1.
        sum += f * (i == 0 || i == kSteps ? 1 : (i % 2 ? 4 : 2));
    }
    return sum * h / 3;
}

TEST(NoiseModel, LevelOneMedianFactor)
{
    // For equal unit variances the median is sqrt(2 ln 2), about 1.1774. A zero-variance part
    // leaves a half-normal, whose median scales with the deviation, so variance 4 doubles it. The
    // mixed case is checked by feeding its median back into the numerical CDF.
    EXPECT_NEAR(magnitudeMedian(1.0, 1.0), std::sqrt(2 * std::log(2.0)), 1e-9);  // Rayleigh
    EXPECT_NEAR(magnitudeMedian(1.0, 0.0), 0.6744897501960817, 1e-9);           // half-normal
    EXPECT_NEAR(magnitudeMedian(0.0, 4.0), 2 * 0.6744897501960817, 1e-9);
    const double c1 = magnitudeMedian(1.0, 0.3);
    EXPECT_NEAR(magnitudeCdf(c1, 1.0, 0.3), 0.5, 1e-7);
}

TEST(NoiseModel, LazyTransformHasUnitGains)
{
    // With imScale 0.5 the real gain is 1 and the imaginary 0.5^2 = 0.25 at each level, and the
    // band counts two components.
    LazyTransform lazy(0.5);
    NoiseModel model;
    std::string error;
    ASSERT_TRUE(computeNoiseModel(lazy, 64, 3, model, error)) << error;
    for (int j = 1; j <= 3; ++j) {
        EXPECT_DOUBLE_EQ(model.gRe[j], 1.0);
        EXPECT_DOUBLE_EQ(model.gIm[j], 0.25);
    }
    EXPECT_EQ(model.components, 2);
    // 60 does not divide by 2^3 = 8, so no model is built, and the error text must contain "not a
    // multiple".
    EXPECT_FALSE(computeNoiseModel(lazy, 60, 3, model, error));
    EXPECT_NE(error.find("not a multiple"), std::string::npos);
}

// Hands every call to a built-in engine without being one, so that its
// noise model is measured afresh every time.
class Forwarding : public Transform {
public:
    // Holds a reference, so the wrapped engine must outlive this object.
    explicit Forwarding(Transform& inner) : m_inner(inner) {}
    const std::string& name() const override { return m_inner.name(); }
    bool isComplex() const override { return m_inner.isComplex(); }
    bool init(int n) override { return m_inner.init(n); }
    int reach(int levels) const override { return m_inner.reach(levels); }

protected:
    bool runDecompose(const CoefPair& coef, const double* signal, int levels, int length) override
    {
        // Wraps the pair into a span of the given length and goes through the inner engine's
        // public decompose.
        return m_inner.decompose(CoefSpan{coef.re, coef.im, static_cast<std::size_t>(length)}, signal, levels, length);
    }
    bool runReconstruct(double*, const CoefPair&, int, int) override { return false; }

private:
    Transform& m_inner;
};

// Every run prepares its rule anew; the models of the built-in engines are
// kept between runs and must be those measured afresh, whatever was asked
// before (more keys than are kept, revisited in turn).
TEST(NoiseModel, KeptModelsEqualFreshOnes)
{
    struct Case {
        const char* engine;
        bool fused;
        int length, levels;
    };
    const Case cases[] = {{"ri-spline", false, 4096, 5}, {"ri-spline", true, 4096, 5}, {"ri-spline", false, 2048, 5},
                          {"ri-spline", false, 4096, 6}, {"db3", false, 4096, 5},       {"db3", true, 1024, 4},
                          {"db4", false, 512, 3},        {"bspline3", false, 4096, 5},  {"db3", false, 2048, 2},
                          {"db4", true, 4096, 7}};
    // Two rounds, so each case is asked again after all the others have been computed in between.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.engine) + (c.fused ? " fused " : " ") + std::to_string(c.length) + " J" +
                         std::to_string(c.levels) + " round " + std::to_string(round));
            std::string error;
            auto engine = makeTransform(c.engine, error);
            ASSERT_TRUE(engine && engine->init(c.length)) << error;
            // Set before the model is computed, so each case measures the engine in the fused mode
            // it names.
            engine->allowFused(c.fused);
            NoiseModel kept, fresh;
            ASSERT_TRUE(computeNoiseModel(*engine, c.length, c.levels, kept, error)) << error;
            Forwarding plain(*engine);
            ASSERT_TRUE(computeNoiseModel(plain, c.length, c.levels, fresh, error)) << error;
            EXPECT_EQ(kept.length, fresh.length);
            EXPECT_EQ(kept.levels, fresh.levels);
            // Exact equality on the gain tables, not a tolerance: a kept model must match bit for
            // bit.
            EXPECT_EQ(kept.gRe, fresh.gRe);
            EXPECT_EQ(kept.gIm, fresh.gIm);
            EXPECT_EQ(kept.c1, fresh.c1);
            EXPECT_EQ(kept.components, fresh.components);
        }
}

TEST(NoiseModel, MatchesTheImpulseSumsOfTheWholeBlock)
{
    // Row norms by definition: decompose the 2^J impulses of the whole
    // block and sum the squares of each band, divided by 2^(J - j).
    const int L = 4096, J = 5;
    // One complex engine and one real one.
    for (const char* name : {"ri-spline", "db3"}) {
        std::string error;
        auto transform = makeTransform(name, error);
        ASSERT_TRUE(transform && transform->init(L)) << error;
        NoiseModel model;
        ASSERT_TRUE(computeNoiseModel(*transform, L, J, model, error)) << error;
        std::vector<double> signal(L, 0.0), re(L), im(L), sumRe(J + 1, 0.0), sumIm(J + 1, 0.0);
        // Impulses at positions 0 to 2^J - 1 cover every phase modulo 2^J. A level-j band repeats
        // with period 2^j, so each of its phases is hit 2^(J - j) times: 16 times at level 1 for J
        // = 5.
        for (int p = 0; p < (1 << J); ++p) {
            std::fill(signal.begin(), signal.end(), 0.0);
            signal[p] = 1.0;
            ASSERT_TRUE(transform->decompose({re, im}, signal.data(), J, L));
            for (int j = 1; j <= J; ++j)
                for (int k = L >> j; k < 2 * (L >> j); ++k)
                    sumRe[j] += re[k] * re[k], sumIm[j] += im[k] * im[k];
        }
        for (int j = 1; j <= J; ++j) {
            const double copies = 1 << (J - j);
            EXPECT_NEAR(model.gRe[j], sumRe[j] / copies, 1e-12) << name << " level " << j;
            EXPECT_NEAR(model.gIm[j], sumIm[j] / copies, 1e-12) << name << " level " << j;
        }
        // c1 is the median factor of the level-1 gains, here each sum divided by 2^(J - 1) = 16.
        EXPECT_NEAR(model.c1, magnitudeMedian(sumRe[1] / (1 << (J - 1)), sumIm[1] / (1 << (J - 1))), 1e-12);
    }
}

TEST(AutoRules, UniversalAndBayesOnAFixedCase)
{
    // L = 16, J = 2: level 1 is coef[8, 16), level 2 coef[4, 8).
    const int L = 16, J = 2;
    std::vector<double> signal(L);
    // Sample i is (7i mod 11) - 5, plus 9 at i = 6; i = 6 gives 42 mod 11 = 9, so 4 + 9 = 13.
    for (int i = 0; i < L; ++i)
        signal[i] = (i * 7 % 11) - 5.0 + (i == 6 ? 9.0 : 0.0);
    for (double imScale : {0.0, 0.5}) {
        LazyTransform lazy(imScale);
        std::vector<double> re(L), im(L);
        ASSERT_TRUE(lazy.decompose({re, im}, signal.data(), J, L));
        // Independent numbers: level 1 holds the odd samples, level 2 the
        // samples 2, 6, 10, 14.
        std::vector<double> odd, lvl2 = {signal[2], signal[6], signal[10], signal[14]};
        // With im = imScale * re, each magnitude is |re| * sqrt(1 + imScale^2).
        for (int i = 1; i < L; i += 2)
            odd.push_back(std::abs(signal[i]) * std::sqrt(1 + imScale * imScale));
        std::sort(odd.begin(), odd.end());
        // Eight odd samples, so the median is the mean of the 4th and 5th smallest.
        const double median = 0.5 * (odd[3] + odd[4]);
        // The median factor for gains 1 and imScale^2 = 0.25, or the half-normal one for a real
        // band.
        const double c1 = imScale == 0 ? 0.6744897501960817 : magnitudeMedian(1.0, 0.25);
        const double sigma = median / c1;
        const double d = imScale == 0 ? 1.0 : 2.0;
        // Per-component noise deviation: sigma spread over d components. imScale 0.5 gives sigma *
        // sqrt(1.25 / 2), about 0.79 sigma.
        const double s = sigma * std::sqrt((1 + imScale * imScale) / d);
        for (const char* name : {"universal", "bayes"}) {
            std::string error;
            auto rule = makeAutomaticRule(name, 1.5, error);
            ASSERT_TRUE(rule) << error;
            ASSERT_TRUE(rule->prepare(lazy, L, J, error)) << error;
            LevelThresholds out;
            // NAN asks the rule to estimate the noise from the block itself.
            rule->decide({re.data(), im.data()}, L, J, NAN, out);
            // Index 0 plus one entry for each of the J = 2 levels.
            ASSERT_EQ(out.t.size(), 3u);
            EXPECT_NEAR(out.sigma, sigma, 1e-9 * sigma);
            for (int j = 1; j <= J; ++j) {
                // The universal threshold uses the block length 16, not the band size, at both
                // levels.
                double t = std::sqrt(2 * std::log(16.0)) * s;
                if (std::string(name) == "bayes") {
                    const std::vector<double>& band = j == 1 ? std::vector<double>() : lvl2;
                    double e = 0.0;
                    int n = 0;
                    // Level 1 sums the eight odd samples; level 2 the four in lvl2.
                    for (int i = 1; j == 1 && i < L; i += 2, ++n)
                        e += signal[i] * signal[i];
                    for (double v : band)
                        e += v * v, ++n;
                    e *= (1 + imScale * imScale);
                    // The Bayes threshold is s^2 / sigma_x. Here sigma_x^2 is the band energy per
                    // coefficient and component minus the noise variance. It is floored at 1e-12
                    // s^2, so a band weaker than the noise never takes a root of zero or less.
                    t = s * s / std::sqrt(std::max(e / n / d - s * s, 1e-12 * s * s));
                }
                // The rule's factor 1.5 scales every threshold.
                EXPECT_NEAR(out.t[j], 1.5 * t, 1e-9 * t) << name << " level " << j << " im " << imScale;
                EXPECT_TRUE(out.on[j]);
            }
            EXPECT_EQ(out.shape, Shape::Soft);
            // A given noise level (the global scope) replaces the estimate.
            rule->decide({re.data(), im.data()}, L, J, 2 * sigma, out);
            EXPECT_DOUBLE_EQ(out.sigma, 2 * sigma);
        }
    }
}

// SureShrink as Donoho and Johnstone state it, for unit noise: the
// universal threshold on a sparse level, else the minimiser of
// N - 2 #{|x| <= t} + sum min(x^2, t^2) over t in {0} and the |x| up to the
// universal threshold.
double sureShrink(std::vector<double> x, bool& sparse)
{
    const int N = static_cast<int>(x.size());
    const double universal = std::sqrt(2 * std::log(double(N)));
    double energy = 0.0;
    for (double v : x)
        energy += v * v;
    // The sparsity test compares the excess energy per coefficient against log2(N)^1.5 / sqrt(N).
    sparse = (energy - N) / N <= std::pow(std::log2(double(N)), 1.5) / std::sqrt(double(N));
    if (sparse)
        return universal;
    // Zero and every |x| within the universal threshold are the only candidates.
    std::vector<double> candidates = {0.0};
    for (double v : x)
        if (std::abs(v) <= universal)
            candidates.push_back(std::abs(v));
    double best = 0.0, bestRisk = INFINITY;
    for (double t : candidates) {
        double risk = N;
        for (double v : x)
            risk += (std::abs(v) <= t ? -2.0 : 0.0) + std::min(v * v, t * t);
        // On equal risk the smaller threshold wins.
        if (risk < bestRisk || (risk == bestRisk && t < best))
            best = t, bestRisk = risk;
    }
    return best;
}

TEST(AutoRules, SureOnARealEngineIsSureShrink)
{
    const int L = 512, J = 4;
    std::mt19937_64 rng(5);
    std::normal_distribution<double> gauss(0.0, 2.0);
    std::vector<double> signal(L);
    // Noise of deviation 2 plus spikes every 10, 24 and 8 samples, so some levels are dense enough
    // to go through the minimiser.
    for (int i = 0; i < L; ++i)
        signal[i] = gauss(rng) + (i % 10 == 1 ? 9.0 : 0.0) + (i % 24 == 4 ? -7.0 : 0.0) + (i % 8 == 2 ? 5.0 : 0.0);
    LazyTransform lazy(0.0);
    std::vector<double> re(L), im(L);
    ASSERT_TRUE(lazy.decompose({re, im}, signal.data(), J, L));
    std::string error;
    auto rule = makeAutomaticRule("sure", 1.0, error);
    ASSERT_TRUE(rule->prepare(lazy, L, J, error)) << error;
    LevelThresholds out;
    rule->decide({re.data(), im.data()}, L, J, NAN, out);
    // Shapes may be left empty; if given, every level past index 0 must be soft.
    EXPECT_TRUE(out.shapes.empty() || std::all_of(out.shapes.begin() + 1, out.shapes.end(),
                                                   [](Shape s) { return s == Shape::Soft; }));
    std::vector<double> scratch;
    // Level 1 is [L/2, L). The lazy gains are 1, so the real median factor alone turns its median
    // magnitude into sigma.
    const double sigma = bandMagnitudeMedian(re.data() + L / 2, im.data() + L / 2, L / 2, scratch) /
                         0.6744897501960817;
    int viaSure = 0;
    for (int j = 1; j <= J; ++j) {
        const int n = L >> j;
        // The band is scaled to unit noise, as sureShrink assumes, and its threshold scaled back
        // by sigma.
        std::vector<double> x(re.begin() + n, re.begin() + 2 * n);
        for (double& v : x)
            v /= sigma;
        bool sparse = false;
        const double t = sureShrink(x, sparse) * sigma;
        viaSure += sparse ? 0 : 1;
        EXPECT_NEAR(out.t[j], t, 1e-9 * t) << "level " << j;
    }
    EXPECT_GE(viaSure, 2);  // the case reaches the minimiser, not only the fall-back
}

TEST(AutoRules, SilenceAndUnknownNames)
{
    LazyTransform lazy(0.0);
    std::string error;
    auto rule = makeAutomaticRule("sure", 1.0, error);
    ASSERT_TRUE(rule);
    ASSERT_TRUE(rule->prepare(lazy, 32, 3, error));
    // All-zero coefficients leave every level with nothing to remove.
    std::vector<double> re(32, 0.0), im(32, 0.0);
    LevelThresholds out;
    rule->decide({re.data(), im.data()}, 32, 3, NAN, out);
    for (int j = 1; j <= 3; ++j)
        EXPECT_FALSE(out.on[j]);  // nothing to remove: passed unchanged
    // "fixed" is not an automatic rule, and the refusal lists the names that are.
    EXPECT_FALSE(makeAutomaticRule("fixed", 1.0, error));
    EXPECT_NE(error.find("universal, bayes, sure"), std::string::npos);
    // A NaN factor is refused as well.
    EXPECT_FALSE(makeAutomaticRule("sure", NAN, error));
}

TEST(AutoRules, NoiseEstimateOnPureNoise)
{
    // White noise of sigma 3 through the complex engine: the block estimate
    // and the global one (two halves fed separately) land near 3.
    const int L = 8192, J = 5;
    std::string error;
    auto transform = makeTransform("ri-spline", error);
    ASSERT_TRUE(transform) << error;
    ASSERT_TRUE(transform->init(L));
    auto rule = makeAutomaticRule("sure", 1.0, error);
    ASSERT_TRUE(rule->prepare(*transform, L, J, error)) << error;
    std::mt19937_64 rng(99);
    std::normal_distribution<double> gauss(0.0, 3.0);
    std::vector<double> signal(L), re(L), im(L);
    for (double& v : signal)
        v = gauss(rng);
    ASSERT_TRUE(transform->decompose({re, im}, signal.data(), J, L));
    LevelThresholds out;
    rule->decide({re.data(), im.data()}, L, J, NAN, out);
    EXPECT_NEAR(out.sigma, 3.0, 0.1);
    auto estimator = rule->makeNoiseEstimator();
    ASSERT_TRUE(estimator);
    const int n = L / 2;
    // The level-1 band [n, 2n) goes in as two halves of n/2 coefficients. The combined estimate
    // must match the block's to 0.1 percent.
    estimator->add(re.data() + n, im.data() + n, n / 2);
    estimator->add(re.data() + n + n / 2, im.data() + n + n / 2, n / 2);
    EXPECT_NEAR(estimator->sigma(), out.sigma, 1e-3 * out.sigma);
}

TEST(NoiseModel, HistogramMedianIsCloseToTheExactOne)
{
    std::mt19937_64 rng(3);
    // A log-normal with log deviation 4 spreads the values over many orders of magnitude. The
    // histogram median must land within exact / 1024 of the exact one.
    std::lognormal_distribution<double> spread(0.0, 4.0);
    std::vector<double> re(1001), im(1001, 0.0), scratch;
    for (double& v : re)
        v = spread(rng);
    MagnitudeHistogram histogram;
    histogram.add(re.data(), im.data(), 1001);
    const double exact = bandMagnitudeMedian(re.data(), im.data(), 1001, scratch);
    EXPECT_NEAR(histogram.median(), exact, exact / 1024);
}

} // namespace
} // namespace denoise
