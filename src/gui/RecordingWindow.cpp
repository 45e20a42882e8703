/*
 * Provides a window for de-noising one recording: it opens and saves files on the model's worker,
 * shows an overview with a time axis, edits the de-noise and tuning settings, runs the de-noiser,
 * and plays input, output or the removed part. A 40 ms timer drives everything that happens later:
 * open and save phases end in finishPhase, run progress and results are polled, tuning previews
 * arrive, outputs are checked, and the cursor follows what is heard. Settings come from the
 * settings file into the widgets once, go back to the model before every run and every tuning
 * change, and are written when the window closes. updateState recomputes every enabled state after
 * each change.
 */
#include "RecordingWindow.h"

#include "ElidedLabel.h"

#include <QApplication>
#include <QAudioFormat>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "Controls.h"
#include "IniSettingsStore.h"
#include "Rule.h"
#include "Transform.h"
#include "TuningPanel.h"

using recording::Listen;
using Topic = recording::StatusTopic;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Each row is width * 4 bytes of 32-bit pixels. The image does not own them, so it is only valid
// until m_picture is rendered again on the next paint.
QImage ToImage(const recording::Picture& p)
{
    // Shares the pixels; the caller keeps the picture alive while drawing.
    return QImage(reinterpret_cast<const uchar*>(p.pixels.data()), p.width, p.height, p.width * 4,
                  QImage::Format_RGB32);
}

// Pixels kept below the plot for the time axis; plotHeight() gives the rest, with a minimum of 1.
constexpr int kAxisHeight = 18;

} // namespace

// ---- overview --------------------------------------------------------------

class OverviewWidget : public QWidget {
public:
    // WheelFocus lets the wheel give the widget focus. The opaque-paint attribute matches
    // paintEvent, which fills the whole rectangle every time.
    OverviewWidget(recording::Recording& model, QWidget* parent) : QWidget(parent), m_model(model)
    {
        setObjectName(QStringLiteral("overview"));
        setMinimumSize(400, 160);
        setFocusPolicy(Qt::WheelFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Set by the window so that zooms, resizes and clicks update the scroll bar, previews and
    // playback position.
    std::function<void()> onViewChanged;   // zoom or scroll by the user
    std::function<void()> onCursorChanged;
    int plotHeight() const { return std::max(height() - kAxisHeight, 1); }

protected:
    // The view maps frames to pixels, so its width must follow the widget before the window
    // recomputes the scroll bar.
    void resizeEvent(QResizeEvent*) override
    {
        m_model.view().setWidth(width());
        if (onViewChanged) onViewChanged();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!m_model.isOpen()) {
            p.setPen(Qt::darkGray);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Open a recording (button, drag and drop, or --recording FILE)"));
            return;
        }
        // Set again here because the first paint can come before any resize.
        m_model.view().setWidth(width());
        recording::renderOverview(m_model.layers(), m_model.view(), plotHeight(), m_picture);
        p.drawImage(0, 0, ToImage(m_picture));
        // Time axis.
        p.setPen(Qt::black);
        const int y = plotHeight();
        p.drawLine(0, y, width(), y);
        for (const auto& t : recording::timeTicks(m_model.view(), m_model.info().sampleRate, 110)) {
            // Each tick gets a 4-pixel mark under the axis line, and its label starts 3 pixels to
            // the right.
            const int x = static_cast<int>(std::floor(t.x));
            p.drawLine(x, y, x, y + 4);
            p.drawText(x + 3, y + kAxisHeight - 4, Q(t.label));
        }
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // One standard wheel notch is 120 units. One notch up gives steps 1 and zooms by 1.25; one
        // notch down zooms by 0.8. The zoom is anchored at the mouse. Wheels that move only
        // sideways give 0 and are ignored.
        const double steps = e->angleDelta().y() / 120.0;
        if (steps == 0.0 || !m_model.isOpen()) return;
        m_model.view().zoom(std::pow(1.25, steps), e->position().x());
        if (onViewChanged) onViewChanged();
        e->accept();
    }
    // A press clears the selection and puts the cursor at the frame under the mouse. The press
    // position and frame are kept as the anchor for a drag.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (!m_model.isOpen() || e->button() != Qt::LeftButton) return;
        m_pressX = e->position().x();
        m_pressFrame = m_model.view().frameAt(m_pressX);
        m_model.select(0, 0);
        m_model.setCursor(m_pressFrame);
        if (onCursorChanged) onCursorChanged();
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!m_model.isOpen() || !(e->buttons() & Qt::LeftButton)) return;
        // A dead zone of 3 pixels keeps a slightly shaky click from making a tiny selection.
        if (std::abs(e->position().x() - m_pressX) < 3) return;
        m_model.select(m_pressFrame, m_model.view().frameAt(e->position().x()));
        // The cursor goes to the start of the selection, whichever way the mouse moved.
        m_model.setCursor(m_model.selectionBegin());
        if (onCursorChanged) onCursorChanged();
        update();
    }

private:
    // The window owns the model, and the widget is its child, so the reference stays valid for the
    // widget's whole life.
    recording::Recording& m_model;
    recording::Picture m_picture;
    double m_pressX = 0.0;
    std::int64_t m_pressFrame = 0;
};

// ---- the window --------------------------------------------------------------

RecordingWindow::RecordingWindow(std::string settingsPath, QWidget* parent)
    : RecordingWindow(std::move(settingsPath), QMediaDevices::defaultAudioOutput(), parent)
{
    // Only this constructor follows the system's outputs. With an explicitly given device,
    // outputsChanged returns at once, and the device stays fixed.
    m_followOutputs = true;
}

RecordingWindow::RecordingWindow(std::string settingsPath, const QAudioDevice& output, QWidget* parent)
    : QWidget(parent, Qt::Window), m_settingsPath(std::move(settingsPath))
{
    setWindowTitle(QStringLiteral("Recording — Wavelet Workbench"));
    // Numbers read the same in every locale, as in the main window's fields.
    setLocale(QLocale::c());
    setAcceptDrops(true);
    m_model.settings = ReadRecordingSettingsFile(m_settingsPath);
    // Set before build so that every later step can log to the model. The log widget must exist
    // before a line arrives.
    m_model.onLog = [this](const std::string& line) { log(Q(line)); };
    // The order matters: the widgets are built, filled from the settings, and only then can
    // setUpAudio write to the status label and updateState read the widgets.
    build();
    settingsToWidgets();
    rebuildRecentMenu();
    setUpAudio(output);
    m_timer = new QTimer(this);
    // Every 40 ms, that is 25 times a second, tick() polls the workers and playback.
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer->start();
    // Both clocks are measured from construction, so the first output check comes 500 ms after
    // opening.
    m_sinceViewChange.start();
    m_sinceOutputsCheck.start();
    updateState();
    resize(1040, 720);
}

RecordingWindow::~RecordingWindow()
{
    // The device is stopped before the player that feeds it, and then both workers are cancelled.
    m_audio.stop();
    m_player.stop();
    m_model.cancel();
    m_model.cancelPhase();
}

void RecordingWindow::build()
{
    auto* top = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    m_open = new QPushButton(QStringLiteral("Open…"), this);
    m_save = new QPushButton(QStringLiteral("Save output…"), this);
    m_info = new QLabel(QStringLiteral("No recording"), this);
    m_info->setObjectName(QStringLiteral("info"));
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_recent = new QPushButton(QStringLiteral("Recent"), this);
    m_recent->setObjectName(QStringLiteral("recent"));
    // The menu is filled by rebuildRecentMenu, once at start and after each open.
    m_recent->setMenu(new QMenu(m_recent));
    // Keys: Ctrl+O, Ctrl+S; B for A/B; Home and End in keyPressEvent.
    m_open->setShortcut(QKeySequence::Open);
    m_save->setShortcut(QKeySequence::Save);
    fileRow->addWidget(m_open);
    fileRow->addWidget(m_recent);
    fileRow->addWidget(m_save);
    fileRow->addWidget(m_info, 1);
    top->addLayout(fileRow);
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("readout"));
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_readout);

    auto* settingsRow = new QHBoxLayout;
    m_wavelet = new QComboBox(this);
    for (const auto& n : denoise::transformNames()) m_wavelet->addItem(Q(n));
    m_levels = new QSpinBox(this);
    m_levels->setRange(1, 16);
    m_blockPow = new QSpinBox(this);
    // The block size is picked as a power of two, from 2^8 = 256 up to 2^22.
    m_blockPow->setRange(8, 22);
    m_blockPow->setPrefix(QStringLiteral("2^"));
    m_rule = new QComboBox(this);
    for (const auto& n : denoise::ruleNames()) m_rule->addItem(Q(n));
    m_factor = new QDoubleSpinBox(this);
    m_factor->setObjectName(QStringLiteral("factor"));
    m_factor->setRange(0.0, 100.0);
    m_factor->setDecimals(3);
    m_factor->setSingleStep(0.1);
    // Index 0 means a per-block noise estimate and index 1 a global one; widgetsToSettings reads
    // globalNoise from that index.
    m_noise = new QComboBox(this);
    m_noise->addItem(QStringLiteral("per block"));
    m_noise->addItem(QStringLiteral("global"));
    auto addLabelled = [&](QHBoxLayout* row, const QString& label, QWidget* w) {
        row->addWidget(new QLabel(label, this));
        row->addWidget(w);
    };
    addLabelled(settingsRow, QStringLiteral("Wavelet"), m_wavelet);
    addLabelled(settingsRow, QStringLiteral("Levels"), m_levels);
    addLabelled(settingsRow, QStringLiteral("Block"), m_blockPow);
    addLabelled(settingsRow, QStringLiteral("Rule"), m_rule);
    addLabelled(settingsRow, QStringLiteral("Factor"), m_factor);
    addLabelled(settingsRow, QStringLiteral("Noise estimate"), m_noise);
    // ---- tuning aids: the reduction limit
    m_maxReduction = new QDoubleSpinBox(this);
    m_maxReduction->setObjectName(QStringLiteral("maxReduction"));
    m_maxReduction->setRange(0.0, 120.0);
    m_maxReduction->setDecimals(1);
    m_maxReduction->setSingleStep(3.0);
    m_maxReduction->setSuffix(QStringLiteral(" dB"));
    // Qt shows this text at the minimum, so 0 dB reads as "unlimited".
    m_maxReduction->setSpecialValueText(QStringLiteral("unlimited"));
    m_maxReduction->setToolTip(recording::reductionLimitAvailable()
                                   ? QStringLiteral("No coefficient loses more than this: less musical noise, more noise left")
                                   : QStringLiteral("This build's de-noiser has no reduction limit"));
    addLabelled(settingsRow, QStringLiteral("Reduction limit"), m_maxReduction);
    settingsRow->addStretch(1);
    top->addLayout(settingsRow);

    auto* fixedRow = new QHBoxLayout;
    fixedRow->addWidget(new QLabel(QStringLiteral("Fixed rule:"), this));
    // The fixed-rule arrays are used at indices 1 to 5, which are shown as L1 to L5. Every loop in
    // this file uses that range.
    for (int j = 1; j <= 5; ++j) {
        m_fixedOn[j] = new QCheckBox(QStringLiteral("L%1").arg(j), this);
        m_fixed[j] = new QDoubleSpinBox(this);
        m_fixed[j]->setRange(0.0, 1000.0);
        m_fixed[j]->setDecimals(3);
        m_fixed[j]->setSingleStep(0.05);
        fixedRow->addWidget(m_fixedOn[j]);
        fixedRow->addWidget(m_fixed[j]);
    }
    m_reference = new QDoubleSpinBox(this);
    m_reference->setRange(0.0, 1e9);
    m_reference->setDecimals(1);
    addLabelled(fixedRow, QStringLiteral("× reference"), m_reference);
    fixedRow->addStretch(1);
    top->addLayout(fixedRow);

    auto* runRow = new QHBoxLayout;
    m_denoise = new QPushButton(QStringLiteral("De-noise"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Esc stops whatever works: a run, an open or a save.
    m_cancel->setShortcut(Qt::Key_Escape);
    m_cancel->setToolTip(QStringLiteral("Stop the run, the opening or the saving (Esc)"));
    m_progress = new QProgressBar(this);
    // The range counts tenths of a percent; tick() sets percent * 10, so 42.7 % becomes 427.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    // An empty format hides the bar's text until an open, save or run starts.
    m_progress->setFormat(QString());
    runRow->addWidget(m_denoise);
    runRow->addWidget(m_cancel);
    runRow->addWidget(m_progress, 1);
    top->addLayout(runRow);

    m_overview = new OverviewWidget(m_model, this);
    top->addWidget(m_overview, 3);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    top->addWidget(m_scroll);

    auto* playRow = new QHBoxLayout;
    m_zoomOut = new QPushButton(QStringLiteral("−"), this);
    m_zoomIn = new QPushButton(QStringLiteral("+"), this);
    m_zoomAll = new QPushButton(QStringLiteral("All"), this);
    for (auto* b : {m_zoomOut, m_zoomIn}) b->setFixedWidth(32);
    m_play = new QPushButton(QStringLiteral("Play"), this);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_loop = new QCheckBox(QStringLiteral("Loop"), this);
    m_listenInput = new QRadioButton(QStringLiteral("Input"), this);
    m_listenOutput = new QRadioButton(QStringLiteral("Output"), this);
    m_listenRemoved = new QRadioButton(QStringLiteral("Removed"), this);
    m_listenInput->setChecked(true);
    auto* group = new QButtonGroup(this);
    for (auto* r : {m_listenInput, m_listenOutput, m_listenRemoved}) group->addButton(r);
    m_ab = new QPushButton(QStringLiteral("A/B"), this);
    m_ab->setToolTip(QStringLiteral("Switch between input and output at the same place (B)"));
    m_ab->setShortcut(Qt::Key_B);
    for (QWidget* w : std::initializer_list<QWidget*>{m_zoomOut, m_zoomIn, m_zoomAll}) playRow->addWidget(w);
    playRow->addSpacing(16);
    for (QWidget* w : std::initializer_list<QWidget*>{m_play, m_stop, m_loop, m_listenInput, m_listenOutput,
                                                      m_listenRemoved, m_ab})
        playRow->addWidget(w);
    m_status = new ElidedLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("status"));
    playRow->addWidget(m_status, 1);
    top->addLayout(playRow);

    // ---- tuning aids: preview, spectrogram, coefficients, learnt noise
    m_tuningPanel = new TuningPanel(m_model, m_tuning, this);
    top->addWidget(m_tuningPanel, 3);
    // Switching the preview changes what can be listened to, so updateState runs as well as
    // tuningChanged.
    m_tuningPanel->onPreviewToggled = [this] {
        tuningChanged();
        updateState();
    };
    m_tuningPanel->onUseProfileToggled = [this] { tuningChanged(); };
    m_tuningPanel->onHumChanged = [this] { tuningChanged(); };
    m_tuningPanel->onMessage = [this](const QString& text) {
        log(text);
        setStatus(Topic::Run, text);
    };
    m_tuningPanel->onStatus = [this](const QString& text) { setStatus(Topic::Run, text); };
    // ---- end of tuning aids

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(2000);
    m_log->setFixedHeight(84);
    top->addWidget(m_log);

    // Names for the tests and for the eye.
    m_open->setObjectName(QStringLiteral("open"));
    m_save->setObjectName(QStringLiteral("save"));
    m_denoise->setObjectName(QStringLiteral("denoise"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_play->setObjectName(QStringLiteral("play"));
    m_stop->setObjectName(QStringLiteral("stop"));
    m_ab->setObjectName(QStringLiteral("ab"));
    m_loop->setObjectName(QStringLiteral("loop"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_wavelet->setObjectName(QStringLiteral("wavelet"));
    m_rule->setObjectName(QStringLiteral("rule"));
    m_noise->setObjectName(QStringLiteral("noise"));

    connect(m_open, &QPushButton::clicked, this, [this] { openCommand(); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveCommand(); });
    connect(m_denoise, &QPushButton::clicked, this, [this] { startDenoise(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelDenoise(); });
    connect(m_play, &QPushButton::clicked, this, [this] { play(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { stopPlayback(); });
    connect(m_ab, &QPushButton::clicked, this, [this] { toggleAB(); });
    connect(m_loop, &QCheckBox::toggled, this, [this](bool on) { m_model.playback().setLoop(on); });
    for (auto* r : {m_listenInput, m_listenOutput, m_listenRemoved})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) m_model.playback().setListen(chosenListen());
        });
    connect(m_zoomIn, &QPushButton::clicked, this, [this] { zoomBy(2.0); });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] { zoomBy(0.5); });
    connect(m_zoomAll, &QPushButton::clicked, this, [this] {
        m_model.view().showAll();
        viewChanged();
    });
    connect(m_rule, &QComboBox::currentTextChanged, this, [this] { updateState(); });
    // m_updatingScroll keeps values set by updateScrollBar from scrolling the view again. The unit
    // keeps long recordings inside the int range: 3,000,000,000 frames >> 30 gives 2, so each
    // scroll step is 2 frames. Under 2^30 frames the unit is 1.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) {
        if (m_updatingScroll) return;
        const double unit = std::max<double>(1.0, static_cast<double>(m_model.frames() >> 30));
        m_model.view().setFirstFrame(v * unit);
        // The coefficient pictures wait until the view has stood still for 150 ms; see the end of
        // tick().
        m_coefficientsStale = true;
        m_sinceViewChange.restart();
        m_overview->update();
    });
    m_overview->onViewChanged = [this] { viewChanged(); };

    // ---- tuning aids: every change of a setting previews it
    auto changed = [this] { tuningChanged(); };
    // Every setting feeds tuningChanged, which returns at once while settingsToWidgets is filling
    // the widgets.
    for (QComboBox* c : {m_wavelet, m_rule, m_noise}) connect(c, &QComboBox::currentIndexChanged, this, changed);
    for (QSpinBox* b : {m_levels, m_blockPow}) connect(b, &QSpinBox::valueChanged, this, changed);
    connect(m_factor, &QDoubleSpinBox::valueChanged, this, changed);
    connect(m_reference, &QDoubleSpinBox::valueChanged, this, changed);
    connect(m_maxReduction, &QDoubleSpinBox::valueChanged, this, changed);
    for (int j = 1; j <= 5; ++j) {
        connect(m_fixed[j], &QDoubleSpinBox::valueChanged, this, changed);
        connect(m_fixedOn[j], &QCheckBox::toggled, this, changed);
    }
    // ---- end of tuning aids
    m_overview->onCursorChanged = [this] {
        if (m_model.selectionBegin() != m_lastSelBegin || m_model.selectionEnd() != m_lastSelEnd) tuningChanged();
        if (!m_playing) m_model.playback().seek(m_model.cursor());
    };
}

void RecordingWindow::setUpAudio(const QAudioDevice& output)
{
    m_device = output;
    // A null device turns playback off for this window; m_outputs is seeded only when there is a
    // device.
    m_audioOk = !output.isNull();
    if (m_audioOk) m_outputs = recording::AudioOutputs({output.id().toStdString(), output.description().toStdString()});
    if (!m_audioOk)
        setStatus(Topic::Device, QStringLiteral("No audio output device: playback is off."));
    // The window is the parent of the QMediaDevices object, so the connection ends with the
    // window.
    auto* devices = new QMediaDevices(this);
    connect(devices, &QMediaDevices::audioOutputsChanged, this, [this] { outputsChanged(); });
}

// Lists the current outputs and lets m_outputs decide whether the chosen one changed. The default
// output's id is the fallback, or an empty id when there is none. On a change, playback stops and
// the device with the new id is looked up. If no device has that id, m_device stays null and
// playback turns off.
void RecordingWindow::outputsChanged()
{
    if (!m_followOutputs) return;
    std::vector<recording::OutputDevice> list;
    for (const QAudioDevice& d : QMediaDevices::audioOutputs())
        list.push_back({d.id().toStdString(), d.description().toStdString()});
    const QAudioDevice fallback = QMediaDevices::defaultAudioOutput();
    const auto change = m_outputs.update(list, fallback.isNull() ? std::string() : fallback.id().toStdString());
    if (change == recording::AudioOutputs::Change::None) return;
    stopPlayback();
    m_device = QAudioDevice();
    for (const QAudioDevice& d : QMediaDevices::audioOutputs())
        if (d.id().toStdString() == m_outputs.current().id) m_device = d;
    m_audioOk = !m_device.isNull();
    setStatus(Topic::Device, Q(m_outputs.message()));
    log(Q(m_outputs.message()));
    updateState();
}

void RecordingWindow::settingsToWidgets()
{
    // The widgets' change signals would read the half-filled widgets back.
    m_fillingWidgets = true;
    const auto& s = m_model.settings;
    const int w = m_wavelet->findText(Q(s.wavelet));
    // A wavelet or rule name not in the list falls back to "ri-spline" or "sure". If that name is
    // also missing, the first item is used.
    m_wavelet->setCurrentIndex(w >= 0 ? w : std::max(m_wavelet->findText(QStringLiteral("ri-spline")), 0));
    m_levels->setValue(s.levels);
    m_blockPow->setValue(s.blockPow);
    const int r = m_rule->findText(Q(s.rule));
    m_rule->setCurrentIndex(r >= 0 ? r : std::max(m_rule->findText(QStringLiteral("sure")), 0));
    m_factor->setValue(s.factor);
    // The radio-like combo box mirrors globalNoise: index 1 for global, 0 for per block.
    m_noise->setCurrentIndex(s.globalNoise ? 1 : 0);
    for (int j = 1; j <= 5; ++j) {
        m_fixed[j]->setValue(s.fixedFactor[j]);
        m_fixedOn[j]->setChecked(s.fixedOn[j]);
    }
    m_reference->setValue(s.reference);
    m_tuningPanel->setChoices(s.preview, s.spectrogram, s.channel);
    m_maxReduction->setValue(s.maxReductionDb);
    m_tuningPanel->setHum(s.hum);
    m_fillingWidgets = false;
}

// Copies every widget back into the model's settings. A run, a tuning preview and the settings
// file all read from there.
void RecordingWindow::widgetsToSettings()
{
    auto& s = m_model.settings;
    s.wavelet = m_wavelet->currentText().toStdString();
    s.levels = m_levels->value();
    s.blockPow = m_blockPow->value();
    s.rule = m_rule->currentText().toStdString();
    s.factor = m_factor->value();
    s.globalNoise = m_noise->currentIndex() == 1;
    for (int j = 1; j <= 5; ++j) {
        s.fixedFactor[j] = m_fixed[j]->value();
        s.fixedOn[j] = m_fixedOn[j]->isChecked();
    }
    s.reference = m_reference->value();
    s.preview = m_tuningPanel->previewOn();
    s.spectrogram = m_tuningPanel->laneIndex();
    s.channel = m_tuningPanel->channel();
    s.maxReductionDb = m_maxReduction->value();
    s.hum = m_tuningPanel->hum();
}

recording::Listen RecordingWindow::chosenListen() const
{
    // Input is the answer whenever neither of the other two buttons is checked.
    if (m_listenOutput->isChecked()) return Listen::Output;
    if (m_listenRemoved->isChecked()) return Listen::Removed;
    return Listen::Input;
}

void RecordingWindow::updateState()
{
    const bool open = m_model.isOpen();
    const bool running = m_model.running();
    // Opening or saving: one phase at a time, and no run meanwhile.
    const bool busy = m_model.busy();
    const bool output = m_model.hasOutput();
    const bool playing = m_playing;
    m_open->setEnabled(!busy);
    m_recent->setEnabled(!busy && !m_model.settings.recent.empty());
    m_save->setEnabled(output && !busy);
    m_denoise->setEnabled(open && !busy);
    m_cancel->setEnabled(busy);
    for (QWidget* w : std::initializer_list<QWidget*>{m_wavelet, m_levels, m_blockPow, m_rule, m_factor, m_noise})
        w->setEnabled(!running);
    // The fixed rule enables the five fixed factors and the reference. The factor and the
    // reduction limit apply only to rules other than "fixed" and "none".
    const bool fixed = m_rule->currentText() == QStringLiteral("fixed");
    for (int j = 1; j <= 5; ++j) {
        m_fixed[j]->setEnabled(fixed && !running);
        m_fixedOn[j]->setEnabled(fixed && !running);
    }
    m_reference->setEnabled(fixed && !running);
    m_factor->setEnabled(!fixed && m_rule->currentText() != QStringLiteral("none") && !running);
    m_maxReduction->setEnabled(recording::reductionLimitAvailable() && !fixed &&
                               m_rule->currentText() != QStringLiteral("none") && !running);
    // Without an output device the play controls stay off, whatever else.
    const bool canPlay = m_audioOk && open;
    m_play->setEnabled(canPlay && !playing);
    m_stop->setEnabled(canPlay && playing);
    m_loop->setEnabled(m_audioOk);
    m_listenInput->setEnabled(m_audioOk);
    // A preview is output to listen to as well.
    const bool listenable = output || m_tuning.preview() != nullptr;
    m_listenOutput->setEnabled(m_audioOk && listenable);
    m_listenRemoved->setEnabled(m_audioOk && listenable);
    m_ab->setEnabled(m_audioOk && listenable);
    m_zoomIn->setEnabled(open);
    m_zoomOut->setEnabled(open);
    m_zoomAll->setEnabled(open);
    // When output can no longer be heard, Input is checked. Its toggled signal then switches the
    // playback source back to the input.
    if (!listenable && !m_listenInput->isChecked()) m_listenInput->setChecked(true);
    // Checked because the constructor's early steps can reach this method before the tuning panel
    // exists.
    if (m_tuningPanel) m_tuningPanel->updateState(running);
}

void RecordingWindow::setStatus(recording::StatusTopic topic, const QString& text)
{
    // The status line records the topic, so that later events can clear what it said; the label
    // shows the text at once.
    m_statusLine.show(topic, text.toStdString());
    m_status->setText(text);
}

void RecordingWindow::statusEvent(recording::StatusEvent event)
{
    // The status line decides from the event what stays shown, and the label mirrors its text.
    m_statusLine.on(event);
    m_status->setText(Q(m_statusLine.text()));
}

void RecordingWindow::rebuildRecentMenu()
{
    QMenu* menu = m_recent->menu();
    menu->clear();
    for (const std::string& path : m_model.settings.recent) {
        const QString name = Q(path);
        // Each action captures its own path by value, so clearing the menu later does not affect a
        // running open.
        menu->addAction(name, this, [this, name] { openFile(name); });
    }
    m_recent->setEnabled(!m_model.settings.recent.empty() && !m_model.busy());
}

QString RecordingWindow::statusText() const
{
    return m_status->text();
}

void RecordingWindow::log(const QString& line)
{
    m_log->appendPlainText(line);
}

QString RecordingWindow::askOpenName()
{
    // The dialog starts in the folder of the recording that is open now.
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open a recording"), QFileInfo(Q(m_model.path())).absolutePath(),
                                        QStringLiteral("Recordings (*.wav *.flac *.aif *.aiff *.w64 *.rf64 *.ogg *.oga *.caf *.au);;All files (*)"));
}

QString RecordingWindow::askSaveName(const QString& suggestion)
{
    // Qt's dialog asks before an existing file is chosen.
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save the de-noised output"), suggestion,
                                        QStringLiteral("Recordings (*.wav *.flac *.aif *.aiff *.w64 *.rf64 *.ogg *.oga);;All files (*)"));
}

// ---- opening and saving on the model's worker
bool RecordingWindow::openFile(const QString& path)
{
    std::string error;
    // beginOpen only starts the reading on the worker. A refusal is reported here; the result of
    // the reading comes later through tick() and finishPhase().
    if (!m_model.beginOpen(path.toStdString(), error)) {
        log(QStringLiteral("Cannot open: ") + Q(error));
        setStatus(Topic::File, Q(error));
        return false;
    }
    // The recording open so far stays in view and playing until the new
    // one has been read.
    setStatus(Topic::File, QStringLiteral("Opening ") + QFileInfo(path).fileName() + QStringLiteral(" …"));
    // The bar shows "0 %" at once so that the phase is visible before the first progress value.
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("0 %"));
    updateState();
    return true;
}

void RecordingWindow::finishPhase()
{
    // The phase and its path are read before m_model.finishPhase() is called, because the messages
    // below depend on them.
    const recording::Recording::Phase phase = m_model.phase();
    const QString path = Q(m_model.phasePath());
    // Only a successful open replaces the recording, so only then are playback and the tuning
    // workers stopped. A failed or cancelled open keeps the old one playing.
    if (phase == recording::Recording::Phase::Open && m_model.phaseSucceeded()) {
        // The workers that read the recording about to go stop first.
        stopPlayback();
        m_tuning.detach();
    }
    const recording::Recording::PhaseResult result = m_model.finishPhase();
    m_progress->setValue(0);
    m_progress->setFormat(result.cancelled ? QStringLiteral("cancelled") : QString());
    if (phase == recording::Recording::Phase::Save) {
        if (result.ok) {
            setStatus(Topic::Save, QStringLiteral("Saved ") + path);
        } else if (result.cancelled) {
            setStatus(Topic::Save, QStringLiteral("Saving cancelled; nothing was written."));
        } else {
            log(QStringLiteral("Not saved: ") + Q(result.error));
            setStatus(Topic::Save, QStringLiteral("Not saved: ") + Q(result.error));
        }
    } else if (result.ok) {
        openFinished();
    } else {
        if (!result.cancelled) log(QStringLiteral("Cannot open: ") + Q(result.error));
        // A cancelled open shows the model's last log line; a failure shows its error and also
        // logs it.
        setStatus(Topic::File, Q(result.cancelled ? m_model.log.back() : result.error));
    }
    updateState();
}

void RecordingWindow::openFinished()
{
    m_info->setText(Q(m_model.describe()));
    // The view width is set before showAll, so the whole recording fits the overview's current
    // width.
    m_model.view().setWidth(m_overview->width());
    m_model.view().showAll();
    // The new recording's playback source takes over the listen and loop choices that are still
    // shown.
    m_model.playback().setListen(chosenListen());
    m_model.playback().setLoop(m_loop->isChecked());
    // The remembered selection is reset so that the first selection change on the new recording
    // counts as a change.
    m_lastSelBegin = m_lastSelEnd = 0;
    m_tuningPanel->recordingChanged();
    // Nothing said about the previous recording or run stays.
    statusEvent(recording::StatusEvent::Opened);
    m_progress->setValue(0);
    m_progress->setFormat(QString());
    rebuildRecentMenu();
    viewChanged();
    updateState();
}
// ---- end of opening and saving

void RecordingWindow::openCommand()
{
    const QString name = askOpenName();
    if (!name.isEmpty()) openFile(name);
}

void RecordingWindow::saveCommand()
{
    if (!m_model.hasOutput()) return;
    const QFileInfo in(Q(m_model.path()));
    // For /data/take.flac the suggestion is /data/take-denoised.flac. completeBaseName keeps dots
    // inside the name, so take.v2.flac gives take.v2-denoised.flac.
    const QString suggestion = in.absolutePath() + "/" + in.completeBaseName() + "-denoised." + in.suffix();
    const QString name = askSaveName(suggestion);
    if (name.isEmpty()) return;
    // The dialog has confirmed an existing name; the input is refused below.
    std::string error;
    if (!m_model.beginSave(name.toStdString(), true, error)) {
        log(QStringLiteral("Not saved: ") + Q(error));
        setStatus(Topic::Save, QStringLiteral("Not saved: ") + Q(error));
        return;
    }
    setStatus(Topic::Save, QStringLiteral("Saving ") + name + QStringLiteral(" …"));
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("0 %"));
    updateState();
}

void RecordingWindow::startDenoise()
{
    // The run uses exactly what the widgets show, and playback stops before the run starts.
    widgetsToSettings();
    stopPlayback();
    std::string error;
    if (!m_model.start(error)) {
        log(QStringLiteral("Cannot de-noise: ") + Q(error));
        setStatus(Topic::Run, Q(error));
        return;
    }
    statusEvent(recording::StatusEvent::RunStarted);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("0 %"));
    updateState();
}

void RecordingWindow::cancelDenoise()
{
    // The one button cancels whichever worker is at work.
    m_model.cancel();
    m_model.cancelPhase();
    m_cancel->setEnabled(false);
}

void RecordingWindow::play()
{
    if (!m_audioOk || !m_model.isOpen()) return;
    // Any earlier playback is stopped first, so pressing Play restarts from the cursor.
    stopPlayback();
    QAudioFormat format;
    format.setSampleRate(m_model.info().sampleRate);
    format.setChannelCount(m_model.channels());
    // Sound is always offered as 16-bit integers, at the recording's rate and channel count; an
    // output that refuses this format is reported and not started.
    format.setSampleFormat(QAudioFormat::Int16);
    if (!m_device.isFormatSupported(format)) {
        setStatus(Topic::Playback, QStringLiteral("The audio output cannot play %1 Hz with %2 channels.")
                      .arg(m_model.info().sampleRate)
                      .arg(m_model.channels()));
        return;
    }
    auto& src = m_model.playback();
    m_model.preparePlayback(m_loop->isChecked());
    src.setListen(chosenListen());
    // The renderer runs 50 ms ahead of a device buffering 100 ms: an A/B
    // switch is heard within 150 ms. After the end, silence for twice the
    // device's buffer and the server's latency lets the last frame sound.
    const int rate = std::max(m_model.info().sampleRate, 1);
    // 100,000 microseconds is 100 ms. At 48,000 Hz stereo that is 19,200 bytes, or 4,800 frames of
    // 4 bytes. The player then renders 2,400 frames ahead, which is rate / 20, with 1,024 as the
    // minimum. After the end it adds 2 * 4,800 + 9,600 frames of silence.
    const qint64 bufferBytes = format.bytesForDuration(100000);
    m_deviceBufferFrames = bufferBytes / std::max(format.bytesPerFrame(), 1);
    m_player.start(std::max(rate / 20, 1024), 2 * m_deviceBufferFrames + rate / 5);
    if (!m_audio.start(m_device, format, bufferBytes, m_player, this,
                       [this](const QString& message) { playbackFailed(message); })) {
        setStatus(Topic::Playback, QStringLiteral("The audio output refused to start."));
        // When the device refuses, the player started just above is stopped, so nothing keeps
        // rendering.
        m_player.stop();
        updateState();
        return;
    }
    m_playing = true;
    statusEvent(recording::StatusEvent::PlayStarted);
    updateState();
}

void RecordingWindow::stopPlayback()
{
    // The cursor stays where the sound was.
    finishPlayback(m_playing ? heardPosition() : m_model.cursor());
}

void RecordingWindow::finishPlayback(std::int64_t cursor)
{
    // The device is stopped before its source, and the cursor is moved only if sound was playing.
    m_audio.stop();
    m_player.stop();
    if (m_playing) m_model.setCursor(cursor);
    m_playing = false;
    m_overview->update();
    updateState();
}

std::int64_t RecordingWindow::heardPosition() const
{
    // What the device holds has been handed over but not heard yet.
    const std::int64_t handed = m_player.handedOverPosition();
    // What has been handed over, minus the device's buffer, is what is heard. The result never
    // falls below the selection's start, or below 0 without a selection. Example: 100,000 handed
    // over with a 4,800-frame buffer gives 95,200; with a selection starting at 98,000 it gives
    // 98,000.
    return std::max<std::int64_t>(handed - m_deviceBufferFrames, m_model.selectionEnd() > m_model.selectionBegin()
                                                                      ? m_model.selectionBegin()
                                                                      : 0);
}

void RecordingWindow::playbackFailed(const QString& message)
{
    // A failure reported after playback has already stopped is ignored.
    if (!m_playing) return;
    stopPlayback();
    const QString text = QStringLiteral("Playback stopped: ") + message + QStringLiteral(". Press Play to try again.");
    setStatus(Topic::Playback, text);
    log(text);
}

void RecordingWindow::toggleAB()
{
    if (!m_model.hasOutput() && !m_tuning.preview()) return;
    (m_listenInput->isChecked() ? m_listenOutput : m_listenInput)->setChecked(true);
}

void RecordingWindow::zoomBy(double factor)
{
    // The zoom is anchored at the middle of the view: 2.0 zooms in and 0.5 zooms out.
    m_model.view().zoom(factor, m_model.view().width() / 2.0);
    viewChanged();
}

void RecordingWindow::viewChanged()
{
    // Without a selection the preview follows the visible part.
    if (m_model.selectionEnd() <= m_model.selectionBegin()) tuningChanged();
    updateScrollBar();
    m_coefficientsStale = true;
    m_sinceViewChange.restart();
    m_overview->update();
}

void RecordingWindow::updateScrollBar()
{
    const auto& v = m_model.view();
    // Uses the same unit as the scroll bar's valueChanged handler, so a value here and a first
    // frame there map onto each other.
    const double unit = std::max<double>(1.0, static_cast<double>(m_model.frames() >> 30));
    m_updatingScroll = true;
    // The range ends where the last page fits. A page step is one view's width, and a single step
    // is a twentieth of it, with a minimum of 1.
    const double maxFirst = std::max(0.0, static_cast<double>(v.frames()) - v.visibleFrames());
    m_scroll->setRange(0, static_cast<int>(maxFirst / unit));
    m_scroll->setPageStep(std::max(1, static_cast<int>(v.visibleFrames() / unit)));
    m_scroll->setSingleStep(std::max(1, static_cast<int>(v.visibleFrames() / unit / 20)));
    m_scroll->setValue(static_cast<int>(v.firstFrame() / unit));
    m_updatingScroll = false;
}

void RecordingWindow::updateCoefficients()
{
    // The flag is cleared before the requests, so tick() asks only once per view change.
    m_coefficientsStale = false;
    m_tuningPanel->updateCoefficients();
    m_tuningPanel->requestSpectrogram();
}

void RecordingWindow::tuningChanged()
{
    // This runs only after settingsToWidgets has finished filling the widgets, so it never reads
    // half-set values.
    if (m_fillingWidgets) return;
    widgetsToSettings();
    // Remembered so that onCursorChanged can tell when the selection really moved.
    m_lastSelBegin = m_model.selectionBegin();
    m_lastSelEnd = m_model.selectionEnd();
    m_tuning.previewOn = m_tuningPanel && m_tuningPanel->previewOn();
    // The tuning is told of new settings only outside a run; runFinished in tick() tells it when a
    // run ends.
    if (!m_model.running()) m_tuning.settingsChanged(recording::Tuning::Clock::now());
}

void RecordingWindow::tick()
{
    if (m_model.isOpen()) {
        const QString readout = Q(m_model.readout());
        if (m_readout->text() != readout) m_readout->setText(readout);
    }
    if (m_model.running()) {
        const auto p = m_model.progress();
        // p.percent() counts 0 to 100, and the bar counts tenths, so 100 % is 1000.
        m_progress->setValue(static_cast<int>(p.percent() * 10.0));
        QString text = QStringLiteral("%1 %").arg(Q(recording::fixedText(p.percent(), 1)));
        // A negative remaining time means no estimate, and then only the percentage is shown.
        if (p.remainingSeconds >= 0.0)
            text += QStringLiteral(" — %1 left").arg(Q(recording::formatTime(p.remainingSeconds)));
        m_progress->setFormat(text);
    }
    // ---- opening and saving
    if (m_model.phase() != recording::Recording::Phase::None) {
        // A phase that has ended is finished here, on the GUI thread; until then its progress
        // replaces the bar's value.
        if (m_model.phaseEnded()) {
            finishPhase();
        } else {
            const auto p = m_model.phaseProgress();
            m_progress->setValue(static_cast<int>(p.percent() * 10.0));
            m_progress->setFormat(QStringLiteral("%1 %").arg(Q(recording::fixedText(p.percent(), 1))));
        }
    }
    if (m_tuning.pollCoefficients()) m_tuningPanel->coefficientsArrived();
    // ---- tuning aids: before the model may take a run's output
    if (m_tuning.poll(recording::Tuning::Clock::now())) {
        m_tuningPanel->resultsArrived();
        // A preview brings thresholds and an output to picture anew; a
        // spectrogram alone does not (asking again would never end).
        if (m_tuning.previewArrived()) m_coefficientsStale = true;
        updateState();
    }
    // A finished run hands its results to the tuning panel. The bar then shows 100 % on success,
    // or "cancelled" or "failed".
    if (m_model.poll()) {
        m_tuning.runFinished();
        m_tuningPanel->resultsArrived();
        if (m_model.lastRunSucceeded()) {
            m_progress->setValue(1000);
            m_progress->setFormat(QStringLiteral("100 %"));
            m_coefficientsStale = true;
        } else {
            m_progress->setValue(0);
            m_progress->setFormat(m_model.lastRunCancelled() ? QStringLiteral("cancelled") : QStringLiteral("failed"));
        }
        m_overview->update();
        updateState();
    }
    // The system's outputs, also read here: not every audio backend says
    // when they change.
    if (m_sinceOutputsCheck.elapsed() > 500) {
        m_sinceOutputsCheck.restart();
        outputsChanged();
    }
    // A stall ends playback with a message; a drained player ends it with the cursor on the last
    // handed-over frame.
    if (m_playing && m_player.stalled(m_sinceOutputsCheck.msecsSinceReference(), 1500)) {
        playbackFailed(QStringLiteral("the audio output stopped taking sound"));
    } else if (m_playing && m_player.drained()) {
        // Played out to the last frame.
        finishPlayback(m_player.handedOverPosition());
    } else if (m_playing) {
        // The cursor shows what is heard.
        m_model.setCursor(heardPosition());
        const auto& v = m_model.view();
        const double x = v.xOf(static_cast<double>(m_model.cursor()));
        // When the heard position leaves the view, the view jumps so that it starts at the cursor,
        // page by page.
        if (x < 0 || x >= v.width()) {
            m_model.view().setFirstFrame(static_cast<double>(m_model.cursor()));
            viewChanged();
        }
        m_overview->update();
    }
    // The pictures follow the view once it has stood still for a moment.
    if (m_coefficientsStale && !m_model.running() && m_model.isOpen() && m_sinceViewChange.elapsed() > 150)
        updateCoefficients();
}

void RecordingWindow::closeEvent(QCloseEvent* event)
{
    // The sound and the workers are stopped before the settings are collected and written. The
    // close is accepted even if writing fails, and the failure is logged.
    stopPlayback();
    m_model.cancel();
    m_model.cancelPhase();
    widgetsToSettings();
    std::string error;
    if (WriteRecordingSettingsFile(m_settingsPath, m_model.settings, error)) {
        // The callback gets the settings only after they were written, so that BindRecordingButton
        // can write them again when the program quits.
        if (onSettingsWritten) onSettingsWritten(m_model.settings);
    } else {
        log(QStringLiteral("Settings not saved: ") + Q(error));
    }
    event->accept();
}

void RecordingWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Drops are refused while an open or save is at work, so a drop cannot start a second phase.
    if (event->mimeData()->hasUrls() && !m_model.busy()) event->acceptProposedAction();
}

void RecordingWindow::dropEvent(QDropEvent* event)
{
    // Only the first local file among the dropped URLs is opened; the others are ignored.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            openFile(url.toLocalFile());
            event->acceptProposedAction();
            return;
        }
}

void RecordingWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Plus and Equal both zoom in, so zooming in works with or without Shift.
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomBy(2.0); break;
    case Qt::Key_Minus: zoomBy(0.5); break;
    // Arrow keys scroll by a tenth of the view's width in pixels.
    case Qt::Key_Left: m_model.view().scrollPixels(-m_model.view().width() / 10.0); viewChanged(); break;
    case Qt::Key_Right: m_model.view().scrollPixels(m_model.view().width() / 10.0); viewChanged(); break;
    case Qt::Key_Space:
        if (m_playing) stopPlayback(); else play();
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Home puts the cursor on frame 0 and End on the frame count. Playback seeks there too,
        // and the view is updated.
        m_model.cursorTo(event->key() == Qt::Key_Home ? 0 : m_model.frames());
        m_model.playback().seek(m_model.cursor());
        viewChanged();
        break;
    default: QWidget::keyPressEvent(event);
    }
}

// ---- entry points -------------------------------------------------------------

void BindRecordingButton(TButton& button, const std::string& settingsPath)
{
    // The QPointer becomes null when the window deletes itself on close, and the next click then
    // builds a new window. The shared pointers keep this state alive in both lambdas.
    auto window = std::make_shared<QPointer<RecordingWindow>>();
    // The main window writes the settings file when it closes, perhaps from
    // what it read at start; the recording window's last choices are
    // written once more as the program ends, so that they stay.
    auto last = std::make_shared<std::optional<recording::RecordingSettings>>();
    // Runs only if a window ever wrote its settings. It writes them again after the main window's
    // own write. The error is not shown again here.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [last, settingsPath] {
        if (!*last) return;
        // A failure was reported when the window closed.
        std::string error;
        WriteRecordingSettingsFile(settingsPath, **last, error);
    });
    // Each click shows the existing window, or makes one if there is none, and brings it to the
    // front.
    button.OnClick = [window, last, settingsPath] {
        if (!*window) {
            *window = new RecordingWindow(settingsPath);
            (*window)->setAttribute(Qt::WA_DeleteOnClose);
            (*window)->onSettingsWritten = [last](const recording::RecordingSettings& s) { *last = s; };
        }
        (*window)->show();
        (*window)->raise();
        (*window)->activateWindow();
    };
}

int RunRecordingWindow(const QString& path, const std::string& settingsPath)
{
    // The window lives on the stack for the whole event loop. It is shown before the file starts
    // opening, so progress can appear at once.
    RecordingWindow window(settingsPath);
    window.show();
    if (!path.isEmpty()) window.openFile(path);
    return QApplication::exec();
}
