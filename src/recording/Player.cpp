/*
 * Carries a PlaybackSource's frames from a renderer thread to the audio device through a ring with
 * one writer and one reader. The two sides share monotonic written and taken counts. fill() writes
 * slots at written modulo capacity and publishes written with release; pull() copies from slots at
 * taken modulo capacity and publishes taken, so neither side takes a lock. start() resets
 * everything, prefills on the calling thread, then launches render(); stop() wakes and joins it. A
 * flag set after a short read turns the rest of pull() into silence, which drained() counts.
 */
#include "Player.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace recording {

namespace {
// The renderer's step: small against the ring, large against a call.
constexpr std::int64_t kStepFrames = 512;
}

Player::Player(PlaybackSource& source) : m_source(source) {}

Player::~Player()
{
    stop();
}

void Player::start(std::int64_t ringFrames, std::int64_t drainFrames)
{
    stop();
    m_channels = std::max(m_source.channels(), 1);
    // The ring holds at least one step, so fill() has room for a whole read when it is empty.
    m_capacity = std::max<std::int64_t>(ringFrames, kStepFrames);
    m_drainFrames = std::max<std::int64_t>(drainFrames, 0);
    m_ring.assign(static_cast<size_t>(m_capacity * m_channels), 0);
    m_positions.assign(static_cast<size_t>(m_capacity), 0);
    m_scratch.assign(static_cast<size_t>(kStepFrames * m_channels), 0);
    m_scratchPositions.assign(static_cast<size_t>(kStepFrames), 0);
    m_written.store(0);
    m_taken.store(0);
    m_sourceEnded.store(false);
    m_silenceAfterEnd.store(0);
    m_realFrames.store(0);
    m_handedPosition.store(m_source.position());
    m_underruns.store(0);
    m_pulls.store(0);
    m_seenPulls = -1;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = false;
    }
    // Filled here before the thread exists, until the ring is full (fill() returns 0) or the
    // source ends.
    while (!m_sourceEnded.load() && fill() > 0) {
    }
    m_running.store(true);
    m_thread = std::thread([this] { render(); });
}

void Player::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_running.store(false);
}

std::int64_t Player::fill()
{
    // Acquire on taken means the device has finished copying out of slots before they are written
    // again.
    const std::int64_t free = m_capacity - (m_written.load() - m_taken.load(std::memory_order_acquire));
    const std::int64_t want = std::min(free, kStepFrames);
    if (want <= 0 || m_sourceEnded.load()) return 0;
    const std::int64_t n = m_source.read(m_scratch.data(), want, m_scratchPositions.data());
    std::int64_t w = m_written.load();
    for (std::int64_t i = 0; i < n; ++i, ++w) {
        // Counts only grow, and a slot is the count modulo capacity: with capacity 4096, frame
        // count 5000 lands in slot 904.
        const std::int64_t slot = w % m_capacity;
        std::memcpy(&m_ring[static_cast<size_t>(slot * m_channels)], &m_scratch[static_cast<size_t>(i * m_channels)],
                    sizeof(std::int16_t) * static_cast<size_t>(m_channels));
        m_positions[static_cast<size_t>(slot)] = m_scratchPositions[static_cast<size_t>(i)];
    }
    m_written.store(w, std::memory_order_release);
    // A short read is taken as the source's end; after it, fill() never reads again.
    if (n < want) m_sourceEnded.store(true, std::memory_order_release);
    return n;
}

void Player::render()
{
    // Renders whenever there is room; otherwise waits a little (the device
    // takes a few milliseconds' worth at a time).
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            if (m_stop) return;
        }
        // Once the source has ended nothing more can be rendered, so the thread only waits for
        // stop().
        if (m_sourceEnded.load()) {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wake.wait(lock, [this] { return m_stop; });
            return;
        }
        if (fill() > 0) continue;
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        // The ring is full or nothing was read: sleep up to 2 ms, cut short by stop().
        m_wake.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_stop; });
    }
}

bool Player::ready() const
{
    // Before start(), or after the end, pull() fills the whole request with frames or silence.
    if (m_capacity == 0 || m_sourceEnded.load(std::memory_order_acquire)) return true;
    return m_written.load(std::memory_order_acquire) > m_taken.load();
}

std::int64_t Player::pull(std::int16_t* out, std::int64_t maxFrames)
{
    if (maxFrames <= 0) return 0;
    m_pulls.fetch_add(1, std::memory_order_relaxed);
    // Never started: the whole request becomes silence.
    if (m_capacity == 0) {
        std::memset(out, 0, sizeof(std::int16_t) * static_cast<size_t>(maxFrames * std::max(m_channels, 1)));
        return maxFrames;
    }
    // Read "ended" before the write count: once ended, nothing more comes.
    const bool ended = m_sourceEnded.load(std::memory_order_acquire);
    const std::int64_t written = m_written.load(std::memory_order_acquire);
    std::int64_t taken = m_taken.load();
    const std::int64_t n = std::min(maxFrames, written - taken);
    for (std::int64_t i = 0; i < n; ++i, ++taken) {
        const std::int64_t slot = taken % m_capacity;
        std::memcpy(out + i * m_channels, &m_ring[static_cast<size_t>(slot * m_channels)],
                    sizeof(std::int16_t) * static_cast<size_t>(m_channels));
    }
    if (n > 0) {
        // The position after the last frame copied out, taken from that slot's recorded frame
        // number.
        m_handedPosition.store(m_positions[static_cast<size_t>((taken - 1) % m_capacity)] + 1);
        m_realFrames.fetch_add(n);
    }
    m_taken.store(taken, std::memory_order_release);
    if (n == maxFrames) return n;
    if (ended && taken == written) {
        // Played out: silence while the device empties its buffer.
        const std::int64_t rest = maxFrames - n;
        std::memset(out + n * m_channels, 0, sizeof(std::int16_t) * static_cast<size_t>(rest * m_channels));
        m_silenceAfterEnd.fetch_add(rest);
        return maxFrames;
    }
    // The renderer is catching up (a large request just after start): what
    // there is now, the rest at the device's next request.
    if (n > 0) return n;
    // Nothing rendered at all: a short silence rather than none, so that the
    // device keeps running; counted.
    const std::int64_t gap = std::min(maxFrames, kStepFrames);
    std::memset(out, 0, sizeof(std::int16_t) * static_cast<size_t>(gap * m_channels));
    // Counted only while the renderer runs, so silence after stop() is not an underrun.
    if (active()) m_underruns.fetch_add(1);
    return gap;
}

bool Player::stalled(std::int64_t nowMs, std::int64_t limitMs)
{
    const std::int64_t pulls = m_pulls.load(std::memory_order_relaxed);
    // The first call after start() always records the time, since start() resets the pull count to
    // 0 and this memory to -1.
    if (pulls != m_seenPulls) {
        m_seenPulls = pulls;
        m_seenAt = nowMs;
        return false;
    }
    return nowMs - m_seenAt > limitMs;
}

bool Player::drained() const
{
    // For example, with drainFrames 4800 this holds once pulls have added up at least 4800 silent
    // frames after the last real one.
    return m_sourceEnded.load() && m_taken.load() == m_written.load() && m_silenceAfterEnd.load() >= m_drainFrames;
}

} // namespace recording
