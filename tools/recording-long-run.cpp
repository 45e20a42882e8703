// Opens, de-noises and saves one recording with the recording window's
// model, headless, and prints the time of each step and the peak resident
// memory: for trying long recordings under a memory limit.
//
//   recording_long_run INPUT OUTPUT [hum]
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: recording_long_run INPUT OUTPUT [auto|50|60]\n");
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
    if (argc > 3 && !recording::humFromName(argv[3], rec.settings.hum)) {
        std::fprintf(stderr, "unknown hum choice %s\n", argv[3]);
        return 2;
    }
    t = std::chrono::steady_clock::now();
    if (!rec.start(error)) {
        std::fprintf(stderr, "de-noise: %s\n", error.c_str());
        return 1;
    }
    while (!rec.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!rec.lastRunSucceeded()) {
        std::fprintf(stderr, "de-noise failed: %s\n", rec.log.empty() ? "" : rec.log.back().c_str());
        return 1;
    }
    std::printf("de-noised in %.1f s, peak %.0f MB\n", since(t), peakMegabytes());
    t = std::chrono::steady_clock::now();
    if (!rec.save(argv[2], true, error)) {
        std::fprintf(stderr, "save: %s\n", error.c_str());
        return 1;
    }
    std::printf("saved in %.1f s, peak %.0f MB\n", since(t), peakMegabytes());
    for (const std::string& line : rec.log) std::printf("log: %s\n", line.c_str());
    return 0;
}
