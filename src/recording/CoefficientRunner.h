#pragma once
// The coefficient picture drawn on a worker: the window's thread asks for
// one and collects it later, never waiting on the transforms. A newer
// request cancels the older, which stops after its current block.
#include <cstdint>
#include <memory>
#include <string>

#include "BackgroundTask.h"
#include "CoefficientPicture.h"

namespace recording {

class CoefficientRunner {
public:
    // The reader must stay valid until stop() has returned (or the
    // runner is gone).
    void request(SampleReader read, std::int64_t frames, const CoefficientRequest& request);
    // On the controlling thread: true once per finished picture or failure
    // (then ok(), picture() and error() tell). Starts a request that waited
    // for the worker.
    bool poll();
    // Cancels and waits (at most one block), forgetting the request that
    // waited.
    void stop();
    bool busy() const { return m_task.active() || m_waiting; }
    bool ok() const { return m_ok; }
    const CoefficientPicture& picture() const { return m_picture; }
    const std::string& error() const { return m_error; }

private:
    void start();

    bool m_waiting = false;
    SampleReader m_read;
    std::int64_t m_frames = 0;
    CoefficientRequest m_request;

    BackgroundTask m_task;
    // Written by the worker only while it runs.
    CoefficientPicture m_run;
    std::string m_runError;
    bool m_runOk = false;

    CoefficientPicture m_picture;
    std::string m_error;
    bool m_ok = false;
};

} // namespace recording
