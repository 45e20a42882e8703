#pragma once
// FFTW's planner (making and destroying plans) is one per process and not
// thread-safe, while engines on worker threads and the spectrogram's
// workers all plan: every plan is made and destroyed under this one lock.
// Executing a made plan needs none.
#include <mutex>

inline std::unique_lock<std::mutex> LockFftwPlanner()
{
    static std::mutex planner;
    return std::unique_lock<std::mutex>(planner);
}
