// Throughput of the orthogonal MRA with the workbench's filter (kind 1,
// order-3 Daubechies): Decompose + Reconstruct at J = 7, with and without a
// soft thresholding of every detail band in between, in samples per second
// (items_per_second). tools/bench_pywt_db3.py measures PyWavelets'
// wavedec + waverec on the same sizes for comparison.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "COrthoMra00.h"

namespace {

constexpr int kLevels = 7;

std::vector<double> Noise(int n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

// Soft rule: shrink toward 0 by t, 0 inside [-t, t]; written as
// v - clamp(v, -t, t) so that it compiles without branches.
void SoftThreshold(double* coef, int first, int last, double t)
{
    for (int i = first; i < last; ++i) {
        const double v = coef[i];
        const double inside = v < t ? v : t;
        coef[i] = v - (inside > -t ? inside : -t);
    }
}

void RunMra(benchmark::State& state, bool threshold)
{
    const int L = static_cast<int>(state.range(0));
    COrthoMra00 mra;
    if (!mra.Init(1, L)) {
        state.SkipWithError("Init failed");
        return;
    }
    const auto x = Noise(L);
    std::vector<double> coef(L), y(L);
    const int coarse = L >> kLevels;
    for (auto _ : state) {
        mra.Decompose(coef.data(), x.data(), kLevels, coarse, 0);
        if (threshold)
            SoftThreshold(coef.data(), coarse, L, 0.25);
        mra.Reconstruct(y.data(), coef.data(), kLevels, coarse, 0);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(L));
}

void BM_DecomposeReconstruct(benchmark::State& state)
{
    RunMra(state, false);
}

void BM_DecomposeThresholdReconstruct(benchmark::State& state)
{
    RunMra(state, true);
}

}  // namespace

BENCHMARK(BM_DecomposeReconstruct)->Arg(2048)->Arg(16384);
BENCHMARK(BM_DecomposeThresholdReconstruct)->Arg(2048)->Arg(16384);

BENCHMARK_MAIN();
