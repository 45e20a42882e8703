/*
 * Holds one opened recording with its overview and band summaries, view, selection and cursor, and
 * runs three kinds of background work on it. Opening and saving are phases on m_task: beginOpen or
 * beginSave refuses while a run or another phase is active, hands a PhaseWork to the worker, and
 * finishPhase joins the worker and moves what it made into the recording. De-noising runs on its
 * own thread, started by start(), which fills the m_pending members, and poll() takes the result
 * over once m_finished is set. The window's settings are also read from and written to the
 * settings store here, and mapped to the core's settings.
 */
#include "Recording.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>

#include "HumStage.h"
#include "Memory.h"
#include "NoiseProfile.h"
#include "NumberText.h"
#include "Readout.h"
#include "ThresholdStats.h"

namespace recording {

namespace {

// 65536 frames per channel in each chunk when reading a file and when rebuilding the output's
// summaries.
constexpr std::int64_t kChunkFrames = 1 << 16;

std::string baseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// The recording as the core's source, read from the worker while the
// window's thread only reads it too.
class HeldSource final : public denoise::Source {
public:
    explicit HeldSource(const SampleChannels& samples) : m_samples(samples) {}
    std::int64_t frames() const override { return m_samples.frames(); }
    int channels() const override { return m_samples.channels(); }
    bool read(std::int64_t first, std::int64_t count, double* const* out, std::string& error) override
    {
        // A count of 0 at first == frames passes the check; any range reaching past the end fails
        // before anything is read.
        if (first < 0 || count < 0 || first + count > m_samples.frames()) {
            error = "frames outside the recording";
            return false;
        }
        // Each channel is read separately into its own plane of out.
        for (int c = 0; c < m_samples.channels(); ++c) m_samples.read(c, first, count, out[c]);
        return true;
    }

private:
    const SampleChannels& m_samples;
};

// The output as it will be saved: put on the output format's values, held
// in the precision that keeps them, and its overview summary made as it
// comes (on the run's worker, not the window's thread).
class HeldSink final : public denoise::Sink {
public:
    HeldSink(SampleChannels& samples, int format, std::vector<Summary>& summaries)
        : m_samples(samples), m_format(format), m_summaries(summaries)
    {
        // Sizing the summaries here discards any earlier ones, so a sink always starts from empty
        // summaries, one per channel.
        m_summaries.assign(static_cast<size_t>(samples.channels()), Summary{});
    }
    // The spectrogram's summaries of the output and of the removed part
    // (input - output as held), made as the output comes.
    void summariseBands(const SampleChannels& input, int sampleRate, std::vector<BandSummary>& output,
                        std::vector<BandSummary>& removed)
    {
        // Band summaries are made only after this call; without it m_input stays null and write()
        // skips appendBands.
        m_input = &input;
        m_outputBands = &output;
        m_removedBands = &removed;
        output.assign(static_cast<size_t>(m_samples.channels()), BandSummary{});
        removed.assign(static_cast<size_t>(m_samples.channels()), BandSummary{});
        for (auto& b : output) b.reset(sampleRate);
        for (auto& b : removed) b.reset(sampleRate);
    }
    bool write(const double* const* in, std::int64_t count, std::string& error) override
    {
        // The running total of written frames may never pass the recording's length, so the planar
        // output buffer cannot be overrun.
        if (m_written + count > m_samples.frames()) {
            error = "the de-noiser wrote more frames than the recording has";
            return false;
        }
        m_buffer.resize(static_cast<size_t>(count));
        for (int c = 0; c < m_samples.channels(); ++c) {
            std::copy_n(in[c], count, m_buffer.data());
            // The output is quantised to the output format in place, written, then read back, so
            // the summaries see the values exactly as they are held and later saved.
            audio::quantise(m_format, m_buffer.data(), count);
            m_samples.write(c, m_written, count, m_buffer.data());
            // The values as held, which the overview draws.
            m_samples.read(c, m_written, count, m_buffer.data());
            m_summaries[static_cast<size_t>(c)].append(m_buffer.data(), count);
            if (m_input) appendBands(c, count);
        }
        // The offset advances only after every channel has been written, so all channels of one
        // call share the same starting frame.
        m_written += count;
        return true;
    }
    std::int64_t written() const { return m_written; }
    void finish()
    {
        for (auto& s : m_summaries) s.finish();
        // The band summaries are finished only when summariseBands was called.
        if (!m_input) return;
        for (auto& b : *m_outputBands) b.finish();
        for (auto& b : *m_removedBands) b.finish();
    }

private:
    void appendBands(int c, std::int64_t count)
    {
        (*m_outputBands)[static_cast<size_t>(c)].append(m_buffer.data(), count);
        m_removed.resize(static_cast<size_t>(count));
        // The input is read at the same frame offset as the output chunk, so removed[i] is input
        // minus output for the same frame.
        m_input->read(c, m_written, count, m_removed.data());
        for (std::int64_t i = 0; i < count; ++i) m_removed[static_cast<size_t>(i)] -= m_buffer[static_cast<size_t>(i)];
        (*m_removedBands)[static_cast<size_t>(c)].append(m_removed.data(), count);
    }
    const SampleChannels* m_input = nullptr;
    std::vector<BandSummary>* m_outputBands = nullptr;
    std::vector<BandSummary>* m_removedBands = nullptr;
    std::vector<double> m_removed;

    SampleChannels& m_samples;
    int m_format;
    std::vector<Summary>& m_summaries;
    std::int64_t m_written = 0;
    std::vector<double> m_buffer;
};

} // namespace

// Both arguments are clamped at 0, so a negative frame or channel count gives 0 bytes rather than
// a negative size.
double bytesToHold(std::int64_t frames, int channels, Precision precision)
{
    // The samples and the overview's summary (two floats per 64 frames and
    // as much again for the coarser levels).
    const double perSample = bytesPer(precision) + 2.0 * 2.0 * sizeof(float) / Summary::kBucketFrames;
    return static_cast<double>(std::max<std::int64_t>(frames, 0)) * std::max(channels, 0) * perSample;
}

double bytesToRead(std::int64_t frames, int channels)
{
    // The chunks in flight, and a share for the file cache, the allocator's
    // slack and the summary's growth.
    const double samples = static_cast<double>(std::max<std::int64_t>(frames, 0)) * std::max(channels, 0);
    // The first term is two chunks of doubles per channel in flight; for stereo that is 65536 * 2
    // * 2 * 8 = 2,097,152 bytes, to which 0.04 bytes per sample are added.
    return static_cast<double>(kChunkFrames) * std::max(channels, 0) * 2 * sizeof(double) + 0.02 * samples * 2;
}

std::string fixedText(double value, int digits)
{
    // When fixedDigits gives no text, infinities print as inf or -inf and anything else, such as
    // NaN, as n/a.
    if (auto text = denoise::fixedDigits(value, digits)) return *text;
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return "n/a";
}

// ---- settings -------------------------------------------------------------

namespace {

// The reduction limit is set where the core's settings have it.
template <class S>
constexpr bool hasReductionLimit()
{
    // A requires-expression: true when S has a member named maxReductionDb, so the same code
    // compiles against core settings with or without the limit.
    return requires(S s) { s.maxReductionDb; };
}
template <class S>
void setReductionLimit(S& s, double db)
{
    // A limit of 0 or less means no limit, which the core gets as infinity; without the member
    // this does nothing.
    if constexpr (hasReductionLimit<S>())
        s.maxReductionDb = db > 0.0 ? db : std::numeric_limits<double>::infinity();
}

} // namespace

bool reductionLimitAvailable()
{
    return hasReductionLimit<denoise::Settings>();
}

denoise::Settings RecordingSettings::toCore() const
{
    denoise::Settings s;
    s.wavelet = wavelet;
    s.levels = levels;
    s.blockPow = blockPow;
    s.rule = rule;
    s.factor = factor;
    // Levels 1 to 5 are copied; index 0 of the fixed arrays is not used.
    for (int j = 1; j <= 5; ++j) {
        s.fixed.factor[j] = fixedFactor[j];
        s.fixed.on[j] = fixedOn[j];
    }
    s.fixed.reference = reference;
    // Block is the default scope; only the globalNoise flag selects Global.
    s.noise = globalNoise ? denoise::NoiseScope::Global : denoise::NoiseScope::Block;
    s.fused = true;  // like the command line: fused multiply-adds where the CPU has them
    // Like the command line: every level's noise tracked over neighbouring
    // blocks; the preview reads as many blocks around its range.
    s.trackLevels = true;
    setReductionLimit(s, maxReductionDb);
    return s;
}

RecordingSettings readRecordingSettings(const SettingsStore& ini)
{
    RecordingSettings s;
    const char* sec = kSettingsSection;
    s.wavelet = ini.readString(sec, "WAVELET", s.wavelet);
    s.levels = ini.readInteger(sec, "LEVELS", s.levels);
    s.blockPow = ini.readInteger(sec, "BLOCKPOW", s.blockPow);
    s.rule = ini.readString(sec, "RULE", s.rule);
    s.factor = ini.readFloat(sec, "FACTOR", s.factor);
    for (int j = 1; j <= 5; ++j) {
        const std::string n = std::to_string(j);
        s.fixedFactor[j] = ini.readFloat(sec, "FIXED" + n, s.fixedFactor[j]);
        s.fixedOn[j] = ini.readInteger(sec, "FIXED" + n + "_ON", s.fixedOn[j] ? 1 : 0) == 1;
    }
    s.reference = ini.readFloat(sec, "REFERENCE", s.reference);
    // Any NOISE value other than GLOBAL, including an unknown one, means block noise.
    s.globalNoise = ini.readString(sec, "NOISE", "BLOCK") == "GLOBAL";
    s.preview = ini.readInteger(sec, "PREVIEW", 1) != 0;
    {
        const std::string lane = ini.readString(sec, "SPECTROGRAM", "INPUT");
        const char* names[] = {"OFF", "INPUT", "OUTPUT", "REMOVED"};
        // A name not in the list leaves the default lane in place.
        for (int i = 0; i < 4; ++i)
            if (lane == names[i]) s.spectrogram = i;
    }
    // The channel is clamped to 0..1023 whatever the file holds.
    s.channel = std::clamp(ini.readInteger(sec, "CHANNEL", 0), 0, 1023);
    s.maxReductionDb = ini.readFloat(sec, "MAXREDUCTION", 0.0);
    // The negated test also catches NaN: anything not in (0, 1000] becomes 0, which toCore turns
    // into no limit.
    if (!(s.maxReductionDb > 0.0 && s.maxReductionDb <= 1000.0)) s.maxReductionDb = 0.0;
    // An unknown hum name falls back to off rather than failing the whole read.
    if (!humFromName(ini.readString(sec, "HUM", humName(kHumOff)), s.hum)) s.hum = kHumOff;
    // Up to kMaxRecent slots are read and empty ones skipped; the rememberRecent call below
    // removes duplicates.
    for (std::size_t i = 1; i <= kMaxRecent; ++i) {
        const std::string path = ini.readString(sec, "RECENT" + std::to_string(i), "");
        if (!path.empty()) s.recent.push_back(path);
    }
    s.recent = rememberRecent(s.recent, "");
    return s;
}

bool writeRecordingSettings(SettingsStore& ini, const RecordingSettings& s, std::string& error)
{
    const char* sec = kSettingsSection;
    ini.writeString(sec, "WAVELET", s.wavelet);
    ini.writeInteger(sec, "LEVELS", s.levels);
    ini.writeInteger(sec, "BLOCKPOW", s.blockPow);
    ini.writeString(sec, "RULE", s.rule);
    ini.writeFloat(sec, "FACTOR", s.factor);
    for (int j = 1; j <= 5; ++j) {
        const std::string n = std::to_string(j);
        ini.writeFloat(sec, "FIXED" + n, s.fixedFactor[j]);
        ini.writeInteger(sec, "FIXED" + n + "_ON", s.fixedOn[j] ? 1 : 0);
    }
    ini.writeFloat(sec, "REFERENCE", s.reference);
    ini.writeString(sec, "NOISE", s.globalNoise ? "GLOBAL" : "BLOCK");
    ini.writeInteger(sec, "PREVIEW", s.preview ? 1 : 0);
    {
        const char* names[] = {"OFF", "INPUT", "OUTPUT", "REMOVED"};
        // Clamping keeps an out-of-range lane number from indexing past the four names.
        ini.writeString(sec, "SPECTROGRAM", names[std::clamp(s.spectrogram, 0, 3)]);
    }
    ini.writeInteger(sec, "CHANNEL", std::max(s.channel, 0));
    // A limit of 0 or less, meaning none, is stored as 0, which the reader maps back to none.
    ini.writeFloat(sec, "MAXREDUCTION", s.maxReductionDb > 0.0 ? s.maxReductionDb : 0.0);
    ini.writeString(sec, "HUM", humName(s.hum));
    // A slot beyond the list is emptied only when it holds a name, which
    // would otherwise come back.
    const std::vector<std::string> recent = rememberRecent(s.recent, "");
    // Example: with three recent names and five stored before, slots 1 to 3 get the names, slots 4
    // and 5 are emptied, and slots 6 to 8 are left as they are when already empty.
    for (std::size_t i = 1; i <= kMaxRecent; ++i) {
        const std::string key = "RECENT" + std::to_string(i);
        if (i <= recent.size())
            ini.writeString(sec, key, recent[i - 1]);
        else if (!ini.readString(sec, key, "").empty())
            ini.writeString(sec, key, "");
    }
    // Errors surface only at the commit; the writes above report nothing.
    return ini.commit(error);
}

// ---- the recording --------------------------------------------------------

Recording::Recording() = default;

Recording::~Recording()
{
    // The cancel flags are set before any join, so each worker stops at its next check instead of
    // finishing its work.
    m_cancel.store(true);
    m_task.cancel();
    m_survey.cancel();
    joinWorker();
    m_task.join();
    m_survey.clear();
    // The playback's pointers to the samples are dropped before the members they point at are
    // destroyed.
    m_playback.setSignals(nullptr, nullptr);
}

void Recording::joinWorker()
{
    if (m_thread.joinable()) m_thread.join();
}

void Recording::addLog(const std::string& line)
{
    // The line is kept in log before onLog is told, so a listener reading log already finds it.
    log.push_back(line);
    if (onLog) onLog(line);
}

namespace {

// Reads the whole recording into input (allocated to its size) and its
// overview: a chunk at a time through doubles, stored in input's precision.
// Stops at the first chunk after a cancel.
bool readAll(audio::Reader& reader, SampleChannels& input, std::vector<Summary>& summaries,
             std::vector<BandSummary>& bands, BackgroundTask& task,
             const std::function<void(const BackgroundTask&)>& step, std::string& error)
{
    const int nc = input.channels();
    for (auto& s : summaries) s.clear();
    // One band summary per channel, reset to the file's rate; the overview summaries were sized by
    // the caller.
    bands.assign(static_cast<size_t>(nc), BandSummary{});
    for (auto& b : bands) b.reset(reader.info().sampleRate);
    std::vector<double> chunk(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(nc));
    std::vector<double*> dst(static_cast<size_t>(nc));
    // Planar layout: channel c starts at c * kChunkFrames in chunk, which is what the reader's
    // per-channel pointers expect.
    for (int c = 0; c < nc; ++c) dst[c] = chunk.data() + static_cast<size_t>(c) * kChunkFrames;
    for (std::int64_t first = 0; first < input.frames(); first += kChunkFrames) {
        // The cancel is checked before each chunk; a false return leaves input partly filled, and
        // the caller clears it.
        if (task.cancelled()) return false;
        const std::int64_t n = std::min(kChunkFrames, input.frames() - first);
        audio::Error failure;
        if (!reader.read(first, n, dst.data(), failure)) {
            error = failure.message;
            return false;
        }
        for (int c = 0; c < nc; ++c) {
            input.write(c, first, n, dst[c]);
            summaries[c].append(dst[c], n);
            bands[c].append(dst[c], n);
        }
        // Progress is updated after each chunk, and step runs on the worker's thread.
        task.setProgress(first + n, input.frames());
        if (step) step(task);
    }
    for (auto& s : summaries) s.finish();
    for (auto& b : bands) b.finish();
    return true;
}

// Frames per write when saving: small enough that a cancel is answered
// soon with the slowest codings.
constexpr std::int64_t kSaveChunkFrames = 1 << 14;

} // namespace

// What a phase's worker makes, taken over by finishPhase().
struct Recording::PhaseWork {
    // Open
    std::unique_ptr<audio::Reader> reader;
    audio::Info info;
    SampleChannels input;
    std::vector<Summary> summaries;
    std::vector<BandSummary> bands;
    // Save
    std::unique_ptr<audio::Writer> writer;
    std::int64_t frames = 0;
    // Both
    bool ok = false;
    std::string error;
};

bool Recording::open(const std::string& path, std::string& error)
{
    // The synchronous form: the phase is started and at once waited for in finishPhase.
    if (!beginOpen(path, error)) return false;
    const PhaseResult result = finishPhase();
    if (!result.ok) error = result.error;
    return result.ok;
}

// Long for its worker: the reading phase's body is the lambda at the end,
// kept beside the refusals that decide whether it may start at all.
bool Recording::beginOpen(const std::string& path, std::string& error)
{
    if (running()) {
        error = "cannot open " + path + " while de-noising runs";
        return false;
    }
    if (m_phase != Phase::None) {
        error = "cannot open " + path + " while " + m_phasePath + (m_phase == Phase::Open ? " opens" : " is saved");
        return false;
    }
    audio::Error failure;
    auto reader = audio::Reader::open(path, failure);
    if (!reader) {
        error = failure.message;
        return false;
    }
    const audio::Info info = reader->info();
    // Zero frames are accepted; only a file without channels or with a negative length is refused
    // here.
    if (info.channels <= 0 || info.frames < 0) {
        error = path + ": no samples";
        return false;
    }
    // Refused before reading when it would not fit: the kernel would end
    // the program halfway otherwise.
    const double needed = bytesToHold(info.frames, info.channels, precisionFor(info.format)) +
                          info.channels * BandSummary::bytesFor(info.frames, info.sampleRate);
    // Without a probe, or when it cannot tell, both memory checks are skipped.
    const std::optional<std::uint64_t> available = memoryProbe ? memoryProbe() : std::nullopt;
    if (available && needed > static_cast<double>(*available)) {
        error = path + ": holding it takes " + bytesText(needed) + " of memory, but only " +
                bytesText(static_cast<double>(*available)) + " is available; nothing was read";
        return false;
    }
    // A recording that only just fits would leave nothing for the reading
    // itself: under a 2 GiB group a 3-hour stereo file (2.14 GB to hold)
    // was ended by the kernel near its end.
    if (const double reading = bytesToRead(info.frames, info.channels);
        available && needed + reading > static_cast<double>(*available)) {
        error = path + ": holding it takes " + bytesText(needed) + " of memory and reading it " + bytesText(reading) +
                " more, but only " + bytesText(static_cast<double>(*available)) + " is available; nothing was read";
        return false;
    }
    // The recording owns the PhaseWork; the worker gets a raw pointer, and finishPhase joins the
    // worker before taking the work away, so the pointer stays valid for the worker's whole life.
    m_phaseWork = std::make_unique<PhaseWork>();
    m_phaseWork->reader = std::move(reader);
    m_phaseWork->info = info;
    m_phase = Phase::Open;
    m_phasePath = path;
    // Runs on m_task's worker; path and onPhaseStep are copied in, so later changes to them do not
    // reach this phase.
    m_task.start([work = m_phaseWork.get(), path, step = onPhaseStep](BackgroundTask& task) {
        const audio::Info& info = work->info;
        task.setProgress(0, info.frames);
        work->summaries.assign(static_cast<size_t>(info.channels), Summary{});
        try {
            // Allocation can throw; each exception is turned into a message and the phase ends
            // with ok false.
            work->input.allocate(info.channels, info.frames, precisionFor(info.format));
        } catch (const std::bad_alloc&) {
            work->error = path + ": not enough memory to hold " + std::to_string(info.frames) + " frames of " +
                          std::to_string(info.channels) + " channels";
            return;
        } catch (const std::length_error&) {
            work->error = path + ": too many frames to hold in memory";
            return;
        }
        work->ok = readAll(*work->reader, work->input, work->summaries, work->bands, task, step, work->error);
        // The file is released on the worker as soon as the reading ends, whether it succeeded or
        // not.
        work->reader.reset();
        // Cancelled after the last chunk: still nothing changes.
        if (task.cancelled()) work->ok = false;
        // Any failure drops the partly filled samples at once.
        if (!work->ok) work->input.clear();
    });
    return true;
}

Recording::Progress Recording::phaseProgress() const
{
    Progress p;
    // Without a phase the progress stays at its zero defaults.
    if (m_phase == Phase::None) return p;
    p.done = m_task.done();
    p.total = m_task.total();
    p.elapsedSeconds = m_task.elapsedSeconds();
    p.remainingSeconds = m_task.remainingSeconds();
    return p;
}

bool Recording::phaseSucceeded() const
{
    if (!phaseEnded()) return false;
    // A cancelled open counts as failed even when every chunk was read; a save is judged only by
    // its ok.
    return m_phaseWork->ok && !(m_phase == Phase::Open && m_task.cancelled());
}

Recording::PhaseResult Recording::finishPhase()
{
    PhaseResult result;
    result.phase = m_phase;
    if (m_phase == Phase::None) {
        result.error = "nothing is being opened or saved";
        return result;
    }
    // Joined before the work is read, so every write the worker made to it is complete.
    m_task.join();
    std::unique_ptr<PhaseWork> work = std::move(m_phaseWork);
    const std::string path = m_phasePath;
    m_phase = Phase::None;
    m_phasePath.clear();
    // An open cancelled after its last chunk is still dropped: nothing has
    // changed yet. A save committed before the cancel came has written its
    // file, and says so.
    const bool cancelled = m_task.cancelled() && (result.phase == Phase::Open || !work->ok);
    result.cancelled = cancelled;
    result.ok = work->ok && !cancelled;
    if (!result.ok) {
        result.error = cancelled ? (result.phase == Phase::Open ? "opening " : "saving ") + path + " cancelled"
                                 : work->error;
        if (cancelled)
            addLog(result.phase == Phase::Open
                       ? "Opening " + baseName(path) + " cancelled; " +
                             (isOpen() ? baseName(m_path) + " stays open." : "nothing is open.")
                       : "Saving " + path + " cancelled; nothing was written.");
        return result;
    }
    if (result.phase == Phase::Save) {
        addLog("Saved " + std::to_string(work->frames) + " frames to " + path);
        return result;
    }

    const audio::Info& info = work->info;
    // The playback is detached and the survey cleared before m_input is replaced, since both read
    // the old samples.
    m_playback.setSignals(nullptr, nullptr);
    m_survey.clear();  // it reads the samples about to go
    m_path = path;
    m_info = info;
    m_input = std::move(work->input);
    m_output.clear();
    m_inputSummary = std::move(work->summaries);
    m_outputSummary.clear();
    m_inputBands = std::move(work->bands);
    m_outputBands.clear();
    m_removedBands.clear();
    // The view takes the new length and keeps its width.
    m_view.reset(frames(), m_view.width());
    m_selBegin = m_selEnd = m_cursor = 0;
    // The last run's status and report are reset, so nothing from the previous recording's run
    // remains.
    m_lastStatus = {denoise::Code::Cancelled, {}, {}};
    m_report = {};
    m_playback.setSignals(&m_input, nullptr);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // The absolute, normalised path goes to the front of the recent list; when that cannot be
    // made, the path as given is used.
    settings.recent = rememberRecent(settings.recent, ec ? path : absolute.lexically_normal().string());
    addLog("Opened " + describe() + " (" + std::to_string(info.frames) + (info.frames == 1 ? " frame)" : " frames)"));
    // The previews will want the whole recording's noise: measured at once,
    // at a low priority, it is usually in before the first change.
    if (settings.preview) {
        denoise::Settings core;
        std::string invalid;
        // Invalid settings skip the survey silently; the error would surface when a run or preview
        // is started.
        if (coreSettings(core, invalid)) m_survey.request(m_input, m_info.sampleRate, core, settings.hum);
    }
    return result;
}

bool Recording::coreSettings(denoise::Settings& core, std::string& error) const
{
    core = settings.toCore();
    core.profile = noiseProfile;
    // Settings are validated first, then a loaded profile must fit them and the recording's rate.
    if (!denoise::validate(core, error)) return false;
    return !noiseProfile || denoise::profileFits(*noiseProfile, core, m_info.sampleRate, "the noise profile", error);
}

std::string Recording::describe() const
{
    if (!isOpen()) return "no recording";
    // A rate of 0 gives a length of 0 seconds rather than a division by zero.
    const double seconds = m_info.sampleRate > 0 ? static_cast<double>(m_info.frames) / m_info.sampleRate : 0.0;
    return baseName(m_path) + ": " + m_info.container + ", " + m_info.subtype + ", " +
           std::to_string(m_info.sampleRate) + " Hz, " + std::to_string(m_info.channels) +
           (m_info.channels == 1 ? " channel, " : " channels, ") + formatTime(seconds);
}

OverviewLayers Recording::layers() const
{
    OverviewLayers l;
    // The output layers are filled only when there is an output; the pointers borrow the
    // recording's own summaries.
    for (int c = 0; c < channels(); ++c) {
        l.input.push_back(&m_inputSummary[c]);
        l.inputSamples.push_back(ChannelSamples(m_input, c));
        if (hasOutput()) {
            l.output.push_back(&m_outputSummary[c]);
            l.outputSamples.push_back(ChannelSamples(m_output, c));
        }
    }
    double peak = 0.0;
    for (const auto& s : m_inputSummary) peak = std::max(peak, s.peak());
    // Quiet recordings fill their lanes; nothing is drawn beyond full scale.
    l.fullScale = peak > 0.0 ? std::min(peak * 1.05, 32768.0 * 1.05) : 32768.0;
    l.selectionBegin = m_selBegin;
    l.selectionEnd = m_selEnd;
    l.cursor = m_cursor;
    return l;
}

void Recording::select(std::int64_t begin, std::int64_t end)
{
    // Reversed ends are swapped, then both are clamped to [0, frames], so a selection may end
    // exactly at the last frame's end.
    if (end < begin) std::swap(begin, end);
    m_selBegin = std::clamp<std::int64_t>(begin, 0, frames());
    m_selEnd = std::clamp<std::int64_t>(end, 0, frames());
}

void Recording::setCursor(std::int64_t frame)
{
    m_cursor = std::clamp<std::int64_t>(frame, 0, frames());
}

void Recording::cursorTo(std::int64_t frame)
{
    setCursor(frame);
    const double x = m_view.xOf(static_cast<double>(m_cursor));
    // The view scrolls only when the cursor falls outside the picture.
    if (x < 0.0 || x >= m_view.width()) {
        // The cursor near the picture's left edge, or its right at the end.
        const double visible = m_view.visibleFrames();
        // At the end the view shows the last visible stretch; otherwise the cursor sits at the
        // left edge.
        m_view.setFirstFrame(m_cursor >= frames() ? static_cast<double>(frames()) - visible
                                                  : static_cast<double>(m_cursor));
    }
}

std::string Recording::readout() const
{
    return readoutText(m_cursor, m_selBegin, m_selEnd, m_info.sampleRate);
}

void Recording::preparePlayback(bool loop)
{
    // A non-empty selection plays as a range, looping when asked; otherwise a (0, 0) range and a
    // seek to the cursor, or to the start when the cursor is at the end.
    if (m_selEnd > m_selBegin) {
        m_playback.setRange(m_selBegin, m_selEnd, loop);
        return;
    }
    m_playback.setRange(0, 0, loop);
    m_playback.seek(m_cursor < frames() ? m_cursor : 0);
}

// ---- de-noising -----------------------------------------------------------

// Long for its worker: the thread's body (hum stage, run, checks of the
// result) is kept beside the refusals that decide whether it may start.
bool Recording::start(std::string& error)
{
    if (!isOpen()) {
        error = "no recording is open";
        return false;
    }
    if (running()) {
        error = "de-noising already runs";
        return false;
    }
    if (m_phase != Phase::None) {
        error = "cannot de-noise while " + m_phasePath + (m_phase == Phase::Open ? " opens" : " is saved");
        return false;
    }
    denoise::Settings core;
    if (!coreSettings(core, error)) return false;
    // The new output is made beside the input and the last output.
    const double needed = static_cast<double>(frames()) * channels() * bytesPer(precisionFor(m_info.format)) +
                          2.0 * channels() * BandSummary::bytesFor(frames(), m_info.sampleRate);
    const std::optional<std::uint64_t> available = memoryProbe ? memoryProbe() : std::nullopt;
    if (available && needed > static_cast<double>(*available)) {
        error = "de-noising " + baseName(m_path) + " needs " + bytesText(needed) + " of memory for the output, but only " +
                bytesText(static_cast<double>(*available)) + " is available";
        return false;
    }
    // The pending state is reset before the thread starts, since the worker fills exactly these
    // members.
    m_pending.clear();
    m_pendingReport = {};
    m_pendingStatus = {};
    m_cancel.store(false);
    m_finished.store(false);
    m_done.store(0);
    m_total.store(frames());
    m_startTime = std::chrono::steady_clock::now();
    addLog("De-noising " + settings.wavelet + ", " + std::to_string(settings.levels) + " levels, blocks of 2^" +
           std::to_string(settings.blockPow) + ", rule " + settings.rule + " ...");
    m_pendingHum.clear();
    // The first pass over the recording, measured before for a preview, or
    // measured now and kept for the previews after.
    m_runMemo.reset();
    if (TrackSurvey::applies(core)) {
        // The survey's measurement is reused when it is ready for the same core settings and hum;
        // otherwise the survey is cancelled and this run measures into a fresh memo, which poll()
        // hands to the survey on success.
        m_runMemo = m_survey.ready(core, settings.hum);
        if (!m_runMemo) {
            m_survey.cancel();
            m_runMemo = denoise::makeTrackMemo();
        }
    }
    m_runSettings = core;
    // Kept so that poll() can tell the survey which settings the memo belongs to.
    m_runHum = settings.hum;
    HumPlan humPlanned = humPlan(settings.hum, noiseProfile.get());
    m_pendingHumFromProfile = humPlanned.fromProfile();
    // core, the hum plan and the memo are captured by value, so later changes to settings do not
    // reach the running worker; poll() reads the m_pending members only after m_finished is set.
    m_thread = std::thread([this, core, humPlanned = std::move(humPlanned), memo = m_runMemo] {
        denoise::Control control;
        control.trackMemo = memo;
        // Called from the worker; the atomics are what progress() reads on the window's thread.
        control.progress = [this](std::int64_t done, std::int64_t total) {
            m_total.store(total);
            m_done.store(done);
        };
        control.cancel = &m_cancel;
        try {
            // Allocating can throw bad_alloc, which is caught below and turned into a NoMemory
            // status.
            m_pending.allocate(m_input.channels(), m_input.frames(), precisionFor(m_info.format));
            HeldSource held(m_input);
            HeldSink sink(m_pending, m_info.format, m_pendingSummary);
            sink.summariseBands(m_input, m_info.sampleRate, m_pendingBands, m_pendingRemovedBands);
            // ---- hum removal before the wavelet stage
            std::unique_ptr<HumChunkSource> hum;
            if (humPlanned.active()) hum = std::make_unique<HumChunkSource>(held, m_info.sampleRate, humPlanned);
            // With hum removal the core reads through the hum stage, which itself reads the held
            // input.
            denoise::Source& source = hum ? static_cast<denoise::Source&>(*hum) : held;
            m_pendingStatus = denoise::run(source, sink, core, control, m_pendingReport);
            sink.finish();
            // The hum findings and its non-finite counts are taken only from a successful run; the
            // counts are added per channel up to the shorter of the two lists.
            if (hum && m_pendingStatus.ok()) {
                m_pendingHum = hum->found();
                for (std::size_t c = 0; c < m_pendingReport.perChannel.size() && c < hum->nonFinite().size(); ++c)
                    m_pendingReport.perChannel[c].nonFinite += hum->nonFinite()[c];
            }
            // A run that reports success but wrote fewer frames than the input is turned into a
            // failure.
            if (m_pendingStatus.ok() && sink.written() != m_input.frames())
                m_pendingStatus = denoise::Status::fail(denoise::Code::Io, "the de-noiser returned an output of another length");
        } catch (const std::bad_alloc&) {
            m_pendingStatus = denoise::Status::fail(denoise::Code::NoMemory, "not enough memory for the output");
        } catch (const std::exception& e) {
            m_pendingStatus = denoise::Status::fail(denoise::Code::EngineRefused, e.what());
        }
        // Cancelled after the last block: the output is still dropped.
        if (m_cancel.load() && m_pendingStatus.ok())
            m_pendingStatus = denoise::Status::fail(denoise::Code::Cancelled, "cancelled");
        // Set last, so a poll() that sees it also sees every result the worker stored before.
        m_finished.store(true);
    });
    return true;
}

void Recording::cancel()
{
    // Only the flag is set: the worker stops at the core's next check, and poll() collects the
    // outcome.
    m_cancel.store(true);
}

Recording::Progress Recording::progress() const
{
    Progress p;
    p.done = m_done.load();
    p.total = m_total.load();
    // done and total are always returned; times only while a run is on.
    if (!running()) return p;
    p.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startTime).count();
    if (p.done > 0 && p.total >= p.done)
        p.remainingSeconds = p.elapsedSeconds * static_cast<double>(p.total - p.done) / static_cast<double>(p.done);
    return p;
}

bool Recording::poll()
{
    // Returns false until the worker has finished; after the join the pending members belong to
    // this thread again.
    if (!running() || !m_finished.load()) return false;
    joinWorker();
    const bool shapeOk = m_pending.channels() == m_input.channels() && m_pending.frames() == m_input.frames();
    if (m_pendingStatus.ok() && !shapeOk)
        m_pendingStatus = denoise::Status::fail(denoise::Code::EngineRefused,
                                                "the de-noiser returned an output of another shape");
    m_lastStatus = m_pendingStatus;
    if (!m_pendingStatus) {
        m_pending.clear();
        m_pendingSummary.clear();
        m_pendingBands.clear();
        m_pendingRemovedBands.clear();
        // Either the flag or a Cancelled status counts as cancelled, so a cancel after a
        // successful run is logged as such.
        if (m_cancel.load() || m_pendingStatus.code == denoise::Code::Cancelled)
            addLog("De-noising cancelled; the output is as before.");
        else
            addLog("De-noising failed: " + m_pendingStatus.message);
        return true;
    }
    // The run's measurement goes to the survey with the input and settings it was made for, so
    // later previews can reuse it.
    m_survey.adopt(m_input, m_runSettings, m_runHum, std::move(m_runMemo));
    // Swapped inside the playback's exclusive section, so playback never reads a half-replaced
    // output; the old output lands in m_pending and is cleared.
    m_playback.exclusive([this] { std::swap(m_output, m_pending); });
    m_playback.setSignals(&m_input, &m_output);
    m_pending.clear();
    m_report = m_pendingReport;
    // Made by the worker as the output came; whole when the run was.
    if (m_pendingSummary.size() == static_cast<size_t>(m_output.channels()) &&
        m_pendingBands.size() == m_pendingSummary.size() && m_pendingRemovedBands.size() == m_pendingSummary.size()) {
        std::swap(m_outputSummary, m_pendingSummary);
        std::swap(m_outputBands, m_pendingBands);
        std::swap(m_removedBands, m_pendingRemovedBands);
    } else {
        rebuildOutputSummary();
    }
    m_pendingSummary.clear();
    m_pendingBands.clear();
    m_pendingRemovedBands.clear();

    // The core's own timing is preferred; without it the wall clock since start() is used.
    const double seconds = m_report.seconds > 0.0
                               ? m_report.seconds
                               : std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startTime).count();
    const double audioSeconds = m_info.sampleRate > 0 ? static_cast<double>(frames()) / m_info.sampleRate : 0.0;
    // Speed is audio length over run time: 600 s of audio de-noised in 20 s reads 30.0× real time.
    std::string line = "De-noised " + std::to_string(frames()) + " frames in " + fixedText(seconds, 2) + " s (" +
                       fixedText(seconds > 0.0 ? audioSeconds / seconds : 0.0, 1) + "× real time); noise estimate";
    for (size_t c = 0; c < m_report.perChannel.size(); ++c)
        line += (c == 0 ? " " : ", ") + std::string(channels() == 2 ? (c == 0 ? "L " : "R ") : "") +
                fixedText(denoise::medianOfFinite(m_report.perChannel[c].sigma), 1);
    addLog(line);
    for (const std::string& hum : humLog(m_pendingHum, m_pendingHumFromProfile)) addLog(hum);
    for (size_t c = 0; c < m_report.perChannel.size(); ++c)
        if (m_report.perChannel[c].nonFinite > 0)
            addLog("Channel " + std::to_string(c + 1) + ": " + std::to_string(m_report.perChannel[c].nonFinite) +
                   " non-finite samples (NaN or infinite) were taken as 0");
    return true;
}

void Recording::rebuildOutputSummary()
{
    const size_t nc = static_cast<size_t>(m_output.channels());
    m_outputSummary.assign(nc, Summary{});
    m_outputBands.assign(nc, BandSummary{});
    m_removedBands.assign(nc, BandSummary{});
    // One chunk buffer for the output and one for the removed part, reused for every channel.
    std::vector<double> chunk(static_cast<size_t>(kChunkFrames)), removed(chunk.size());
    for (int c = 0; c < m_output.channels(); ++c) {
        m_outputSummary[c].clear();
        m_outputBands[c].reset(m_info.sampleRate);
        m_removedBands[c].reset(m_info.sampleRate);
        for (std::int64_t first = 0; first < m_output.frames(); first += kChunkFrames) {
            const std::int64_t n = std::min(kChunkFrames, m_output.frames() - first);
            m_output.read(c, first, n, chunk.data());
            m_input.read(c, first, n, removed.data());
            // The removed part is input minus output, frame by frame, as in HeldSink.
            for (std::int64_t i = 0; i < n; ++i) removed[i] -= chunk[i];
            m_outputSummary[c].append(chunk.data(), n);
            m_outputBands[c].append(chunk.data(), n);
            m_removedBands[c].append(removed.data(), n);
        }
        m_outputSummary[c].finish();
        m_outputBands[c].finish();
        m_removedBands[c].finish();
    }
}

const BandSummary* Recording::bands(Listen lane, int channel) const
{
    // Any lane other than Input and Output selects the removed part.
    const auto& v = lane == Listen::Input ? m_inputBands : lane == Listen::Output ? m_outputBands : m_removedBands;
    // Null for a channel out of range or a lane without a summary yet, such as before any run.
    if (channel < 0 || channel >= static_cast<int>(v.size()) || v[static_cast<size_t>(channel)].empty()) return nullptr;
    return &v[static_cast<size_t>(channel)];
}

// ---- saving ---------------------------------------------------------------

bool Recording::save(const std::string& path, bool overwrite, std::string& error)
{
    // The synchronous form: the save is started and at once waited for.
    if (!beginSave(path, overwrite, error)) return false;
    const PhaseResult result = finishPhase();
    if (!result.ok) error = result.error;
    return result.ok;
}

// Long for its worker: the saving phase's chunk loop is the lambda at the
// end, kept beside the refusals that decide whether it may start.
bool Recording::beginSave(const std::string& path, bool overwrite, std::string& error)
{
    if (!hasOutput()) {
        error = "nothing to save to " + path + ": de-noise the recording first";
        return false;
    }
    // The output is read by the worker: no run may replace it meanwhile.
    if (running()) {
        error = "cannot save " + path + " while de-noising runs";
        return false;
    }
    if (m_phase != Phase::None) {
        error = "cannot save " + path + " while " + m_phasePath + (m_phase == Phase::Open ? " opens" : " is saved");
        return false;
    }
    audio::WriteOptions options;
    options.overwrite = overwrite;
    options.inputPath = m_path;
    audio::Error failure;
    // Copies the audio error's message out, so each refusal below is a single return.
    auto failed = [&] {
        error = failure.message;
        return false;
    };
    // The output format is chosen from the target's path and the recording's info.
    if (!audio::formatForPath(path, m_info, options.format, failure)) return failed();
    // Writes to a temporary file beside the target, renamed on commit only.
    auto writer = audio::Writer::create(path, m_info, options, failure);
    if (!writer) return failed();
    m_phaseWork = std::make_unique<PhaseWork>();
    m_phaseWork->writer = std::move(writer);
    m_phaseWork->frames = frames();
    m_phase = Phase::Save;
    m_phasePath = path;
    // m_output is captured by reference; start() refuses while a phase is active, so no run
    // replaces it while the worker reads it.
    m_task.start([work = m_phaseWork.get(), &output = m_output, step = onPhaseStep](BackgroundTask& task) {
        const std::int64_t n = output.frames();
        const int nc = output.channels();
        task.setProgress(0, n);
        std::vector<double> chunk(static_cast<size_t>(kSaveChunkFrames) * static_cast<size_t>(nc));
        std::vector<const double*> p(static_cast<size_t>(nc));
        // Planar pointers into the chunk, one per channel, as the writer takes them.
        for (int c = 0; c < nc; ++c) p[c] = chunk.data() + static_cast<size_t>(c) * kSaveChunkFrames;
        bool ok = true;
        audio::Error failure;
        // The loop ends at a cancel or at the first failed write.
        for (std::int64_t first = 0; ok && first < n; first += kSaveChunkFrames) {
            if (task.cancelled()) {
                ok = false;
                break;
            }
            const std::int64_t count = std::min(kSaveChunkFrames, n - first);
            for (int c = 0; c < nc; ++c)
                output.read(c, first, count, chunk.data() + static_cast<size_t>(c) * kSaveChunkFrames);
            ok = work->writer->write(p.data(), count, failure);
            task.setProgress(first + count, n);
            if (step) step(task);
        }
        // A cancel after the last chunk still leaves no file.
        if (ok) ok = !task.cancelled() && work->writer->commit(failure);
        // A cancelled save leaves failure empty; finishPhase then writes its own cancelled text
        // instead of this one.
        if (!ok) work->error = failure.message;
        // Without a commit the temporary file goes with the writer.
        work->writer.reset();
        // Set last, after the writer is gone, so a finished phase holds no open file.
        work->ok = ok;
    });
    return true;
}

} // namespace recording
