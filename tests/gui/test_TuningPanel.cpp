// The recording window's tuning aids on Qt, offscreen: learn noise from a
// noise-only selection, preview a selection as a setting changes, compare
// the last two settings, and the spectrogram lane drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <random>

#include "QtWait.h"
#include "RecordingWindow.h"
#include "SoundFiles.h"
#include "WindowPhases.h"
#include "TestFiles.h"

namespace {

// One second of noise alone, then a tone in the same noise; 16 kHz stereo.
std::string WriteNoiseThenTone(const TempDir& dir)
{
    const std::string path = dir.File("noise-then-tone.wav");
    std::mt19937 gen(8);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<short> buf(2 * 16000 * 8);
    for (int i = 0; i < 16000 * 8; ++i)
        for (int c = 0; c < 2; ++c)
            buf[2 * i + c] = static_cast<short>(std::lround(
                noise(gen) + (i >= 16000 ? 6000.0 * std::sin(2 * M_PI * 440.0 * i / 16000.0) : 0.0)));
    return WriteWav16(path, 16000, 2, buf) ? path : std::string();
}


} // namespace

TEST(TuningPanel, LearnsNoisePreviewsChangesAndDrawsTheSpectrogram)
{
    TempDir dir;
    const std::string input = WriteNoiseThenTone(dir);
    ASSERT_FALSE(input.empty());
    RecordingWindow w(dir.File("WaveletWorkbench.INI"), QAudioDevice());
    w.resize(1100, 900);
    w.show();
    ASSERT_TRUE(OpenAndWait(w, input));

    // Noise alone: 300 of 32768 is -40.77 dB at every level.
    w.model().select(1000, 15000);
    Child<QPushButton>(w, "learnNoise")->click();
    const QString profile = Child<QLabel>(w, "profile")->text();
    EXPECT_TRUE(profile.contains(QStringLiteral("L1  4\u20138 kHz  -40."))) << profile.toStdString();
    EXPECT_TRUE(profile.contains(QStringLiteral("Noise learnt from\n0:00:00.063 \u2013 0:00:00.938")))
        << profile.toStdString();

    // A setting changed with a selection: the selection is previewed.
    w.model().select(32000, 64000);
    auto* factor = Child<QDoubleSpinBox>(w, "factor");
    ASSERT_NE(factor, nullptr);
    factor->setValue(1.5);
    auto* text = Child<QLabel>(w, "previewText");
    ASSERT_TRUE(Await([&] { return !text->text().isEmpty(); }));
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Preview 0:00:02.000 \u2013 0:00:04.000"))) << text->text().toStdString();
    EXPECT_TRUE(text->text().contains(QStringLiteral("\u00d71.50"))) << text->text().toStdString();
    auto* compare = Child<QPushButton>(w, "compareSettings");
    EXPECT_FALSE(compare->isEnabled());  // one setting so far

    factor->setValue(3.0);
    ASSERT_TRUE(Await([&] { return text->text().contains(QStringLiteral("\u00d73.00")); }));
    EXPECT_TRUE(compare->isEnabled());
    compare->click();
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Previous preview"))) << text->text().toStdString();
    EXPECT_TRUE(text->text().contains(QStringLiteral("\u00d71.50")));
    ASSERT_TRUE(w.model().playback().preview());
    EXPECT_EQ(w.model().playback().preview()->settings.factor, 1.5);

    // The next preview plays the newest settings again.
    factor->setValue(2.0);
    ASSERT_TRUE(Await([&] { return text->text().contains(QStringLiteral("\u00d72.00")); }));
    EXPECT_FALSE(compare->isChecked());
    EXPECT_EQ(w.model().playback().preview()->settings.factor, 2.0);

    // The spectrogram lane shows more than its black background.
    auto* lane = Child<QWidget>(w, "spectrogram");
    ASSERT_TRUE(Await([&] {
        const QImage shot = lane->grab().toImage();
        int lit = 0;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3) lit += qGray(shot.pixel(x, y)) > 60;
        return lit > 200;
    }));
    w.close();
}
