// Opens, de-noises and saves one recording with the recording window's
// model, headless, and prints the time of each step (wall and the process's
// CPU) and the peak resident memory: for trying long recordings under a
// memory limit. With "again", de-noises a second time as a user who
// re-runs does, with the first pass the first run measured.
//
//   recording_long_run INPUT OUTPUT [off|auto|50|60] [again]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "HumStage.h"
#include "Recording.h"

namespace {

double peakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

bool denoiseOnce(recording::Recording& rec, const char* what)
{
    std::string error;
    const auto t = std::chrono::steady_clock::now();
    const double cpu = cpuSeconds();
    if (!rec.start(error)) {
        std::fprintf(stderr, "de-noise: %s\n", error.c_str());
        return false;
    }
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!rec.lastRunSucceeded()) {
        std::fprintf(stderr, "de-noise failed: %s\n", rec.log.empty() ? "" : rec.log.back().c_str());
        return false;
    }
    std::printf("%s in %.2f s (%.2f CPU s), peak %.0f MB\n", what, since(t), cpuSeconds() - cpu, peakMegabytes());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: recording_long_run INPUT OUTPUT [off|auto|50|60] [again]\n");
        return 2;
    }
    recording::Recording rec;
    std::string error;
    auto t = std::chrono::steady_clock::now();
    if (!rec.open(argv[1], error)) {
        std::fprintf(stderr, "open: %s\n", error.c_str());
        return 1;
    }
    std::printf("opened %s in %.1f s, peak %.0f MB\n", rec.describe().c_str(), since(t), peakMegabytes());
    if (argc > 3 && std::string(argv[3]) != "off" && !recording::humFromName(argv[3], rec.settings.hum)) {
        std::fprintf(stderr, "unknown hum choice %s\n", argv[3]);
        return 2;
    }
    if (!denoiseOnce(rec, "de-noised")) return 1;
    if (argc > 4 && std::string(argv[4]) == "again" && !denoiseOnce(rec, "de-noised again")) return 1;
    t = std::chrono::steady_clock::now();
    if (!rec.save(argv[2], true, error)) {
        std::fprintf(stderr, "save: %s\n", error.c_str());
        return 1;
    }
    std::printf("saved in %.1f s, peak %.0f MB\n", since(t), peakMegabytes());
    for (const std::string& line : rec.log) std::printf("log: %s\n", line.c_str());
    return 0;
}
