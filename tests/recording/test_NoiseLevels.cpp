#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "NoiseLevels.h"
#include "TestFiles.h"

namespace {

recording::SampleReader readerOf(const std::vector<double>& x)
{
    return [&x](std::int64_t first, int count, double* out, std::string&) {
        std::copy_n(x.begin() + first, count, out);
        return true;
    };
}

// White noise of deviation 100 reads 20 log10(100 / 32768) = -50.31 dB at
// every level, whatever the engine; the profile skips the signal around
// the stretch.
TEST(NoiseLevels, WhiteNoiseReadsItsDeviationAtEveryLevel)
{
    std::mt19937 gen(21);
    std::normal_distribution<double> noise(0.0, 100.0);
    const std::int64_t F = 400000;
    std::vector<double> x(F);
    for (std::int64_t i = 0; i < F; ++i) x[i] = (i >= 100000 && i < 300000) ? noise(gen) : 20000.0 * std::sin(0.05 * i);
    for (const char* wavelet : {"ri-spline", "db4", "bspline3"}) {
        recording::NoiseProfile p;
        std::string error;
        ASSERT_TRUE(recording::learnNoise(readerOf(x), F, 100000, 200000, wavelet, 7, 44100, 32768.0, p, error))
            << error;
        ASSERT_EQ(p.levels.size(), 7u);
        for (const auto& l : p.levels) {
            EXPECT_NEAR(l.db, -50.31, 0.6) << wavelet << " level " << l.level;
            EXPECT_NEAR(l.sigma, 100.0, 7.0) << wavelet << " level " << l.level;
        }
        EXPECT_DOUBLE_EQ(p.levels[6].lowHz, 44100.0 / 256);
        EXPECT_DOUBLE_EQ(p.levels[6].highHz, 44100.0 / 128);
    }
}

// Brown noise (a random walk) has 6 dB more amplitude per octave down: each
// level reads louder than the one above by about that much.
TEST(NoiseLevels, BrownNoiseRisesTowardsTheDeepLevels)
{
    std::mt19937 gen(5);
    std::normal_distribution<double> step(0.0, 10.0);
    const std::int64_t F = 300000;
    std::vector<double> x(F);
    double walk = 0.0;
    for (std::int64_t i = 0; i < F; ++i) {
        walk = 0.999 * walk + step(gen);
        x[i] = walk;
    }
    recording::NoiseProfile p;
    std::string error;
    ASSERT_TRUE(recording::learnNoise(readerOf(x), F, 0, F, "db8", 6, 44100, 32768.0, p, error)) << error;
    for (int j = 1; j < 6; ++j) {
        const double rise = p.levels[j].db - p.levels[j - 1].db;
        EXPECT_GT(rise, 4.0) << "level " << j + 1;
        EXPECT_LT(rise, 8.0) << "level " << j + 1;
    }
    const auto lines = recording::profileLines(p);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("L1  11\u201322.1 kHz  -", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), " dB") << lines[0];
}

TEST(NoiseLevels, RefusesAStretchTooShortForTheLevels)
{
    std::vector<double> x(1000, 1.0);
    recording::NoiseProfile p;
    std::string error;
    EXPECT_FALSE(recording::learnNoise(readerOf(x), 1000, 900, 100, "db4", 7, 44100, 32768.0, p, error));
    EXPECT_NE(error.find("at least 128 frames"), std::string::npos) << error;
}

} // namespace

TEST(NoiseLevels, AProfileRoundTripsThroughItsFileAndBadFilesAreNamed)
{
    TempDir dir;
    recording::NoiseProfile p;
    p.wavelet = "db4";
    p.sampleRate = 48000;
    p.first = 1200;
    p.count = 96000;
    for (int j = 1; j <= 3; ++j) {
        recording::NoiseLevel l;
        l.level = j;
        recording::levelBandHz(j, 48000, l.lowHz, l.highHz);
        l.sigma = 10.0 * j + 0.125;
        l.db = 20.0 * std::log10(l.sigma / 32768.0);
        p.levels.push_back(l);
    }
    const std::string path = dir.File("hiss.json");
    std::string error;
    ASSERT_TRUE(recording::saveNoiseProfile(path, p, false, error)) << error;
    recording::NoiseProfile back;
    ASSERT_TRUE(recording::loadNoiseProfile(path, back, error)) << error;
    EXPECT_EQ(back.wavelet, "db4");
    EXPECT_EQ(back.sampleRate, 48000);
    EXPECT_EQ(back.first, 1200);
    EXPECT_EQ(back.count, 96000);
    ASSERT_EQ(back.levels.size(), 3u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(back.levels[j].sigma, p.levels[j].sigma);
        EXPECT_EQ(back.levels[j].lowHz, p.levels[j].lowHz);
        EXPECT_NEAR(back.levels[j].db, p.levels[j].db, 1e-12);
    }
    // Not replaced unasked; replaced when asked; nothing left beside it.
    EXPECT_FALSE(recording::saveNoiseProfile(path, p, false, error));
    EXPECT_NE(error.find("hiss.json: already exists"), std::string::npos) << error;
    p.levels.pop_back();
    ASSERT_TRUE(recording::saveNoiseProfile(path, p, true, error)) << error;
    ASSERT_TRUE(recording::loadNoiseProfile(path, back, error)) << error;
    EXPECT_EQ(back.levels.size(), 2u);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    const struct {
        const char* text;
        const char* why;
    } bad[] = {{"not json", "no JSON"},
               {"{\"kind\": \"something else\"}", "kind"},
               {"{\"kind\": \"wavelet workbench noise levels\", \"sampleRate\": 0, \"levels\": []}", "sampleRate"},
               {"{\"kind\": \"wavelet workbench noise levels\", \"sampleRate\": 8000, \"levels\": []}", "levels"},
               {"{\"kind\": \"wavelet workbench noise levels\", \"sampleRate\": 8000, \"levels\": [{\"sigma\": -1}]}",
                "a level's sigma"}};
    for (const auto& b : bad) {
        const std::string f = dir.File("bad.json");
        WriteFileText(f, b.text);
        recording::NoiseProfile keep = back;
        EXPECT_FALSE(recording::loadNoiseProfile(f, keep, error)) << b.text;
        EXPECT_EQ(error, f + ": not a noise profile (" + b.why + ")");
        EXPECT_EQ(keep.levels.size(), 2u);  // untouched
    }
    EXPECT_FALSE(recording::loadNoiseProfile(dir.File("missing.json"), back, error));
    EXPECT_NE(error.find("missing.json: cannot be read"), std::string::npos) << error;
}
