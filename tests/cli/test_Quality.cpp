// De-noising helps, and the report says what was done, in any locale.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cctype>
#include <regex>

#include "CliHarness.h"
#include "SignalToNoise.h"
#include "Signals.h"

using namespace clitest;

namespace {

struct RuleCase {
    const char* wavelet;
    std::vector<std::string> rule;
};

class Snr : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Snr, ToneInNoiseComesOutCleaner)
{
    TempDir dir;
    Channels clean;
    const Channels noisy = toneNoise(70001, 1, 6000, 900, 11, 32767, true, &clean);
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, noisy);
    std::vector<std::string> args{"-q", "-w", GetParam().wavelet, "-o", dir.File("out.wav"), dir.File("in.wav")};
    args.insert(args.end(), GetParam().rule.begin(), GetParam().rule.end());
    const Result r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Decoded out = readRecording(dir.File("out.wav"));
    const double before = snrDb(clean[0], noisy[0]), after = snrDb(clean[0], out.channels[0]);
    EXPECT_GT(after, before + 1.0) << "input " << before << " dB, output " << after << " dB";
}

// The tones (440 and 1188 Hz at 44.1 kHz) lie below level 3. One universal
// threshold shrinks every level it is applied to, tones included, so that
// rule gets the levels 1 ... 3 only. With db3 the noise has its own sigma
// (900) at every level, so 3 sigma at levels 1 ... 3 removes noise only.
INSTANTIATE_TEST_SUITE_P(
    Rules, Snr,
    ::testing::Values(RuleCase{"ri-spline", {"-t", "sure"}}, RuleCase{"ri-spline", {"-t", "bayes"}},
                      RuleCase{"ri-spline", {"-t", "universal", "-J", "3"}}, RuleCase{"db3", {"-t", "sure"}},
                      RuleCase{"db3", {"-t", "bayes", "--noise", "global"}},
                      RuleCase{"db3", {"-t", "universal", "-J", "3", "--noise", "global"}},
                      RuleCase{"db3", {"-t", "fixed", "--fixed", "3,3,3,0,0,900", "--shape", "soft"}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) {
        std::string name = info.param.wavelet + std::string("_") + info.param.rule[1];
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + "_" + std::to_string(info.index);
    });

TEST(Report, HoldsEveryFieldAndParsesInACommaLocale)
{
    TempDir dir;
    const Channels noisy = toneNoise(40000, 2, 6000, 900, 3, 32767, true);
    writeRecording(dir.File("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, noisy);
    const Env comma{{"LC_ALL", "de_DE.UTF-8"}};
    const std::string report = dir.File("report.json");
    const Result r = runTool({"-t", "sure", "--factor", "1.5", "-J", "6", "--report", report, dir.File("a.wav"),
                              dir.File("missing.wav")},
                             comma);
    ASSERT_EQ(r.exitCode, 1) << r.err;
    // Not a terminal: one line for the finished file, '.' as decimal point.
    const std::regex finished(
        R"(a\.wav -> .*a-denoised\.wav: 0\.91 s of audio in [0-9]+\.[0-9]{2} s, [0-9]+\.[0-9]x real time\n)");
    EXPECT_TRUE(std::regex_search(r.err, finished))
        << r.err;
    EXPECT_NE(r.err.find("missing.wav"), std::string::npos) << r.err;

    const nlohmann::json doc = nlohmann::json::parse(readText(report));
    ASSERT_EQ(doc["inputs"].size(), 2u);
    const auto& a = doc["inputs"][0];
    EXPECT_EQ(a["input"], dir.File("a.wav"));
    EXPECT_EQ(a["output"], dir.File("a-denoised.wav"));
    EXPECT_EQ(a["result"], "ok");
    EXPECT_EQ(a["settings"]["wavelet"], "ri-spline");
    EXPECT_EQ(a["settings"]["threshold"], "sure");
    EXPECT_EQ(a["settings"]["factor"].get<double>(), 1.5);
    EXPECT_EQ(a["settings"]["levels"], 6);
    // The default block for ri-spline at -J 6: margins of 1920, 2^15 keeps 7/8 of it.
    EXPECT_EQ(a["settings"]["block_pow"], 15);
    EXPECT_EQ(a["settings"]["noise"], "block");
    EXPECT_EQ(a["frames"], 40000);
    EXPECT_EQ(a["channels"], 2);
    EXPECT_EQ(a["sample_rate"], 44100);
    EXPECT_GT(a["seconds"].get<double>(), 0.0);
    EXPECT_NEAR(a["times_real_time"].get<double>() * a["seconds"].get<double>(), 40000 / 44100.0, 1e-9);
    ASSERT_EQ(a["per_channel"].size(), 2u);
    for (const auto& ch : a["per_channel"]) {
        // The noise was 900 per sample; any sane estimate is within a factor 2.
        EXPECT_GT(ch["noise_sigma"].get<double>(), 450.0);
        EXPECT_LT(ch["noise_sigma"].get<double>(), 1800.0);
        EXPECT_GE(ch["noise_sigma_per_block"].size(), 1u);
        ASSERT_EQ(ch["thresholds_per_level"].size(), 6u);
        for (const auto& t : ch["thresholds_per_level"])
            EXPECT_GE(t.get<double>(), 0.0);
    }
    const auto& m = doc["inputs"][1];
    EXPECT_EQ(m["result"], "failed");
    EXPECT_NE(m["error"].get<std::string>().find("missing.wav"), std::string::npos);
    EXPECT_EQ(doc["failed"], 1);
}

} // namespace

namespace {

// 50.3 Hz hum with harmonics 2, 3 and 5 at amplitude a.
std::vector<double> mains(std::size_t frames, double a)
{
    std::vector<double> h(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        h[i] = a * (std::sin(2 * M_PI * 50.3 * t) + 0.5 * std::sin(2 * M_PI * 100.6 * t + 1) +
                    0.6 * std::sin(2 * M_PI * 150.9 * t + 2) + 0.3 * std::sin(2 * M_PI * 251.5 * t + 3));
    }
    return h;
}

} // namespace

// A noise-only recording of hum: its profile keeps the hum, and a run with
// the profile (or the profile saved as JSON) notches the hum off tones
// under it at 0 dB, saying so.
TEST(ProfileHum, NoiseRecordingsHumIsNotchedInTheInput)
{
    TempDir dir;
    writeRecording(dir.File("noise.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {mains(3 * 48000, 0.1)});
    const std::size_t frames = 4 * 48000;
    std::vector<double> tones(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        tones[i] = 0.1 * (std::sin(2 * M_PI * 440 * t) + 0.5 * std::sin(2 * M_PI * 1188 * t + 1.0));
    }
    std::vector<double> hum = mains(frames, 1.0), in(frames);
    double pt = 0, ph = 0;
    for (std::size_t i = 0; i < frames; ++i) pt += tones[i] * tones[i], ph += hum[i] * hum[i];
    for (std::size_t i = 0; i < frames; ++i) in[i] = tones[i] + std::sqrt(pt / ph) * hum[i];
    writeRecording(dir.File("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {in});

    const Result r = runTool({"--noise-profile", dir.File("noise.wav"), "--save-profile", dir.File("p.json"), "-o",
                              dir.File("a.wav"), dir.File("in.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(hum at 50\.[23]\d Hz removed \(noise profile\))"))) << r.err;
    const auto profile = nlohmann::json::parse(readText(dir.File("p.json")));
    ASSERT_TRUE(profile.contains("hum")) << profile.dump();
    EXPECT_NEAR(profile["hum"][0]["fundamental"].get<double>(), 50.3, 0.05);
    const Decoded a = readRecording(dir.File("a.wav"));
    EXPECT_NEAR(snrDb(tones, in), 0.0, 0.1);
    EXPECT_GT(snrDb(tones, a.channels[0]), 20.0);

    const Result again =
        runTool({"-q", "--noise-profile", dir.File("p.json"), "-o", dir.File("b.wav"), dir.File("in.wav")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(readRecording(dir.File("b.wav")).channels, a.channels);
}
