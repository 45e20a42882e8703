/*
 * Serves interleaved 16-bit frames to the player, taking each sample from the input, the output or
 * their difference, with a preview replacing the output over its frames. One mutex covers the
 * signal pointers, the preview and each whole read(), so setters wait for a read in progress.
 * Position, range, loop and listen are atomics, so the unlocked getters and setLoop/setListen see
 * current values. read() walks a position through [begin, end), wrapping when looping, and stores
 * it back once it ends.
 */
#include "RecordingPlayback.h"

#include <algorithm>
#include <cmath>

#include "Preview.h"

namespace recording {

void PlaybackSource::setSignals(const SampleChannels* input, const SampleChannels* output)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t before = framesLocked();
    m_input = input;
    // An output whose shape differs from the input is dropped, so read() never reads past its end.
    m_output = output != nullptr && input != nullptr && output->channels() == input->channels() &&
                       output->frames() == input->frames()
                   ? output
                   : nullptr;
    // Range and position are reset to the whole recording when the length changed or the old range
    // ends past the new length; otherwise they stay.
    if (framesLocked() != before || m_end.load() > framesLocked()) setRangeLocked(0, 0, m_loop.load());
}

int PlaybackSource::channels() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_input ? m_input->channels() : 0;
}

std::int64_t PlaybackSource::framesLocked() const
{
    return m_input ? m_input->frames() : 0;
}

std::int64_t PlaybackSource::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return framesLocked();
}

void PlaybackSource::setRange(std::int64_t begin, std::int64_t end, bool loop)
{
    // Under the lock: a read() running meanwhile would otherwise store its
    // own position over this one when it ends.
    std::lock_guard<std::mutex> lock(m_mutex);
    setRangeLocked(begin, end, loop);
}

void PlaybackSource::setRangeLocked(std::int64_t begin, std::int64_t end, bool loop)
{
    const std::int64_t n = framesLocked();
    begin = std::clamp<std::int64_t>(begin, 0, n);
    end = std::clamp<std::int64_t>(end, 0, n);
    if (end <= begin) {
        // An empty range is the whole recording, from begin on the first time.
        m_begin.store(0);
        m_end.store(n);
        // A begin at the recording's end would finish at once, so playback starts from frame 0
        // instead.
        m_position.store(begin < n ? begin : 0);
    } else {
        m_begin.store(begin);
        m_end.store(end);
        m_position.store(begin);
    }
    m_loop.store(loop);
}

void PlaybackSource::seek(std::int64_t frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A seek outside the range lands on its nearest end.
    m_position.store(std::clamp<std::int64_t>(frame, m_begin.load(), m_end.load()));
}

bool PlaybackSource::atEnd() const
{
    return !m_loop.load() && m_position.load() >= m_end.load();
}

void PlaybackSource::setPreview(std::shared_ptr<const PreviewResult> preview)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_preview = std::move(preview);
}

std::shared_ptr<const PreviewResult> PlaybackSource::preview() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_preview;
}

std::int16_t PlaybackSource::toSample(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<std::int16_t>(std::lround(v));
}

std::int64_t PlaybackSource::read(std::int16_t* out, std::int64_t maxFrames, std::int64_t* positions)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int nc = m_input ? m_input->channels() : 0;
    const std::int64_t begin = m_begin.load(), end = m_end.load();
    if (nc == 0 || end <= begin) return 0;
    // A position left outside the range is pulled back into it.
    std::int64_t pos = std::clamp(m_position.load(), begin, end);
    std::int64_t done = 0;
    // The listen choice is read once per call, so a switch takes effect from the next read().
    const Listen what = listen();
    const SampleChannels& in = *m_input;
    const SampleChannels* outp = m_output;
    const PreviewResult* pv = m_preview.get();
    while (done < maxFrames) {
        if (pos >= end) {
            if (!m_loop.load()) break;
            pos = begin;
        }
        // Each pass copies up to the range end; when looping, the next pass restarts at begin, so
        // 100 frames wanted with 30 left give 30, then 70.
        const std::int64_t n = std::min(maxFrames - done, end - pos);
        if (positions != nullptr)
            for (std::int64_t i = 0; i < n; ++i) positions[done + i] = pos + i;
        std::int16_t* dst = out + done * nc;
        m_a.resize(static_cast<size_t>(n));
        m_b.resize(static_cast<size_t>(n));
        for (int c = 0; c < nc; ++c) {
            in.read(c, pos, n, m_a.data());
            if (outp) outp->read(c, pos, n, m_b.data());
            const double* a = m_a.data();
            const double* b = outp ? m_b.data() : a;
            // A preview stands in for the output over its frames.
            const double* p = pv && pv->channels.size() == static_cast<size_t>(nc) ? pv->channels[c].data() - pv->begin : nullptr;
            for (std::int64_t i = 0; i < n; ++i) {
                const std::int64_t at = pos + i;
                const double o = p && at >= pv->begin && at < pv->end ? p[at] : b[i];
                double v;
                switch (what) {
                case Listen::Input: v = a[i]; break;
                case Listen::Output: v = o; break;
                default: v = a[i] - o; break;
                }
                // Interleaved: frame i holds nc values, channel c at offset c.
                dst[i * nc + c] = toSample(v);
            }
        }
        pos += n;
        done += n;
    }
    m_position.store(pos);
    return done;
}

} // namespace recording
