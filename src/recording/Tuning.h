#pragma once
// The recording window's listening and tuning aids around a Recording:
// the preview of the selection (or the visible stretch) with the settings
// as they change, the A/B of the last two settings, the spectrogram lane,
// the coefficient picture against the thresholds of the last run or
// preview, and the noise learnt from a selection.
//
// Threads: everything here runs on the window's thread; the preview and the
// spectrogram run on workers of their own. The workers read the
// recording's input, and the spectrogram of the output lanes its output, so
// the window calls detach() before it opens another file and poll() before
// it lets the recording take a finished run's output.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CoefficientPicture.h"
#include "CoefficientRunner.h"
#include "HumStage.h"
#include "NoiseProfile.h"
#include "NoiseLevels.h"
#include "Preview.h"
#include "Recording.h"
#include "TimeFrequencyLane.h"

namespace recording {

class Tuning {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kMaxPreviewSeconds = 30.0;

    explicit Tuning(Recording& recording);
    ~Tuning();
    Tuning(const Tuning&) = delete;
    Tuning& operator=(const Tuning&) = delete;

    // Stops the workers and forgets every result (another recording comes);
    // a learnt noise profile stays, for use on another recording.
    void detach();

    // ---- preview
    bool previewOn = true;
    // The settings or the range changed: preview again after the debounce.
    void settingsChanged(Clock::time_point now);
    // Cancels the preview and plays the output again (preview switched off).
    void dropPreview();
    // Follows the workers; true when a new preview or spectrogram arrived.
    bool poll(Clock::time_point now);
    // Whether the last poll() brought a new preview (new thresholds and a
    // new output to picture), not only a spectrogram.
    bool previewArrived() const { return m_previewArrived; }
    // A whole-file run has just replaced the output: its thresholds are the
    // picture's now, and the preview made before it is dropped.
    void runFinished();
    std::shared_ptr<const PreviewResult> preview() const { return m_preview.current(); }
    std::shared_ptr<const PreviewResult> previousPreview() const { return m_preview.previous(); }
    bool previewBusy() const { return !m_preview.idle(); }
    const std::string& previewError() const { return m_preview.lastError(); }
    // Plays the preview of the settings before the last change in place of
    // the last one (the A/B of the last two settings).
    void setComparePrevious(bool previous);
    bool comparePrevious() const { return m_comparePrevious; }
    // "Preview 0:00:05.000 – 0:00:15.000: factor 1.5" or "" when none.
    std::string previewDescription() const;

    // ---- spectrogram
    // channel -1 mixes the channels.
    void requestSpectrogram(Listen lane, int channel, const Viewport& view, int height);
    bool hasSpectrogram() const { return !m_spectrogram.result().empty(); }
    const std::vector<float>& spectrogram() const { return m_spectrogram.result(); }
    const SpectrogramRequest& spectrogramRequest() const { return m_spectrogram.resultRequest(); }
    const SpectrogramRunner& spectrogramRunner() const { return m_spectrogram; }
    // Waits for the spectrogram asked for last.
    void finishSpectrogram() { m_spectrogram.finish(); }

    // ---- coefficients of the visible stretch of a channel, against the
    // thresholds of the last run or preview (whichever came last); without
    // either, nothing is thresholded.
    bool coefficients(int channel, int width, CoefficientPicture& out, std::string& error) const;
    // "last run", "preview" or "" (none yet).
    std::string thresholdOrigin() const;
    // ---- the same picture drawn on a worker: requestCoefficients() asks,
    // pollCoefficients() is true once it (or its failure) has arrived in
    // coefficientRunner(). detach() stops it.
    bool requestCoefficients(int channel, int width, std::string& error);
    bool pollCoefficients() { return m_coefficientRunner.poll(); }
    const CoefficientRunner& coefficientRunner() const { return m_coefficientRunner; }

    // ---- noise
    // Learns from the selection, over the current wavelet and levels.
    bool learnNoise(std::string& error);
    bool hasProfile() const { return !m_profile.levels.empty(); }
    const NoiseProfile& profile() const { return m_profile; }
    // The core's profile learnt with it (null when the stretch was too short
    // for the core); with useProfile() the runs and previews take their
    // noise from it.
    std::shared_ptr<const denoise::NoiseProfile> coreProfile() const { return m_coreProfile; }
    void setUseProfile(bool on);
    bool usesProfile() const { return m_rec.noiseProfile != nullptr; }
    // The profile to and from a file (the JSON the command-line tool's
    // --noise-profile reads); each logs what it did. A save never writes
    // the open recording, whatever name leads to it (ProfileTarget.h).
    bool saveProfile(const std::string& path, bool overwrite, std::string& error);
    bool loadProfile(const std::string& path, std::string& error);

    // A reader of one lane of one channel (-1: their mix), for the workers.
    SampleReader reader(Listen lane, int channel) const;

private:
    void attachPreview();
    bool coefficientRequest(int channel, int width, CoefficientRequest& r, std::string& error) const;
    CoefficientRunner m_coefficientRunner;

    Recording& m_rec;
    std::unique_ptr<ChannelsSource> m_source;
    const SampleChannels* m_sourceOf = nullptr;
    // ---- hum removal for the preview: one source per choice (auto, 50,
    // 60, the noise profile's hum), kept while the recording is, so that its
    // chunks are notched once and serve every preview until the choice
    // changes.
    denoise::Source& previewSource(const HumPlan& plan);
    std::unique_ptr<HumChunkSource> m_hum[4];
    std::shared_ptr<const denoise::NoiseProfile> m_humProfile;  // whose hum m_hum[3] follows
    PreviewRunner m_preview;
    bool m_surveyWanted = false;  // measure the recording once the preview is idle
    SpectrogramRunner m_spectrogram;
    Listen m_spectrogramLane = Listen::Input;
    bool m_comparePrevious = false;
    bool m_previewArrived = false;

    // Where the picture's thresholds come from.
    denoise::Settings m_thrSettings;
    std::vector<std::vector<double>> m_thresholds;  // per channel, per level
    std::string m_thrOrigin;

    NoiseProfile m_profile;
    std::shared_ptr<const denoise::NoiseProfile> m_coreProfile;
    bool m_useProfile = false;
};

} // namespace recording
