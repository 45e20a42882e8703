// The recording window through Qt, offscreen and without an audio device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <tuple>

#include "Main1.h"
#include "MainWindow.h"
#include "QtPlatform.h"
#include "AudioOut.h"
#include "QtWait.h"
#include "QuietPlatform.h"
#include "RecordingWindow.h"
#include "SoundFiles.h"
#include "WindowPhases.h"
#include "TestFiles.h"

namespace {

// A noisy tone, stereo 16-bit, of the given length.
std::string WriteNoisyTone(const TempDir& dir, const char* name, int seconds)
{
    const std::string path = dir.File(name);
    std::vector<short> buf(2 * 16000 * static_cast<size_t>(seconds));
    std::uint32_t x = 1;
    for (int s = 0; s < seconds; ++s) {
        short* second = buf.data() + 2 * 16000 * static_cast<size_t>(s);
        for (int i = 0; i < 16000; ++i)
            for (int c = 0; c < 2; ++c) {
                x = x * 1664525u + 1013904223u;
                second[2 * i + c] = static_cast<short>(5000.0 * std::sin(0.05 * (i + 16000 * s)) + (x >> 22) - 512);
            }
    }
    return WriteWav16(path, 16000, 2, buf) ? path : std::string();
}

// Runs the event loop until the run ends, counting the loop's turns.
int RunUntilIdle(RecordingWindow& w)
{
    int turns = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
    counter.start(5);
    while ((w.model().running() || Child<QPushButton>(w, "cancel")->isEnabled()) && clock.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return turns;
}

// A window on its own settings in a temporary folder, without an audio
// device; what it saves goes to saveName.
class RecordingWindowOnATone : public testing::Test {
protected:
    struct Window : RecordingWindow {
        using RecordingWindow::RecordingWindow;
        QString saveName;
        QString askSaveName(const QString&) override { return saveName; }
    };

    // Writes a noisy tone of the given length, shows the window and opens
    // the tone in it.
    testing::AssertionResult OpenTone(const char* name, int seconds)
    {
        const std::string input = WriteNoisyTone(dir, name, seconds);
        if (input.empty()) return testing::AssertionFailure() << "cannot write " << name;
        w.show();
        if (!OpenAndWait(w, input)) return testing::AssertionFailure() << "cannot open " << input;
        return testing::AssertionSuccess();
    }

    TempDir dir;
    Window w{dir.File("WaveletWorkbench.INI"), QAudioDevice()};
};

} // namespace

TEST_F(RecordingWindowOnATone, WithoutAudioDevicePlayIsOffWithAMessageAndTheRestWorks)
{
    ASSERT_TRUE(OpenTone("tone.wav", 40));
    QApplication::processEvents();

    EXPECT_FALSE(w.playbackAvailable());
    for (const char* name : {"play", "stop", "ab"}) EXPECT_FALSE(Child<QPushButton>(w, name)->isEnabled()) << name;
    EXPECT_EQ(w.statusText(), QStringLiteral("No audio output device: playback is off."));
    EXPECT_TRUE(Child<QLabel>(w, "info")->text().contains(QStringLiteral("16000 Hz, 2 channels, 0:00:40.000")));

    // De-noising runs while the event loop keeps turning and the view redraws.
    w.model().settings.rule = "fixed";
    auto* denoise = Child<QPushButton>(w, "denoise");
    ASSERT_TRUE(denoise->isEnabled());
    denoise->click();
    EXPECT_TRUE(w.model().running());
    EXPECT_TRUE(Child<QPushButton>(w, "cancel")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(w, "open")->isEnabled());
    w.zoomBy(4.0);  // zoom while it runs
    const int turns = RunUntilIdle(w);
    EXPECT_GT(turns, 2);
    ASSERT_TRUE(w.model().lastRunSucceeded()) << w.model().lastRunError();
    EXPECT_EQ(Child<QProgressBar>(w, "progress")->value(), 1000);
    EXPECT_TRUE(Child<QPushButton>(w, "save")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(w, "ab")->isEnabled());  // still no device

    // The output curve (red) is on screen with the input (blue).
    QImage shot = Child<QWidget>(w, "overview")->grab().toImage();
    int red = 0, blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            red += shot.pixelColor(x, y) == QColor(255, 0, 0);
            blue += shot.pixelColor(x, y) == QColor(0, 0, 255);
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);

    // Cancel mid-run through the button: the output stays, the window works.
    const auto output = w.model().output();
    w.model().settings.rule = "none";
    denoise->click();
    Child<QPushButton>(w, "cancel")->click();
    RunUntilIdle(w);
    EXPECT_FALSE(w.model().lastRunSucceeded());
    EXPECT_TRUE(w.model().output() == output);
    EXPECT_TRUE(denoise->isEnabled());
    w.close();
}

TEST(RecordingWindow, MainWindowButtonUnderExitOpensIt)
{
    QuietPlatform platform;
    TApplication app(platform);
    TForm1 form;
    MainWindow window(form, platform);
    BindRecordingButton(*form.Button7, SettingsFileName());
    auto* button = window.findChild<QPushButton*>(QStringLiteral("Button7"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("(5)Recording…"));
    EXPECT_EQ(button->geometry(), QRect(8, 248, 97, 25));
    button->click();
    RecordingWindow* opened = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* r = dynamic_cast<RecordingWindow*>(top); r && r->isVisible()) opened = r;
    ASSERT_NE(opened, nullptr);
    opened->close();  // deletes itself
    QApplication::processEvents();
}

TEST(RecordingWindow, OpensADroppedFileAndRemembersItsChoices)
{
    TempDir dir;
    const std::string input = WriteNoisyTone(dir, "dropped.wav", 2);
    const std::string ini = dir.File("WaveletWorkbench.INI");
    WriteFileText(ini, "[MISC]\r\nMODE=2\r\n");
    {
        // The drop as the window system hands it over.
        struct DropTarget : RecordingWindow {
            using RecordingWindow::RecordingWindow;
            void Drop(QDropEvent* e) { dropEvent(e); }
        } w(ini, QAudioDevice());
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(input))});
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        w.Drop(&drop);
        ASSERT_TRUE(WaitForPhase(w));
        ASSERT_TRUE(w.model().isOpen()) << (w.model().log.empty() ? std::string("no log") : w.model().log.back());
        EXPECT_EQ(w.model().frames(), 32000);

        auto* rule = Child<QComboBox>(w, "rule");
        ASSERT_NE(rule->findText(QStringLiteral("universal")), -1);
        rule->setCurrentText(QStringLiteral("universal"));
        w.close();
    }
    RecordingWindow again(ini, QAudioDevice());
    EXPECT_EQ(again.model().settings.rule, "universal");
    const Bytes bytes = ReadFileBytes(ini);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).substr(0, 16), "[MISC]\r\nMODE=2\r\n");
}

TEST(RecordingWindow, AudioDevicePullsWholeFramesOfTheChosenSignal)
{
    recording::Channels input(2, std::vector<double>(100)), output(2, std::vector<double>(100));
    for (int i = 0; i < 100; ++i) {
        input[0][i] = i;
        input[1][i] = -i;
        output[0][i] = 2 * i;
        output[1][i] = 0;
    }
    recording::PlaybackSource source;
    const recording::SampleChannels heldInput(input), heldOutput(output);
    source.setSignals(&heldInput, &heldOutput);
    source.setRange(10, 20, false);
    recording::Player player(source);
    // The ring holds the whole range once start() returns.
    player.start(64, 8);
    PlayerDevice device(player);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // 4 frames and a byte too many: whole frames only.
    QByteArray bytes = device.read(4 * 4 + 1);
    ASSERT_EQ(bytes.size(), 16);
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.constData());
    EXPECT_EQ(s[0], 10);
    EXPECT_EQ(s[1], -10);
    EXPECT_EQ(s[6], 13);
    EXPECT_EQ(s[7], -13);
    // Less than a frame: nothing.
    EXPECT_TRUE(device.read(3).isEmpty());
    bytes = device.read(6 * 4);
    ASSERT_EQ(bytes.size(), 6 * 4);   // the rest of the range
    s = reinterpret_cast<const std::int16_t*>(bytes.constData());
    EXPECT_EQ(s[0], 14);
    EXPECT_EQ(s[10], 19);
    EXPECT_EQ(s[11], -19);
    player.stop();
}

TEST_F(RecordingWindowOnATone, NothingSaidOutlivesItsRecordingAndKeysMoveTheCursor)
{
    w.saveName = QString::fromStdString(dir.File("clean.wav"));
    ASSERT_TRUE(OpenTone("first.wav", 4));
    w.model().settings.rule = "fixed";
    Child<QPushButton>(w, "denoise")->click();
    RunUntilIdle(w);
    ASSERT_TRUE(w.model().lastRunSucceeded()) << w.model().lastRunError();
    EXPECT_EQ(Child<QProgressBar>(w, "progress")->format(), QStringLiteral("100 %"));
    w.saveCommand();
    ASSERT_TRUE(WaitForPhase(w));
    EXPECT_EQ(w.statusText(), QStringLiteral("Saved ") + w.saveName);

    ASSERT_TRUE(OpenTone("second.wav", 3));
    EXPECT_EQ(Child<QProgressBar>(w, "progress")->format(), QString());
    EXPECT_EQ(Child<QProgressBar>(w, "progress")->value(), 0);
    EXPECT_EQ(w.statusText(), QStringLiteral("No audio output device: playback is off."));

    // The readout, Home and End (3 s at 16 kHz: 48000 frames).
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    for (auto [key, frame, text] : {std::tuple{Qt::Key_End, 48000, "Cursor 0:00:03.000 (48000)   No selection"},
                                    std::tuple{Qt::Key_Home, 0, "Cursor 0:00:00.000 (0)   No selection"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        EXPECT_EQ(w.model().cursor(), frame);
        Await([&] { return Child<QLabel>(w, "readout")->text() == QString::fromUtf8(text); });
        EXPECT_EQ(Child<QLabel>(w, "readout")->text(), QString::fromUtf8(text));
    }

    // Both files in the recent list, the latest first.
    const QList<QAction*> recent = Child<QPushButton>(w, "recent")->menu()->actions();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0]->text(), QString::fromStdString(dir.File("second.wav")));
    EXPECT_EQ(recent[1]->text(), QString::fromStdString(dir.File("first.wav")));
    w.close();
}

// The coefficient picture is drawn on a worker and shown when it arrives:
// once the recording is open, and again for the other channel.
TEST_F(RecordingWindowOnATone, TheCoefficientPictureArrivesFromItsWorker)
{
    ASSERT_TRUE(OpenTone("tone.wav", 10));
    auto* picture = w.findChild<QWidget*>(QStringLiteral("coefficientPicture"));
    ASSERT_NE(picture, nullptr);
    auto shows = [&](const QString& start) {
        return Await([&] { return picture->accessibleDescription().startsWith(start); });
    };
    EXPECT_TRUE(shows(QStringLiteral("Coefficients of channel 1"))) << picture->accessibleDescription().toStdString();
    auto* channel = w.findChild<QComboBox*>(QStringLiteral("channel"));
    ASSERT_NE(channel, nullptr);
    channel->setCurrentIndex(1);
    EXPECT_TRUE(shows(QStringLiteral("Coefficients of channel 2"))) << picture->accessibleDescription().toStdString();
    w.close();
}

// Once everything has arrived, an idle window computes nothing more: a
// newly arrived spectrogram used to ask for the coefficient picture and the
// spectrogram again, for ever, cancelling the picture each time.
TEST_F(RecordingWindowOnATone, AnIdleWindowStopsDrawingTheSpectrogramAgain)
{
    ASSERT_TRUE(OpenTone("tone.wav", 10));
    auto* picture = w.findChild<QWidget*>(QStringLiteral("coefficientPicture"));
    auto* lane = w.findChild<QWidget*>(QStringLiteral("spectrogram"));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(lane, nullptr);
    // The preview of the visible part arrives, then the picture against its
    // thresholds.
    const auto previewed = [&] {
        return picture->accessibleDescription().contains(QStringLiteral("thresholds of the preview"));
    };
    ASSERT_TRUE(Await(previewed)) << picture->accessibleDescription().toStdString();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    // Whatever was asked before the picture came has landed after a second.
    QElapsedTimer clock;
    for (clock.start(); clock.elapsed() < 1000;) QApplication::processEvents(QEventLoop::AllEvents, 20);
    lane->installEventFilter(&counter);
    for (clock.restart(); clock.elapsed() < 2000;) QApplication::processEvents(QEventLoop::AllEvents, 20);
    lane->removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0);
    w.close();
}
