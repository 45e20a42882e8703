// Throughput of the recordings layer on a 10-minute stereo 44.1 kHz 24-bit
// WAV file (159 MB), in frames per second (items_per_second), beside a
// plain copy of the same bytes measured in the same run:
//   BM_Read        Reader::read of every frame in blocks of 65536 frames
//   BM_Write       Writer::write of every frame, then commit (flush, fsync, rename)
//   BM_PlainRead   read() of the file's bytes into a buffer
//   BM_PlainCopy   read() + write() of the file's bytes into a new file (cp)
//   BM_PlainCopySync  the same, then fsync, as the writer does
// The files live in a temporary folder that is removed at the end; the
// source stays in the page cache, so reads measure the layer, not the disk.
// maxRssMB shows that memory follows the block, not the recording.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFile.h"

namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kFrames = 10LL * 60 * kRate;
constexpr std::int64_t kBlock = 65536;
constexpr int kFormat = 0x010000 | 0x0003; // SF_FORMAT_WAV | SF_FORMAT_PCM_24

audio::Info stereo24()
{
    audio::Info like;
    like.channels = 2;
    like.sampleRate = kRate;
    like.format = kFormat;
    return like;
}

// A block of a tone with some noise on the 24-bit grid.
std::vector<std::vector<double>> block()
{
    std::vector<std::vector<double>> s(2, std::vector<double>(kBlock));
    std::uint32_t x = 1;
    for (std::int64_t i = 0; i < kBlock; ++i) {
        x = x * 1664525u + 1013904223u;
        const double noise = static_cast<double>(x >> 8) / (1u << 24) - 0.5;
        s[0][i] = std::round((8000 * std::sin(0.01 * i) + 500 * noise) * 256) / 256;
        s[1][i] = std::round((8000 * std::cos(0.013 * i) - 500 * noise) * 256) / 256;
    }
    return s;
}

bool writeRecording(const std::string& path, bool overwrite, audio::Error& error)
{
    audio::WriteOptions options;
    options.overwrite = overwrite;
    auto w = audio::Writer::create(path, stereo24(), options, error);
    if (!w)
        return false;
    static const auto s = block();
    const double* p[] = {s[0].data(), s[1].data()};
    for (std::int64_t done = 0; done < kFrames; done += kBlock)
        if (!w->write(p, std::min(kBlock, kFrames - done), error))
            return false;
    return w->commit(error);
}

struct Files {
    std::string dir;
    std::string source;
    Files()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "wb-bench-audio-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        dir = pattern;
        source = dir + "/ten-minutes.wav";
        audio::Error error;
        if (!writeRecording(source, false, error))
            source.clear();
    }
    ~Files()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

Files& files()
{
    static Files f;
    return f;
}

double maxRssMB()
{
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_Read(benchmark::State& state)
{
    if (files().source.empty()) {
        state.SkipWithError("cannot write the test recording");
        return;
    }
    std::vector<double> l(kBlock), r(kBlock);
    double* p[] = {l.data(), r.data()};
    for (auto _ : state) {
        audio::Error error;
        auto reader = audio::Reader::open(files().source, error);
        if (!reader) {
            state.SkipWithError(error.message.c_str());
            return;
        }
        for (std::int64_t done = 0; done < kFrames; done += kBlock)
            if (!reader->read(done, std::min(kBlock, kFrames - done), p, error)) {
                state.SkipWithError(error.message.c_str());
                return;
            }
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["maxRssMB"] = maxRssMB();
}

void BM_Write(benchmark::State& state)
{
    if (files().source.empty()) {
        state.SkipWithError("cannot write the test recording");
        return;
    }
    const std::string target = files().dir + "/written.wav";
    for (auto _ : state) {
        audio::Error error;
        if (!writeRecording(target, true, error)) {
            state.SkipWithError(error.message.c_str());
            return;
        }
    }
    std::filesystem::remove(target);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["maxRssMB"] = maxRssMB();
}

// The peers: the same bytes through plain system calls, 256 KiB at a time.
void plain(benchmark::State& state, bool write, bool sync)
{
    if (files().source.empty()) {
        state.SkipWithError("cannot write the test recording");
        return;
    }
    const std::string target = files().dir + "/copied.wav";
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        const int in = ::open(files().source.c_str(), O_RDONLY);
        const int out = write ? ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
        bool ok = in >= 0 && (!write || out >= 0);
        for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;)
            ok = !write || ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
        if (sync && ok)
            ok = ::fsync(out) == 0;
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        if (!ok) {
            state.SkipWithError("plain copy failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    if (write)
        std::filesystem::remove(target);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_PlainRead(benchmark::State& state) { plain(state, false, false); }
void BM_PlainCopy(benchmark::State& state) { plain(state, true, false); }
void BM_PlainCopySync(benchmark::State& state) { plain(state, true, true); }

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopySync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
