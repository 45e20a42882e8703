// Redrawing the recording window's overview of a two-hour recording (mono,
// 44.1 kHz, 16-bit: 317.5 million frames) in a 1200 x 300 picture, from the
// min/max summary, against the naive redraw that scans every shown sample
// for each column's extremes. Both in the same run; the ratio of their
// times is the figure to keep.
//
// The recording lives as 16-bit samples (635 MB); the summary is built from
// it once, before the timings.
//
// The spectrogram lane (1200 x 300) of the same recording zoomed out: from
// the band summary made with the overview (BM_LaneFromBands, no sample
// read) against the lane that reads up to four windows per column from the
// samples (BM_LaneFromSamples, what it did before the summary).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BandSummary.h"
#include "RecordingOverview.h"

using namespace recording;

namespace {

constexpr std::int64_t kFrames = std::int64_t{2} * 3600 * 44100;
constexpr int kWidth = 1200, kHeight = 300;

struct Data {
    std::vector<std::int16_t> samples;
    Summary summary;
    BandSummary bands;
    Data()
    {
        samples.resize(kFrames);
        std::uint32_t x = 1;
        for (std::int64_t i = 0; i < kFrames; ++i) {
            x = x * 1664525u + 1013904223u;
            samples[i] = static_cast<std::int16_t>(8000.0 * std::sin(i * 1e-4) + static_cast<int>(x >> 21) - 1024);
        }
        summary.clear();
        bands.reset(44100);
        std::vector<double> chunk(1 << 16);
        for (std::int64_t first = 0; first < kFrames; first += chunk.size()) {
            const std::int64_t n = std::min<std::int64_t>(chunk.size(), kFrames - first);
            for (std::int64_t i = 0; i < n; ++i) chunk[i] = samples[first + i];
            summary.append(chunk.data(), n);
            bands.append(chunk.data(), n);
        }
        summary.finish();
        bands.finish();
    }
};

Data& Shared()
{
    static Data d;
    return d;
}

// range(0): the shown part, 1 / range(0) of the recording, in the middle.
Viewport View(int part)
{
    Viewport v;
    v.reset(kFrames, kWidth);
    v.zoom(part, kWidth / 2.0);
    return v;
}

void BM_SummaryRedraw(benchmark::State& state)
{
    Data& d = Shared();
    const Viewport view = View(static_cast<int>(state.range(0)));
    OverviewLayers layers;
    layers.input = {&d.summary};
    Picture pic;
    for (auto _ : state) {
        renderOverview(layers, view, kHeight, pic);
        benchmark::DoNotOptimize(pic.pixels.data());
    }
    state.counters["frames_shown"] = view.visibleFrames();
}

// The same envelope by scanning every sample shown, then the same drawing.
void BM_NaiveScanRedraw(benchmark::State& state)
{
    Data& d = Shared();
    const Viewport view = View(static_cast<int>(state.range(0)));
    Picture pic;
    Envelope e;
    for (auto _ : state) {
        e.lo.assign(kWidth, 1.0f);
        e.hi.assign(kWidth, 0.0f);
        for (int x = 0; x < kWidth; ++x) {
            std::int64_t b, end;
            view.columnFrames(x, b, end);
            if (b >= end) continue;
            const auto [lo, hi] = std::minmax_element(d.samples.begin() + b, d.samples.begin() + end);
            e.lo[x] = *lo;
            e.hi[x] = *hi;
        }
        pic.resize(kWidth, kHeight, kWhite);
        for (int x = 0; x < kWidth; ++x) {
            if (e.lo[x] > e.hi[x]) continue;
            const int y0 = std::clamp(static_cast<int>(kHeight / 2 - e.hi[x] * kHeight / 65536.0), 0, kHeight - 1);
            const int y1 = std::clamp(static_cast<int>(kHeight / 2 - e.lo[x] * kHeight / 65536.0), 0, kHeight - 1);
            for (int y = y0; y <= y1; ++y) pic.pixels[static_cast<size_t>(y) * kWidth + x] = kInputColour;
        }
        benchmark::DoNotOptimize(pic.pixels.data());
    }
    state.counters["frames_shown"] = view.visibleFrames();
}

SpectrogramRequest LaneOf(const Viewport& view)
{
    SpectrogramRequest r;
    r.firstFrame = view.firstFrame();
    r.framesPerPixel = view.framesPerPixel();
    r.width = view.width();
    r.height = kHeight;
    r.sampleRate = 44100;
    return r;
}

void Lane(benchmark::State& state, bool fromBands)
{
    Data& d = Shared();
    const SpectrogramRequest r = LaneOf(View(static_cast<int>(state.range(0))));
    std::int64_t read = 0;
    SampleReader reader = [&](std::int64_t first, int count, double* out, std::string&) {
        std::copy_n(d.samples.begin() + first, count, out);
        read += count;
        return true;
    };
    LaneBands bands;
    bands.base = bands.grid = &d.bands;
    for (auto _ : state) {
        std::vector<float> db;
        std::string error;
        if (!computeSpectrogram(reader, kFrames, r, nullptr, db, error, fromBands ? &bands : nullptr))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(db.data());
    }
    state.counters["samples_read"] = static_cast<double>(read) / static_cast<double>(state.iterations());
    state.counters["summary_MB"] = static_cast<double>(d.bands.bytes()) / 1e6;
}

void BM_LaneFromBands(benchmark::State& state)
{
    Lane(state, true);
}

void BM_LaneFromSamples(benchmark::State& state)
{
    Lane(state, false);
}

// What opening pays per channel for each summary: a minute of the
// recording through the min/max summary, and through the band summary.
void Build(benchmark::State& state, bool bands)
{
    Data& d = Shared();
    constexpr std::int64_t kMinute = 60 * 44100;
    std::vector<double> chunk(1 << 16);
    for (auto _ : state) {
        Summary s;
        BandSummary b;
        s.clear();
        b.reset(44100);
        for (std::int64_t first = 0; first < kMinute; first += static_cast<std::int64_t>(chunk.size())) {
            const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), kMinute - first);
            for (std::int64_t i = 0; i < n; ++i) chunk[i] = d.samples[first + i];
            if (bands)
                b.append(chunk.data(), n);
            else
                s.append(chunk.data(), n);
        }
        s.finish();
        b.finish();
        benchmark::DoNotOptimize(b.buckets() + s.frames());
    }
}

void BM_OverviewSummaryOfAMinute(benchmark::State& state)
{
    Build(state, false);
}

void BM_BandSummaryOfAMinute(benchmark::State& state)
{
    Build(state, true);
}

} // namespace

// The whole two hours, and a tenth of it.
BENCHMARK(BM_SummaryRedraw)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveScanRedraw)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneFromBands)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneFromSamples)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewSummaryOfAMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandSummaryOfAMinute)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
