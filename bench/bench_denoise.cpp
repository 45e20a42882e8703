// The de-noising core on a 10-minute stereo 44.1 kHz recording held in
// memory as 16-bit samples (a source that converts on read, a sink that
// keeps nothing), reported as multiples of real time: x_realtime is seconds
// of audio per second of wall time, x_per_cpu seconds of audio per second of
// CPU time of the whole process (all threads) - on a shared machine the
// steadier figure, and for one worker the single-core speed. The peer in the same run is
// the engine alone: decompose + soft threshold + reconstruct of plain
// consecutive 2^14 blocks without margins, the floor the core's margins
// and bookkeeping are measured against.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "BlockPlan.h"
#include "Denoiser.h"
#include "Depth.h"
#include "Shrink.h"
#include "Transform.h"

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kFrames = std::int64_t{10} * 60 * kRate;
constexpr int kChannels = 2;
constexpr double kSeconds = static_cast<double>(kFrames) / kRate;

// Speech-like test material: a few drifting tones with an envelope, plus
// white noise, interleaved 16-bit.
const std::vector<std::int16_t>& recording()
{
    static const std::vector<std::int16_t> pcm = [] {
        std::vector<std::int16_t> v(static_cast<std::size_t>(kFrames * kChannels));
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 600.0);
        for (std::int64_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double env = 0.6 + 0.4 * std::sin(2 * 3.141592653589793 * 0.7 * t);
            const double s = env * (6000 * std::sin(2 * 3.141592653589793 * 220 * t) +
                                    3000 * std::sin(2 * 3.141592653589793 * 1330 * t));
            for (int c = 0; c < kChannels; ++c) {
                const double v2 = std::clamp(s + noise(rng), -32768.0, 32767.0);
                v[static_cast<std::size_t>(i * kChannels + c)] = static_cast<std::int16_t>(std::lround(v2));
            }
        }
        return v;
    }();
    return pcm;
}

class PcmSource final : public denoise::Source {
public:
    std::int64_t frames() const override { return kFrames; }
    int channels() const override { return kChannels; }
    bool read(std::int64_t first, std::int64_t count, double* const* ch, std::string&) override
    {
        const auto& pcm = recording();
        for (std::int64_t i = 0; i < count; ++i)
            for (int c = 0; c < kChannels; ++c)
                ch[c][i] = pcm[static_cast<std::size_t>((first + i) * kChannels + c)];
        return true;
    }
};

class NullSink final : public denoise::Sink {
public:
    double checksum = 0;
    bool write(const double* const* ch, std::int64_t count, std::string&) override
    {
        if (count > 0) checksum += ch[0][count - 1];
        return true;
    }
};

// Runs the core with s over the recording once an iteration, and reports
// seconds of audio per second of wall and of CPU time.
void runTimed(benchmark::State& state, const denoise::Settings& s)
{
    recording();
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        PcmSource source;
        NullSink sink;
        denoise::Report report;
        std::string error;
        if (!denoise::run(source, sink, s, {}, report, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(sink.checksum);
    }
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_per_cpu"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}

const char* const kWavelets[] = {"ri-spline", "db3"};
const char* const kRules[] = {"fixed", "sure", "none", "universal"};

// Args: wavelet index, threads, block power, rule index (fixed at 1000 on
// levels 1 to 3, the default sure, none).
void BM_Denoise(benchmark::State& state)
{
    denoise::Settings s;
    s.wavelet = kWavelets[state.range(0)];
    s.levels = 7;
    s.threads = static_cast<int>(state.range(1));
    s.blockPow = static_cast<int>(state.range(2));
    s.rule = kRules[state.range(3)];
    s.fixed.reference = 1000.0;
    runTimed(state, s);
    state.SetLabel(std::string(kWavelets[state.range(0)]) + " J=7 N=" + std::to_string(state.range(2)) +
                   " threads=" + std::to_string(state.range(1)) + " rule=" + kRules[state.range(3)]);
}

// What the command line runs by default: its depth at 44.1 kHz, its block
// size for the wavelet at that depth, fused multiply-adds, the noise tracked
// per level, the rule sure (or fixed and universal, for the ratios of the
// automatic rules to it), one thread. Args: wavelet index, rule index.
void BM_DenoiseAsTheToolRuns(benchmark::State& state)
{
    denoise::Settings s;
    s.wavelet = kWavelets[state.range(0)];
    s.levels = denoise::levelsForRate(44100.0);
    s.trackLevels = true;
    s.threads = 1;
    s.blockPow = denoise::defaultBlockPow(s.wavelet, s.levels);
    s.fused = true;
    s.rule = kRules[state.range(1)];
    s.fixed.reference = 1000.0;
    runTimed(state, s);
    state.SetLabel(std::string(kWavelets[state.range(0)]) + " J=" + std::to_string(s.levels) +
                   " N=" + std::to_string(s.blockPow) + " threads=1 fused tracked rule=" + kRules[state.range(1)]);
}

// The peer: the engine alone over the same number of samples, in plain
// blocks of 2^N without margins, one thread. Args: wavelet index, N.
void BM_EngineOnly(benchmark::State& state)
{
    const int L = 1 << state.range(1), J = 7;
    std::string error;
    auto t = denoise::makeTransform(kWavelets[state.range(0)], error);
    if (!t || !t->init(L)) {
        state.SkipWithError("init failed");
        return;
    }
    const auto& pcm = recording();
    std::vector<double> x(L), re(L), im(L), y(L);
    const denoise::CoefSpan c{re, im};
    const std::int64_t blocks = kFrames / L;
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        for (int ch = 0; ch < kChannels; ++ch) {
            for (std::int64_t b = 0; b < blocks; ++b) {
                for (int i = 0; i < L; ++i) x[i] = pcm[static_cast<std::size_t>((b * L + i) * kChannels + ch)];
                t->decompose(c, x.data(), J, L);
                for (int j = 1; j <= 3; ++j) {
                    const int n = L >> j;
                    denoise::shrinkBand(denoise::Shape::Soft, 1000.0, re.data() + n, im.data() + n, re.data() + n,
                                        im.data() + n, n);
                }
                t->reconstruct(y.data(), c, J, L);
                benchmark::DoNotOptimize(y.data());
            }
        }
    }
    state.SetLabel(std::string(kWavelets[state.range(0)]) + " J=7 plain 2^" + std::to_string(state.range(1)) +
                   " blocks");
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const double audio = static_cast<double>(blocks * L) / kRate * static_cast<double>(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    state.counters["x_per_cpu"] = audio / cpu;
}

} // namespace

BENCHMARK(BM_EngineOnly)->Args({0, 14})->Args({0, 16})->Args({1, 14})->Args({1, 16})->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(
    benchmark::kSecond);
// Every rule and wavelet: one thread at N = 14 and 16, two threads at N = 14.
void denoiseArgs(benchmark::internal::Benchmark* b)
{
    for (int rule = 0; rule < 3; ++rule)
        for (int wavelet = 0; wavelet < 2; ++wavelet)
            for (int threads = 1; threads <= 2; ++threads)
                for (int pow : {14, 16})
                    if (threads == 1 || pow == 14) b->Args({wavelet, threads, pow, rule});
}
BENCHMARK(BM_DenoiseAsTheToolRuns)
    ->Args({0, 1})
    ->Args({0, 3})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 3})
    ->Args({1, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Denoise)
    ->Apply(denoiseArgs)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
