/*
 * Lays out the de-noise tuning controls (preview, A/B of settings, spectrogram lane, channel,
 * noise profile and hum) above a spectrogram lane and a coefficient picture, with the learnt
 * profile as text beside the picture. Control changes go to recording::Tuning, or out through
 * callback members such as onHumChanged, onPreviewToggled and onUseProfileToggled, so the owner
 * decides what to recompute. Work that takes time is only requested here, via requestSpectrogram()
 * and requestCoefficients(); resultsArrived() and coefficientsArrived() later read Tuning's
 * results into the widgets. recordingChanged() refills the channel list from the model, and until
 * channels exist m_wantedChannel holds the chosen channel.
 */
#include "TuningPanel.h"

#include "HumStage.h"
#include "ElidedLabel.h"
#include "ProfileTarget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Uses the string's length rather than a terminator, so the whole UTF-8 content is converted.
QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// pixels holds width*height ARGB values row after row, and copy_n does not check that there are
// that many. Each row is copied into scanLine(y), so the image's own row stride is respected.
QImage ToImage(const std::vector<std::uint32_t>& pixels, int width, int height)
{
    QImage img(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + static_cast<size_t>(y) * width, width, reinterpret_cast<std::uint32_t*>(img.scanLine(y)));
    return img;
}

} // namespace

// ---- the spectrogram lane -----------------------------------------------------

class SpectrogramLane : public QWidget {
public:
    // Shows a dB spectrogram as an image, or a centred text when there is none.
    explicit SpectrogramLane(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("spectrogram"));
        setMinimumHeight(110);
    }
    // The colour range is the 90 dB below the loudest finite value. For example, a loudest value
    // of -12 dB paints -102 to -12 dB. top starts at -200, so input with no finite value is
    // painted against -290 to -200 dB. Empty data or a zero-sized request drops the image, and
    // paintEvent then shows m_text.
    void set(const std::vector<float>& db, const recording::SpectrogramRequest& r)
    {
        if (db.empty() || r.width <= 0 || r.height <= 0) {
            m_image = QImage();
        } else {
            float top = -200.0f;
            for (float v : db)
                if (std::isfinite(v)) top = std::max(top, v);
            std::vector<std::uint32_t> px;
            recording::paintSpectrogram(db, top - 90.0, top, px);
            m_image = ToImage(px, r.width, r.height);
        }
        m_request = r;
        update();
    }
    // Drops the image and sets the text that paintEvent shows in its place.
    void clear(const QString& text)
    {
        m_image = QImage();
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_image.isNull()) {
            p.setPen(Qt::lightGray);
            p.drawText(rect(), Qt::AlignCenter, m_text);
            return;
        }
        // Columns as the overview's, rows stretched to the lane.
        p.drawImage(QRect(0, 0, m_image.width(), height()), m_image);
        QFont f = font();
        f.setPixelSize(10);
        p.setFont(f);
        // Tick positions are in request rows, and scale turns them into lane pixels. The max keeps
        // a zero-height request from dividing by zero. For example, 100 rows in a 150 px lane give
        // scale 1.5, so a tick at row 40 is drawn at y 60.
        const double scale = static_cast<double>(height()) / std::max(m_request.height, 1);
        for (const auto& t : recording::frequencyTicks(m_request)) {
            const int y = static_cast<int>(std::lround(t.y * scale));
            // The label box reaches 6 px above the tick, so ticks nearer the top than that are
            // skipped, as are those within 2 px of the bottom.
            if (y < 6 || y > height() - 2) continue;
            p.setPen(QColor(255, 255, 255, 160));
            p.drawLine(0, y, 5, y);
            const QRect box(7, y - 6, 30, 12);
            p.fillRect(box, QColor(0, 0, 0, 140));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, Q(t.label));
        }
        p.setPen(Qt::white);
        p.drawText(QRect(40, 2, 300, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Hz (log)"));
    }

private:
    QImage m_image;
    QString m_text = QStringLiteral("Spectrogram");
    recording::SpectrogramRequest m_request;
};

// ---- the coefficient picture ----------------------------------------------------

class CoefficientPanel : public QWidget {
public:
    // Draws one picture row per wavelet level, with labels on the left and a kept/removed colour
    // scale with threshold marks on the right.
    explicit CoefficientPanel(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("coefficientPicture"));
        setMinimumHeight(150);
    }
    // The left label column is 150 px wide, the scale and its labels take 96 px on the right, and
    // the caption sits in the top 20 px.
    static constexpr int kLabelW = 150, kScaleW = 96, kTop = 20;
    // The width left for the picture after the label column, the scale and an 8 px gap, never
    // below 16. The same value sizes both the requested picture and its drawing. For example, a
    // 600 px panel leaves 346 px.
    int pictureWidth() const { return std::max(width() - kLabelW - kScaleW - 8, 16); }
    // The image is pic.width by pic.levels pixels, one pixel row per level, and paintEvent
    // stretches each row to rowH.
    void set(const recording::CoefficientPicture& pic, const QString& caption)
    {
        m_pic = pic;
        std::vector<std::uint32_t> px;
        recording::paintCoefficients(pic, px);
        m_image = ToImage(px, pic.width, pic.levels);
        m_caption = caption;
        setAccessibleDescription(caption);
        update();
    }
    void clear(const QString& caption)
    {
        m_image = QImage();
        m_caption = caption;
        setAccessibleDescription(caption);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().windowText().color());
        p.drawText(QRect(0, 0, width(), 16), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
        // Stopping here when there are no levels also keeps the division for rowH from running
        // with zero.
        if (m_image.isNull() || m_pic.levels == 0) return;
        const int h = height() - kTop - 4;
        // Each level gets the same whole number of pixel rows, at least one. For example, a 150 px
        // panel leaves h = 126; with 6 levels each row is 21 px and the picture is 126 px tall.
        const int rowH = std::max(h / m_pic.levels, 1);
        const int picW = pictureWidth();
        p.drawImage(QRect(kLabelW, kTop, picW, rowH * m_pic.levels), m_image);
        QFont f = font();
        f.setPixelSize(std::clamp(rowH - 3, 8, 11));
        p.setFont(f);
        // Levels are labelled from 1, so rowLabels must have at least m_pic.levels entries.
        for (int j = 1; j <= m_pic.levels; ++j)
            p.drawText(QRect(0, kTop + (j - 1) * rowH, kLabelW - 4, rowH), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("L%1  ").arg(j) + Q(m_pic.rowLabels[j - 1]));

        // The colour scale, top of the picture's range at the top, with each
        // level's threshold marked.
        const int sx = kLabelW + picW + 8, sw = 14, sh = rowH * m_pic.levels;
        // t runs from near 1 at the top to near 0 at the bottom, sampled at pixel centres; with sh
        // = 100, the first row has t = 0.995. The left half shows the Kept colour and the right
        // half the Removed colour.
        for (int y = 0; y < sh; ++y) {
            const double t = 1.0 - (y + 0.5) / sh;
            p.setPen(QColor::fromRgba(recording::fateColour(recording::Fate::Kept, t)));
            p.drawLine(sx, kTop + y, sx + sw / 2 - 1, kTop + y);
            p.setPen(QColor::fromRgba(recording::fateColour(recording::Fate::Removed, t)));
            p.drawLine(sx + sw / 2, kTop + y, sx + sw - 1, kTop + y);
        }
        p.setPen(palette().windowText().color());
        p.drawRect(sx, kTop, sw - 1, sh - 1);
        // Maps dB linearly: topDb lands on kTop and topDb minus kRangeDb lands on kTop + sh.
        auto yOf = [&](double db) { return kTop + static_cast<int>(std::lround((m_pic.topDb - db) / recording::CoefficientPicture::kRangeDb * sh)); };
        p.drawText(QRect(sx + sw + 3, kTop - 2, 80, 12), Qt::AlignLeft | Qt::AlignVCenter,
                   Q(recording::fixedText(m_pic.topDb, 0)) + QStringLiteral(" dB"));
        p.drawText(QRect(sx + sw + 3, kTop + sh - 12, 80, 12), Qt::AlignLeft | Qt::AlignVCenter,
                   Q(recording::fixedText(m_pic.floorDb, 0)) + QStringLiteral(" dB"));
        // Two columns of labels (odd and even levels), each spread apart.
        for (int column = 0; column < 2; ++column) {
            // Column 0 takes the odd levels (L1, L3, …) and column 1 the even ones, since (level -
            // 1) % 2 selects the column.
            std::vector<const recording::ThresholdMark*> shown;
            std::vector<double> ys;
            for (const auto& m : m_pic.marks) {
                const int y = yOf(m.db);
                // Marks whose dB falls outside the scale get neither a line nor a label.
                if (y < kTop || y > kTop + sh || (m.level - 1) % 2 != column) continue;
                p.drawLine(sx - 3, y, sx + sw + 2, y);
                shown.push_back(&m);
                ys.push_back(y);
            }
            // The tick lines stay at their true y. Only the labels take the positions spreadLabels
            // returns from ys, with 11.0 and the bounds kTop+12 to kTop+sh-12 passed in, and at[i]
            // belongs to shown[i].
            const std::vector<double> at = recording::spreadLabels(ys, 11.0, kTop + 12.0, kTop + sh - 12.0);
            // Even-level labels sit 24 px to the right of odd-level ones.
            for (std::size_t i = 0; i < shown.size(); ++i)
                p.drawText(QRect(sx + sw + 3 + 24 * column, static_cast<int>(std::lround(at[i])) - 6, 40, 12),
                           Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("L%1").arg(shown[i]->level));
        }
    }

private:
    recording::CoefficientPicture m_pic;
    QImage m_image;
    QString m_caption;
};

// ---- the panel -----------------------------------------------------------------

TuningPanel::TuningPanel(recording::Recording& model, recording::Tuning& tuning, QWidget* parent)
    : QWidget(parent), m_model(model), m_tuning(tuning)
{
    // Stacks a row of controls, the spectrogram lane (stretch 1) and a body row holding the
    // coefficient picture and the profile text.
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_preview = new QCheckBox(QStringLiteral("Preview while tuning"), this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setChecked(true);
    m_preview->setToolTip(QStringLiteral("Each change of a setting de-noises the selection (or the visible part, up to 30 s) at once"));
    m_compare = new QPushButton(QStringLiteral("A/B settings"), this);
    m_compare->setObjectName(QStringLiteral("compareSettings"));
    m_compare->setCheckable(true);
    m_compare->setToolTip(QStringLiteral("Play the preview of the settings before the last change (Shift+B)"));
    m_compare->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_B));
    m_previewText = new ElidedLabel(QString(), this);
    m_previewText->setObjectName(QStringLiteral("previewText"));
    m_lane = new QComboBox(this);
    m_lane->setObjectName(QStringLiteral("spectrogramLane"));
    // lane(), spectrogramOn() and setChoices() rely on this index order: 0 off, 1 input, 2 output,
    // 3 removed. Index 1 (input) is the default.
    for (const char* s : {"Spectrogram off", "Spectrogram: input", "Spectrogram: output", "Spectrogram: removed"})
        m_lane->addItem(QString::fromUtf8(s));
    m_lane->setCurrentIndex(1);
    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("channel"));
    m_learn = new QPushButton(QStringLiteral("Learn noise"), this);
    m_learn->setObjectName(QStringLiteral("learnNoise"));
    m_learn->setToolTip(QStringLiteral("Learn the noise level by level from a selection of noise alone"));
    row->addWidget(m_preview);
    row->addWidget(m_compare);
    row->addWidget(m_previewText, 1);
    row->addWidget(m_lane);
    row->addWidget(new QLabel(QStringLiteral("Channel"), this));
    row->addWidget(m_channel);
    row->addWidget(m_learn);
    m_saveProfile = new QPushButton(QStringLiteral("Save profile…"), this);
    m_saveProfile->setObjectName(QStringLiteral("saveProfile"));
    m_loadProfile = new QPushButton(QStringLiteral("Load profile…"), this);
    m_loadProfile->setObjectName(QStringLiteral("loadProfile"));
    m_useProfile = new QCheckBox(QStringLiteral("Use profile"), this);
    m_useProfile->setObjectName(QStringLiteral("useProfile"));
    m_useProfile->setToolTip(QStringLiteral("De-noise with the learnt noise in place of the blind estimate"));
    row->addWidget(m_useProfile);
    row->addWidget(m_saveProfile);
    row->addWidget(m_loadProfile);
    // ---- hum removal: before de-noising, in previews and runs alike
    m_hum = new QComboBox(this);
    m_hum->setObjectName(QStringLiteral("hum"));
    // hum() and setHum() map these four indices, so their order must stay in step with them.
    for (const char* text : {"No hum removal", "Hum: auto", "Hum: 50 Hz", "Hum: 60 Hz"}) m_hum->addItem(QString::fromUtf8(text));
    m_hum->setToolTip(QStringLiteral("Remove mains hum and its harmonics before de-noising (auto: 50 or 60 Hz, "
                                     "found in the first 30 s)"));
    // The panel only forwards the change; the owner reads hum() itself.
    connect(m_hum, &QComboBox::currentIndexChanged, this, [this] {
        if (onHumChanged) onHumChanged();
    });
    row->addWidget(m_hum);
    top->addLayout(row);

    // The spectrogram spans the overview's width, column for column.
    m_spectrogram = new SpectrogramLane(this);
    top->addWidget(m_spectrogram, 1);
    auto* body = new QHBoxLayout;
    m_coefficients = new CoefficientPanel(this);
    body->addWidget(m_coefficients, 1);
    m_profile = new QLabel(this);
    m_profile->setObjectName(QStringLiteral("profile"));
    m_profile->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_profile->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_profile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_profile->setMinimumWidth(220);
    body->addWidget(m_profile);
    top->addLayout(body, 1);

    // Notifies the owner first, then resultsArrived() refreshes the preview text and the A/B
    // state.
    connect(m_preview, &QCheckBox::toggled, this, [this] {
        if (onPreviewToggled) onPreviewToggled();
        resultsArrived();
    });
    // Tuning is told first, so resultsArrived() reads the new comparePrevious before the owner
    // hears of the change.
    connect(m_compare, &QPushButton::toggled, this, [this](bool on) {
        m_tuning.setComparePrevious(on);
        resultsArrived();
        if (onCompareToggled) onCompareToggled();
    });
    connect(m_lane, &QComboBox::currentIndexChanged, this, [this] { requestSpectrogram(); });
    // The channel drives both the spectrogram and the coefficient picture, so both are requested
    // again.
    connect(m_channel, &QComboBox::currentIndexChanged, this, [this] {
        requestSpectrogram();
        updateCoefficients();
    });
    // On failure only a message goes out and the profile text stays as it was. On success, if "Use
    // profile" is already on, the owner is told, since the profile in use has just changed.
    connect(m_learn, &QPushButton::clicked, this, [this] {
        std::string error;
        if (!m_tuning.learnNoise(error)) {
            if (onMessage) onMessage(QStringLiteral("Learn noise: ") + Q(error));
            return;
        }
        updateProfile();
        if (m_useProfile->isChecked() && onUseProfileToggled) onUseProfileToggled();
    });
    connect(m_useProfile, &QCheckBox::toggled, this, [this](bool on) {
        m_tuning.setUseProfile(on);
        if (onUseProfileToggled) onUseProfileToggled();
    });
    // Dialogs are kept in std::function members, so tests can replace them.
    askProfileSaveName = [this](const QString& suggested) {
        // Qt's dialog asks before an existing file is chosen.
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save the noise profile"), suggested,
                                            QStringLiteral("Noise profiles (*.json);;All files (*)"));
    };
    askProfileLoadName = [this](const QString& folder) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Load a noise profile"), folder,
                                            QStringLiteral("Noise profiles (*.json);;All files (*)"));
    };
    // The suggested name is the recording's folder, its base name and "-noise.json"; /a/take.wav
    // gives /a/take-noise.json. profileTargetRefusal runs first, with the recording's path, and
    // any refusal stops before saveProfile.
    connect(m_saveProfile, &QPushButton::clicked, this, [this] {
        const QFileInfo in(Q(m_model.path()));
        const QString name = askProfileSaveName(in.absolutePath() + "/" + in.completeBaseName() + "-noise.json");
        if (name.isEmpty()) return;
        std::string error = profileTargetRefusal(name.toStdString(), m_model.path());
        if (!error.empty()) {
            if (onMessage) onMessage(QStringLiteral("Profile not saved: ") + Q(error));
            return;
        }
        if (!m_tuning.saveProfile(name.toStdString(), true, error)) {
            if (onMessage) onMessage(QStringLiteral("Profile not saved: ") + Q(error));
            return;
        }
        if (onStatus) onStatus(QStringLiteral("Saved the noise profile to ") + name);
    });
    // The dialog starts in the recording's folder. After a successful load, the owner is notified
    // as after learning.
    connect(m_loadProfile, &QPushButton::clicked, this, [this] {
        const QString name = askProfileLoadName(QFileInfo(Q(m_model.path())).absolutePath());
        if (name.isEmpty()) return;
        std::string error;
        if (!m_tuning.loadProfile(name.toStdString(), error)) {
            if (onMessage) onMessage(QStringLiteral("Profile not loaded: ") + Q(error));
            return;
        }
        if (onStatus) onStatus(QStringLiteral("Loaded the noise profile ") + name);
        updateProfile();
        if (m_useProfile->isChecked() && onUseProfileToggled) onUseProfileToggled();
    });
    // Sets the profile text and the profile buttons' enabled state before any profile exists.
    updateProfile();
}

bool TuningPanel::previewOn() const { return m_preview->isChecked(); }
int TuningPanel::laneIndex() const { return m_lane->currentIndex(); }

// These setters fire the connected handlers when the values change. The channel is kept in
// m_wantedChannel, since the combo box is empty until recordingChanged() fills it, and it is
// applied now only if it is in range.
void TuningPanel::setChoices(bool preview, int spectrogramLane, int channel)
{
    m_preview->setChecked(preview);
    m_lane->setCurrentIndex(std::clamp(spectrogramLane, 0, 3));
    m_wantedChannel = std::max(channel, 0);
    if (m_wantedChannel < m_channel->count()) m_channel->setCurrentIndex(m_wantedChannel);
}
void TuningPanel::setHum(int hum)
{
    // kHumAuto gives index 1, 50 gives 2 and 60 gives 3. Any other value gives 0, "No hum
    // removal".
    m_hum->setCurrentIndex(hum == recording::kHumAuto ? 1 : hum == 50 ? 2 : hum == 60 ? 3 : 0);
}

int TuningPanel::hum() const
{
    // The clamp turns -1 (no selection) into index 0, which is kHumOff.
    const int choices[] = {recording::kHumOff, recording::kHumAuto, 50, 60};
    return choices[std::clamp(m_hum->currentIndex(), 0, 3)];
}

bool TuningPanel::spectrogramOn() const { return m_lane->currentIndex() > 0; }

// Index 0 (off) also gives Input, so callers check spectrogramOn() first.
recording::Listen TuningPanel::lane() const
{
    switch (m_lane->currentIndex()) {
    case 2: return recording::Listen::Output;
    case 3: return recording::Listen::Removed;
    default: return recording::Listen::Input;
    }
}

int TuningPanel::channel() const
{
    // Before any channel is listed this returns the wanted channel. Otherwise it returns the
    // current index, with -1 read as 0.
    return m_channel->count() > 0 ? std::max(m_channel->currentIndex(), 0) : m_wantedChannel;
}

// Keeps the current channel, or the wanted one if the list is empty, and falls back to 0 when it
// is out of range for the new recording. Signals are blocked so clearing and refilling the list
// does not request a spectrogram or coefficients on each step. Two channels are named left and
// right; any other count is numbered from 1. Unchecking m_compare still emits toggled, which
// resets Tuning's comparison.
void TuningPanel::recordingChanged()
{
    const int keep = m_channel->count() > 0 ? m_channel->currentIndex() : m_wantedChannel;
    m_channel->blockSignals(true);
    m_channel->clear();
    for (int c = 0; c < m_model.channels(); ++c)
        m_channel->addItem(m_model.channels() == 2 ? (c == 0 ? QStringLiteral("1 (left)") : QStringLiteral("2 (right)"))
                                                   : QString::number(c + 1));
    m_channel->setCurrentIndex(keep >= 0 && keep < m_model.channels() ? keep : 0);
    m_channel->blockSignals(false);
    m_compare->setChecked(false);
    m_previewText->setText(QString());
    updateProfile();
}

// The lane's height, at least 16, sets the requested rows. The result is shown later by
// resultsArrived().
void TuningPanel::requestSpectrogram()
{
    if (!m_model.isOpen()) {
        m_spectrogram->clear(QStringLiteral("Spectrogram"));
        return;
    }
    if (!spectrogramOn()) {
        m_spectrogram->clear(QStringLiteral("Spectrogram off"));
        return;
    }
    m_tuning.requestSpectrogram(lane(), channel(), m_model.view(), std::max(m_spectrogram->height(), 16));
}

// The spectrogram is shown only while a lane is chosen. A/B is enabled only while a previous
// preview exists.
void TuningPanel::resultsArrived()
{
    if (m_tuning.hasSpectrogram() && spectrogramOn())
        m_spectrogram->set(m_tuning.spectrogram(), m_tuning.spectrogramRequest());
    m_previewText->setText(Q(m_tuning.previewDescription()));
    m_compare->setEnabled(m_tuning.previousPreview() != nullptr);
    // A new preview plays the newest settings again.
    if (m_compare->isChecked() != m_tuning.comparePrevious()) {
        m_compare->blockSignals(true);
        m_compare->setChecked(m_tuning.comparePrevious());
        m_compare->blockSignals(false);
    }
}

// With no recording open the picture is cleared with an empty caption. A refused request shows its
// error as the caption.
void TuningPanel::updateCoefficients()
{
    if (!m_model.isOpen()) {
        m_coefficients->clear(QString());
        return;
    }
    // Drawn on a worker; coefficientsArrived() shows it.
    std::string error;
    if (!m_tuning.requestCoefficients(channel(), m_coefficients->pictureWidth(), error))
        m_coefficients->clear(QStringLiteral("Coefficients: ") + Q(error));
}

// The caption names the channel (counted from 1) and where the thresholds came from, or says none
// have been applied yet. When the picture was sampled, it adds the block count.
void TuningPanel::coefficientsArrived()
{
    const recording::CoefficientRunner& runner = m_tuning.coefficientRunner();
    if (!runner.ok()) {
        m_coefficients->clear(QStringLiteral("Coefficients: ") + Q(runner.error()));
        return;
    }
    const recording::CoefficientPicture& pic = runner.picture();
    const std::string origin = m_tuning.thresholdOrigin();
    QString caption = QStringLiteral("Coefficients of channel %1").arg(channel() + 1);
    caption += origin.empty() ? QStringLiteral(" (no run or preview yet: nothing thresholded)")
                              : QStringLiteral(", thresholds of the ") + Q(origin);
    caption += QStringLiteral(" — kept: warm, shrunk: green, removed: grey");
    if (pic.sampled) caption += QStringLiteral(" (%1 blocks spread over the view)").arg(pic.blocks);
    m_coefficients->set(pic, caption);
}

// Save and Use are enabled by coreProfile(), while the text depends on hasProfile(). The time span
// runs from first/rate to (first+count)/rate; 48000 and 96000 at 48000 Hz read 1 s to 3 s. The max
// keeps a zero rate from dividing by zero.
void TuningPanel::updateProfile()
{
    m_saveProfile->setEnabled(m_tuning.coreProfile() != nullptr);
    m_useProfile->setEnabled(m_tuning.coreProfile() != nullptr);
    if (!m_tuning.hasProfile()) {
        m_profile->setText(QStringLiteral("Noise profile\n\nSelect a stretch of noise\nalone and press\n\"Learn noise\"."));
        return;
    }
    const auto& p = m_tuning.profile();
    const double rate = std::max(p.sampleRate, 1);
    QString text = QStringLiteral("Noise learnt from\n%1 – %2\n\n")
                       .arg(Q(recording::formatTime(static_cast<double>(p.first) / rate)))
                       .arg(Q(recording::formatTime(static_cast<double>(p.first + p.count) / rate)));
    for (const auto& line : recording::profileLines(p)) text += Q(line) + QStringLiteral("\n");
    m_profile->setText(text);
}

// Learning needs an open recording and no run in progress. Here Save follows hasProfile(), and A/B
// follows whether a previous preview exists.
void TuningPanel::updateState(bool running)
{
    m_learn->setEnabled(m_model.isOpen() && !running);
    m_saveProfile->setEnabled(m_tuning.hasProfile());
    m_compare->setEnabled(m_tuning.previousPreview() != nullptr);
}
