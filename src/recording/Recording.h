#pragma once
// The recording window's state and commands, apart from any toolkit: open a
// whole recording into memory, summarise it for the overview, de-noise it on
// a worker thread with progress and cancel, play input, output or the
// removed part, save the output.
//
// The recording is held in 16-bit units (the recordings layer's scale) in
// its file's own precision (Samples.h): a 16-bit file at 2 bytes per
// sample, so an hour of 44.1 kHz stereo takes 635 MB, and the output as
// much again, held on the values it will be saved with. Opening and
// de-noising first check that against the memory available.
//
// Threads: every member is called from one controlling thread (the
// window's). start() runs the de-noiser on a worker of its own, which reads
// the input and writes a pending output only; progress() and cancel() may
// be called meanwhile, and poll() on the controlling thread hands the
// result over. open() is refused while a run goes on, and the destructor
// cancels a run and waits for it. playback() is shared with the player's
// threads (see RecordingPlayback.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioFile.h"
#include "BandSummary.h"
#include "BackgroundTask.h"
#include "Memory.h"
#include "Denoiser.h"
#include "Hum.h"
#include "RecordingOverview.h"
#include "RecordingPlayback.h"
#include "SettingsStore.h"
#include "TrackSurvey.h"

namespace recording {

// What the window lets the user choose, kept in section RECORDING of the
// settings file.
struct RecordingSettings {
    std::string wavelet = "ri-spline";
    int levels = 7;
    int blockPow = 16;          // blocks of 2^16: little margin overhead at depth 7
    std::string rule = "sure";
    double factor = 1.0;        // multiplies the automatic thresholds
    double fixedFactor[6] = {0, 0.1, 0.1, 0.1, 1.1, 1.1};  // levels 1 ... 5 of the rule "fixed"
    bool fixedOn[6] = {false, true, true, true, true, true};
    double reference = 32768.0;
    bool globalNoise = false;   // one noise estimate per channel instead of per block
    // The tuning aids: preview on changes, the spectrogram lane (0 off, 1
    // input, 2 output, 3 removed), the channel of the pictures.
    bool preview = true;
    int spectrogram = 1;
    int channel = 0;
    // No coefficient loses more than this many dB; 0: unlimited. Reaches
    // the core where it has the limit (reductionLimitAvailable()).
    double maxReductionDb = 0.0;
    // Mains hum removed before de-noising (HumStage.h): kHumOff, kHumAuto,
    // 50 or 60; runs and previews alike.
    int hum = -1;
    std::vector<std::string> recent;  // recently opened files, the latest first

    denoise::Settings toCore() const;
};

// Whether the de-noising core takes a reduction limit.
bool reductionLimitAvailable();

constexpr const char* kSettingsSection = "RECORDING";
// Missing or unreadable keys keep their defaults.
RecordingSettings readRecordingSettings(const SettingsStore& store);
// Sets the section's keys and commits the store; false with the store's
// message (naming the file) when it cannot write.
bool writeRecordingSettings(SettingsStore& store, const RecordingSettings& settings, std::string& error);

class Recording {
public:
    Recording();
    ~Recording();  // stops a run and waits for it
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // ---- the recording
    // Reads the whole file and waits for it (beginOpen() without the
    // wait); refused while a run or a phase goes on. On failure the
    // recording open before stays as it was.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return !m_input.empty(); }
    const std::string& path() const { return m_path; }
    const audio::Info& info() const { return m_info; }
    // "name: WAV, Signed 16 bit PCM, 44100 Hz, 2 channels, 0:10:00.000"
    std::string describe() const;
    int channels() const { return m_input.channels(); }
    std::int64_t frames() const { return m_input.frames(); }
    // In the file's precision (see Samples.h); the output in the precision
    // and on the values it will be saved with.
    const SampleChannels& input() const { return m_input; }
    const SampleChannels& output() const { return m_output; }
    bool hasOutput() const { return !m_output.empty(); }

    // ---- overview
    Viewport& view() { return m_view; }
    const Viewport& view() const { return m_view; }
    OverviewLayers layers() const;
    const Summary& inputSummary(int channel) const { return m_inputSummary[channel]; }
    const Summary& outputSummary(int channel) const { return m_outputSummary[channel]; }
    // The spectrogram's summaries of a channel's input, output and removed
    // part (input - output), made as the samples pass; null when there is
    // none (no output yet).
    const BandSummary* bands(Listen lane, int channel) const;
    // Selection [begin, end) and play cursor, in frames.
    void select(std::int64_t begin, std::int64_t end);
    std::int64_t selectionBegin() const { return m_selBegin; }
    std::int64_t selectionEnd() const { return m_selEnd; }
    void setCursor(std::int64_t frame);
    std::int64_t cursor() const { return m_cursor; }
    // Home and End: the cursor to the start or the end, the view paged to
    // show it (zoom kept).
    void cursorTo(std::int64_t frame);
    // The cursor and selection as time and samples (see Readout.h).
    std::string readout() const;

    // ---- settings
    RecordingSettings settings;
    // A learnt noise profile the runs use in place of their own estimate;
    // null: none. With hum removal off, its hum is removed (HumStage.h).
    std::shared_ptr<const denoise::NoiseProfile> noiseProfile;
    // The core's settings of a run or preview: the settings with the noise
    // profile, checked; a profile learnt at another rate, wavelet or fewer
    // levels is refused, as the command-line tool refuses it.
    bool coreSettings(denoise::Settings& core, std::string& error) const;

    // ---- de-noising on a worker thread
    bool start(std::string& error);
    void cancel();
    bool running() const { return m_thread.joinable(); }
    struct Progress {
        std::int64_t done = 0, total = 0;
        double elapsedSeconds = 0.0;
        double remainingSeconds = -1.0;  // unknown while nothing is done
        double percent() const { return total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0.0; }
    };
    Progress progress() const;
    // Call regularly (the window's timer): finishes a run that has ended
    // and returns true once per run. A successful run replaces the output;
    // a failed or cancelled one leaves everything as before the run.
    bool poll();
    bool lastRunSucceeded() const { return m_lastStatus.ok(); }
    bool lastRunCancelled() const { return m_lastStatus.code == denoise::Code::Cancelled; }
    const std::string& lastRunError() const { return m_lastStatus.message; }
    const denoise::Report& lastReport() const { return m_report; }

    // The whole recording's measurement for the noise tracked over time:
    // previews request it, a whole-file run uses it (or measures it itself
    // and leaves it here). Forgotten when another recording is opened.
    TrackSurvey& survey() { return m_survey; }

    // ---- listening
    PlaybackSource& playback() { return m_playback; }
    // Places playback for Play: a selection plays itself from its start;
    // otherwise from the cursor to the end, or from the start when the
    // cursor is at the end (after playing to the end, Play starts again).
    void preparePlayback(bool loop);

    // ---- saving the output through the recordings layer, in the input's
    // format unless the name's extension asks for another container. An
    // existing file is replaced only with overwrite (the window's file
    // dialog has asked); the input never. Waits for the writing
    // (beginSave() without the wait).
    bool save(const std::string& path, bool overwrite, std::string& error);

    // ---- opening and saving on a worker
    // The header, the memory and the target are checked at once; the
    // samples are read or written on a worker that answers cancelPhase()
    // after at most one chunk. phaseEnded() says the worker is done, and
    // finishPhase() takes the result over on the controlling thread. A
    // cancelled or failed open leaves the recording open before as it was;
    // a cancelled or failed save leaves no file behind and an existing
    // target as it was. One phase at a time, none during a run, and no run
    // during a phase.
    enum class Phase { None, Open, Save };
    bool beginOpen(const std::string& path, std::string& error);
    bool beginSave(const std::string& path, bool overwrite, std::string& error);
    Phase phase() const { return m_phase; }
    // The file being opened or saved.
    const std::string& phasePath() const { return m_phasePath; }
    bool phaseEnded() const { return m_phase != Phase::None && m_task.finished(); }
    void cancelPhase() { m_task.cancel(); }
    // Once the phase has ended: whether finishPhase() takes its result
    // over (an open replaces the recording).
    bool phaseSucceeded() const;
    Progress phaseProgress() const;
    struct PhaseResult {
        Phase phase = Phase::None;
        bool ok = false;
        bool cancelled = false;
        std::string error;  // names the file
    };
    // Waits for the phase when it has not ended (open() and save() do).
    PhaseResult finishPhase();
    // Called on the worker after every chunk; tests put their own in.
    std::function<void(const BackgroundTask&)> onPhaseStep;
    // A run or a phase at work.
    bool busy() const { return running() || m_phase != Phase::None; }

    // The memory the system can still give (see Memory.h), asked before a
    // recording is read or de-noised; tests put their own in.
    std::function<std::optional<std::uint64_t>()> memoryProbe = [] { return availableMemory(); };

    // The log: every line also goes to onLog.
    std::vector<std::string> log;
    std::function<void(const std::string&)> onLog;
    void addLog(const std::string& line);

private:
    void rebuildOutputSummary();
    void joinWorker();

    // ---- the phase at work; its worker alone touches m_phaseWork until
    // it has ended.
    struct PhaseWork;
    BackgroundTask m_task;
    Phase m_phase = Phase::None;
    std::string m_phasePath;
    std::unique_ptr<PhaseWork> m_phaseWork;

    std::string m_path;
    audio::Info m_info;
    SampleChannels m_input, m_output;
    std::vector<Summary> m_inputSummary, m_outputSummary;
    std::vector<BandSummary> m_inputBands, m_outputBands, m_removedBands;
    Viewport m_view;
    std::int64_t m_selBegin = 0, m_selEnd = 0, m_cursor = 0;
    PlaybackSource m_playback;

    // The run in progress.
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::atomic<std::int64_t> m_done{0}, m_total{0};
    std::chrono::steady_clock::time_point m_startTime;
    SampleChannels m_pending;
    std::vector<Summary> m_pendingSummary;  // the pending output's overview
    std::vector<BandSummary> m_pendingBands, m_pendingRemovedBands;
    denoise::Report m_pendingReport;
    denoise::Status m_pendingStatus;
    std::vector<denoise::Hum> m_pendingHum;  // what the run's hum removal found
    bool m_pendingHumFromProfile = false;    // following the noise profile's hum
    std::shared_ptr<denoise::TrackMemo> m_runMemo;  // the run's first pass, for the survey
    denoise::Settings m_runSettings;
    int m_runHum = -1;
    TrackSurvey m_survey;  // last: its worker reads m_input
    denoise::Report m_report;
    denoise::Status m_lastStatus{denoise::Code::Cancelled, {}, {}};  // no run yet: nothing replaced
};

// Bytes a recording of frames x channels takes in memory once opened, with
// its overview.
double bytesToHold(std::int64_t frames, int channels, Precision precision);
// What reading it needs beyond holding it.
double bytesToRead(std::int64_t frames, int channels);

// Text of a number with the given digits after the point, whatever the locale.
std::string fixedText(double value, int digits);

} // namespace recording
