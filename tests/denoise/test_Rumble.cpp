// The band below the deepest level de-noised on request (rumble, brown
// noise), and the empirical Wiener gain behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Denoiser.h"
#include "Depth.h"
#include "NoiseProfile.h"
#include "WienerShrink.h"
#include "SignalToNoise.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A flat band of value a (every neighbourhood's power a^2 + b^2) loses
// c (1 - g) with g = max(floor, 1 - 2 s2 / (a^2 + b^2)), worked out by hand.
TEST(Rumble, WienerGainFollowsTheLocalPower)
{
    struct Case {
        double a, b, s2, floor, removedRe, removedIm;
    };
    const Case cases[] = {
        {2.0, 0.0, 1.0, 0.05, 1.0, 0.0},        // g = 1 - 2 / 4
        {1.0, 0.0, 1.0, 0.05, 0.95, 0.0},       // at the floor
        {3.0, 4.0, 2.5, 0.1, 0.6, 0.8},         // g = 1 - 5 / 25
        {1.0, 1.0, 0.0, 0.05, 0.0, 0.0},        // no noise: nothing removed
        {0.0, 0.0, 1.0, 0.05, 0.0, 0.0},        // silence stays silence
    };
    for (const Case& c : cases) {
        std::vector<double> re(40, c.a), im(40, c.b);
        denoise::wienerRemoved(re.data(), im.data(), 40, c.s2, c.floor);
        for (int k = 0; k < 40; ++k) {
            EXPECT_NEAR(re[k], c.removedRe, 1e-12) << c.a << " " << c.s2 << " at " << k;
            EXPECT_NEAR(im[k], c.removedIm, 1e-12) << c.a << " " << c.s2 << " at " << k;
        }
    }
    // A loud burst in a quiet band keeps nearly all of itself; its quiet
    // surroundings far from it go down to the floor.
    std::vector<double> re(64, 0.5);
    for (int k = 30; k < 34; ++k) re[k] = 20.0;
    const std::vector<double> before = re;
    denoise::wienerRemoved(re.data(), nullptr, 64, 0.25, 0.05);
    for (int k = 30; k < 34; ++k) EXPECT_LT(re[k], 0.01 * before[k]) << k;
    for (int k : {0, 10, 50, 63}) EXPECT_NEAR(re[k], 0.5 * 0.95, 1e-12) << k;
}

// Speech-like tones above 200 Hz over noise that lies wholly below the
// deepest level (under 40 Hz at 48 kHz): by default that band stays as it
// is; with the low band on, most of the noise goes and the tones stay. A
// clean recording with bass stays either way.
TEST(Rumble, LowBandNoiseGoesOnlyWhenAsked)
{
    const double rate = 48000;
    const int n = static_cast<int>(10 * rate);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> phase(0.0, 2 * kPi);
    std::vector<double> clean(n), rumble(n, 0.0), bass(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        // Syllables: tones switched on and off four times a second.
        const double gate = std::sin(2 * kPi * 2.0 * t) > 0 ? 1.0 : 0.0;
        clean[i] = gate * (0.2 * std::sin(2 * kPi * 310 * t) + 0.1 * std::sin(2 * kPi * 620 * t) +
                           0.05 * std::sin(2 * kPi * 1250 * t));
        bass[i] = 0.2 * std::sin(2 * kPi * 30 * t) + clean[i];
    }
    // Brown-like rumble: random-phase sines every 0.25 Hz from 2 to 30 Hz,
    // amplitude falling as 1/f.
    for (double f = 2.0; f <= 30.0; f += 0.25) {
        const double p = phase(rng), a = 1.0 / f;
        for (int i = 0; i < n; ++i) rumble[i] += a * std::sin(2 * kPi * f * i / rate + p);
    }
    double sc = 0, sr = 0;
    for (int i = 0; i < n; ++i) sc += clean[i] * clean[i], sr += rumble[i] * rumble[i];
    const double scale = std::sqrt(sc / sr) / std::sqrt(10.0);  // 10 dB
    std::vector<double> noisy(n);
    for (int i = 0; i < n; ++i) noisy[i] = clean[i] + scale * rumble[i];
    const double before = snrDb(clean, noisy);
    ASSERT_NEAR(before, 10.0, 1e-9);

    denoise::Settings s;
    s.trackLevels = true;
    std::string error;
    ASSERT_TRUE(denoise::fitToRate(s, rate, false, false, error)) << error;
    std::vector<std::vector<double>> out;
    denoise::Report report;
    ASSERT_TRUE(denoise::runInMemory({noisy}, out, s, {}, report, error)) << error;
    EXPECT_LT(snrDb(clean, out[0]), before + 1.0);
    s.lowBand = true;
    ASSERT_TRUE(denoise::runInMemory({noisy}, out, s, {}, report, error)) << error;
    EXPECT_GT(snrDb(clean, out[0]), before + 10.0);
    // A rule that needs only the noise must still read the low band.
    s.rule = "universal";
    ASSERT_TRUE(denoise::runInMemory({noisy}, out, s, {}, report, error)) << error;
    EXPECT_GT(snrDb(clean, out[0]), before + 10.0);
    s.rule = "sure";
    ASSERT_TRUE(denoise::runInMemory({bass}, out, s, {}, report, error)) << error;
    EXPECT_GE(snrDb(bass, out[0]), 45.0);

    // A profile keeps the band's noise through its JSON text.
    std::vector<double> noiseOnly(static_cast<std::size_t>(3 * rate));
    for (std::size_t i = 0; i < noiseOnly.size(); ++i) noiseOnly[i] = scale * rumble[i];
    denoise::NoiseProfile p, back;
    ASSERT_TRUE(denoise::learnProfile({noiseOnly}, s, rate, p, error)) << error;
    ASSERT_TRUE(denoise::parseProfile(denoise::profileJson(p), "p.json", back, error)) << error;
    EXPECT_GT(p.channels[0].devRe[0], 0.0);
    EXPECT_EQ(back.channels[0].devRe[0], p.channels[0].devRe[0]);
    EXPECT_EQ(back.channels[0].devIm[0], p.channels[0].devIm[0]);
    s.profile = std::make_shared<denoise::NoiseProfile>(back);
    ASSERT_TRUE(denoise::runInMemory({noisy}, out, s, {}, report, error)) << error;
    EXPECT_GT(snrDb(clean, out[0]), before + 10.0);
}

} // namespace
