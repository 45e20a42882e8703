/*
 * Checks learning a per-level noise profile from one stretch of samples, and writing and reading
 * profile files. A reader over a vector feeds learnNoise, which takes the first frame, the frame
 * count, the wavelet, the levels, the rate and the full scale. White noise must read the same dB
 * at every level for three wavelets, brown noise must rise about 6 dB per level, and a stretch
 * shorter than 2^levels frames is refused. Profile files are refused when they exist unless
 * replacing is asked, and leave no second file behind.
 */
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
    // The lambda holds x by reference, so the vector must outlive the reader; it copies count
    // frames from first, never fails and leaves the error untouched.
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
    // Only frames 100000 to 299999 are noise; a loud sine of amplitude 20000 lies on either side,
    // so the expected dB holds only if no frame outside the stretch is read.
    for (std::int64_t i = 0; i < F; ++i) x[i] = (i >= 100000 && i < 300000) ? noise(gen) : 20000.0 * std::sin(0.05 * i);
    for (const char* wavelet : {"ri-spline", "db4", "bspline3"}) {
        recording::NoiseProfile p;
        std::string error;
        // 100000 is the first frame and 200000 the count, exactly the noise.
        ASSERT_TRUE(recording::learnNoise(readerOf(x), F, 100000, 200000, wavelet, 7, 44100, 32768.0, p, error))
            << error;
        ASSERT_EQ(p.levels.size(), 7u);
        for (const auto& l : p.levels) {
            EXPECT_NEAR(l.db, -50.31, 0.6) << wavelet << " level " << l.level;
            EXPECT_NEAR(l.sigma, 100.0, 7.0) << wavelet << " level " << l.level;
        }
        // Level j spans rate / 2^(j+1) to rate / 2^j: level 7 gives 172.27 Hz to 344.53 Hz.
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
        // The 0.999 leak keeps the walk from drifting without bound over 300000 steps.
        walk = 0.999 * walk + step(gen);
        x[i] = walk;
    }
    recording::NoiseProfile p;
    std::string error;
    ASSERT_TRUE(recording::learnNoise(readerOf(x), F, 0, F, "db8", 6, 44100, 32768.0, p, error)) << error;
    for (int j = 1; j < 6; ++j) {
        // Each level is compared with the one above, so rise should be near 6 dB, within 4 to 8.
        const double rise = p.levels[j].db - p.levels[j - 1].db;
        EXPECT_GT(rise, 4.0) << "level " << j + 1;
        EXPECT_LT(rise, 8.0) << "level " << j + 1;
    }
    const auto lines = recording::profileLines(p);
    ASSERT_EQ(lines.size(), 6u);
    // rfind at position 0 tests a prefix: level 1 spans 44100 / 4 = 11025 Hz to 22050 Hz, shown as
    // "11–22.1 kHz", and is followed by the minus sign of a negative dB.
    EXPECT_EQ(lines[0].rfind("L1  11\u201322.1 kHz  -", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), " dB") << lines[0];
}

TEST(NoiseLevels, RefusesAStretchTooShortForTheLevels)
{
    std::vector<double> x(1000, 1.0);
    recording::NoiseProfile p;
    std::string error;
    // Frames 900 to 999 lie inside the 1000, but 7 levels need 2^7 = 128 frames.
    EXPECT_FALSE(recording::learnNoise(readerOf(x), 1000, 900, 100, "db4", 7, 44100, 32768.0, p, error));
    EXPECT_NE(error.find("at least 128 frames"), std::string::npos) << error;
}

} // namespace

// The profile files' text (the core's JSON) is written beside its place and
// renamed over it: never replaced unasked, nothing left beside it.
TEST(NoiseLevels, AProfileFileIsReplacedOnlyWhenAskedAndNamedWhenMissing)
{
    TempDir dir;
    const std::string path = dir.File("hiss.json");
    std::string error, back;
    ASSERT_TRUE(recording::writeTextFile(path, "{\"a\": 1}\n", false, error)) << error;
    ASSERT_TRUE(recording::readTextFile(path, back, error)) << error;
    EXPECT_EQ(back, "{\"a\": 1}\n");
    // Without the replace flag an existing file is refused, and the next read shows its text
    // unchanged.
    EXPECT_FALSE(recording::writeTextFile(path, "other", false, error));
    EXPECT_NE(error.find("hiss.json: already exists"), std::string::npos) << error;
    ASSERT_TRUE(recording::readTextFile(path, back, error)) << error;
    EXPECT_EQ(back, "{\"a\": 1}\n");
    ASSERT_TRUE(recording::writeTextFile(path, "other", true, error)) << error;
    ASSERT_TRUE(recording::readTextFile(path, back, error)) << error;
    EXPECT_EQ(back, "other");
    int files = 0;
    // A bool adds as 0 or 1, so files counts regular files; one means no file was left beside the
    // replaced one.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(recording::readTextFile(dir.File("missing.json"), back, error));
    EXPECT_NE(error.find("missing.json: cannot be read"), std::string::npos) << error;
}
