// Cost of the automatic rules' decision on one block of 2^14 samples of
// noisy audio through the RI-spline engine at depth 7, beside its peer, the
// engine's decompose + reconstruct of the same block; and the same on the
// command line's default block (2^18 samples, depth 9) with every level's
// noise given, as the tracked noise gives it, including the Wiener blend's
// gain and the level measurements of the tracking pass; and db3's SureShrink
// and level measurements on its default block at that depth (2^16). Items
// are samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "AutoRules.h"
#include "NoiseTracker.h"
#include "Sure.h"
#include "Transform.h"
#include "WienerShrink.h"

namespace {

constexpr int kLength = 1 << 14;
constexpr int kLevels = 7;

std::vector<double> NoisyAudio(int length = kLength)
{
    std::vector<double> v(length);
    std::uint32_t seed = 12345;
    for (int i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(static_cast<int>(seed >> 20) - 2048);
        v[i] = 12000.0 * std::sin(0.031 * i) * std::sin(0.0007 * i) + 5000.0 * std::sin(0.37 * i) + noise;
    }
    return v;
}

struct Block {
    std::unique_ptr<denoise::Transform> transform;
    std::vector<double> signal = NoisyAudio();
    std::vector<double> re = std::vector<double>(kLength), im = std::vector<double>(kLength);
    Block()
    {
        std::string error;
        transform = denoise::makeTransform("ri-spline", error);
        transform->init(kLength);
        transform->decompose({re, im}, signal.data(), kLevels, kLength);
    }
};

void BM_TransformPair(benchmark::State& state)
{
    Block b;
    std::vector<double> out(kLength);
    for (auto _ : state) {
        b.transform->decompose({b.re, b.im}, b.signal.data(), kLevels, kLength);
        b.transform->reconstruct(out.data(), {b.re, b.im}, kLevels, kLength);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}

void BM_Decide(benchmark::State& state, const char* name, bool chooseShape)
{
    Block b;
    std::string error;
    denoise::AutoOptions options;
    options.chooseShape = chooseShape;
    auto rule = denoise::makeAutomaticRule(name, 1.0, options, error);
    rule->prepare(*b.transform, kLength, kLevels, error);
    denoise::LevelThresholds lt;
    for (auto _ : state) {
        rule->decide({b.re.data(), b.im.data()}, kLength, kLevels, std::nan(""), lt);
        benchmark::DoNotOptimize(lt.t.data());
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}

// The command line's default block and depth with ri-spline (and db3, whose
// default block at that depth is 2^16).
constexpr int kToolLength = 1 << 18;
constexpr int kToolLevels = 9;

struct ToolBlock {
    std::unique_ptr<denoise::Transform> transform;
    int length;
    std::vector<double> signal, re, im;
    explicit ToolBlock(const char* wavelet = "ri-spline")
        : length(std::string(wavelet) == "db3" ? 1 << 16 : kToolLength), signal(NoisyAudio(length)),
          re(length), im(length)
    {
        std::string error;
        transform = denoise::makeTransform(wavelet, error);
        transform->init(length);
        transform->decompose({re, im}, signal.data(), kToolLevels, length);
    }
};

void BM_ToolTransformPair(benchmark::State& state, const char* wavelet)
{
    ToolBlock b(wavelet);
    std::vector<double> out(b.length);
    for (auto _ : state) {
        b.transform->decompose({b.re, b.im}, b.signal.data(), kToolLevels, b.length);
        b.transform->reconstruct(out.data(), {b.re, b.im}, kToolLevels, b.length);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * b.length);
}

// decideLevels with each level's noise that of the test signal's noise
// (uniform, deviation about 1182) through the engine (none in a real
// engine's imaginary part).
void BM_ToolDecideLevels(benchmark::State& state, const char* name, const char* wavelet, bool sorted = false)
{
    ToolBlock b(wavelet);
    std::string error;
    denoise::AutoOptions options;
    options.exactSearch = sorted;
    auto rule = denoise::makeAutomaticRule(name, 1.0, options, error);
    rule->prepare(*b.transform, b.length, kToolLevels, error);
    std::vector<double> gains;
    rule->whiteGains(gains);
    denoise::LevelNoise noise;
    noise.devRe.assign(kToolLevels + 1, 0.0);
    noise.devIm.assign(kToolLevels + 1, 0.0);
    const bool complex = b.transform->isComplex();
    for (int j = 1; j <= kToolLevels; ++j) {
        noise.devRe[j] = 1182.0 * std::sqrt(complex ? gains[j] / 2 : gains[j]);
        noise.devIm[j] = complex ? noise.devRe[j] : 0.0;
    }
    denoise::LevelThresholds lt;
    for (auto _ : state) {
        rule->decideLevels({b.re.data(), b.im.data()}, b.length, kToolLevels, noise, lt);
        benchmark::DoNotOptimize(lt.t.data());
    }
    state.SetItemsProcessed(state.iterations() * b.length);
}

// The Wiener gain of the blend on every detail level.
void BM_ToolWienerGain(benchmark::State& state)
{
    ToolBlock b;
    std::vector<double> re(kToolLength), im(kToolLength);
    for (auto _ : state) {
        for (int j = 1; j <= kToolLevels; ++j) {
            const int n = kToolLength >> j;
            std::copy(b.re.begin() + n, b.re.begin() + 2 * n, re.begin());
            std::copy(b.im.begin() + n, b.im.begin() + 2 * n, im.begin());
            denoise::wienerRemoved(re.data(), im.data(), n, 1e6, denoise::kBlendFloor);
        }
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(state.iterations() * kToolLength);
}

// The tracking pass's measurements of every level of the block.
void BM_ToolMeasureLevels(benchmark::State& state, const char* wavelet)
{
    ToolBlock b(wavelet);
    const bool complex = std::string(wavelet) != "db3";
    std::vector<denoise::LevelStats> stats;
    for (auto _ : state) {
        denoise::measureLevels({b.re.data(), b.im.data()}, b.length, kToolLevels, complex, 0, b.length, stats);
        benchmark::DoNotOptimize(stats.data());
    }
    state.SetItemsProcessed(state.iterations() * b.length);
}

// SureShrink's minimiser on one real band of n coefficients (noise plus a
// tone, as a db3 level holds them): from buckets (arg 1 = 0) or from the
// whole band sorted (1).
void BM_SureShrinkBand(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> audio = NoisyAudio(n);
    std::vector<double> re(n), im(n, 0.0);
    for (int i = 0; i < n; ++i) re[i] = audio[i] / 1182.0;
    const denoise::BandNoise noise{1.0, 0.0};
    const double cap = std::sqrt(2 * std::log(double(n)));
    thread_local denoise::SortedBand band;
    for (auto _ : state) {
        denoise::SureChoice c;
        if (state.range(1) == 0) {
            c = denoise::minimiseSureSoftBucketed(re.data(), im.data(), n, noise, cap);
        } else {
            denoise::sortBand(re.data(), im.data(), n, noise, cap, band);
            c = denoise::minimiseSureSoft(band, cap);
        }
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_TransformPair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, universal, "universal", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, bayes, "bayes", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, sure_soft_only, "sure", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, sure, "sure", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolTransformPair, ri_spline, "ri-spline")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolDecideLevels, sure, "sure", "ri-spline")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolDecideLevels, universal, "universal", "ri-spline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolWienerGain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolMeasureLevels, ri_spline, "ri-spline")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolTransformPair, db3, "db3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolDecideLevels, db3_sure, "sure", "db3")->Unit(benchmark::kMicrosecond);
// The reference: SureShrink's minimum from the whole band sorted.
BENCHMARK_CAPTURE(BM_ToolDecideLevels, db3_sure_sorted, "sure", "db3", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToolMeasureLevels, db3, "db3")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SureShrinkBand)->ArgsProduct({{256, 1024, 4096, 16384, 65536}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
