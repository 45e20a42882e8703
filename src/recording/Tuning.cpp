/*
 * Ties a Recording to its preview, spectrogram and coefficient workers, to the sample readers they
 * use, and to the learnt noise profile. settingsChanged() works out the preview range and asks the
 * PreviewRunner, through a hum-notched source from previewSource(), passing the survey's memo when
 * one is ready. poll() then starts the survey once the preview is idle, collects preview and
 * spectrogram results, and keeps the preview's thresholds for the coefficient picture;
 * runFinished() swaps in the last run's thresholds instead. The readers hold raw pointers into the
 * recording's channels, so detach() stops every worker before the sources they read are dropped.
 */
#include "Tuning.h"

#include "ProfileTarget.h"
#include "Readout.h"

#include <algorithm>
#include <cmath>

namespace recording {

namespace {

// "The noise profile holds hum at 50.02 Hz ..." when it holds any, else "".
std::string profileHumNote(const denoise::NoiseProfile* profile)
{
    // Asks for the plan with hum removal off. The first entry of known with a positive fundamental
    // gives the note, printed to two decimals.
    const HumPlan plan = humPlan(kHumOff, profile);
    for (const denoise::Hum& h : plan.known)
        if (h.fundamental > 0)
            return "The noise profile holds hum at " + fixedText(h.fundamental, 2) +
                   " Hz: de-noising with the profile removes it unless hum removal is set";
    return {};
}

} // namespace

Tuning::Tuning(Recording& recording) : m_rec(recording) {}

Tuning::~Tuning()
{
    detach();
}

void Tuning::detach()
{
    // Every worker is stopped and waited for first, because they read m_source, the hum sources
    // and the recording.
    m_coefficientRunner.stop();
    m_preview.cancel();
    m_preview.wait();
    m_preview.poll(Clock::time_point{});  // collects nothing new: the run was cancelled
    m_preview.clear();
    m_spectrogram.cancel();
    m_spectrogram.wait();
    m_spectrogram.forgetPatch();
    m_rec.playback().setPreview(nullptr);
    // The hum sources are built over *m_source, so they are reset before it.
    for (auto& h : m_hum) h.reset();
    m_source.reset();
    m_sourceOf = nullptr;
    m_thresholds.clear();
    m_thrOrigin.clear();
    m_comparePrevious = false;
    m_surveyWanted = false;
}

void Tuning::settingsChanged(Clock::time_point now)
{
    // With preview off, a shown or running preview is dropped once; later calls find nothing to
    // drop.
    if (!previewOn) {
        if (m_preview.current() || !m_preview.idle()) dropPreview();
        return;
    }
    if (!m_rec.isOpen()) return;
    denoise::Settings core;
    std::string error;
    if (!m_rec.coreSettings(core, error)) return;  // the run's own check says why when it is started
    std::int64_t begin = 0, end = 0;
    const Viewport& v = m_rec.view();
    // The range comes from the selection, the viewport and the recording's length, capped at
    // kMaxPreviewSeconds at the recording's rate. An empty range means there is nothing to
    // preview.
    previewRange(m_rec.selectionBegin(), m_rec.selectionEnd(), v.firstFrame(), v.visibleFrames(), m_rec.frames(),
                 m_rec.info().sampleRate, kMaxPreviewSeconds, begin, end);
    if (end <= begin) return;
    // The input was replaced (compared by address). The running preview and the hum sources read
    // the old ChannelsSource, so they are stopped and dropped before it is rebuilt.
    if (!m_source || m_sourceOf != &m_rec.input()) {
        m_preview.cancel();
        m_preview.wait();
        m_preview.forgetMeasured();
        for (auto& h : m_hum) h.reset();
        m_source = std::make_unique<ChannelsSource>(m_rec.input());
        m_sourceOf = &m_rec.input();
    }
    // The whole recording's measurement of the tracked noise: with it the
    // preview reads and measures no context (the same frames, sooner). When
    // it is missing, it is started once this preview is done, so as not to
    // slow it down.
    std::shared_ptr<denoise::TrackMemo> measured = m_rec.survey().ready(core, m_rec.settings.hum);
    m_surveyWanted = !measured;
    m_preview.request(previewSource(humPlan(m_rec.settings.hum, m_rec.noiseProfile.get())), core, begin, end, now,
                      std::move(measured));
}

denoise::Source& Tuning::previewSource(const HumPlan& plan)
{
    if (plan.fromProfile()) {
        // Another profile: the preview still reading the old one's chunks
        // goes first.
        if (m_hum[3] && m_humProfile != m_rec.noiseProfile) {
            m_preview.cancel();
            m_preview.wait();
            m_hum[3].reset();
        }
        m_humProfile = m_rec.noiseProfile;
        if (!m_hum[3]) m_hum[3] = std::make_unique<HumChunkSource>(*m_source, m_rec.info().sampleRate, plan);
        return *m_hum[3];
    }
    const int hum = plan.nominal;
    // Maps the hum choice to its cached source: auto to 0, 50 to 1, 60 to 2, and any other value
    // to the plain input. For example, 60 keeps one HumChunkSource in m_hum[2], notched once and
    // reused by every later preview.
    const int slot = hum == kHumAuto ? 0 : hum == 50 ? 1 : hum == 60 ? 2 : -1;
    if (slot < 0) return *m_source;
    auto& h = m_hum[slot];
    if (!h) h = std::make_unique<HumChunkSource>(*m_source, m_rec.info().sampleRate, hum);
    return *h;
}

bool Tuning::poll(Clock::time_point now)
{
    // The output lanes read the output, which a finished run replaces.
    if (m_rec.running() && m_spectrogramLane != Listen::Input && m_spectrogram.busy()) {
        // Waiting as well as cancelling makes sure the worker is off the output before the run
        // replaces it.
        m_spectrogram.cancel();
        m_spectrogram.wait();
    }
    bool fresh = false;
    // The survey starts only once the preview is idle, and only once per settingsChanged(). If the
    // settings are invalid here, the flag is still cleared, so nothing starts until the next
    // change.
    if (m_surveyWanted && m_preview.idle() && m_rec.isOpen()) {
        m_surveyWanted = false;
        denoise::Settings core;
        std::string invalid;
        if (m_rec.coreSettings(core, invalid))
            m_rec.survey().request(m_rec.input(), m_rec.info().sampleRate, core, m_rec.settings.hum);
    }
    // This joins a finished survey worker. Its memo is not used here; the next settingsChanged()
    // picks it up through ready().
    m_rec.survey().poll();
    // Reset on every call, so previewArrived() describes only this poll().
    m_previewArrived = false;
    if (m_preview.poll(now)) {
        fresh = true;
        m_previewArrived = true;
        m_comparePrevious = false;
        attachPreview();
        const auto p = m_preview.current();
        m_thrSettings = p->settings;
        m_thresholds.clear();
        // One vector of mean thresholds per channel, from the new preview's report; the
        // coefficient picture uses them until a run finishes.
        for (const auto& pc : p->report.perChannel) m_thresholds.push_back(pc.meanThreshold);
        m_thrOrigin = "preview";
    }
    if (m_spectrogram.poll()) fresh = true;
    return fresh;
}

void Tuning::dropPreview()
{
    m_preview.cancel();
    m_preview.wait();
    m_preview.clear();
    m_comparePrevious = false;
    m_rec.playback().setPreview(nullptr);
}

void Tuning::runFinished()
{
    dropPreview();
    // If the run failed, the earlier thresholds and their origin stay.
    if (!m_rec.lastRunSucceeded()) return;
    // Uses the current settings as the run's settings.
    m_thrSettings = m_rec.settings.toCore();
    m_thresholds.clear();
    for (const auto& pc : m_rec.lastReport().perChannel) m_thresholds.push_back(pc.meanThreshold);
    m_thrOrigin = "last run";
}

void Tuning::attachPreview()
{
    // Falls back to the current preview when there is no previous one to compare with.
    auto chosen = m_comparePrevious && m_preview.previous() ? m_preview.previous() : m_preview.current();
    m_rec.playback().setPreview(std::move(chosen));
}

void Tuning::setComparePrevious(bool previous)
{
    // A/B is allowed only when a previous preview exists; otherwise the current one plays.
    m_comparePrevious = previous && m_preview.previous() != nullptr;
    attachPreview();
}

std::string Tuning::previewDescription() const
{
    const auto p = m_comparePrevious ? m_preview.previous() : m_preview.current();
    if (!p) return {};
    const int rate = m_rec.info().sampleRate;
    const denoise::Settings& s = p->settings;
    std::string text = std::string(m_comparePrevious ? "Previous preview " : "Preview ") +
                       clockText(p->begin, rate) + " \u2013 " + clockText(p->end, rate) + ": " + s.wavelet + ", " +
                       std::to_string(s.levels) + " levels, " + s.rule;
    // The factor is shown, to two decimals, for every rule except fixed and none.
    if (s.rule != "fixed" && s.rule != "none") text += " \u00d7" + fixedText(s.factor, 2);
    return text;
}

// Returns a closure that holds raw pointers to the input and output, plus a shared reference to
// the current preview (none for the input lane). A channel of -1 or out of range averages all
// channels: for stereo, dst = (L + R) / 2.
SampleReader Tuning::reader(Listen lane, int channel) const
{
    const SampleChannels* in = &m_rec.input();
    const SampleChannels* out = m_rec.hasOutput() ? &m_rec.output() : nullptr;
    std::shared_ptr<const PreviewResult> pv = lane == Listen::Input ? nullptr : m_preview.current();
    const int nc = in->channels();
    return [in, out, pv, lane, channel, nc](std::int64_t first, int count, double* dst, std::string& error) {
        // The whole span must lie inside the recording; an empty recording refuses every read.
        if (nc == 0 || first < 0 || first + count > in->frames()) {
            error = "frames outside the recording";
            return false;
        }
        const int c0 = channel >= 0 && channel < nc ? channel : 0;
        const int c1 = channel >= 0 && channel < nc ? channel + 1 : nc;
        // Zeroed because the channels are summed into dst.
        std::fill(dst, dst + count, 0.0);
        std::vector<double> av(static_cast<size_t>(count)), bv(out ? static_cast<size_t>(count) : 0);
        for (int c = c0; c < c1; ++c) {
            in->read(c, first, count, av.data());
            if (out) out->read(c, first, count, bv.data());
            const double* a = av.data();
            // Without an output, the output reads as the input, so the difference lane comes out
            // silent.
            const double* b = out ? bv.data() : a;
            const bool usePv = pv && pv->channels.size() == static_cast<size_t>(nc);
            for (int i = 0; i < count; ++i) {
                const std::int64_t at = first + i;
                double o = b[i];
                // Preview samples replace the output only inside the preview's frames, and only
                // when the preview has as many channels as the input.
                if (usePv && at >= pv->begin && at < pv->end) o = pv->channels[c][at - pv->begin];
                // The input lane reads the input and the output lane reads o; any other lane reads
                // the input minus the output.
                dst[i] += lane == Listen::Input ? a[i] : lane == Listen::Output ? o : a[i] - o;
            }
        }
        if (c1 - c0 > 1)
            for (int i = 0; i < count; ++i) dst[i] /= (c1 - c0);
        return true;
    };
}

void Tuning::requestSpectrogram(Listen lane, int channel, const Viewport& view, int height)
{
    if (!m_rec.isOpen() || view.width() <= 0 || height <= 0) return;
    if (lane != Listen::Input && m_rec.running()) return;  // the output is about to change
    SpectrogramRequest r;
    r.firstFrame = view.firstFrame();
    r.framesPerPixel = view.framesPerPixel();
    r.width = view.width();
    r.height = height;
    r.sampleRate = std::max(m_rec.info().sampleRate, 1);
    // The floor is 20 Hz unless the Nyquist-quarter is lower: at a rate of 100 Hz it is 12.5 Hz.
    r.minHz = std::min(20.0, r.sampleRate / 8.0);
    m_spectrogramLane = lane;
    // Zoomed out, columns come from the summaries; a preview's stretch gets
    // its own, made on the worker.
    LaneBands bands;
    LanePatch patch;
    if (channel >= 0) {
        // Only a single channel gets summaries; the mix (-1) is drawn from samples alone.
        bands.grid = m_rec.bands(Listen::Input, channel);
        // Without an output, the output lane shares the input's summaries (its samples equal the
        // input), and other lanes get none.
        bands.base = lane == Listen::Input || m_rec.hasOutput() ? m_rec.bands(lane, channel)
                                                                 : lane == Listen::Output ? bands.grid : nullptr;
        const auto pv = lane == Listen::Input ? nullptr : m_preview.current();
        if (pv)
            patch = {pv.get(), (std::int64_t{pv->serial} << 24) + static_cast<int>(lane) * 65536 + channel % 65536,
                     pv->begin, pv->end};
    }
    m_spectrogram.request(reader(lane, channel), m_rec.frames(), r, std::move(bands), patch);
}

// The same picture as requestCoefficients(), drawn synchronously on the calling thread.
bool Tuning::coefficients(int channel, int width, CoefficientPicture& out, std::string& error) const
{
    CoefficientRequest r;
    if (!coefficientRequest(channel, width, r, error)) return false;
    return computeCoefficientPicture(reader(Listen::Input, channel), m_rec.frames(), r, out, error);
}

bool Tuning::requestCoefficients(int channel, int width, std::string& error)
{
    CoefficientRequest r;
    if (!coefficientRequest(channel, width, r, error)) return false;
    // The input alone: a run may replace the output while the worker draws.
    const SampleChannels* in = &m_rec.input();
    SampleReader read = [in, channel](std::int64_t first, int count, double* dst, std::string& error) {
        // A negative count is refused too. Only one channel is read, and coefficientRequest() has
        // already checked that it exists.
        if (first < 0 || count < 0 || first + count > in->frames()) {
            error = "frames outside the recording";
            return false;
        }
        in->read(channel, first, count, dst);
        return true;
    };
    m_coefficientRunner.request(std::move(read), m_rec.frames(), r);
    return true;
}

bool Tuning::coefficientRequest(int channel, int width, CoefficientRequest& r, std::string& error) const
{
    if (!m_rec.isOpen() || channel < 0 || channel >= m_rec.channels()) {
        error = "no such channel";
        return false;
    }
    // Thresholds are used only once a preview or a run has set an origin; until then the picture
    // takes the current settings and has no thresholds.
    const bool given = !m_thrOrigin.empty();
    const denoise::Settings s = given ? m_thrSettings : m_rec.settings.toCore();
    r.wavelet = s.wavelet;
    r.levels = s.levels;
    r.blockPow = s.blockPow;
    // A channel beyond the stored thresholds is drawn without any.
    if (given && channel < static_cast<int>(m_thresholds.size())) r.thresholds = m_thresholds[channel];
    // Only the fixed rule carries its own shape; every other rule is drawn as soft.
    r.shape = s.rule == "fixed" ? s.fixed.shape : denoise::Shape::Soft;
    r.sampleRate = std::max(m_rec.info().sampleRate, 1);
    r.first = m_rec.view().firstFrame();
    r.count = m_rec.view().visibleFrames();
    r.width = width;
    return true;
}

std::string Tuning::thresholdOrigin() const
{
    return m_thrOrigin;
}

bool Tuning::learnNoise(std::string& error)
{
    if (!m_rec.isOpen()) {
        error = "no recording is open";
        return false;
    }
    const std::int64_t b = m_rec.selectionBegin(), e = m_rec.selectionEnd();
    if (e <= b) {
        error = "select a stretch of noise alone first";
        return false;
    }
    // Per channel, then the channels' powers averaged: a mix would read
    // uncorrelated noise quieter than any channel holds it.
    NoiseProfile p;
    const int rate = std::max(m_rec.info().sampleRate, 1);
    for (int c = 0; c < m_rec.channels(); ++c) {
        NoiseProfile one;
        if (!recording::learnNoise(reader(Listen::Input, c), m_rec.frames(), b, e - b, m_rec.settings.wavelet,
                                   m_rec.settings.levels, rate, 32768.0, one, error))
            return false;
        if (c == 0) {
            p = one;
            // The first channel's sigma is squared into a power. Later channels add theirs, and
            // the loop below takes the root of the mean: sigmas 3 and 4 give sqrt((9 + 16) / 2) ≈
            // 3.54.
            for (auto& l : p.levels) l.sigma *= l.sigma;
        } else {
            for (size_t j = 0; j < p.levels.size(); ++j) p.levels[j].sigma += one.levels[j].sigma * one.levels[j].sigma;
        }
    }
    for (auto& l : p.levels) {
        l.sigma = std::sqrt(l.sigma / std::max(m_rec.channels(), 1));
        // dB is relative to a full scale of 32768; a sigma of zero gives minus infinity.
        l.db = l.sigma > 0.0 ? 20.0 * std::log10(l.sigma / 32768.0) : -HUGE_VAL;
    }
    m_profile = std::move(p);
    // The core's profile of the same stretch (at most a minute of it).
    const std::int64_t n = std::min<std::int64_t>(e - b, std::int64_t{60} * rate);
    std::vector<std::vector<double>> noise(static_cast<std::size_t>(m_rec.channels()),
                                           std::vector<double>(static_cast<std::size_t>(n)));
    for (int c = 0; c < m_rec.channels(); ++c) m_rec.input().read(c, b, n, noise[c].data());
    auto core = std::make_shared<denoise::NoiseProfile>();
    std::string coreError;
    if (denoise::learnProfile(noise, m_rec.settings.toCore(), rate, *core, coreError)) {
        m_coreProfile = std::move(core);
    } else {
        m_coreProfile.reset();
        m_rec.addLog("The de-noiser cannot use this stretch as a profile: " + coreError);
    }
    // Reapplied so that Recording::noiseProfile points at the new core profile, or at none.
    setUseProfile(m_useProfile);
    m_rec.addLog("Learnt the noise of " + clockText(b, rate) + " \u2013 " + clockText(e, rate) + " over " +
                 std::to_string(m_profile.levels.size()) + " levels");
    if (const std::string note = profileHumNote(m_coreProfile.get()); !note.empty()) m_rec.addLog(note);
    return true;
}

void Tuning::setUseProfile(bool on)
{
    m_useProfile = on;
    m_rec.noiseProfile = on ? m_coreProfile : nullptr;
}

bool Tuning::saveProfile(const std::string& path, bool overwrite, std::string& error)
{
    if (!m_coreProfile) {
        error = "no noise profile learnt yet to save to " + path;
        return false;
    }
    // Even with overwrite: that is about an older profile, never the input.
    if (std::string why = profileTargetRefusal(path, m_rec.path()); !why.empty()) {
        error = std::move(why);
        return false;
    }
    if (!writeTextFile(path, denoise::profileJson(*m_coreProfile), overwrite, error)) return false;
    m_rec.addLog("Saved the noise profile to " + path);
    return true;
}

bool Tuning::loadProfile(const std::string& path, std::string& error)
{
    std::string text;
    // Everything is read and parsed before any member changes, so a failure leaves the previous
    // profile in place.
    if (!readTextFile(path, text, error)) return false;
    auto core = std::make_shared<denoise::NoiseProfile>();
    if (!denoise::parseProfile(text, path, *core, error)) return false;
    NoiseProfile shown;
    if (!levelsOfProfile(*core, shown, error)) return false;
    // A different sample rate is only logged; the profile is loaded anyway.
    if (m_rec.isOpen() && core->sampleRate > 0 && core->sampleRate != m_rec.info().sampleRate)
        m_rec.addLog("The noise profile " + path + " was learnt at " + fixedText(core->sampleRate, 0) +
                     " Hz; the recording has " + std::to_string(m_rec.info().sampleRate) + " Hz");
    m_profile = std::move(shown);
    m_coreProfile = std::move(core);
    setUseProfile(m_useProfile);
    m_rec.addLog("Loaded the noise profile " + path);
    if (const std::string note = profileHumNote(m_coreProfile.get()); !note.empty()) m_rec.addLog(note);
    return true;
}

} // namespace recording
