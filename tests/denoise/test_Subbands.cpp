// A level split further into sub-bands where a noise profile knows the
// noise's power in each: a steady tone in coloured noise keeps its line,
// transients keep the per-coefficient treatment, and a profile written
// before the sub-bands still reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Denoiser.h"
#include "Depth.h"
#include "NoiseProfile.h"
#include "SignalToNoise.h"
#include "SubbandWiener.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Noise of a known colour, falling from 6 dB above white at 0 Hz to 20 dB
// below it at the top: white noise g through 1 + 0.9 z^-1, scaled to
// deviation `sd`. Next to nothing of it lies below the deepest level.
std::vector<double> colouredNoise(std::mt19937& rng, int n, double sd)
{
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    double last = g(rng);
    for (double& x : v) {
        const double now = g(rng);
        x = now + 0.9 * last;
        last = now;
    }
    double p = 0;
    for (double x : v) p += x * x;
    const double k = sd / std::sqrt(p / n);
    for (double& x : v) x *= k;
    return v;
}

// The weights of the sine and cosine of frequency f (cycles per sample) in
// x[from, to), by least squares on each.
std::pair<double, double> sineFit(const std::vector<double>& x, double f, int from, int to)
{
    double s = 0, c = 0, ss = 0, cc = 0;
    for (int i = from; i < to; ++i) {
        const double a = std::sin(2 * kPi * f * i), b = std::cos(2 * kPi * f * i);
        s += x[static_cast<std::size_t>(i)] * a;
        c += x[static_cast<std::size_t>(i)] * b;
        ss += a * a;
        cc += b * b;
    }
    return {s / ss, c / cc};
}

// The amplitude of that sine.
double amplitudeAt(const std::vector<double>& x, double f, int from, int to)
{
    const auto [s, c] = sineFit(x, f, from, to);
    return std::hypot(s, c);
}

double power(const std::vector<double>& x, int from, int to)
{
    double p = 0;
    for (int i = from; i < to; ++i) p += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
    return p / (to - from);
}

// A steady 1 kHz tone at 48 kHz, 8 s, in coloured noise 6 dB louder.
struct ToneInNoise {
    double rate = 48000, f = 1000.0 / rate, amplitude = 0.1, toneDev = amplitude / std::sqrt(2.0);
    int n = static_cast<int>(8 * rate);
    std::vector<double> noise, clean, noisy;

    explicit ToneInNoise(std::mt19937& rng) : noise(colouredNoise(rng, n, 2 * toneDev))
    {
        clean.resize(static_cast<std::size_t>(n));
        noisy.resize(clean.size());
        for (int i = 0; i < n; ++i) {
            clean[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * kPi * f * i);
            noisy[static_cast<std::size_t>(i)] = clean[static_cast<std::size_t>(i)] + noise[static_cast<std::size_t>(i)];
        }
    }
    // The default settings with tracked noise, fitted to the rate.
    bool settings(denoise::Settings& s, std::string& error) const
    {
        s.trackLevels = true;
        return denoise::fitToRate(s, rate, false, false, error);
    }
};

// A steady 1 kHz tone at 48 kHz in coloured noise 6 dB louder, with a
// profile of that noise (another stretch of it): the tone keeps its
// amplitude within 1 dB, and of the noise at least 90 % of the power goes
// (the error against the clean tone is 10 dB below the noise). Stripped
// of its sub-bands (as profiles were written before them) the same profile
// still reads and still de-noises, but only an octave at a time.
TEST(Subbands, ToneInColouredNoiseKeepsItsLine)
{
    std::mt19937 rng(31);
    const ToneInNoise t(rng);
    const double rate = t.rate, f = t.f, amplitude = t.amplitude;
    const int n = t.n;
    const std::vector<double>&noise = t.noise, &clean = t.clean, &noisy = t.noisy;
    const std::vector<double> noiseOnly = colouredNoise(rng, static_cast<int>(3 * rate), 2 * t.toneDev);
    denoise::Settings s;
    std::string error;
    ASSERT_TRUE(t.settings(s, error)) << error;
    denoise::NoiseProfile p;
    ASSERT_TRUE(denoise::learnProfile({noiseOnly}, s, rate, p, error)) << error;
    ASSERT_EQ(p.subbands.size(), 1u);
    for (int j = 1; j <= s.levels; ++j)
        EXPECT_EQ(p.subbands[0][static_cast<std::size_t>(j)].size(), static_cast<std::size_t>(denoise::subbandLength(j)))
            << j;

    const int from = n / 8, to = n - n / 8;  // away from the ends
    std::vector<std::vector<double>> out;
    denoise::Report report;
    s.profile = std::make_shared<denoise::NoiseProfile>(p);
    ASSERT_TRUE(denoise::runInMemory({noisy}, out, s, {}, report, error)) << error;
    EXPECT_NEAR(20 * std::log10(amplitudeAt(out[0], f, from, to) / amplitude), 0.0, 1.0);
    std::vector<double> err(clean.size());
    for (std::size_t i = 0; i < err.size(); ++i) err[i] = out[0][i] - clean[i];
    EXPECT_GT(10 * std::log10(power(noise, from, to) / power(err, from, to)), 10.0);

    // The same profile without its sub-bands.
    std::string json = denoise::profileJson(p);
    for (std::size_t at; (at = json.find(",\n    \"subbands\"")) != std::string::npos;)
        json.erase(at, json.find(']', at) + 1 - at);
    ASSERT_EQ(json.find("subbands"), std::string::npos);
    denoise::NoiseProfile older;
    ASSERT_TRUE(denoise::parseProfile(json, "old.json", older, error)) << error;
    for (const auto& level : older.subbands.at(0)) EXPECT_TRUE(level.empty());
    for (int j = 1; j <= s.levels; ++j) EXPECT_EQ(older.channels[0].devRe[j], p.channels[0].devRe[j]) << j;
    std::vector<std::vector<double>> octaves;
    s.profile = std::make_shared<denoise::NoiseProfile>(older);
    ASSERT_TRUE(denoise::runInMemory({noisy}, octaves, s, {}, report, error)) << error;
    EXPECT_GT(snrDb(clean, octaves[0]), snrDb(clean, noisy) + 3);
    EXPECT_GT(snrDb(clean, out[0]), snrDb(clean, octaves[0]));
}

// Sub-bands of the wrong length, or not finite, are refused, naming the file.
TEST(Subbands, MalformedSubbandsAreRefused)
{
    std::mt19937 rng(3);
    const std::vector<double> noiseOnly = colouredNoise(rng, 1 << 16, 0.1);
    denoise::Settings s;
    s.wavelet = "db4";
    s.levels = 5;
    denoise::NoiseProfile p, back;
    std::string error;
    ASSERT_TRUE(denoise::learnProfile({noiseOnly}, s, 48000, p, error)) << error;
    const std::string json = denoise::profileJson(p);
    ASSERT_TRUE(denoise::parseProfile(json, "p.json", back, error)) << error;
    EXPECT_EQ(back.subbands, p.subbands);
    const std::size_t at = json.find("\"subbands\": [") + 13;
    ASSERT_NE(at, std::string::npos + 13);
    for (const std::string& change : {std::string("-1.0, "), std::string("1e999, ")}) {
        std::string bad = json;
        bad.insert(at, change);
        EXPECT_FALSE(denoise::parseProfile(bad, "bad.json", back, error)) << change;
        EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
    }
}

// The band alone: a complex tone plus white noise of known power per
// sub-band is split and keeps the tone; clicks in the same noise are left
// to the per-coefficient treatment; frames whose gain is 1 give the band
// back (the windows overlap to 1).
TEST(Subbands, SplitsTonesAndLeavesClicks)
{
    const int level = 5, L = denoise::subbandLength(level), n = 4096;
    ASSERT_EQ(L, 64);
    std::mt19937 rng(8);
    std::normal_distribution<double> g(0.0, 1.0);
    // Complex white noise of variance 2 (1 per part): a frame's bin then
    // holds 2 times the sum of the squared window, L / 2.
    const std::vector<double> flat(static_cast<std::size_t>(L), 2.0 * L / 2);
    std::vector<double> nre(n), nim(n), re(n), im(n);
    for (int i = 0; i < n; ++i) {
        nre[static_cast<std::size_t>(i)] = g(rng);
        nim[static_cast<std::size_t>(i)] = g(rng);
    }
    // The tone: amplitude 1 at a bin's centre (as loud as the noise in the
    // whole band, 18 dB above it in its own sub-band).
    const double f = 5.0 / L;
    for (int i = 0; i < n; ++i) {
        re[static_cast<std::size_t>(i)] = std::cos(2 * kPi * f * i) + nre[static_cast<std::size_t>(i)];
        im[static_cast<std::size_t>(i)] = std::sin(2 * kPi * f * i) + nim[static_cast<std::size_t>(i)];
    }
    std::vector<double> dre = re, dim = im;
    ASSERT_TRUE(denoise::subbandRemoved(dre.data(), dim.data(), n, level, flat, 1.0, 2.0, 0.1));
    double toneErr = 0, noiseLeft = 0;
    for (int i = L; i < n - L; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double kr = re[k] - dre[k], ki = im[k] - dim[k];  // what is kept
        toneErr += std::pow(kr - std::cos(2 * kPi * f * i), 2) + std::pow(ki - std::sin(2 * kPi * f * i), 2);
        noiseLeft += nre[k] * nre[k] + nim[k] * nim[k];
    }
    EXPECT_LT(10 * std::log10(toneErr / noiseLeft), -10.0);  // at least 10 dB of the noise gone

    // Blind, the sub-bands' noise read from the band itself does the same.
    std::vector<double> bre = re, bim = im;
    ASSERT_TRUE(denoise::blindSubbandRemoved(bre.data(), bim.data(), n, level, 2.0, 0.1));
    double blindErr = 0;
    for (int i = L; i < n - L; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double kr = re[k] - bre[k], ki = im[k] - bim[k];
        blindErr += std::pow(kr - std::cos(2 * kPi * f * i), 2) + std::pow(ki - std::sin(2 * kPi * f * i), 2);
    }
    EXPECT_LT(10 * std::log10(blindErr / noiseLeft), -10.0);

    // Clicks: one coefficient of 30 in every 512.
    std::vector<double> cre = nre, cim = nim;
    for (int i = 256; i < n; i += 512) cre[static_cast<std::size_t>(i)] += 30.0;
    std::vector<double> kept = cre;
    EXPECT_FALSE(denoise::subbandRemoved(cre.data(), cim.data(), n, level, flat, 1.0, 2.0, 0.1));
    EXPECT_EQ(cre, kept);
    EXPECT_FALSE(denoise::blindSubbandRemoved(cre.data(), cim.data(), n, level, 2.0, 0.1));
    EXPECT_EQ(cre, kept);

    // No noise in any sub-band: nothing removed.
    std::vector<double> zre = re, zim = im;
    ASSERT_TRUE(denoise::subbandRemoved(zre.data(), zim.data(), n, level, std::vector<double>(L, 0.0), 1.0, 2.0, 0.1));
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(zre[static_cast<std::size_t>(i)], 0.0, 1e-12) << i;
        EXPECT_NEAR(zim[static_cast<std::size_t>(i)], 0.0, 1e-12) << i;
    }
}

// The residual power left in x[from, to) once its sine at f (by least
// squares) is taken out: what is there besides the tone.
double powerBesides(const std::vector<double>& x, double f, int from, int to)
{
    const auto [s, c] = sineFit(x, f, from, to);
    double p = 0;
    for (int i = from; i < to; ++i) {
        const double r = x[static_cast<std::size_t>(i)] - s * std::sin(2 * kPi * f * i) - c * std::cos(2 * kPi * f * i);
        p += r * r;
    }
    return p / (to - from);
}

// Without a profile, Settings::subbands estimates each sub-band's noise
// from the block: the same tone in the same coloured noise keeps its
// amplitude within 1 dB, and less of the noise is left beside it than with
// the default, which keeps the option off.
TEST(Subbands, BlindSplitKeepsTheToneAndRemovesMoreNoise)
{
    EXPECT_FALSE(denoise::Settings{}.subbands);
    std::mt19937 rng(31);
    const ToneInNoise t(rng);
    const double f = t.f, amplitude = t.amplitude;
    const int n = t.n;
    const std::vector<double>&noise = t.noise, &clean = t.clean, &noisy = t.noisy;
    denoise::Settings s;
    std::string error;
    ASSERT_TRUE(t.settings(s, error)) << error;
    const int from = n / 8, to = n - n / 8;
    denoise::Report report;
    std::vector<std::vector<double>> plain, split;
    ASSERT_TRUE(denoise::runInMemory({noisy}, plain, s, {}, report, error)) << error;
    s.subbands = true;
    ASSERT_TRUE(denoise::runInMemory({noisy}, split, s, {}, report, error)) << error;
    EXPECT_NEAR(20 * std::log10(amplitudeAt(split[0], f, from, to) / amplitude), 0.0, 1.0);
    std::vector<double> errPlain(clean.size()), errSplit(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        errPlain[i] = plain[0][i] - clean[i];
        errSplit[i] = split[0][i] - clean[i];
    }
    const double left = powerBesides(errSplit, f, from, to), before = powerBesides(errPlain, f, from, to);
    EXPECT_LT(left, before);
    EXPECT_LT(left, power(noise, from, to));
    EXPECT_GT(snrDb(clean, split[0]), snrDb(clean, plain[0]));
}

} // namespace
