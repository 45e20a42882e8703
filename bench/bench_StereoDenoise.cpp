// One de-noising pass of a stereo window as the Analyze command does it:
// per channel Decompose, the soft rule on levels 1 to 3 at 3276.8 (levels
// 4 to 7 and the approximation copied), Reconstruct; 16384 samples per
// channel, J = 7, RI(4,3)-spline and Daubechies(3). Each on every vector
// path the CPU has (argument: 0 SSE2, 1 AVX2, 2 AVX-512);
// BM_RIStereoDenoiseFast the RI pass with the fast paths on (the analysis
// by FFT, fused multiply-add where the CPU has it) on the widest path.
//
// The counter macs is the multiply-adds of one pass, counted from the
// filter lengths; BM_PeakMac measures the machine's multiply-add rate
// without fused multiply-add (independent vector multiplies and adds held in
// registers) on each path, so that time / (macs / peak rate) is the pass's
// distance from the floor, both measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "CRISplineMra00.h"
#include "CRealMra00.h"
#include "Shrink.h"
#include "SimdPath.h"
#include "SimdVec.h"

namespace {

constexpr int kLength = 16384;
constexpr int kLevel = 7;
constexpr double kThreshold = 3276.8;

std::vector<double> Audio(int n, std::uint32_t nSeed)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        nSeed = nSeed * 1664525u + 1013904223u;
        const double dNoise = static_cast<double>(static_cast<int>(nSeed >> 20) - 2048);
        v[i] = std::round(12000.0 * std::sin(0.031 * i) + 5000.0 * std::sin(0.37 * i) + dNoise);
    }
    return v;
}

// The window's thresholding with its default fields.
void Threshold(const CoefPair& in, const CoefPair& out)
{
    const int nCoarse = kLength >> kLevel;
    for (int i = 0; i < 2 * (kLength >> 4); ++i) {
        out.re[i] = in.re[i];
        out.im[i] = in.im[i];
    }
    for (int j = 1; j <= 3; ++j) {
        const int n = kLength >> j;
        denoise::shrinkBand(denoise::Shape::Soft, kThreshold, in.re + n, in.im + n, out.re + n, out.im + n, n);
    }
    (void)nCoarse;
}

// Sum over levels of the band length: sum_j L >> j.
double BandSum()
{
    double d = 0;
    for (int j = 1; j <= kLevel; ++j)
        d += kLength >> j;
    return d;
}

// RI: prefilter 63 / 74 taps per sample; analysis 75 + 69 (cubic) and
// 72 + 68 (quadratic) taps per band output; synthesis 16 / 12 taps per
// output pair; Phi 3 / 2 taps per sample.
double RIMacsPerChannel()
{
    const double L = kLength, B = BandSum();
    return (63 + 74) * L + (75 + 69 + 72 + 68) * B + (16 + 12) * B + (3 + 2) * L;
}

// Daubechies(3): 6 taps per output of both bands in analysis and synthesis.
double Db3MacsPerChannel()
{
    return 2 * 2 * 6 * BandSum();
}

bool UsePath(benchmark::State& state)
{
    const auto path = static_cast<simd::Path>(state.range(0));
    if (!simd::Use(path)) {
        state.SkipWithError("path not supported by this CPU");
        return false;
    }
    state.SetLabel(simd::Name(path));
    return true;
}

template <class Engine>
void RunStereo(benchmark::State& state, Engine& engine, double dMacsPerChannel)
{
    const std::vector<double> left = Audio(kLength, 1), right = Audio(kLength, 2);
    std::vector<double> re(kLength), im(kLength), re2(kLength), im2(kLength), out0(kLength), out1(kLength);
    const CoefPair coef{re.data(), im.data()}, coefOut{re2.data(), im2.data()};
    const int nCoarse = kLength >> kLevel;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            engine.Decompose(coef, (c ? right : left).data(), kLevel, nCoarse, 0);
            Threshold(coef, coefOut);
            engine.Reconstruct((c ? out1 : out0).data(), coefOut, kLevel, nCoarse, 0);
        }
        benchmark::DoNotOptimize(out0.data());
        benchmark::DoNotOptimize(out1.data());
        benchmark::ClobberMemory();
    }
    state.counters["macs"] = 2 * dMacsPerChannel;
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(kLength));
    simd::Use(simd::Best());
}

void BM_RIStereoDenoise(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    CRISplineMra00 mra;
    if (!mra.Init(kLength)) {
        state.SkipWithError("Init failed");
        return;
    }
    RunStereo(state, mra, RIMacsPerChannel());
}

void BM_RIStereoDenoiseFast(benchmark::State& state)
{
    const simd::FusedScope fast(true);
    CRISplineMra00 mra;
    if (!mra.Init(kLength)) {
        state.SkipWithError("Init failed");
        return;
    }
    state.SetLabel(simd::Name(simd::Best()));
    RunStereo(state, mra, RIMacsPerChannel());
}

void BM_Db3StereoDenoise(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    CRealMra00 mra;
    if (!mra.Init(1, kLength)) {
        state.SkipWithError("Init failed");
        return;
    }
    RunStereo(state, mra, Db3MacsPerChannel());
}

// nRounds rounds of 8 independent multiply-then-add chains in registers
// (named variables: an array would live in memory). The barrier keeps the
// product from being hoisted out of the loop.
template <class V>
WB_INLINE double PeakBody(long nRounds)
{
    const V w = simd::Splat<V>(0.999999);
    V x0 = simd::Splat<V>(1e-9), x1 = x0 * 2, x2 = x0 * 3, x3 = x0 * 4, x4 = x0 * 5, x5 = x0 * 6, x6 = x0 * 7,
      x7 = x0 * 8;
    V a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
    for (long r = 0; r < nRounds; ++r) {
        asm volatile("" : "+v"(x0), "+v"(x1), "+v"(x2), "+v"(x3), "+v"(x4), "+v"(x5), "+v"(x6), "+v"(x7));
        a0 = w * x0 + a0;
        a1 = w * x1 + a1;
        a2 = w * x2 + a2;
        a3 = w * x3 + a3;
        a4 = w * x4 + a4;
        a5 = w * x5 + a5;
        a6 = w * x6 + a6;
        a7 = w * x7 + a7;
    }
    const V sum = ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
    double s = 0;
    for (int l = 0; l < simd::Lanes<V>::n; ++l)
        s += sum[l];
    return s;
}

double PeakSse2(long n)
{
    return PeakBody<simd::Vec2>(n);
}
#if WB_SIMD_X86
WB_TARGET_AVX2 double PeakAvx2(long n)
{
    return PeakBody<simd::Vec4>(n);
}
WB_TARGET_AVX512 double PeakAvx512(long n)
{
    return PeakBody<simd::Vec8>(n);
}
#endif

void BM_PeakMac(benchmark::State& state)
{
    if (!UsePath(state))
        return;
    const auto path = static_cast<simd::Path>(state.range(0));
    constexpr long kRounds = 1 << 16;
    int nLanes = 2;
    for (auto _ : state) {
        double d = 0;
        switch (path) {
        case simd::Path::Sse2:
            d = PeakSse2(kRounds);
            break;
#if WB_SIMD_X86
        case simd::Path::Avx2:
            d = PeakAvx2(kRounds), nLanes = 4;
            break;
        case simd::Path::Avx512:
            d = PeakAvx512(kRounds), nLanes = 8;
            break;
#endif
        default:
            break;
        }
        benchmark::DoNotOptimize(d);
    }
    // items: multiply-adds.
    state.SetItemsProcessed(state.iterations() * kRounds * 8 * nLanes);
}

} // namespace

BENCHMARK(BM_PeakMac)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RIStereoDenoise)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RIStereoDenoiseFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Db3StereoDenoise)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
