// How soon one long transform answers a cancel: a block of 2^22 samples at
// depth 9, the flag raised from another thread half-way through. Beside it,
// its peer: the same transform run to the end, in the same iteration.
// Counters: latency_ms (flag raised to transform returned, mean), worst_ms,
// full_ms (the peer) and latency_ratio = latency / full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Transform.h"

namespace {

constexpr int kLength = 1 << 22;
constexpr int kLevels = 9;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_CancelLatency(benchmark::State& state, const char* wavelet, bool decompose)
{
    std::string error;
    auto t = denoise::makeTransform(wavelet, error);
    if (!t || !t->init(kLength)) {
        state.SkipWithError("no engine");
        return;
    }
    std::vector<double> x(kLength), y(kLength), re(kLength), im(kLength);
    for (int i = 0; i < kLength; ++i) x[i] = std::sin(0.01 * i) + 0.1 * std::sin(1.7 * i);
    const denoise::CoefSpan c{re, im};
    t->decompose(c, x.data(), kLevels, kLength);
    std::atomic<bool> cancel{false};
    t->setCancel(&cancel);
    auto once = [&] {
        return decompose ? t->decompose(c, x.data(), kLevels, kLength)
                         : t->reconstruct(y.data(), c, kLevels, kLength);
    };
    double sumLatency = 0.0, worst = 0.0, sumFull = 0.0;
    int late = 0;
    for (auto _ : state) {
        cancel = false;
        const Clock::time_point f0 = Clock::now();
        once();
        const double full = Ms(Clock::now() - f0);
        sumFull += full;

        cancel = false;
        Clock::time_point raised{};
        std::thread raiser([&] {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(full / 2));
            raised = Clock::now();
            cancel = true;
        });
        const bool finished = once();
        const Clock::time_point returned = Clock::now();
        raiser.join();
        if (finished) ++late;   // ended before the flag: no latency to measure
        const double latency = std::max(0.0, Ms(returned - raised));
        sumLatency += latency;
        worst = std::max(worst, latency);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["latency_ms"] = sumLatency / n;
    state.counters["worst_ms"] = worst;
    state.counters["full_ms"] = sumFull / n;
    state.counters["latency_ratio"] = sumLatency / sumFull;
    state.counters["finished_first"] = late;
}

BENCHMARK_CAPTURE(BM_CancelLatency, RiDecompose, "ri-spline", true)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, RiReconstruct, "ri-spline", false)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, Db3Decompose, "db3", true)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, Db3Reconstruct, "db3", false)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CancelLatency, BSpline3Decompose, "bspline3", true)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
