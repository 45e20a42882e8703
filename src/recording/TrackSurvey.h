#pragma once
// The whole recording measured once for the noise tracked over time.
//
// The core tracks each level's noise over the blocks around each block,
// and where a level shows nothing noise-like nearby (a chord held for
// seconds) over a wider window of about 11 s on each side. A preview
// without this measurement reads and measures that much context around its
// stretch; with it, a preview reads and measures no context at all (the
// same frames, at about half the cost of a first preview), and a
// whole-file run measures nothing.
//
// The measurement depends on the samples (and the hum removal in front of
// the core), the wavelet, the depth, the block size, the seams and the
// fused kernels, not on the thresholds' settings. It runs on a worker of
// its own at a low priority, so that previews and playback go first.
//
// Threads: every member is called from one controlling thread; the worker
// reads the recording's samples, which the owner keeps unchanged until
// clear() has returned.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "Denoiser.h"
#include "Samples.h"

namespace recording {

class TrackSurvey {
public:
    // What a measurement is valid for.
    struct Key {
        int hum = -1;  // the hum choice in front of the core (HumStage.h)
        std::string wavelet;
        int levels = 0, blockPow = 0, crossfade = -1;
        bool fused = false;
        bool operator==(const Key&) const = default;
    };
    ~TrackSurvey();  // cancels and waits

    // Whether runs with these settings track the noise (and so can use a
    // measurement).
    static bool applies(const denoise::Settings& settings);
    static Key keyOf(const denoise::Settings& settings, int hum);

    // Starts measuring input (at sampleRate, for the hum removal) for these
    // settings unless that is measured or being measured; a measurement for
    // other settings is cancelled first.
    void request(const SampleChannels& input, int sampleRate, const denoise::Settings& settings, int hum);
    // The measurement for these settings once done, else null. A returned
    // memo fits the recording and is only read by the runs given it.
    std::shared_ptr<denoise::TrackMemo> ready(const denoise::Settings& settings, int hum) const;
    // A whole-file run over input measured the same: keep its memo (when
    // it fits), and stop measuring it here.
    void adopt(const SampleChannels& input, const denoise::Settings& settings, int hum,
               std::shared_ptr<denoise::TrackMemo> memo);
    // Collects a finished worker; true once for every new measurement.
    bool poll();
    bool busy() const { return m_thread.joinable(); }
    // Stops the worker (a whole-file run measures the same itself).
    void cancel();
    // Stops the worker, waits for it and forgets what was measured.
    void clear();

private:
    void join();

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    Key m_runningKey;
    std::shared_ptr<denoise::TrackMemo> m_running;
    bool m_runOk = false;

    Key m_key;
    std::shared_ptr<denoise::TrackMemo> m_memo;
    std::int64_t m_frames = -1;
    int m_channels = 0;
    bool m_fresh = false;
};

} // namespace recording
