#pragma once
// The recording window on Qt 6 Widgets: binds recording::Recording (all the
// logic) to widgets, a timer that follows the worker, and playback through
// a Player on threads of their own (AudioOut).
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "AudioOut.h"
#include "AudioOutputs.h"
#include "Player.h"
#include "Readout.h"
#include "Recording.h"
#include "Tuning.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class ElidedLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QTimer;
class TButton;

class OverviewWidget;
class TuningPanel;

class RecordingWindow : public QWidget {
public:
    // settingsPath: the INI file whose section RECORDING keeps the choices.
    // The audio output is the system's default one (none: no playback),
    // followed as outputs come and go; a window given an output keeps it.
    explicit RecordingWindow(std::string settingsPath, QWidget* parent = nullptr);
    RecordingWindow(std::string settingsPath, const QAudioDevice& output, QWidget* parent = nullptr);
    ~RecordingWindow() override;

    recording::Recording& model() { return m_model; }
    TuningPanel& tuningPanel() { return *m_tuningPanel; }
    // Starts opening a file on the model's worker (false with the log and
    // the status line saying why when it cannot); the window takes the
    // recording over when it has been read.
    bool openFile(const QString& path);
    QString statusText() const;
    bool playbackAvailable() const { return m_audioOk; }
    // Times the player had nothing rendered when the device asked (each
    // heard as a short silence).
    std::int64_t playbackUnderruns() const { return m_player.underruns(); }

    // The file dialogs; tests replace them.
    virtual QString askOpenName();
    // Empty: cancelled. The dialog asks before an existing file is chosen.
    virtual QString askSaveName(const QString& suggestion);

    // Called at close with the choices just written to the settings file.
    std::function<void(const recording::RecordingSettings&)> onSettingsWritten;

    // Commands, as the buttons run them.
    void openCommand();
    void saveCommand();
    void startDenoise();
    void cancelDenoise();
    void play();
    void stopPlayback();
    void toggleAB();
    void zoomBy(double factor);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void setUpAudio(const QAudioDevice& output);
    void settingsToWidgets();
    void widgetsToSettings();
    void updateState();
    void tick();
    void viewChanged();
    void updateScrollBar();
    void updateCoefficients();
    // The settings or the previewed range changed.
    void tuningChanged();
    void setStatus(recording::StatusTopic topic, const QString& text);
    void statusEvent(recording::StatusEvent event);
    void rebuildRecentMenu();
    void log(const QString& line);
    recording::Listen chosenListen() const;
    // ---- opening and saving: the model's phase has ended
    void finishPhase();
    void openFinished();

    recording::Recording m_model;
    // Preview, spectrogram, coefficient picture and learnt noise; before
    // the model goes, its workers stop.
    recording::Tuning m_tuning{m_model};
    std::string m_settingsPath;

    OverviewWidget* m_overview = nullptr;
    TuningPanel* m_tuningPanel = nullptr;
    std::int64_t m_lastSelBegin = 0, m_lastSelEnd = 0;
    bool m_fillingWidgets = false;  // settingsToWidgets() runs: no change of the user's
    QLabel* m_info = nullptr;
    ElidedLabel* m_status = nullptr;
    QPushButton *m_open = nullptr, *m_save = nullptr, *m_denoise = nullptr, *m_cancel = nullptr;
    QPushButton *m_play = nullptr, *m_stop = nullptr, *m_ab = nullptr;
    QPushButton *m_zoomIn = nullptr, *m_zoomOut = nullptr, *m_zoomAll = nullptr;
    QCheckBox* m_loop = nullptr;
    QRadioButton *m_listenInput = nullptr, *m_listenOutput = nullptr, *m_listenRemoved = nullptr;
    QComboBox *m_wavelet = nullptr, *m_rule = nullptr, *m_noise = nullptr;
    QSpinBox *m_levels = nullptr, *m_blockPow = nullptr;
    QDoubleSpinBox* m_factor = nullptr;
    QDoubleSpinBox* m_maxReduction = nullptr;
    QDoubleSpinBox* m_fixed[6] = {};
    QCheckBox* m_fixedOn[6] = {};
    QDoubleSpinBox* m_reference = nullptr;
    QProgressBar* m_progress = nullptr;
    QScrollBar* m_scroll = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_recent = nullptr;
    QLabel* m_readout = nullptr;
    recording::StatusLine m_statusLine;
    QTimer* m_timer = nullptr;

    // ---- playback: rendered by m_player, played on m_audio's thread
    void outputsChanged();
    void playbackFailed(const QString& message);
    void finishPlayback(std::int64_t cursor);
    std::int64_t heardPosition() const;
    bool m_audioOk = false;
    QAudioDevice m_device;
    recording::AudioOutputs m_outputs;
    recording::Player m_player{m_model.playback()};
    AudioOut m_audio;
    bool m_playing = false;
    std::int64_t m_deviceBufferFrames = 0;
    QElapsedTimer m_sinceOutputsCheck;
    bool m_followOutputs = false;  // the system's default output, not one given
    // ---- end of playback
    bool m_coefficientsStale = true;
    QElapsedTimer m_sinceViewChange;
    bool m_updatingScroll = false;
};

// Makes the main window's button open the recording window (one at a time).
void BindRecordingButton(TButton& button, const std::string& settingsPath);
// WaveletWorkbench --recording FILE: the recording window alone.
int RunRecordingWindow(const QString& path, const std::string& settingsPath);
