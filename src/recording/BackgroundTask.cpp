/*
 * Runs one work function on a thread the object owns. The work polls the cancel flag and stores
 * progress in atomics; the controlling thread reads finished and progress, then joins before any
 * new start.
 */
#include "BackgroundTask.h"

#include <utility>

namespace recording {

BackgroundTask::~BackgroundTask()
{
    cancel();
    join();
}

bool BackgroundTask::start(std::function<void(BackgroundTask&)> work)
{
    // A thread that has finished but is not joined still counts as active.
    if (active()) return false;
    m_cancel.store(false);
    m_finished.store(false);
    m_done.store(0);
    m_total.store(0);
    m_start = std::chrono::steady_clock::now();
    // The thread captures this, so the object must outlive it; the destructor's cancel and join
    // see to that.
    m_thread = std::thread([this, work = std::move(work)] {
        work(*this);
        m_finished.store(true);
    });
    return true;
}

void BackgroundTask::join()
{
    if (m_thread.joinable()) m_thread.join();
}

void BackgroundTask::setProgress(std::int64_t done, std::int64_t total)
{
    m_total.store(total);
    m_done.store(done);
}

double BackgroundTask::elapsedSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

double BackgroundTask::remainingSeconds() const
{
    const std::int64_t d = done(), t = total();
    // Nothing done, or a total below done, gives -1. Example: 25 of 100 done after 10 s gives 10 *
    // 75 / 25 = 30 s left.
    if (d <= 0 || t < d) return -1.0;
    return elapsedSeconds() * static_cast<double>(t - d) / static_cast<double>(d);
}

} // namespace recording
