// Cost of a run's set-up: the engine's filters for the block (init) and the
// automatic rule's noise calibration (prepare), at depth 12 and at the
// deepest depth the core accepts with the largest block, for every engine.
// Beside it, its peer: one decompose of a block of the same length and
// depth, in the same iteration.
// Counters: setup_s (mean wall time), setup_cpu_s (mean CPU time of the
// thread, the steadier figure on a shared machine), peer_s (mean),
// setup_ratio = setup / peer, and within_1s (1 when every set-up took at
// most one second of CPU time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Denoiser.h"
#include "Limits.h"
#include "Rule.h"
#include "Transform.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

bool Accepted(const std::string& wavelet, const std::string& rule, int levels, int blockPow)
{
    denoise::Settings s;
    s.wavelet = wavelet;
    s.rule = rule;
    s.levels = levels;
    s.blockPow = blockPow;
    return denoise::check(s).ok();
}

// The smallest block the core accepts at this depth; 0 for none.
int LeastAcceptedPow(const std::string& wavelet, const std::string& rule, int levels)
{
    for (int n = denoise::kMinBlockPow; n <= denoise::kMaxBlockPow; ++n)
        if (Accepted(wavelet, rule, levels, n)) return n;
    return 0;
}

// The deepest depth the core accepts with this block; 0 for none.
int DeepestAccepted(const std::string& wavelet, const std::string& rule, int blockPow)
{
    for (int j = denoise::kMaxLevels; j >= denoise::kMinLevels; --j)
        if (Accepted(wavelet, rule, j, blockPow)) return j;
    return 0;
}

void BM_Setup(benchmark::State& state, std::string wavelet, std::string ruleName, int levels, int blockPow)
{
    const int length = 1 << blockPow;
    std::vector<double> x(static_cast<std::size_t>(length)), re(x.size()), im(x.size());
    std::uint32_t seed = 2024;
    for (int i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[static_cast<std::size_t>(i)] =
            8000.0 * std::sin(0.021 * i) + static_cast<double>(static_cast<int>(seed >> 20) - 2048);
    }
    double setup = 0.0, setupCpu = 0.0, peer = 0.0, worst = 0.0;
    for (auto _ : state) {
        std::string error;
        const Clock::time_point s0 = Clock::now();
        const double c0 = ThreadCpuSeconds();
        auto transform = denoise::makeTransform(wavelet, error);
        auto rule = denoise::makeRule(ruleName, denoise::FixedSettings{}, 1.0, error);
        if (!transform || !rule || !transform->init(length) ||
            !rule->prepare(*transform, length, levels, error)) {
            state.SkipWithError(("set-up failed: " + error).c_str());
            return;
        }
        const double cpu = ThreadCpuSeconds() - c0;
        setup += Seconds(Clock::now() - s0);
        setupCpu += cpu;
        worst = std::max(worst, cpu);

        const Clock::time_point p0 = Clock::now();
        transform->decompose({re, im}, x.data(), levels, length);
        peer += Seconds(Clock::now() - p0);
        benchmark::DoNotOptimize(re.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["setup_s"] = setup / n;
    state.counters["setup_cpu_s"] = setupCpu / n;
    state.counters["peer_s"] = peer / n;
    state.counters["setup_ratio"] = peer > 0 ? setup / peer : 0.0;
    state.counters["within_1s"] = worst <= 1.0 ? 1 : 0;
}

void Register()
{
    const int most = denoise::kMaxBlockPow;
    for (const std::string& wavelet : denoise::transformNames()) {
        for (const std::string rule : {"sure", "universal"}) {
            std::vector<std::pair<int, int>> cases;  // (levels, blockPow)
            if (const int n = LeastAcceptedPow(wavelet, rule, 12); n > 0) {
                cases.emplace_back(12, n);
                if (n != most && Accepted(wavelet, rule, 12, most)) cases.emplace_back(12, most);
            }
            if (const int j = DeepestAccepted(wavelet, rule, most); j > 0 && j != 12) cases.emplace_back(j, most);
            for (const auto& [j, n] : cases) {
                const std::string name = "BM_Setup/" + wavelet + "/" + rule + "/J" + std::to_string(j) + "/N" +
                                         std::to_string(n);
                benchmark::RegisterBenchmark(name.c_str(), BM_Setup, wavelet, rule, j, n)
                    ->Iterations(2)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
