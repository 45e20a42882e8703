#pragma once
// What the recording window plays: interleaved 16-bit frames pulled from the
// input, the output or the removed part (input - output), from a position
// within a range, optionally looping. The choice can change while playing
// (the A/B switch): the next frame comes from the new signal at the same
// position, so there is no gap and no jump.
//
// Threads: read() runs on the player's thread (see Player); every other
// member may be called from any thread meanwhile, and a change of position
// or range made during a read() is never lost. Signals handed over must
// live until the next setSignals() returns.
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Samples.h"

namespace recording {

enum class Listen { Input = 0, Output = 1, Removed = 2 };


struct PreviewResult;

class PlaybackSource {
public:
    // output may be null (not de-noised yet): Output then plays the input
    // and Removed plays silence. Position and range stay when the length
    // stays; otherwise the whole recording from its start.
    void setSignals(const SampleChannels* input, const SampleChannels* output);
    // Runs f while no read() runs (to change the signals in place).
    template <class F>
    void exclusive(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        f();
    }
    int channels() const;
    std::int64_t frames() const;

    // Plays [begin, end) (clamped to the recording; an empty range means
    // the whole recording), starting at begin.
    void setRange(std::int64_t begin, std::int64_t end, bool loop);
    void setLoop(bool loop) { m_loop.store(loop); }
    void seek(std::int64_t frame);
    void setListen(Listen listen) { m_listen.store(static_cast<int>(listen)); }
    Listen listen() const { return static_cast<Listen>(m_listen.load()); }
    std::int64_t position() const { return m_position.load(); }
    bool atEnd() const;

    // Up to maxFrames frames into out (channels() values each); returns the
    // frames written: fewer only at the end of a range without loop. With
    // positions, the recording's frame number of each frame written.
    std::int64_t read(std::int16_t* out, std::int64_t maxFrames, std::int64_t* positions = nullptr);

    // A value in 16-bit units as a 16-bit sample: rounded to nearest,
    // saturated, NaN as 0.
    static std::int16_t toSample(double v);

    // A preview plays in place of the output over its frames (Output and
    // Removed); null: none. Kept alive here while read() uses it.
    void setPreview(std::shared_ptr<const PreviewResult> preview);
    std::shared_ptr<const PreviewResult> preview() const;

private:
    std::int64_t framesLocked() const;
    void setRangeLocked(std::int64_t begin, std::int64_t end, bool loop);

    mutable std::mutex m_mutex;  // guards the signals and the position against read()
    const SampleChannels* m_input = nullptr;
    const SampleChannels* m_output = nullptr;
    std::vector<double> m_a, m_b;  // read()'s chunks
    std::shared_ptr<const PreviewResult> m_preview;
    std::atomic<std::int64_t> m_position{0};
    std::atomic<std::int64_t> m_begin{0}, m_end{0};
    std::atomic<bool> m_loop{false};
    std::atomic<int> m_listen{0};
};

} // namespace recording
