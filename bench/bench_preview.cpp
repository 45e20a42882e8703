// Preview while tuning: a 10 s stereo 44.1 kHz selection in the middle of a
// one-minute recording, de-noised with the window's default settings (the
// complex spline, 7 levels, blocks of 2^16, rule sure, every level's noise
// tracked) on two workers, the context blocks around it included. The peer
// in the same run de-noises the same 10 s alone (no context, so its frames
// differ near the ends): the ratio shows what the context costs. Spectrogram of a 1200 x 300 lane of
// the same recording, zoomed out and zoomed in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "CoefficientPicture.h"
#include "HumStage.h"
#include "Preview.h"
#include "TimeFrequencyLane.h"
#include "TrackSurvey.h"

namespace {

using Channels = std::vector<std::vector<double>>;
constexpr int kRate = 44100;

const Channels& recordingOfAMinute()
{
    static const Channels ch = [] {
        std::mt19937 gen(3);
        std::normal_distribution<double> noise(0.0, 400.0);
        Channels c(2, std::vector<double>(60 * kRate));
        for (int k = 0; k < 2; ++k)
            for (std::size_t i = 0; i < c[k].size(); ++i)
                c[k][i] = 6000.0 * std::sin(0.02 * (k + 1) * static_cast<double>(i)) + noise(gen);
        return c;
    }();
    return ch;
}

denoise::Settings windowDefaults()
{
    denoise::Settings s;
    s.wavelet = "ri-spline";
    s.levels = 7;
    s.blockPow = 16;
    s.rule = "sure";
    s.threads = 2;
    s.fused = true;
    s.trackLevels = true;  // every level's noise tracked, as the window runs
    return s;
}

void BM_PreviewTenSecondsStereo(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    recording::ChannelsSource source(input);
    denoise::Settings s = windowDefaults();
    const std::int64_t begin = 25 * kRate, end = 35 * kRate;
    double factor = 1.0;
    for (auto _ : state) {
        s.factor = factor;  // a new setting every time, as a user's change
        factor = factor == 1.0 ? 1.5 : 1.0;
        recording::PreviewResult result;
        std::string error;
        if (!recording::runPreview(source, s, begin, end, nullptr, result, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.channels.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// What a user tuning the thresholds waits for: the same 10 s again with
// another factor, through the runner's memo of what the preview before it
// measured (the first preview, which fills the memo, is outside the timing).
void BM_PreviewTenSecondsRetuned(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    recording::ChannelsSource source(input);
    denoise::Settings s = windowDefaults();
    const std::int64_t begin = 25 * kRate, end = 35 * kRate;
    recording::PreviewMemo memo;
    {
        recording::PreviewResult result;
        std::string error;
        if (!recording::runPreview(source, s, begin, end, nullptr, result, error, &memo))
            state.SkipWithError(error.c_str());
    }
    double factor = 1.5;
    for (auto _ : state) {
        s.factor = factor;
        factor = factor == 1.0 ? 1.5 : 1.0;
        recording::PreviewResult result;
        std::string error;
        if (!recording::runPreview(source, s, begin, end, nullptr, result, error, &memo))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.channels.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// The whole minute's first pass, as the window measures it once on a worker
// (TrackSurvey) for the previews.
std::shared_ptr<denoise::TrackMemo> measuredMinute(const denoise::Settings& s)
{
    static const recording::SampleChannels held(recordingOfAMinute());
    recording::TrackSurvey survey;
    survey.request(held, kRate, s, recording::kHumOff);
    while (survey.busy() && !survey.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return survey.ready(s, recording::kHumOff);
}

// The first preview of a stretch once the whole recording is measured:
// another 10 s every time, none of them measured around.
void BM_PreviewTenSecondsMeasured(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    recording::ChannelsSource source(input);
    const denoise::Settings s = windowDefaults();
    const auto measured = measuredMinute(s);
    if (!measured) state.SkipWithError("the minute was not measured");
    std::int64_t begin = 5 * kRate;
    for (auto _ : state) {
        recording::PreviewResult result;
        std::string error;
        if (!recording::runPreview(source, s, begin, begin + 10 * kRate, nullptr, result, error, nullptr, measured))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.channels.data());
        begin = begin + 10 * kRate > 45 * kRate ? 5 * kRate : begin + 7 * kRate;
    }
    state.counters["x_realtime"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// What the measurement costs, on the window's worker.
void BM_MeasureTheMinute(benchmark::State& state)
{
    const denoise::Settings s = windowDefaults();
    for (auto _ : state) benchmark::DoNotOptimize(measuredMinute(s));
    state.counters["x_realtime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// What every preview pays whatever its length: the rule's set-up and the
// context around a single frame.
void BM_PreviewOneFrame(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    recording::ChannelsSource source(input);
    const denoise::Settings s = windowDefaults();
    for (auto _ : state) {
        recording::PreviewResult result;
        std::string error;
        if (!recording::runPreview(source, s, 30 * kRate, 30 * kRate + 1, nullptr, result, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.channels.data());
    }
}

// The same after a first preview of that frame, with the factor changed:
// what is left of the fixed cost once the memo holds the context.
void BM_PreviewOneFrameRetuned(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    recording::ChannelsSource source(input);
    denoise::Settings s = windowDefaults();
    recording::PreviewMemo memo;
    double factor = 1.0;
    {
        recording::PreviewResult result;
        std::string error;
        if (!recording::runPreview(source, s, 30 * kRate, 30 * kRate + 1, nullptr, result, error, &memo))
            state.SkipWithError(error.c_str());
    }
    for (auto _ : state) {
        factor = factor == 1.0 ? 1.5 : 1.0;
        s.factor = factor;
        recording::PreviewResult result;
        std::string error;
        if (!recording::runPreview(source, s, 30 * kRate, 30 * kRate + 1, nullptr, result, error, &memo))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.channels.data());
    }
}

void BM_PeerTenSecondsAlone(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    Channels part(2);
    for (int c = 0; c < 2; ++c) part[c].assign(input[c].begin() + 25 * kRate, input[c].begin() + 35 * kRate);
    const denoise::Settings s = windowDefaults();
    for (auto _ : state) {
        Channels out;
        denoise::Report report;
        std::string error;
        if (!denoise::runInMemory(part, out, s, {}, report, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// Argument: the frames per column (zoomed out: the whole minute; in: 50).
void BM_Spectrogram(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string&) {
        std::copy_n(input[0].begin() + first, count, out);
        return true;
    };
    recording::SpectrogramRequest r;
    r.width = 1200;
    r.height = 300;
    r.framesPerPixel = static_cast<double>(state.range(0));
    r.firstFrame = 0.0;
    for (auto _ : state) {
        std::vector<float> db;
        std::string error;
        if (!recording::computeSpectrogram(read, static_cast<std::int64_t>(input[0].size()), r, nullptr, db, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(db.data());
    }
}

// The coefficient picture of 1000 columns over the whole minute (the
// window computes it on its own thread once the view stands still): 16
// blocks of 2^16 spread over it.
void BM_CoefficientPicture(benchmark::State& state)
{
    const Channels& input = recordingOfAMinute();
    recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string&) {
        std::copy_n(input[0].begin() + first, count, out);
        return true;
    };
    recording::CoefficientRequest r;
    r.thresholds.assign(8, 300.0);
    r.count = static_cast<double>(input[0].size());
    r.width = 1000;
    for (auto _ : state) {
        recording::CoefficientPicture pic;
        std::string error;
        if (!recording::computeCoefficientPicture(read, static_cast<std::int64_t>(input[0].size()), r, pic, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(pic.db.data());
    }
}

} // namespace

BENCHMARK(BM_CoefficientPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewTenSecondsStereo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PreviewTenSecondsMeasured)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MeasureTheMinute)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PreviewTenSecondsRetuned)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PreviewOneFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PreviewOneFrameRetuned)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PeerTenSecondsAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Spectrogram)->Arg(60 * kRate / 1200)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
