#pragma once
// The recording window's tuning aids on Qt: the preview controls, the
// spectrogram lane, the coefficient picture with its scale, and the learnt
// noise table. All logic is in recording::Tuning; this only draws it and
// passes clicks on.
#include <QWidget>
#include <functional>

#include "Tuning.h"

class QCheckBox;
class QComboBox;
class QLabel;
class ElidedLabel;
class QPushButton;

class SpectrogramLane;
class CoefficientPanel;

class TuningPanel : public QWidget {
public:
    TuningPanel(recording::Recording& model, recording::Tuning& tuning, QWidget* parent);

    // The recording changed (opened, run finished): channels and labels.
    void recordingChanged();
    // The view or the lane changed: ask for a new spectrogram.
    void requestSpectrogram();
    // New results from the workers.
    void resultsArrived();
    // Recomputes the coefficient picture of the visible stretch.
    void updateCoefficients();
    // The picture asked for by updateCoefficients() has been drawn.
    void coefficientsArrived();
    void updateProfile();
    void updateState(bool running);

    // The choices kept in the settings file.
    void setChoices(bool preview, int spectrogramLane, int channel);
    int laneIndex() const;
    bool previewOn() const;
    recording::Listen lane() const;
    bool spectrogramOn() const;
    int channel() const;

    std::function<void()> onPreviewToggled;
    std::function<void()> onCompareToggled;
    std::function<void()> onUseProfileToggled;
    // ---- hum removal (HumStage.h's choice)
    void setHum(int hum);
    int hum() const;
    std::function<void()> onHumChanged;
    std::function<void(const QString&)> onMessage;
    // What a profile save or load came to, for the status line (the
    // model's log has it already).
    std::function<void(const QString&)> onStatus;
    // The names asked for by Save profile… and Load profile… (the file
    // dialogs; empty: cancelled), given the suggested name or folder.
    std::function<QString(const QString&)> askProfileSaveName;
    std::function<QString(const QString&)> askProfileLoadName;

private:
    recording::Recording& m_model;
    recording::Tuning& m_tuning;
    QCheckBox* m_preview = nullptr;
    QPushButton* m_compare = nullptr;
    ElidedLabel* m_previewText = nullptr;
    QComboBox* m_lane = nullptr;
    QComboBox* m_channel = nullptr;
    QPushButton* m_learn = nullptr;
    QPushButton* m_saveProfile = nullptr;
    QCheckBox* m_useProfile = nullptr;
    QComboBox* m_hum = nullptr;
    QPushButton* m_loadProfile = nullptr;
    int m_wantedChannel = 0;
    QLabel* m_profile = nullptr;
    SpectrogramLane* m_spectrogram = nullptr;
    CoefficientPanel* m_coefficients = nullptr;
};
