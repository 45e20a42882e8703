// Speed of the RI(4,3)-spline transform on one channel: decompose followed by
// reconstruct, alone and with the soft thresholding of the workbench between
// them. Items are samples, so items_per_second is samples per second.
// BM_Decompose's and BM_Reconstruct's second argument turns on the fast paths (simd::FusedScope:
// fused multiply-adds, the analysis by FFT where it pays) against the exact
// direct sums.
#include "CRISplineMra00.h"
#include "SimdPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Depth of every run; the coarse band is nLength >> 7 coefficients, so 16 for 2048 samples and 128
// for 16384.
constexpr int kLevel = 7;
constexpr double kThreshold = 3276.8;

// The generator's seed is fixed, so every run and every size sees the same test signal.
std::vector<double> Audio(int n)
{
    std::vector<double> v(n);
    std::uint32_t nSeed = 12345;
    for (int i = 0; i < n; ++i) {
        nSeed = nSeed * 1664525u + 1013904223u;
        // nSeed >> 20 keeps the top 12 bits (0 to 4095), so the noise lies in [-2048, 2047].
        const double dNoise = static_cast<double>(static_cast<int>(nSeed >> 20) - 2048);
        v[i] = std::round(12000.0 * std::sin(0.031 * i) + 5000.0 * std::sin(0.37 * i) + dNoise);
    }
    return v;
}

// Soft rule on the complex magnitude for every detail coefficient; the
// approximation is copied.
void SoftThreshold(const CoefPair& out, const CoefPair& in, int nLength, int nCoarse, double t)
{
    // The first nCoarse entries are the approximation and pass through unchanged.
    for (int i = 0; i < nCoarse; ++i) {
        out.re[i] = in.re[i];
        out.im[i] = in.im[i];
    }
    for (int i = nCoarse; i < nLength; ++i) {
        // Shrinks the magnitude by t and keeps the phase: re = 3, im = 4, t = 2 gives m = 5 and an
        // output of (1.8, 2.4), magnitude 3; at or below t both parts become 0.
        const double m = std::sqrt(in.re[i] * in.re[i] + in.im[i] * in.im[i]);
        // The m > 0.0 test keeps the division by m away from zero even if t is not positive.
        if (m > t && m > 0.0) {
            out.re[i] = ((m - t) * in.re[i]) / m;
            out.im[i] = ((m - t) * in.im[i]) / m;
        } else {
            out.re[i] = 0.0;
            out.im[i] = 0.0;
        }
    }
}

void RunChannel(benchmark::State& state, bool bThreshold)
{
    const int nLength = static_cast<int>(state.range(0));
    const int nCoarse = nLength >> kLevel;
    CRISplineMra00 mra;
    if (!mra.Init(nLength)) {
        state.SkipWithError("Init failed");
        return;
    }
    const std::vector<double> signal = Audio(nLength);
    // The thresholded coefficients go to re2/im2, so the decomposed coefficients are never changed
    // by the rule.
    std::vector<double> re(nLength), im(nLength), re2(nLength), im2(nLength), out(nLength);
    const CoefPair coef{re.data(), im.data()};
    const CoefPair coefOut{re2.data(), im2.data()};
    for (auto _ : state) {
        mra.Decompose(coef, signal.data(), kLevel, nCoarse, 0);
        if (bThreshold) {
            // Only the thresholded copy is reconstructed, so the threshold case costs one extra
            // pass over all nLength coefficients.
            SoftThreshold(coefOut, coef, nLength, nCoarse, kThreshold);
            mra.Reconstruct(out.data(), coefOut, kLevel, nCoarse, 0);
        } else {
            mra.Reconstruct(out.data(), coef, kLevel, nCoarse, 0);
        }
        // Marking the output as used and clobbering memory stops the compiler from dropping the
        // work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One item per input sample, so items_per_second reads as samples per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nLength));
}

void BM_DecomposeReconstruct(benchmark::State& state)
{
    RunChannel(state, false);
}

void BM_DecomposeThresholdReconstruct(benchmark::State& state)
{
    RunChannel(state, true);
}

void BM_Decompose(benchmark::State& state)
{
    const int nLength = static_cast<int>(state.range(0));
    // The scope sets the fast paths for the whole benchmark: argument 1 turns them on and 0 keeps
    // the exact direct sums.
    const simd::FusedScope fast(state.range(1) != 0);
    CRISplineMra00 mra;
    if (!mra.Init(nLength)) {
        state.SkipWithError("Init failed");
        return;
    }
    const std::vector<double> signal = Audio(nLength);
    std::vector<double> re(nLength), im(nLength);
    for (auto _ : state) {
        mra.Decompose(CoefPair{re.data(), im.data()}, signal.data(), kLevel, nLength >> kLevel, 0);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nLength));
}

void BM_Reconstruct(benchmark::State& state)
{
    const int nLength = static_cast<int>(state.range(0));
    const simd::FusedScope fast(state.range(1) != 0);
    CRISplineMra00 mra;
    if (!mra.Init(nLength)) {
        state.SkipWithError("Init failed");
        return;
    }
    const std::vector<double> signal = Audio(nLength);
    std::vector<double> re(nLength), im(nLength), out(nLength);
    const CoefPair coef{re.data(), im.data()};
    // The coefficients are built once, outside the timed loop; only Reconstruct is timed, and each
    // iteration reads the same coefficients.
    mra.Decompose(coef, signal.data(), kLevel, nLength >> kLevel, 0);
    for (auto _ : state) {
        mra.Reconstruct(out.data(), coef, kLevel, nLength >> kLevel, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nLength));
}

} // namespace

BENCHMARK(BM_DecomposeReconstruct)->Arg(2048)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecomposeThresholdReconstruct)->Arg(2048)->Arg(16384)->Unit(benchmark::kMillisecond);
// ArgsProduct runs each of the eight sizes with the fast paths off and on, 16 cases in all.
BENCHMARK(BM_Decompose)
    ->ArgsProduct({{1024, 2048, 4096, 16384, 32768, 65536, 131072, 262144}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reconstruct)->ArgsProduct({{2048, 16384, 65536, 262144}, {0, 1}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
