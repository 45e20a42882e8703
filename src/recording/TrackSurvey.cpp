/*
 * Measures a whole recording's tracked noise once, on a low-priority worker thread, and hands the
 * memo to runs with matching settings. request() starts the worker, which runs only the core's
 * first pass into a sink that discards output. poll(), on the controlling thread, joins a finished
 * worker and promotes its memo to m_memo only if the run succeeded and was not cancelled. ready()
 * hands that memo out only for a matching key and a recording it still fits, and adopt() lets a
 * whole-file run's memo replace it. The worker holds a reference to the input, so clear() (the
 * destructor calls it) must return before those samples change.
 */
#include "TrackSurvey.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

#include "AutoRules.h"
#include "HumStage.h"
#include "Preview.h"

namespace recording {

namespace {

// Accepts and drops every block: the survey wants only the memo the run fills, not the output.
class NoSink final : public denoise::Sink {
public:
    bool write(const double* const*, std::int64_t, std::string&) override { return true; }
};

// The calling thread, and the core's workers it starts (they inherit it),
// yield to the window's other work.
void lowerPriority()
{
    // With PRIO_PROCESS and a Linux thread id, setpriority lowers only this thread; a failure is
    // ignored and the survey runs at normal priority.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, 10);
}

} // namespace

TrackSurvey::~TrackSurvey()
{
    clear();
}

bool TrackSurvey::applies(const denoise::Settings& s)
{
    return s.trackLevels && s.noise == denoise::NoiseScope::Block && denoise::isAutomaticRule(s.rule) && !s.profile;
}

TrackSurvey::Key TrackSurvey::keyOf(const denoise::Settings& s, int hum)
{
    return Key{hum, s.wavelet, s.levels, s.blockPow, s.crossfade, s.fused};
}

void TrackSurvey::join()
{
    if (m_thread.joinable()) m_thread.join();
}

void TrackSurvey::request(const SampleChannels& input, int sampleRate, const denoise::Settings& settings, int hum)
{
    if (!applies(settings)) return;
    const Key key = keyOf(settings, hum);
    // Collects a worker that has just finished, so its result counts as measured in the checks
    // below.
    poll();
    if (m_memo && m_key == key) return;
    if (busy() && m_runningKey == key) return;
    // The old worker must stop before the flags and m_running are reset, because it writes m_runOk
    // and m_done until it returns.
    cancel();
    join();
    m_cancel.store(false);
    m_done.store(false);
    m_runOk = false;
    m_runningKey = key;
    m_running = denoise::makeTrackMemo();
    m_frames = input.frames();
    m_channels = input.channels();
    // Any automatic rule measures the same; the thresholds are never made.
    denoise::Settings s = settings;
    s.rule = "sure";
    s.lowBand = false;
    // The memo is captured by value, so the worker keeps it alive even if m_running is reset. The
    // input is captured by reference, which is why the owner must keep it unchanged.
    m_thread = std::thread([this, &input, sampleRate, s, hum, memo = m_running] {
        lowerPriority();
        try {
            ChannelsSource held(input);
            std::unique_ptr<HumChunkSource> notched;
            if (hum != kHumOff) notched = std::make_unique<HumChunkSource>(held, sampleRate, hum);
            denoise::Source& source = notched ? static_cast<denoise::Source&>(*notched) : held;
            NoSink sink;
            denoise::Control control;
            control.cancel = &m_cancel;
            control.first = control.end = 0;  // the first pass only
            control.trackMemo = memo;
            denoise::Report report;
            // m_runOk is written before m_done is stored, and poll() reads m_runOk only after it
            // sees m_done and joins the thread.
            m_runOk = denoise::run(source, sink, s, control, report).ok();
        } catch (const std::exception&) {
            m_runOk = false;
        }
        m_done.store(true);
    });
}

std::shared_ptr<denoise::TrackMemo> TrackSurvey::ready(const denoise::Settings& settings, int hum) const
{
    if (!m_memo || !applies(settings) || !(m_key == keyOf(settings, hum))) return nullptr;
    // A memo with the right key can still be refused when the recording's frame or channel count
    // has changed since it was measured.
    return denoise::trackMemoFits(*m_memo, settings, m_frames, m_channels) ? m_memo : nullptr;
}

void TrackSurvey::adopt(const SampleChannels& input, const denoise::Settings& settings, int hum,
                        std::shared_ptr<denoise::TrackMemo> memo)
{
    if (!memo || !applies(settings) ||
        !denoise::trackMemoFits(*memo, settings, input.frames(), input.channels()))
        return;
    const Key key = keyOf(settings, hum);
    // Only cancels, without waiting: with m_cancel set, poll() later joins that worker and
    // discards its memo, so it cannot overwrite the adopted one.
    if (busy() && m_runningKey == key) cancel();
    m_key = key;
    m_memo = std::move(memo);
    m_frames = input.frames();
    m_channels = input.channels();
    m_fresh = true;
}

bool TrackSurvey::poll()
{
    // The join happens only once m_done is set, so poll() never blocks on a running worker.
    if (m_thread.joinable() && m_done.load()) {
        join();
        if (m_runOk && !m_cancel.load()) {
            m_key = m_runningKey;
            m_memo = std::move(m_running);
            m_fresh = true;
        }
        m_running.reset();
    }
    // m_fresh is cleared on read, so each new memo is reported by exactly one poll().
    const bool fresh = m_fresh;
    m_fresh = false;
    return fresh;
}

void TrackSurvey::cancel()
{
    m_cancel.store(true);
}

void TrackSurvey::clear()
{
    cancel();
    join();
    m_running.reset();
    m_memo.reset();
    m_fresh = false;
}

} // namespace recording
