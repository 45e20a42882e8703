#pragma once
// Playback that never waits for the window: a thread of its own renders
// frames from a PlaybackSource into a ring, and the audio device's thread
// takes them out with pull(). Whatever the window's thread does (paint,
// zoom, open a dialog), the device is fed as long as these two threads run.
//
// At the end of a range without loop the player hands over silence until
// the device has had time to play what it holds: drained() tells when the
// last real frame has been heard, so that playback is not cut short.
//
// Threads: start() and stop() on the controlling (window's) thread, start()
// only while no pull() runs; pull() on one audio thread at a time; the
// queries and the source's setters from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "RecordingPlayback.h"

namespace recording {

class Player {
public:
    explicit Player(PlaybackSource& source);
    ~Player();  // stops the thread
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts rendering from the source's position. ringFrames: how far the
    // renderer may run ahead of the device (the latency of an A/B switch);
    // drainFrames: the silence handed over after the last frame before
    // drained() holds (at least what the device buffers). The ring is
    // filled once before this returns, so the device starts with frames.
    void start(std::int64_t ringFrames, std::int64_t drainFrames);
    // Stops the renderer; pull() then hands over silence.
    void stop();
    bool active() const { return m_running.load(); }
    int channels() const { return m_channels; }

    // Up to maxFrames frames into out (channels() values each); returns
    // how many, never 0: the rendered frames in order (fewer than asked
    // while the renderer catches up with a large request), after the end
    // silence up to maxFrames, and should nothing be rendered at all a short
    // silence (counted in underruns()).
    std::int64_t pull(std::int16_t* out, std::int64_t maxFrames);

    // The recording's frame after the last one handed over (the window's
    // cursor follows it, less what the device holds).
    std::int64_t handedOverPosition() const { return m_handedPosition.load(); }
    // Every frame of the range handed over, and then drainFrames of silence.
    bool drained() const;
    std::int64_t framesHandedOver() const { return m_realFrames.load(); }
    // Whether a pull() now would hand over frames of the range or the
    // silence after its end, rather than the short silence of an empty ring.
    bool ready() const;
    std::int64_t underruns() const { return m_underruns.load(); }
    // Whether the device has stopped asking (an output that went away
    // without a word): no pull() for more than limitMs of the caller's
    // clock, nowMs, since start() or the last pull seen. Controlling thread.
    bool stalled(std::int64_t nowMs, std::int64_t limitMs);

private:
    void render();
    std::int64_t fill();  // frames rendered into the ring

    PlaybackSource& m_source;
    int m_channels = 0;
    std::int64_t m_capacity = 0;
    std::int64_t m_drainFrames = 0;
    std::vector<std::int16_t> m_ring;       // m_capacity frames
    std::vector<std::int64_t> m_positions;  // each slot's frame number in the recording
    std::vector<std::int16_t> m_scratch;
    std::vector<std::int64_t> m_scratchPositions;
    // Frames ever written into and taken out of the ring.
    std::atomic<std::int64_t> m_written{0}, m_taken{0};
    std::atomic<bool> m_sourceEnded{false};
    std::atomic<std::int64_t> m_silenceAfterEnd{0};
    std::atomic<std::int64_t> m_realFrames{0};
    std::atomic<std::int64_t> m_handedPosition{0};
    std::atomic<std::int64_t> m_underruns{0};
    std::atomic<std::int64_t> m_pulls{0};
    std::int64_t m_seenPulls = -1, m_seenAt = 0;  // stalled()'s memory

    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_wakeMutex
};

} // namespace recording
