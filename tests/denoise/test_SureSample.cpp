// SURE on a sample of a long band: the sample is one coefficient from each
// equal stretch of the band, and the rule's choice on it stays close to the
// choice on the whole band, judged by the whole band's risk estimates (the
// plain sums of Sure.h) on signals from pure noise to sparse clicks; a real
// engine's SureShrink is unchanged.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(SureSample, OneCoefficientFromEachStretch)
{
    for (int n : {7, 100, 4096, 65536, 100003}) {
        for (int count : {1, 7, 64, 4096}) {
            if (count > n)
                continue;
            std::vector<double> index(n), zero(n, 0.0);
            for (int k = 0; k < n; ++k)
                index[k] = k;
            std::vector<double> re(count), im(count, 1.0);
            stratifiedSample(index.data(), zero.data(), n, count, re.data(), im.data());
            int moved = 0;
            for (int i = 0; i < count; ++i) {
                const long long lo = static_cast<long long>(i) * n / count,
                                hi = static_cast<long long>(i + 1) * n / count;
                EXPECT_GE(re[i], lo) << n << " " << count << " " << i;
                EXPECT_LT(re[i], hi) << n << " " << count << " " << i;
                EXPECT_EQ(im[i], 0.0);
                moved += re[i] != lo;
            }
            // Not a fixed stride: the place within the stretch varies.
            if (n / count >= 4 && count >= 7) {
                EXPECT_GT(moved, count / 2) << n << " " << count;
            }
        }
    }
}

// Unit white noise plus: nothing, two steady tones, a chirp, sparse decaying
// clicks, an amplitude-modulated tone.
std::vector<double> noisySignal(int kind, int L, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> x(L);
    for (int i = 0; i < L; ++i) {
        const double f = i / 44100.0;
        double s = 0.0;
        switch (kind) {
        case 1: s = 5 * std::sin(2 * kPi * 220 * f) + 2.5 * std::sin(2 * kPi * 660 * f + 0.5); break;
        case 2: s = 4 * std::sin(2 * kPi * (100 + 8000.0 * i / L) * f); break;
        case 3: s = (i % 4001 < 40) ? 20.0 * std::exp(-(i % 4001) / 8.0) : 0.0; break;
        case 4: s = 3 * std::sin(2 * kPi * 3000 * f) * (1 + std::sin(2 * kPi * 3.0 * f)); break;
        default: break;
        }
        x[i] = s + gauss(rng);
    }
    return x;
}

TEST(SureSample, LongBandsStayNearTheWholeBandsChoice)
{
    // Levels 1 to 4 hold 65536 to 8192 coefficients (sampled), 5 and 6 fewer
    // than the sample (read whole).
    const int L = 1 << 17, J = 6;
    int differing = 0;
    for (const char* wavelet : {"ri-spline", "db3"}) {
        std::string error;
        auto transform = makeTransform(wavelet, error);
        ASSERT_TRUE(transform && transform->init(L)) << error;
        AutoOptions whole, sampled;
        whole.sureSample = 0;
        ASSERT_EQ(sampled.sureSample, 4096);
        auto reference = makeAutomaticRule("sure", 1.0, whole, error);
        auto fast = makeAutomaticRule("sure", 1.0, sampled, error);
        ASSERT_TRUE(reference->prepare(*transform, L, J, error)) << error;
        ASSERT_TRUE(fast->prepare(*transform, L, J, error)) << error;
        std::vector<double> gains;
        ASSERT_TRUE(reference->whiteGains(gains));
        LevelNoise noise;
        noise.devRe.assign(J + 1, 0.0);
        noise.devIm.assign(J + 1, 0.0);
        const bool complex = transform->isComplex();
        for (int j = 1; j <= J; ++j) {
            noise.devRe[j] = std::sqrt(complex ? gains[j] / 2 : gains[j]);
            noise.devIm[j] = complex ? noise.devRe[j] : 0.0;
        }
        std::vector<double> re(L), im(L);
        for (int kind = 0; kind < 5; ++kind) {
            for (unsigned seed = 1; seed <= 3; ++seed) {
                const auto x = noisySignal(kind, L, seed);
                ASSERT_TRUE(transform->decompose({re, im}, x.data(), J, L));
                LevelThresholds a, b;
                reference->decideLevels({re.data(), im.data()}, L, J, noise, a);
                fast->decideLevels({re.data(), im.data()}, L, J, noise, b);
                for (int j = 1; j <= J; ++j) {
                    SCOPED_TRACE(testing::Message()
                                 << wavelet << " signal " << kind << " seed " << seed << " level " << j);
                    const int n = L >> j;
                    const double s = noise.devRe[j];
                    const BandNoise bn{s * s, complex ? s * s : 0.0};
                    ASSERT_TRUE(a.isOn(j) && b.isOn(j));
                    // A real engine's SureShrink and short bands read every coefficient.
                    if (!complex || n <= sampled.sureSample) {
                        EXPECT_EQ(b.t[j], a.t[j]);
                        EXPECT_EQ(b.shapeAt(j), a.shapeAt(j));
                        continue;
                    }
                    auto risk = [&](Shape shape, double t) {
                        return shape == Shape::Smooth ? sureSmooth(re.data() + n, im.data() + n, n, bn, t)
                                                      : sureSoft(re.data() + n, im.data() + n, n, bn, t);
                    };
                    // The bound: the same shape, the threshold within a quarter
                    // of the noise deviation, and the whole band's risk at most
                    // a thousandth of its noise energy above the reference's.
                    EXPECT_EQ(b.shapeAt(j), a.shapeAt(j));
                    EXPECT_LE(std::abs(b.t[j] - a.t[j]), 0.25 * s);
                    EXPECT_LE(risk(b.shapeAt(j), b.t[j]) - risk(a.shapeAt(j), a.t[j]),
                              1e-3 * n * (bn.varRe + bn.varIm));
                    differing += b.t[j] != a.t[j];
                }
            }
        }
    }
    EXPECT_GT(differing, 0); // the cases reach the sample's own choices
}

} // namespace
} // namespace denoise
