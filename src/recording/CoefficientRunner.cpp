/*
 * Computes the coefficient picture on a worker. request() stores the parameters and either starts
 * the worker or cancels the running one. poll() joins a finished worker, starts any waiting
 * request, and publishes the result unless that run was cancelled. The worker writes only m_run,
 * m_runError and m_runOk, which poll() copies after the join.
 */
#include "CoefficientRunner.h"

#include <utility>

namespace recording {

void CoefficientRunner::request(SampleReader read, std::int64_t frames, const CoefficientRequest& request)
{
    m_read = std::move(read);
    m_frames = frames;
    m_request = request;
    m_waiting = true;
    // The picture being drawn is stale: it ends at its next block, and
    // poll() starts this one.
    if (m_task.active()) {
        m_task.cancel();
        return;
    }
    start();
}

void CoefficientRunner::start()
{
    m_waiting = false;
    m_run = {};
    m_runError.clear();
    m_runOk = false;
    // The lambda captures copies of the reader, frame count and request, so a later request()
    // never changes a run in progress.
    m_task.start([this, read = m_read, frames = m_frames, request = m_request](BackgroundTask& task) {
        m_runOk = computeCoefficientPicture(read, frames, request, m_run, m_runError, task.cancelFlag());
    });
}

bool CoefficientRunner::poll()
{
    if (!m_task.active() || !m_task.finished()) return false;
    m_task.join();
    // The flag is read before start() reuses m_task for the waiting request.
    const bool superseded = m_task.cancelled();
    if (m_waiting) start();
    if (superseded) return false;
    m_ok = m_runOk;
    m_error = m_runError;
    // A failure leaves the previous picture in place, so only ok() and error() change.
    if (m_ok) m_picture = std::move(m_run);
    return true;
}

void CoefficientRunner::stop()
{
    m_waiting = false;
    m_task.cancel();
    m_task.join();
    m_read = nullptr;
}

} // namespace recording
