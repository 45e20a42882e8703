#pragma once
// One long phase on a thread of its own (reading a recording, saving the
// output, drawing a picture). The work polls cancelled() after every
// bounded piece, so that a cancel is answered within a fraction of a
// second, and reports its progress; the controlling thread asks finished()
// and then join()s, so it never waits on a phase still at work.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace recording {

class BackgroundTask {
public:
    BackgroundTask() = default;
    ~BackgroundTask();  // cancels and waits
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Refused (false) while a phase is still to be joined.
    bool start(std::function<void(BackgroundTask&)> work);
    void cancel() { m_cancel.store(true); }
    // Started and not yet joined.
    bool active() const { return m_thread.joinable(); }
    // The work has returned: join() will not wait.
    bool finished() const { return m_finished.load(); }
    void join();

    // ---- for the work
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    const std::atomic<bool>* cancelFlag() const { return &m_cancel; }
    void setProgress(std::int64_t done, std::int64_t total);

    // ---- progress as the controlling thread sees it
    std::int64_t done() const { return m_done.load(); }
    std::int64_t total() const { return m_total.load(); }
    double elapsedSeconds() const;
    // From the rate so far; negative while nothing is done.
    double remainingSeconds() const;

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false}, m_finished{false};
    std::atomic<std::int64_t> m_done{0}, m_total{0};
    std::chrono::steady_clock::time_point m_start;
};

} // namespace recording
