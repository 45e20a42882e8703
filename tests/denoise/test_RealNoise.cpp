// Noise per level tracked over time, the depth by sample rate, the
// reduction limit and non-finite input samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Denoiser.h"
#include "Depth.h"
#include "Hum.h"
#include "NoiseProfile.h"
#include "NoiseTracker.h"
#include "Reduction.h"
#include "Rule.h"
#include "Transform.h"
#include "SignalToNoise.h"

namespace {

using Signal = std::vector<std::vector<double>>;
constexpr double kPi = 3.141592653589793;

// Removes nothing; keeps the noise every block was given.
class RecordingRule : public denoise::Rule {
public:
    bool usesNoise() const override { return true; }
    bool takesLevelNoise() const override { return true; }
    void decide(const CoefPair&, int, int levels, double, denoise::LevelThresholds& out) const override
    {
        out.t.assign(levels + 1, 0.0);
        out.on.assign(levels + 1, 0);
    }
    void decideLevels(const CoefPair& c, int length, int levels, const denoise::LevelNoise& noise,
                      denoise::LevelThresholds& out) const override
    {
        decide(c, length, levels, 0.0, out);
        std::lock_guard<std::mutex> lock(m_mutex);
        seen.push_back(noise);
    }
    mutable std::vector<denoise::LevelNoise> seen;

private:
    mutable std::mutex m_mutex;
};

// One channel from memory.
struct VectorSource : denoise::Source {
    const std::vector<double>& v;
    explicit VectorSource(const std::vector<double>& x) : v(x) {}
    std::int64_t frames() const override { return static_cast<std::int64_t>(v.size()); }
    int channels() const override { return 1; }
    bool read(std::int64_t first, std::int64_t count, double* const* c, std::string&) override
    {
        std::copy(v.begin() + first, v.begin() + first + count, c[0]);
        return true;
    }
};
struct NullSink : denoise::Sink {
    bool write(const double* const*, std::int64_t, std::string&) override { return true; }
};

// Coloured noise of n samples with a known spectrum per level: Gaussian
// coefficients of deviation sigma[j] at level j (1..J, index 0 unused) of
// the orthonormal db4 transform of the whole signal, synthesised. Blocks
// start at multiples of 2^J, so inside every block the transform sees these
// very coefficients. Empty, with the transform's error, when it fails.
std::vector<double> KnownLevelNoise(const std::vector<double>& sigma, int n, std::mt19937& rng, std::string& error)
{
    const int J = static_cast<int>(sigma.size()) - 1;
    auto t = denoise::makeTransform("db4", error);
    if (!t || !t->init(n)) return {};
    std::vector<double> re(n, 0.0), im(n, 0.0), x(n);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int j = 1; j <= J; ++j)
        for (int k = n >> j; k < (n >> (j - 1)); ++k) re[k] = sigma[j] * g(rng);
    if (!t->reconstruct(x.data(), {re, im}, J, n)) {
        error = "the db4 synthesis failed";
        return {};
    }
    return x;
}

// Coloured noise with a known spectrum per level, smooth as real noise's
// is.
TEST(RealNoise, PerLevelNoiseMatchesAKnownSpectrum)
{
    const int J = 6, n = 1 << 18;
    // Pink (deviation x sqrt 2 a level) turning brown (x 2) below level 3.
    const std::vector<double> sigma = {0, 0.5, 0.5 * std::sqrt(2.0), 1.0, 2.0, 4.0, 8.0};  // index 0 unused
    std::mt19937 rng(7);
    std::string error;
    const std::vector<double> x = KnownLevelNoise(sigma, n, rng, error);
    ASSERT_EQ(x.size(), std::size_t(n)) << error;

    denoise::Settings s;
    s.trackLevels = true;
    s.wavelet = "db4";
    s.levels = J;
    s.blockPow = 14;
    RecordingRule rule;
    std::vector<std::vector<double>> out;
    VectorSource source(x);
    NullSink sink;
    denoise::Report report;
    const denoise::Status status = denoise::run(source, sink, s, rule, {}, report);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_GT(rule.seen.size(), 10u);
    for (const auto& noise : rule.seen) {
        for (int j = 1; j <= J; ++j) {
            // Within 20 % in deviation (the deepest level has 256 coefficients
            // a block; the blocks' edges wrap).
            EXPECT_NEAR(noise.devRe[j], sigma[j], 0.2 * sigma[j]) << "level " << j;
            EXPECT_EQ(noise.devIm[j], 0.0);
        }
    }
}

// Pink noise (deviation x sqrt 2 a level, known coefficients as above)
// under a voice 20 dB louder: a buzz of glottal pulses, harmonics from
// 140 Hz to 20 kHz in phase (every level holds some, sparse) and a hiss,
// spoken in phrases of 0.55 s with pauses of 0.45 s, so that no block
// (2.7 s) is free of it. The levels look like noise only in the pauses,
// and there every level's noise is found within 20 %.
TEST(RealNoise, PinkNoiseUnderALoudVoiceIsFoundInThePauses)
{
    const double rate = 48000;
    const int J = 6, n = 1 << 19;
    std::vector<double> sigma(J + 1, 0.0);
    for (int j = 1; j <= J; ++j) sigma[j] = 0.01 * std::pow(std::sqrt(2.0), j - 1);
    std::mt19937 rng(11);
    std::string error;
    const std::vector<double> noise = KnownLevelNoise(sigma, n, rng, error);
    ASSERT_EQ(noise.size(), std::size_t(n)) << error;
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> voice(n), x(n);
    double pv = 0, pn = 0;
    for (int i = 0; i < n; ++i) {
        const double s = i / rate;
        const double phase = std::fmod(s, 1.0);
        const double gate = phase < 0.55 ? std::sin(kPi * phase / 0.55) : 0.0;
        double v = 0;
        for (int k = 1; 140.0 * k < 20000; ++k) v += std::cos(2 * kPi * 140.0 * k * s) / std::sqrt(double(k));
        // A hiss (a fricative) opens every phrase.
        voice[i] = gate * v + (phase < 0.15 ? 2.0 * g(rng) : 0.0);
        pv += voice[i] * voice[i];
        pn += noise[i] * noise[i];
    }
    for (int i = 0; i < n; ++i) x[i] = std::sqrt(100 * pn / pv) * voice[i] + noise[i];
    // Four whole blocks (stride 130048), so that no short last block is
    // measured on a few coefficients.
    x.resize(4 * 130048 + 128);

    denoise::Settings s;
    s.trackLevels = true;
    s.wavelet = "db4";
    s.levels = J;
    s.blockPow = 17;
    RecordingRule rule;
    VectorSource source(x);
    NullSink sink;
    denoise::Report report;
    const denoise::Status status = denoise::run(source, sink, s, rule, {}, report);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_GE(rule.seen.size(), 4u);
    for (const auto& found : rule.seen)
        for (int j = 1; j <= J; ++j)
            EXPECT_NEAR(found.devRe[j], sigma[j], 0.2 * sigma[j]) << "level " << j;
}

// The same, knowing that unit white noise gives every level of an
// orthonormal transform unit variance, as the automatic rules do: the
// tracker then also bounds the levels by a smooth noise spectrum.
class OrthonormalRecordingRule : public RecordingRule {
public:
    explicit OrthonormalRecordingRule(int levels) : m_levels(levels) {}
    bool whiteGains(std::vector<double>& gains) const override
    {
        gains.assign(static_cast<std::size_t>(m_levels + 1), 1.0);
        gains[0] = 0.0;
        return true;
    }

private:
    int m_levels;
};

// White noise of a known deviation (Gaussian coefficients of deviation
// sigma at every level of the orthonormal db4 transform) with a chord held
// over the middle half: steady tones in the coefficients of levels 3 and 4,
// 20 dB above the noise, lasting far beyond any block's wider window. In
// its middle those levels show nothing like noise within reach. Every
// block still gets every level's noise within 25 %: not the chord's (which
// would cut it), not none (which would leave the noise).
TEST(RealNoise, AHeldChordBeyondTheWiderWindowGetsTheNoiseAround)
{
    const int J = 6, n = 1 << 20;
    const double sigma = 0.1;
    std::string error;
    auto t = denoise::makeTransform("db4", error);
    ASSERT_TRUE(t && t->init(n)) << error;
    std::vector<double> re(n, 0.0), im(n, 0.0), x(n);
    std::mt19937 rng(13);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int j = 1; j <= J; ++j) {
        const int from = n >> j, count = n >> j;
        for (int k = 0; k < count; ++k) {
            re[from + k] = sigma * g(rng);
            // Coefficient k of level j lies at sample k 2^j.
            if ((j == 3 || j == 4) && k >= count / 4 && k < 3 * count / 4)
                re[from + k] += 10 * sigma * std::sin(0.7071 * k + j);
        }
    }
    ASSERT_TRUE(t->reconstruct(x.data(), {re, im}, J, n));

    denoise::Settings s;
    s.trackLevels = true;
    s.wavelet = "db4";
    s.levels = J;
    s.blockPow = 13;
    OrthonormalRecordingRule rule(J);
    VectorSource source(x);
    NullSink sink;
    denoise::Report report;
    const denoise::Status status = denoise::run(source, sink, s, rule, {}, report);
    ASSERT_TRUE(status.ok()) << status.message;
    // The chord lasts longer than two wider windows and a block.
    const std::int64_t stride = (n - 1) / static_cast<std::int64_t>(rule.seen.size());
    ASSERT_GT(n / 2, (2 * denoise::trackReach(stride) + 2) * stride);
    for (const auto& found : rule.seen)
        for (int j = 1; j <= J; ++j) EXPECT_NEAR(found.devRe[j], sigma, 0.25 * sigma) << "level " << j;
}

// A clean full-range sweep comes out as it went in, and so does the same
// sweep after a quiet tone mixture; a sweep in white noise gets cleaner.
TEST(RealNoise, CleanSweepStays)
{
    const double rate = 48000;
    const int n = static_cast<int>(8 * rate);
    std::vector<double> sweep(n), noisy(n);
    const double k = std::log(20000.0 / 20.0) / 8.0;
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        sweep[i] = 0.25 * std::sin(2 * kPi * 20.0 * (std::exp(k * t) - 1) / k);
        noisy[i] = sweep[i] + 0.25 / std::sqrt(2.0) / std::sqrt(10.0) * g(rng);  // 10 dB
    }
    denoise::Settings s;
    s.trackLevels = true;
    std::string error;
    ASSERT_TRUE(denoise::fitToRate(s, rate, false, false, error)) << error;
    EXPECT_EQ(s.levels, 9);
    Signal out;
    denoise::Report report;
    ASSERT_TRUE(denoise::runInMemory({sweep}, out, s, {}, report, error)) << error;
    EXPECT_GE(snrDb(sweep, out[0]), 45.0);
    ASSERT_TRUE(denoise::runInMemory({noisy}, out, s, {}, report, error)) << error;
    EXPECT_GE(snrDb(sweep, out[0]), 13.0);  // from 10 dB
}

// White noise that steps from 0.01 to 0.04 halfway: the blocks well inside
// each half see their own level.
TEST(RealNoise, NoiseStepKeepsPerBlockAdaptation)
{
    const int n = 1 << 20;
    std::vector<double> x(n);
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int i = 0; i < n; ++i) x[i] = (i < n / 2 ? 0.01 : 0.04) * g(rng) + 0.3 * std::sin(0.01 * i);
    denoise::Settings s;
    s.trackLevels = true;
    s.levels = 7;
    Signal out;
    denoise::Report report;
    std::string error;
    ASSERT_TRUE(denoise::runInMemory({x}, out, s, {}, report, error)) << error;
    const auto& sigma = report.perChannel[0].sigma;
    ASSERT_GE(sigma.size(), 40u);
    const std::size_t b = sigma.size();
    // The first and last fifth: far from the step by more than the window.
    double lo = 0, hi = 0;
    for (std::size_t i = 0; i < b / 5; ++i) {
        lo += sigma[i] / double(b / 5);
        hi += sigma[b - 1 - i] / double(b / 5);
    }
    EXPECT_NEAR(lo, 0.01, 0.0015);
    EXPECT_NEAR(hi, 0.04, 0.006);
}

// One NaN or infinity in the input: everything comes out as if the sample
// had been 0, bit for bit, and it is counted.
TEST(RealNoise, NonFiniteSamplesGoInAsZero)
{
    const int n = 200000;
    std::vector<double> x(n);
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 0.05);
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.003 * i) + g(rng);
    const struct {
        double value;
        int at;
    } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 99999},
                 {std::numeric_limits<double>::infinity(), 3},
                 {-std::numeric_limits<double>::infinity(), n - 1}};
    for (const auto& c : cases) {
        std::vector<double> bad = x, zero = x;
        bad[c.at] = c.value;
        zero[c.at] = 0.0;
        denoise::Settings s;
        s.trackLevels = true;
        s.levels = 7;
        Signal a, b;
        denoise::Report ra, rb;
        std::string error;
        ASSERT_TRUE(denoise::runInMemory({bad, zero}, a, s, {}, ra, error)) << error;
        ASSERT_TRUE(denoise::runInMemory({zero, zero}, b, s, {}, rb, error)) << error;
        EXPECT_EQ(a, b) << c.at;
        EXPECT_EQ(ra.perChannel[0].nonFinite, 1) << c.at;
        EXPECT_EQ(ra.perChannel[1].nonFinite, 0) << c.at;
    }
}

TEST(RealNoise, DepthFollowsTheRate)
{
    // round(log2(rate / 40)) - 1, by hand.
    const struct {
        double rate;
        int levels;
    } cases[] = {{8000, 7}, {16000, 8}, {22050, 8}, {44100, 9}, {48000, 9}, {96000, 10}, {192000, 11},
                 {0, 7}, {std::numeric_limits<double>::quiet_NaN(), 7}};
    for (const auto& c : cases) EXPECT_EQ(denoise::levelsForRate(c.rate), c.levels) << c.rate;
}

TEST(RealNoise, ReductionLimitKeepsAShareOfEveryCoefficient)
{
    // keep 0.5 (about 6 dB): |c - d| >= 0.5 |c|, d along c.
    const struct {
        double re, im, dRe, dIm, wantRe, wantIm;
    } cases[] = {
        {4, 0, 4, 0, 2, 0},        // removed entirely: half stays
        {4, 0, 1, 0, 1, 0},        // a quarter removed: within the limit
        {3, 4, 3, 4, 1.5, 2},      // complex, removed entirely
        {3, 4, 2.4, 3.2, 1.5, 2},  // 80 % removed: cut to 50 %
        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        double re = c.re, im = c.im, dRe = c.dRe, dIm = c.dIm;
        denoise::limitRemoval(&re, &im, &dRe, &dIm, 1, 0.5);
        EXPECT_NEAR(dRe, c.wantRe, 1e-12) << c.re << "," << c.im;
        EXPECT_NEAR(dIm, c.wantIm, 1e-12) << c.re << "," << c.im;
    }
}

} // namespace

namespace {

// A profile learnt from white noise of deviation 0.1 through the orthonormal
// db4 engine shows 0.1 at every level; it survives its JSON text, and a run
// with it equals a run with the profile read back.
TEST(RealNoise, ProfileRoundTrip)
{
    std::mt19937 rng(21);
    std::normal_distribution<double> g(0.0, 0.1);
    std::vector<double> noise(1 << 16);
    for (double& v : noise) v = g(rng);
    denoise::Settings s;
    s.wavelet = "db4";
    s.levels = 6;
    denoise::NoiseProfile p;
    std::string error;
    ASSERT_TRUE(denoise::learnProfile({noise}, s, 48000, p, error)) << error;
    ASSERT_EQ(p.channels.size(), 1u);
    for (int j = 1; j <= 6; ++j) {
        EXPECT_NEAR(p.channels[0].devRe[j], 0.1, 0.012) << j;
        EXPECT_EQ(p.channels[0].devIm[j], 0.0);
        EXPECT_NEAR(p.inner[0][j], 3.61, 0.5) << j;  // Gaussian: q75 / q25 = 1.1503 / 0.3186
    }
    denoise::NoiseProfile back;
    ASSERT_TRUE(denoise::parseProfile(denoise::profileJson(p), "p.json", back, error)) << error;
    EXPECT_EQ(back.wavelet, "db4");
    EXPECT_EQ(back.levels, 6);
    EXPECT_EQ(back.sampleRate, 48000);
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(back.channels[0].devRe[j], p.channels[0].devRe[j], 1e-15);

    // Used on a noisy tone: the same output from either, and cleaner.
    std::vector<double> clean(1 << 17), noisy(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        clean[i] = std::sin(0.002 * double(i));
        noisy[i] = clean[i] + g(rng);
    }
    Signal a, b;
    denoise::Report report;
    s.profile = std::make_shared<denoise::NoiseProfile>(p);
    ASSERT_TRUE(denoise::runInMemory({noisy}, a, s, {}, report, error)) << error;
    s.profile = std::make_shared<denoise::NoiseProfile>(back);
    ASSERT_TRUE(denoise::runInMemory({noisy}, b, s, {}, report, error)) << error;
    EXPECT_EQ(a, b);
    EXPECT_GT(snrDb(clean, a[0]), snrDb(clean, noisy) + 10);

    // Refusals name the file.
    const std::pair<const char*, const char*> bad[] = {
        {"{", "p.json"}, {R"({"kind":"other"})", "not a noise profile"},
        {R"({"kind":"wavelet noise profile","wavelet":"db4","levels":2,"sample_rate":1,"channels":[[]]})", "levels"}};
    for (const auto& [text, part] : bad) {
        EXPECT_FALSE(denoise::parseProfile(text, "p.json", back, error)) << text;
        EXPECT_NE(error.find(part), std::string::npos) << error;
    }
    s.levels = 7;
    EXPECT_FALSE(denoise::profileFits(p, s, 48000, "p.json", error));
    EXPECT_NE(error.find("p.json"), std::string::npos) << error;
    // Both level counts read as such.
    EXPECT_TRUE(error.ends_with(" at 7 levels")) << error;
}

} // namespace

namespace {

// A voice-like tone complex (a 140 Hz buzz with harmonics to 3 kHz, gated
// into syllables) under 50.3 Hz hum with harmonics 1, 2, 3 and 5 at the
// voice's power: the hum is found within 1 % and removed, the voice kept.
// A buzz of 140 Hz with harmonics to 3 kHz, gated into syllables.
std::vector<double> voiceLike(int n, double rate)
{
    std::vector<double> voice(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double gate = 0.5 + 0.5 * std::sin(2 * kPi * 3.0 * t);  // syllables, 3 a second
        double v = 0;
        for (int k = 1; 140.0 * k < 3000; ++k) v += std::sin(2 * kPi * 140.0 * k * t + k) / k;
        voice[i] = 0.1 * gate * v;
    }
    return voice;
}

// Hum at f with harmonics 1, 2, 3 and 5, as loud as `like` (at 0 dB to it).
std::vector<double> humLike(const std::vector<double>& like, double rate, double f)
{
    const std::size_t n = like.size();
    std::vector<double> hum(n);
    double pv = 0, ph = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        hum[i] = std::sin(2 * kPi * f * t) + 0.5 * std::sin(2 * kPi * 2 * f * t + 1) +
                 0.6 * std::sin(2 * kPi * 3 * f * t + 2) + 0.3 * std::sin(2 * kPi * 5 * f * t + 3);
        pv += like[i] * like[i];
        ph += hum[i] * hum[i];
    }
    for (double& h : hum) h *= std::sqrt(pv / ph);
    return hum;
}

TEST(RealNoise, HumRemovedVoiceKept)
{
    const double rate = 48000;
    const int n = static_cast<int>(6 * rate);
    const std::vector<double> voice = voiceLike(n, rate), hum = humLike(voice, rate, 50.3);
    std::vector<double> mixed(n);
    for (int i = 0; i < n; ++i) mixed[i] = voice[i] + hum[i];  // 0 dB

    const denoise::Hum found = denoise::detectHum(mixed, rate, 0);
    EXPECT_NEAR(found.fundamental, 50.3, 0.05);
    for (int k : {1, 2, 3, 5})
        EXPECT_NE(std::find(found.harmonics.begin(), found.harmonics.end(), k), found.harmonics.end()) << k;
    std::vector<double> out = mixed;
    denoise::removeHum(out, rate, found);
    EXPECT_NEAR(snrDb(voice, mixed), 0.0, 0.1);
    EXPECT_GT(snrDb(voice, out), 20.0);

    // Asked for 60 Hz only: nothing there, nothing touched.
    const denoise::Hum none = denoise::detectHum(voice, rate, 60);
    EXPECT_EQ(none.fundamental, 0.0);
}


// A noise-only recording of hum (50.3 Hz, harmonics 1, 2, 3, 5) over faint
// hiss: its profile holds the hum, keeps it through its JSON text (and a
// profile without any reads as one without hum), and a run with it,
// through the hum's notches, takes the same mains (drifted to 50.32 Hz)
// off a voice at 0 dB and keeps the voice.
TEST(RealNoise, ProfileCarriesTheHum)
{
    const double rate = 48000;
    const int n = static_cast<int>(6 * rate);
    const std::vector<double> voice = voiceLike(n, rate);
    std::mt19937 rng(5);
    std::normal_distribution<double> hiss(0.0, 1e-4);
    std::vector<double> noise = humLike(std::vector<double>(voice.begin(), voice.begin() + 3 * 48000), rate, 50.3);
    for (double& v : noise) v += hiss(rng);
    denoise::Settings s;
    s.trackLevels = true;
    std::string error;
    ASSERT_TRUE(denoise::fitToRate(s, rate, false, false, error)) << error;
    denoise::NoiseProfile p;
    ASSERT_TRUE(denoise::learnProfile({noise}, s, rate, p, error)) << error;
    ASSERT_EQ(p.hum.size(), 1u);
    EXPECT_NEAR(p.hum[0].fundamental, 50.3, 0.05);
    for (int k : {1, 2, 3, 5})
        EXPECT_NE(std::find(p.hum[0].harmonics.begin(), p.hum[0].harmonics.end(), k), p.hum[0].harmonics.end()) << k;

    const std::string json = denoise::profileJson(p);
    denoise::NoiseProfile back;
    ASSERT_TRUE(denoise::parseProfile(json, "p.json", back, error)) << error;
    ASSERT_EQ(back.hum.size(), 1u);
    EXPECT_EQ(back.hum[0].fundamental, p.hum[0].fundamental);
    EXPECT_EQ(back.hum[0].harmonics, p.hum[0].harmonics);
    const std::string older = json.substr(0, json.find(",\n \"hum\"")) + "\n}\n";
    ASSERT_TRUE(denoise::parseProfile(older, "old.json", back, error)) << error << older;
    EXPECT_TRUE(back.hum.empty());

    std::vector<double> mixed(n);
    const std::vector<double> hum = humLike(voice, rate, 50.32);
    for (int i = 0; i < n; ++i) mixed[i] = voice[i] + hum[i] + hiss(rng);  // 0 dB
    VectorSource plain(mixed);
    denoise::HumSource notched(plain, rate, p.hum);
    ASSERT_TRUE(notched.load(error)) << error;
    ASSERT_EQ(notched.found().size(), 1u);
    EXPECT_NEAR(notched.found()[0].fundamental, 50.32, 0.02);
    s.profile = std::make_shared<denoise::NoiseProfile>(p);
    std::vector<double> out(n);
    struct Into : denoise::Sink {
        std::vector<double>& v;
        std::size_t at = 0;
        explicit Into(std::vector<double>& x) : v(x) {}
        bool write(const double* const* c, std::int64_t count, std::string&) override
        {
            std::copy(c[0], c[0] + count, v.begin() + static_cast<std::ptrdiff_t>(at));
            at += static_cast<std::size_t>(count);
            return true;
        }
    } sink(out);
    denoise::Report report;
    const denoise::Status status = denoise::run(notched, sink, s, {}, report);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_NEAR(snrDb(voice, mixed), 0.0, 0.1);
    EXPECT_GT(snrDb(voice, out), 20.0);
}

} // namespace
