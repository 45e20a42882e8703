// SureShrink's minimum from buckets against the minimiser over the whole
// sorted band: the same threshold, or where the two differ a tie of their
// risks to rounding, on bands from pure noise to sparse clicks, with ties,
// zeros, non-finite entries, and caps from below the noise to far above
// every magnitude.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "AutoRules.h"
#include "NoiseTracker.h"
#include "Sure.h"
#include "Transform.h"

namespace denoise {
namespace {

constexpr double kPi = 3.141592653589793;

// Band shapes for the test: pure Gaussian noise, two sines, decaying bursts of 12 samples every
// 997, values rounded to halves for long runs of ties, scattered zeros, NaNs, infinities and
// near-equal values, and one repeated magnitude.
enum class Kind { Noise, Tones, Clicks, Quantised, Awkward, Constant };

struct Case {
    Kind kind;
    int n;
    bool complex;
    double capFactor;  // the cap in noise deviations; below 0: sqrt(2 ln n)
};

// The signal s gets unit Gaussian noise in the real part. The imaginary part is 0.5 s plus noise
// of deviation 1.7 only for complex bands, and 0.0 otherwise. The Quantised, Awkward and Constant
// kinds then overwrite entries. A given seed always yields the same band.
void makeBand(const Case& c, unsigned seed, std::vector<double>& re, std::vector<double>& im)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    re.assign(c.n, 0.0);
    im.assign(c.n, 0.0);
    for (int k = 0; k < c.n; ++k) {
        double s = 0.0;
        switch (c.kind) {
        case Kind::Tones: s = 6 * std::sin(0.05 * k) + 3 * std::sin(0.31 * k + 1); break;
        case Kind::Clicks: s = (k % 997 < 12) ? 25.0 * std::exp(-(k % 997) / 3.0) : 0.0; break;
        default: break;
        }
        re[k] = s + gauss(rng);
        im[k] = c.complex ? 0.5 * s + 1.7 * gauss(rng) : 0.0;
        if (c.kind == Kind::Quantised) {
            // Few distinct magnitudes: long runs of ties.
            re[k] = std::round(re[k] * 2) / 2;
            im[k] = std::round(im[k] * 2) / 2;
        } else if (c.kind == Kind::Awkward) {
            // About one entry in 16 takes each of four changes. Adding 0 to 3 to the bit pattern
            // of 1.5 gives values a few ulps apart, which are near-ties.
            switch (rng() % 16) {
            case 0: re[k] = im[k] = 0.0; break;
            case 1: re[k] = std::numeric_limits<double>::quiet_NaN(); break;
            case 2: im[k] = c.complex ? -std::numeric_limits<double>::infinity() : 0.0; break;
            case 3: re[k] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.5) + rng() % 4); break;
            default: break;
            }
        } else if (c.kind == Kind::Constant) {
            re[k] = 1.25;
            im[k] = c.complex ? -1.25 : 0.0;
        }
    }
}

TEST(SureBuckets, SameMinimumAsTheSortedBand)
{
    const Case cases[] = {
        {Kind::Noise, 32768, false, -1},   {Kind::Noise, 32768, true, -1},    {Kind::Tones, 32768, false, -1},
        {Kind::Tones, 16384, true, -1},    {Kind::Clicks, 32768, false, -1},  {Kind::Clicks, 8192, true, -1},
        {Kind::Quantised, 20000, false, -1}, {Kind::Quantised, 20000, true, -1}, {Kind::Awkward, 12345, true, -1},
        {Kind::Awkward, 12345, false, -1}, {Kind::Constant, 4096, true, -1},  {Kind::Tones, 4096, false, 0.3},
        {Kind::Tones, 4096, true, 1e6},    {Kind::Noise, 65, false, -1},      {Kind::Noise, 63, true, -1},
        {Kind::Tones, 1000, false, 0.0},   {Kind::Clicks, 300000, false, -1},
    };
    int differing = 0, total = 0;
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " n " << c.n << " complex " << c.complex
                                            << " cap " << c.capFactor << " seed " << seed);
            std::vector<double> re, im;
            makeBand(c, seed, re, im);
            // The variances match makeBand's noise: 1 for the real part and 1.7 * 1.7 = 2.89 for
            // the imaginary part of complex bands.
            const BandNoise noise{1.0, c.complex ? 1.7 * 1.7 : 0.0};
            // This is the per-part deviation: 1 for real bands, and sqrt((1 + 2.89) / 2) ≈ 1.39
            // for complex ones.
            const double s = std::sqrt((noise.varRe + noise.varIm) / (c.complex ? 2 : 1));
            // A negative factor gives the universal cap. For n = 32768, sqrt(2 ln 32768) =
            // sqrt(20.79) ≈ 4.56 deviations. A factor of 0.0 forces the cap, and so the threshold,
            // to zero.
            const double cap = (c.capFactor < 0 ? std::sqrt(2 * std::log(double(c.n))) : c.capFactor) * s;
            const SureChoice reference = minimiseSureSoft(re.data(), im.data(), c.n, noise, cap);
            const SureChoice fast = minimiseSureSoftBucketed(re.data(), im.data(), c.n, noise, cap);
            ++total;
            // Both risks as the plain sum over the band gives them.
            const double plainRef = sureSoft(re.data(), im.data(), c.n, noise, reference.t);
            const double plainFast = sureSoft(re.data(), im.data(), c.n, noise, fast.t);
            // This scales a risk sum over the band. A tolerance of 1e-11 of it absorbs rounding
            // that grows with n and with the cap.
            const double size = c.n * (noise.varRe + noise.varIm + cap * cap);
            EXPECT_GE(fast.t, 0.0);
            EXPECT_LE(fast.t, cap);
            EXPECT_NEAR(fast.risk, plainFast, 1e-11 * size);
            // An identical threshold must carry the same risk. A different one passes only if its
            // plain risk ties the reference's.
            if (fast.t == reference.t) {
                EXPECT_NEAR(fast.risk, reference.risk, 1e-11 * size);
                continue;
            }
            ++differing;
            EXPECT_NEAR(plainFast, plainRef, 1e-11 * size) << fast.t << " " << reference.t;
        }
    }
    // Ties to rounding are rare: nearly every band gets the very threshold.
    EXPECT_LE(differing, total / 10);
}

// The rule on a real engine: `sure` gives the thresholds of its sorted
// reference (AutoOptions::exactSearch) on every level, with the noise given
// per level and estimated from the block.
TEST(SureBuckets, RealEngineRuleMatchesTheSortedReference)
{
    // There are 65536 samples and 8 levels. Level j holds L >> j coefficients, which sets the cap
    // below.
    const int L = 1 << 16, J = 8;
    for (const char* wavelet : {"db3", "sym4"}) {
        std::string error;
        auto transform = makeTransform(wavelet, error);
        ASSERT_TRUE(transform && transform->init(L)) << error;
        AutoOptions sorted;
        sorted.exactSearch = true;
        // Only the reference gets exactSearch; the fast rule keeps the default options.
        auto reference = makeAutomaticRule("sure", 1.0, sorted, error);
        auto fast = makeAutomaticRule("sure", 1.0, error);
        ASSERT_TRUE(reference->prepare(*transform, L, J, error)) << error;
        ASSERT_TRUE(fast->prepare(*transform, L, J, error)) << error;
        std::vector<double> gains;
        ASSERT_TRUE(reference->whiteGains(gains));
        LevelNoise noise;
        noise.devRe.assign(J + 1, 0.0);
        noise.devIm.assign(J + 1, 0.0);
        // Each level's real deviation is the square root of its white-noise gain. The imaginary
        // deviations and level 0 stay zero.
        for (int j = 1; j <= J; ++j) noise.devRe[j] = std::sqrt(gains[j]);
        std::vector<double> re(L), im(L);
        int viaSure = 0;
        for (Kind kind : {Kind::Noise, Kind::Tones, Kind::Clicks}) {
            for (unsigned seed = 1; seed <= 2; ++seed) {
                std::vector<double> x, unused;
                makeBand({kind, L, false, -1}, seed, x, unused);
                ASSERT_TRUE(transform->decompose({re, im}, x.data(), J, L));
                LevelThresholds a, b, c, d;
                reference->decideLevels({re.data(), im.data()}, L, J, noise, a);
                fast->decideLevels({re.data(), im.data()}, L, J, noise, b);
                // The NaN passed as the noise leaves it to be estimated from the block.
                // decideLevels is given the noise per level instead.
                reference->decide({re.data(), im.data()}, L, J, std::nan(""), c);
                fast->decide({re.data(), im.data()}, L, J, std::nan(""), d);
                for (int j = 1; j <= J; ++j) {
                    SCOPED_TRACE(testing::Message() << wavelet << " kind " << int(kind) << " seed " << seed
                                                    << " level " << j);
                    EXPECT_EQ(b.t[j], a.t[j]);
                    EXPECT_EQ(d.t[j], c.t[j]);
                    // This is the universal cap for level j. For j = 1 there are 32768
                    // coefficients, so the cap is about 4.56 times that level's deviation.
                    const double cap = std::sqrt(2 * std::log(double(L >> j))) * noise.devRe[j];
                    // Only a threshold below the cap counts as one the minimiser chose.
                    viaSure += a.t[j] < cap;
                }
            }
        }
        EXPECT_GT(viaSure, 0) << wavelet << ": the cases reach the minimiser, not only the sparse fall-back";
    }
}

} // namespace
} // namespace denoise
