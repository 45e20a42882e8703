// Cost of the automatic rules' decision on one block of 2^14 samples of
// noisy audio through the RI-spline engine at depth 7, beside its peer, the
// engine's decompose + reconstruct of the same block. Items are samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AutoRules.h"
#include "Transform.h"

namespace {

constexpr int kLength = 1 << 14;
constexpr int kLevels = 7;

std::vector<double> NoisyAudio()
{
    std::vector<double> v(kLength);
    std::uint32_t seed = 12345;
    for (int i = 0; i < kLength; ++i) {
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

BENCHMARK(BM_TransformPair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, universal, "universal", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, bayes, "bayes", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, sure_soft_only, "sure", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decide, sure, "sure", true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
