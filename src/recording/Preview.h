#pragma once
// Preview while tuning: a stretch of the recording de-noised on its own, on
// a worker, with the same frames a whole-file run would give there.
//
// The core cuts a recording into blocks at multiples of its stride; a
// stretch started at such a multiple, with enough whole blocks of context
// before and after it, sees in every block that reaches the wanted frames
// exactly the samples the whole-file run sees. Where the core tracks each
// level's noise over time, a block's noise depends on the blocks within its
// wider window (denoise::trackReach): the preview reads and measures those
// too, unless it is given the whole recording's measurement (TrackSurvey.h),
// with which it measures no context at all. Only the global noise scope is
// estimated from what the preview reads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Denoiser.h"

#include "Samples.h"

namespace recording {

// Planar channels in memory as a source; read from any thread.
class ChannelsSource final : public denoise::Source {
public:
    explicit ChannelsSource(const std::vector<std::vector<double>>& channels) : m_channels(&channels) {}
    // A recording held in its own precision.
    explicit ChannelsSource(const SampleChannels& held) : m_held(&held) {}
    std::int64_t frames() const override
    {
        if (m_held) return m_held->frames();
        return m_channels->empty() ? 0 : static_cast<std::int64_t>((*m_channels)[0].size());
    }
    int channels() const override { return m_held ? m_held->channels() : static_cast<int>(m_channels->size()); }
    bool read(std::int64_t first, std::int64_t count, double* const* out, std::string& error) override;

private:
    const std::vector<std::vector<double>>* m_channels = nullptr;
    const SampleChannels* m_held = nullptr;
};

// The frames [readBegin, readEnd) a preview of [begin, end) must run over.
// False with an error for invalid settings or an empty or outside range.
bool previewReadSpan(const denoise::Settings& settings, std::int64_t frames, std::int64_t begin, std::int64_t end,
                     std::int64_t& readBegin, std::int64_t& readEnd, std::string& error);

// What to preview: the selection when there is one, otherwise the visible
// frames; either at most maxSeconds long from its start.
void previewRange(std::int64_t selectionBegin, std::int64_t selectionEnd, double visibleFirst,
                  double visibleFrames, std::int64_t frames, int sampleRate, double maxSeconds,
                  std::int64_t& begin, std::int64_t& end);

struct PreviewResult {
    std::int64_t begin = 0, end = 0;                // the frames held
    std::vector<std::vector<double>> channels;      // end - begin frames each
    denoise::Settings settings;
    denoise::Report report;                         // over the frames read
    int serial = 0;                                 // counts the requests
    bool empty() const { return channels.empty(); }
};

// What a preview reuses from the one before over the same frames of the
// same source: the measured noise of the context, which the thresholds'
// settings do not change. The source is only compared, never read through.
struct PreviewMemo {
    const denoise::Source* source = nullptr;
    std::int64_t readBegin = -1, readEnd = -1;
    std::shared_ptr<denoise::TrackMemo> tracked;
};

// De-noises [begin, end) of source, which the caller keeps alive and
// unchanged meanwhile. A cancelled run returns false with "cancelled".
// With a memo (one run at a time), what an earlier run over the same frames
// measured is reused; the caller drops the memo when the samples change.
// survey: the whole source's first pass for these settings (TrackSurvey),
// or null; the frames are the same either way, the survey only spares
// measuring the context.
bool runPreview(denoise::Source& source, const denoise::Settings& settings, std::int64_t begin, std::int64_t end,
                const std::atomic<bool>* cancel, PreviewResult& result, std::string& error,
                PreviewMemo* memo = nullptr, const std::shared_ptr<denoise::TrackMemo>& survey = nullptr);

// The window's preview: every change of a setting requests a preview; the
// request waits out a short debounce (so dragging a control starts one run,
// not fifty), a newer request cancels the run in progress, and the finished
// result takes the place of the last one, which stays as the one before for
// an A/B of the last two settings.
//
// Time is passed in, so that the behaviour does not depend on a clock.
// Everything but the worker runs on the caller's thread.
class PreviewRunner {
public:
    using Clock = std::chrono::steady_clock;
    // Longer than the gap between a dragged control's events (8 to 16 ms),
    // short beside the run itself.
    static constexpr std::chrono::milliseconds kDebounce{40};

    ~PreviewRunner();  // cancels and waits

    // The source must stay alive and unchanged until idle() (or until
    // cancel() and wait() have returned).
    // survey: as for runPreview.
    void request(denoise::Source& source, const denoise::Settings& settings, std::int64_t begin, std::int64_t end,
                 Clock::time_point now, std::shared_ptr<denoise::TrackMemo> survey = nullptr);
    // Starts a request whose debounce has passed; collects a finished run.
    // True once for every new result (current() then holds it).
    bool poll(Clock::time_point now);
    // Drops a waiting request and cancels the run.
    void cancel();
    // Blocks until no run is on the worker; a result it brings is
    // reported by the next poll().
    void wait();
    bool idle() const { return !m_pending && !m_thread.joinable(); }
    bool busy() const { return m_thread.joinable(); }

    // Null until there is one. Shared, so playback can keep playing one
    // while newer results arrive.
    std::shared_ptr<const PreviewResult> current() const { return m_current; }
    std::shared_ptr<const PreviewResult> previous() const { return m_previous; }
    // Forgets both results (another recording, or a whole-file run), and
    // what the runs measured.
    void clear();
    // Forgets what the runs measured (the samples changed).
    void forgetMeasured();
    // The error of the last run that failed other than by cancelling.
    const std::string& lastError() const { return m_lastError; }

private:
    void join();
    void collect();

    bool m_pending = false;
    denoise::Source* m_source = nullptr;
    denoise::Settings m_settings;
    std::int64_t m_begin = 0, m_end = 0;
    Clock::time_point m_due{};
    int m_serial = 0;
    std::shared_ptr<denoise::TrackMemo> m_survey;

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    PreviewResult m_running;
    bool m_runOk = false;
    bool m_fresh = false;
    std::string m_runError;

    std::shared_ptr<const PreviewResult> m_current, m_previous;
    // Replaced, never reset, so that a run in progress keeps its own.
    std::shared_ptr<PreviewMemo> m_memo = std::make_shared<PreviewMemo>();
    std::string m_lastError;
};

} // namespace recording
