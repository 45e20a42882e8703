// How soon the recording window's long phases stop after Cancel: opening
// (reading and the overview) and saving a ten-minute stereo 44.1 kHz
// 16-bit recording, cancelled a third of the way through, and the
// coefficient picture of the whole recording (sixteen blocks of 2^16),
// superseded by a new request. The time measured runs from the cancel to
// the worker's end. The peer in the same run is the whole phase, not
// cancelled: the ratio shows how little of it a cancel waits for.
//
//     build/bench/bench_recording_cancel --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "AudioFile.h"
#include "CoefficientRunner.h"
#include "Recording.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr std::int64_t kFrames = 600LL * kRate;

// A temporary folder with the recording, removed at exit.
struct Fixture {
    std::filesystem::path dir;
    std::string input;
    Fixture()
    {
        dir = std::filesystem::temp_directory_path() /
              ("wb-bench-cancel-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(dir);
        input = (dir / "ten-minutes.wav").string();
        audio::Info info;
        info.channels = 2;
        info.sampleRate = kRate;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        audio::Error error;
        auto writer = audio::Writer::create(input, info, {}, error);
        std::vector<double> a(65536), b(65536);
        const double* p[2] = {a.data(), b.data()};
        for (std::int64_t first = 0; writer && first < kFrames; first += 65536) {
            const std::int64_t n = std::min<std::int64_t>(65536, kFrames - first);
            for (std::int64_t i = 0; i < n; ++i) {
                a[i] = 8000.0 * std::sin(0.01 * static_cast<double>(first + i));
                b[i] = 0.5 * a[i] + static_cast<double>((first + i) * 7919 % 801) - 400.0;
            }
            if (!writer->write(p, n, error)) writer.reset();
        }
        if (!writer || !writer->commit(error)) std::fprintf(stderr, "cannot write the recording: %s\n", error.message.c_str());
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void waitFor(const recording::Recording& r)
{
    while (!r.phaseEnded()) std::this_thread::yield();
}

// Cancelled once a third is done: the time from the cancel to the end.
void BM_CancelOpen(benchmark::State& state)
{
    recording::Recording r;
    for (auto _ : state) {
        std::string error;
        if (!r.beginOpen(fixture().input, error)) state.SkipWithError(error.c_str());
        while (r.phaseProgress().done < kFrames / 3 && !r.phaseEnded()) std::this_thread::yield();
        const auto t0 = Clock::now();
        r.cancelPhase();
        waitFor(r);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        r.finishPhase();
    }
}

// Cancelled at once: the allocation of the whole recording comes first.
void BM_CancelOpenAtStart(benchmark::State& state)
{
    recording::Recording r;
    for (auto _ : state) {
        std::string error;
        if (!r.beginOpen(fixture().input, error)) state.SkipWithError(error.c_str());
        const auto t0 = Clock::now();
        r.cancelPhase();
        waitFor(r);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        r.finishPhase();
    }
}

void BM_PeerWholeOpen(benchmark::State& state)
{
    for (auto _ : state) {
        recording::Recording r;
        std::string error;
        const auto t0 = Clock::now();
        if (!r.open(fixture().input, error)) state.SkipWithError(error.c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

// The recording open, with an output to save (the rule "none").
recording::Recording& withOutput()
{
    static recording::Recording r;
    if (!r.hasOutput()) {
        std::string error;
        r.settings.rule = "none";
        if (r.open(fixture().input, error) && r.start(error)) {
            while (!r.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return r;
}

template <bool cancel>
void BM_Save(benchmark::State& state)
{
    recording::Recording& r = withOutput();
    const std::string target = (fixture().dir / "saved.flac").string();
    for (auto _ : state) {
        std::string error;
        const auto start = Clock::now();
        if (!r.beginSave(target, true, error)) state.SkipWithError(error.c_str());
        if (cancel) {
            while (r.phaseProgress().done < kFrames / 3 && !r.phaseEnded()) std::this_thread::yield();
            const auto t0 = Clock::now();
            r.cancelPhase();
            waitFor(r);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        } else {
            waitFor(r);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
        r.finishPhase();
    }
}

void BM_CancelSaveFlac(benchmark::State& state) { BM_Save<true>(state); }
void BM_PeerWholeSaveFlac(benchmark::State& state) { BM_Save<false>(state); }

// A picture of the whole recording superseded after its first block.
template <bool cancel>
void BM_Coefficients(benchmark::State& state)
{
    recording::Recording& r = withOutput();
    const recording::SampleChannels& in = r.input();
    std::atomic<int> reads{0};
    recording::SampleReader read = [&](std::int64_t first, int count, double* out, std::string&) {
        in.read(0, first, count, out);
        ++reads;
        return true;
    };
    recording::CoefficientRequest q;
    q.levels = 7;
    q.first = 0.0;
    q.count = static_cast<double>(kFrames);
    q.width = 1000;
    for (auto _ : state) {
        recording::CoefficientRunner runner;
        reads = 0;
        const auto start = Clock::now();
        runner.request(read, kFrames, q);
        if (cancel) {
            while (reads.load() < 1) std::this_thread::yield();
            const auto t0 = Clock::now();
            runner.stop();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        } else {
            while (!runner.poll()) std::this_thread::yield();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
}

void BM_CancelCoefficients(benchmark::State& state) { BM_Coefficients<true>(state); }
void BM_PeerWholeCoefficients(benchmark::State& state) { BM_Coefficients<false>(state); }

} // namespace

BENCHMARK(BM_CancelOpen)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelOpenAtStart)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerWholeOpen)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelSaveFlac)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerWholeSaveFlac)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelCoefficients)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerWholeCoefficients)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
