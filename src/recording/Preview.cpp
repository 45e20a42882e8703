#include "Preview.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "AutoRules.h"
#include "BlockPlan.h"
#include "NoiseTracker.h"
#include "Transform.h"

namespace recording {

namespace {

// A stretch of another source, seen as a recording of its own.
class OffsetSource final : public denoise::Source {
public:
    OffsetSource(denoise::Source& base, std::int64_t first, std::int64_t count)
        : m_base(base), m_first(first), m_count(count)
    {
    }
    std::int64_t frames() const override { return m_count; }
    int channels() const override { return m_base.channels(); }
    bool read(std::int64_t first, std::int64_t count, double* const* channels, std::string& error) override
    {
        return m_base.read(m_first + first, count, channels, error);
    }

private:
    denoise::Source& m_base;
    std::int64_t m_first, m_count;
};

// Keeps frames [from, to) of the stream it receives.
class RangeSink final : public denoise::Sink {
public:
    RangeSink(std::vector<std::vector<double>>& out, std::int64_t from, std::int64_t to)
        : m_out(out), m_from(from), m_to(to)
    {
    }
    bool write(const double* const* channels, std::int64_t count, std::string&) override
    {
        const std::int64_t lo = std::max(m_from, m_at), hi = std::min(m_to, m_at + count);
        for (std::int64_t i = lo; i < hi; ++i)
            for (std::size_t c = 0; c < m_out.size(); ++c) m_out[c][static_cast<std::size_t>(i - m_from)] = channels[c][i - m_at];
        m_at += count;
        return true;
    }

private:
    std::vector<std::vector<double>>& m_out;
    std::int64_t m_from, m_to;
    std::int64_t m_at = 0;
};

// A noise profile stands in for the tracked noise.
bool tracksNoise(const denoise::Settings& s)
{
    return s.trackLevels && s.noise == denoise::NoiseScope::Block && denoise::isAutomaticRule(s.rule) && !s.profile;
}

} // namespace

bool ChannelsSource::read(std::int64_t first, std::int64_t count, double* const* out, std::string& error)
{
    if (first < 0 || count < 0 || first > frames() - count) {
        error = "frames " + std::to_string(first) + " ... " + std::to_string(first + count) + " are outside the recording";
        return false;
    }
    for (int c = 0; c < channels(); ++c) {
        if (m_held)
            m_held->read(c, first, count, out[c]);
        else
            std::copy_n((*m_channels)[static_cast<size_t>(c)].begin() + first, count, out[c]);
    }
    return true;
}

bool previewReadSpan(const denoise::Settings& settings, std::int64_t frames, std::int64_t begin, std::int64_t end,
                     std::int64_t& readBegin, std::int64_t& readEnd, std::string& error)
{
    std::unique_ptr<denoise::Transform> transform;
    denoise::Plan g;
    if (const denoise::Status st = denoise::checkSettings(settings, transform, g); !st) {
        error = st.message;
        return false;
    }
    if (begin < 0 || end > frames || begin >= end) {
        error = "nothing to preview: the range is empty or outside the recording";
        return false;
    }
    const std::int64_t S = g.stride, m = g.margin, B = g.block;
    // Blocks that read before the preview's start see a mirror instead of
    // the signal, and the first block of a run has nothing to cross-fade
    // with: the block that holds the first frame (and the one before, when
    // the frame lies in the cross-fade) must start reading at or after the
    // start, and not be the run's first.
    const std::int64_t skip = (m + S - 1) / S;
    // Where the core tracks each level's noise over time, a block's
    // thresholds depend on the blocks within its wider window: they are
    // read and measured as well.
    const std::int64_t track = tracksNoise(settings) ? denoise::trackReach(S) : 0;
    std::int64_t firstBlock = begin / S;
    if (begin % S < g.fade && firstBlock > 0) --firstBlock;
    firstBlock -= track;
    readBegin = std::max<std::int64_t>(0, firstBlock - std::max<std::int64_t>(skip, 1)) * S;
    // The block that holds the last frame must read whole within the end.
    const std::int64_t lastBlock = (end - 1) / S + track;
    readEnd = std::min(frames, lastBlock * S - m + B);
    // A run shorter than two blocks mirrors back and forth within itself.
    if (readBegin > 0 && readEnd - readBegin < 2 * B)
        readBegin = std::max<std::int64_t>(0, readEnd - 2 * B) / S * S;
    return true;
}

void previewRange(std::int64_t selectionBegin, std::int64_t selectionEnd, double visibleFirst,
                  double visibleFrames, std::int64_t frames, int sampleRate, double maxSeconds,
                  std::int64_t& begin, std::int64_t& end)
{
    const double most = std::max(1.0, maxSeconds * std::max(sampleRate, 1));
    const auto cap = static_cast<std::int64_t>(std::min(most, 9.0e18));
    if (selectionEnd > selectionBegin) {
        begin = std::clamp<std::int64_t>(selectionBegin, 0, frames);
        end = std::clamp<std::int64_t>(selectionEnd, begin, frames);
    } else {
        const double F = static_cast<double>(frames);
        const double lo = std::isfinite(visibleFirst) ? visibleFirst : 0.0;
        const double hi = std::isfinite(visibleFrames) ? lo + std::max(visibleFrames, 0.0) : lo;
        begin = static_cast<std::int64_t>(std::floor(std::clamp(lo, 0.0, F)));
        end = std::max(begin, static_cast<std::int64_t>(std::ceil(std::clamp(hi, 0.0, F))));
    }
    end = std::min(end, begin + cap);
}

bool runPreview(denoise::Source& source, const denoise::Settings& settings, std::int64_t begin, std::int64_t end,
                const std::atomic<bool>* cancel, PreviewResult& result, std::string& error, PreviewMemo* memo,
                const std::shared_ptr<denoise::TrackMemo>& survey)
{
    std::int64_t readBegin = 0, readEnd = 0;
    if (!previewReadSpan(settings, source.frames(), begin, end, readBegin, readEnd, error)) return false;
    const bool tracks = tracksNoise(settings);
    // With the whole recording measured, the stretch is run as part of the
    // whole recording: only its blocks are read and de-noised.
    const bool whole = tracks && survey &&
                       denoise::trackMemoFits(*survey, settings, source.frames(), source.channels());
    if (whole) readBegin = 0, readEnd = source.frames();
    std::shared_ptr<denoise::TrackMemo> tracked = whole ? survey : nullptr;
    if (!whole && memo) {
        if (memo->source != &source || memo->readBegin != readBegin || memo->readEnd != readEnd || !memo->tracked) {
            memo->source = &source;
            memo->readBegin = readBegin;
            memo->readEnd = readEnd;
            memo->tracked = denoise::makeTrackMemo();
        }
        tracked = memo->tracked;
    }
    result.begin = begin;
    result.end = end;
    result.settings = settings;
    try {
        result.channels.assign(static_cast<std::size_t>(source.channels()),
                               std::vector<double>(static_cast<std::size_t>(end - begin)));
    } catch (const std::bad_alloc&) {
        error = "not enough memory for a preview of " + std::to_string(end - begin) + " frames";
        result.channels.clear();
        return false;
    }
    OffsetSource part(source, readBegin, readEnd - readBegin);
    // The context is read (and measured, where the noise is tracked) but
    // only the blocks that reach the stretch are de-noised.
    RangeSink sink(result.channels, 0, end - begin);
    denoise::Control control;
    control.cancel = cancel;
    control.first = begin - readBegin;
    control.end = end - readBegin;
    control.trackMemo = tracked;
    if (!denoise::run(part, sink, settings, control, result.report, error)) {
        result.channels.clear();
        return false;
    }
    return true;
}

// ---- the runner -----------------------------------------------------------

PreviewRunner::~PreviewRunner()
{
    m_pending = false;
    m_cancel.store(true);
    join();
}

void PreviewRunner::join()
{
    if (m_thread.joinable()) m_thread.join();
}

void PreviewRunner::request(denoise::Source& source, const denoise::Settings& settings, std::int64_t begin,
                            std::int64_t end, Clock::time_point now, std::shared_ptr<denoise::TrackMemo> survey)
{
    m_pending = true;
    m_survey = std::move(survey);
    m_source = &source;
    m_settings = settings;
    m_begin = begin;
    m_end = end;
    m_due = now + kDebounce;
    m_cancel.store(true);  // the run in progress is out of date
}

void PreviewRunner::collect()
{
    join();
    if (m_runOk && !m_cancel.load()) {
        m_previous = std::move(m_current);
        m_current = std::make_shared<const PreviewResult>(std::move(m_running));
        m_lastError.clear();
        m_fresh = true;
    } else if (!m_runOk && m_runError != "cancelled") {
        m_lastError = m_runError;
    }
    m_running = {};
}

bool PreviewRunner::poll(Clock::time_point now)
{
    if (m_thread.joinable() && m_done.load()) collect();
    if (m_pending && !m_thread.joinable() && now >= m_due) {
        m_pending = false;
        m_cancel.store(false);
        m_done.store(false);
        m_runOk = false;
        m_runError.clear();
        m_running = {};
        m_running.serial = ++m_serial;
        m_thread = std::thread([this, source = m_source, settings = m_settings, begin = m_begin, end = m_end,
                                memo = m_memo, survey = m_survey] {
            try {
                m_runOk = runPreview(*source, settings, begin, end, &m_cancel, m_running, m_runError, memo.get(),
                                     survey);
            } catch (const std::exception& e) {
                m_runOk = false;
                m_runError = e.what();
            }
            m_done.store(true);
        });
    }
    const bool fresh = m_fresh;
    m_fresh = false;
    return fresh;
}

void PreviewRunner::cancel()
{
    m_pending = false;
    m_cancel.store(true);
}

void PreviewRunner::wait()
{
    if (m_thread.joinable()) collect();
}

void PreviewRunner::clear()
{
    m_current.reset();
    m_previous.reset();
    forgetMeasured();
}

void PreviewRunner::forgetMeasured()
{
    m_memo = std::make_shared<PreviewMemo>();
}

} // namespace recording
