#pragma once
// The main window of the workbench: its controls, the state that its
// commands hand to one another, and the commands themselves.
//
// The WAV and text sample files (signal_files/) and the waveform view
// (view/) are operations of this class too, each kept in its own folder.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CoefPair.h"
#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Plot.h"
#include "WavFile.h"

class CRISplineMra00;
class TIniFile;
class CRealMra00;

constexpr int kMaxSamples = 32768;       // samples per channel array
constexpr int kBlockBufferSize = 65536;  // bytes of the WAV block buffer
constexpr int kMaxAnalysisLength = 16384;
constexpr int kMaxThreshLevel = 8;       // levels above this are never thresholded

// The four sample arrays, in this order in memory: input left, input right,
// output left, output right. Alive for the whole run.
extern double dInput[2][kMaxSamples];
extern double dOutput[2][kMaxSamples];
extern unsigned char blockBuffer[kBlockBufferSize];

// The two wavelet engines, created with the window and deleted on close.
extern std::unique_ptr<CRISplineMra00> pRISplineMra;
extern std::unique_ptr<CRealMra00> pRealMra;

class TForm1 : public TForm {
public:
    // Builds the controls, shows the notice, creates the engines and reads
    // the settings into the controls.
    TForm1();
    ~TForm1() override;

    // Controls, in tab order.
    TButton* Button2;
    TButton* Button3;
    TButton* Button6;
    TButton* Button5;
    TButton* Button1;
    TLabel* Label1;
    TEdit* Edit1;
    TLabel* Label14;
    TEdit* Edit12;
    TLabel* Label15;
    TLabel* Label16;
    TLabel* Label2;
    TEdit* Edit2;
    TLabel* Label3;
    TEdit* Edit3;
    TCheckBox* CheckBox3;
    TButton* Button4;
    TLabel* Label4;
    TEdit* Edit4;
    TLabel* Label5;
    TEdit* Edit5;
    TLabel* Label6;
    TEdit* Edit6;
    TLabel* Label7;
    TEdit* Edit7;
    TLabel* Label8;
    TEdit* Edit8;
    TLabel* Label10;
    TEdit* Edit9;
    TLabel* Label11;
    TEdit* Edit10;
    TRadioButton* RadioButton1;
    TLabel* Label13;
    TRadioButton* RadioButton2;
    TCheckBox* CheckBox1;
    TCheckBox* CheckBox2;
    TLabel* Label12;
    TLabel* Label17;
    TEdit* Edit11;
    TEdit* Edit13;
    TLabel* Label9;
    TPaintBox* PaintBox1;
    TImage* Image1;
    TMemo* Memo1;
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;
    // "(5)Recording…" under Exit: the window layer binds it to the
    // recording window.
    TButton* Button7;

    // Commands and events.
    void Button1Click();   // Exit
    void Button2Click();   // Load
    void Button3Click();   // Analyze
    void Button4Click();   // Redraw
    void Button5Click();   // Save
    void Button6Click();   // Overlap
    void PaintBox1Paint();
    void FormClose();

    // Signal files.
    bool ReadWavHeader(bool keepOpen);
    bool ReadWavData(int count);
    bool WriteWav();
    bool ReadTextFile(int count);
    bool WriteTextFile(int count);

    // Waveform view.
    void AutoScale();
    void DrawBackground();
    void DrawWaveforms();
    // The empty plot, without curves: what a window with nothing loaded shows.
    void ClearView();

    // Analysis.
    bool PrepareWork();
    bool AnalyzeChannel(int nChannel);
    void ThresholdCoefficients(int nLevel, int nLength, const CoefPair& src, const CoefPair& dst);

    // State of a run, in the order the commands hand it on.
    FILE* m_fpCheck = nullptr;
    int64_t m_nFileSize = 0;        // bytes of the chosen input file
    int32_t m_nSampleRate = 0;
    int16_t m_nBlockAlign = 0;
    int16_t m_nBits = 0;
    int16_t m_nChannels = 0;
    int32_t m_nAvgBytes = 0;
    TWaveFormat m_WaveFormat;
    int32_t m_nDataSize = 0;
    int32_t m_nBytesPerSample = 0;
    int m_nFdIn = -1;
    int m_nFdOut = -1;
    int32_t m_nCount = 0;           // frames to read and show, 3..32768
    int32_t m_nChannelSel = 0;      // channel shown: 0 left, 1 right
    int32_t m_nStartSample = 0;     // first frame read from a WAV file
    int32_t m_nOverlap = 0;
    bool m_bWav = false;
    FILE* m_fpText = nullptr;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    int32_t m_nViewHeight = 0;
    int32_t m_nViewWidth = 0;
    int32_t m_nPlotHeight = 0;
    int32_t m_nPlotWidth = 0;
    float m_fGridScale = 0.0f;
    // The view's points of one curve, and the samples' columns; kept
    // between draws.
    std::vector<TPoint> m_curve;
    view::ColumnCache m_columns;
    bool m_bLoaded = false;
    bool m_bAnalyzed = false;
    double* m_pWork = nullptr;
    double* m_pSignal = nullptr;
    CoefPair m_Coef;
    CoefPair m_CoefOut;
    int32_t m_nLevel = 0;
    int32_t m_nPow = 0;
    int32_t m_nLength = 0;
    int32_t m_nThreshMode = 0;
    bool m_bLevelOn[kMaxThreshLevel + 1] = {};
    double m_dThresh[kMaxThreshLevel + 1] = {};
    // Analyze with the engines' exact kernels (the reference). The fused
    // kernels stay selectable: they save no time on the machines measured,
    // so the saved files keep the exact path's bits.
    bool m_bExactKernels = true;

    // The input as it was when the last Load opened it: a Save copies only
    // that very file (same device, inode and size).
    std::string m_sInputName;
    uint64_t m_nInputDev = 0;
    uint64_t m_nInputIno = 0;
    // The loaded input may be analysed and saved: text, or 16-bit PCM.
    bool m_bInputPcm16 = false;
    std::string m_sNotPcm16;        // why not, for the log
    // The output holds an analysis of the loaded input (Save and Overlap).
    bool m_bResultValid = false;

    // Frames the last Load read into dInput (0 when it read none).
    int32_t m_nFramesRead = 0;

    // Enables Save and Overlap exactly while a result of the input exists.
    void SetResultValid(bool bValid);
    // After a Load that failed: the window as if no file had been loaded.
    void UnloadInput();
    // Appends one line to the log pane.
    void Log(const std::string& sLine) { Memo1->Lines.Add(sLine); }
    // Widens m_dMin..m_dMax by one value read; the readers call it per sample.
    void UpdateRange(double d)
    {
        if (d > m_dMax)
            m_dMax = d;
        else if (d < m_dMin)
            m_dMin = d;
    }

private:
    void CreateControls();
    void ReadSettings();
    // Writes the settings file once; false (with the reason, naming the
    // file or the field) when it could not be written.
    bool WriteSettings(std::string& sError);
    std::unique_ptr<TIniFile> m_pSettings;   // the file as read at start
    void ReleaseWork();
    void CreateEngines();
    void ReleaseEngines();
    TOpenDialog m_OpenDialog;
    TSaveDialog m_SaveDialog;
};

// The settings file: beside the executable, or in the user's configuration
// folder when the executable's folder cannot take it.
std::string SettingsFileName();

// True when the name's last four characters are exactly sEnding.
bool NameEndsWith(const std::string& sName, const char* sEnding);
