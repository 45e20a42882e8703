// Closing a window while the recording window's run is still in the
// automatic rule's set-up (deep levels in the largest blocks: far longer
// than any test may take) stops the run: the window goes and the worker
// with it. The same while it opens or saves a file, which Cancel also stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

#include "Main1.h"
#include "MainWindow.h"
#include "QtPlatform.h"
#include "QtWait.h"
#include "QuietPlatform.h"
#include "RecordingWindow.h"
#include "SoundFiles.h"
#include "WindowPhases.h"
#include "TestFiles.h"

namespace {

std::string ShortStereo(const TempDir& dir)
{
    const std::string path = dir.File("short.wav");
    std::vector<short> buf(2 * 8000);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<short>((i * 7919) % 4001) - 2000;
    return WriteWav16(path, 8000, 2, buf) ? path : std::string();
}

// The recording window's choices: ri-spline, sure, 15 levels in blocks of
// 2^22 (a set-up of 2^15 transforms of 2^22 samples).
void WriteDeepSettings(const std::string& ini)
{
    WriteFileText(ini, "[RECORDING]\r\nWAVELET=ri-spline\r\nLEVELS=15\r\nBLOCKPOW=22\r\nRULE=sure\r\n");
}

// Ends the test program when the body outlives a generous bound: a hang must
// fail, not hold the test run until its time-out.
class Watchdog {
public:
    explicit Watchdog(const char* what)
        : m_thread([this, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_finished; })) {
                  std::fprintf(stderr, "%s: did not end\n", what);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Runs the event loop until the window has been deleted.
template <class W>
bool Gone(const QPointer<W>& window)
{
    QElapsedTimer clock;
    clock.start();
    while (window && clock.elapsed() < 60000) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return window.isNull();
}

// A window on the deep settings in the folder, its run started on a short
// recording.
RecordingWindow* StartDeepRun(const TempDir& dir)
{
    const std::string ini = dir.File("WaveletWorkbench.INI");
    WriteDeepSettings(ini);
    auto* w = new RecordingWindow(ini, QAudioDevice());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    EXPECT_TRUE(OpenAndWait(*w, ShortStereo(dir)));
    w->findChild<QPushButton*>(QStringLiteral("denoise"))->click();
    EXPECT_TRUE(w->model().running());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return w;
}

TEST(WindowClose, ClosingTheRecordingWindowDuringSetUpStopsItsRun)
{
    TempDir dir;
    Watchdog watchdog("closing the recording window");
    QPointer<RecordingWindow> w = StartDeepRun(dir);
    w->close();
    EXPECT_TRUE(Gone(w));
}

TEST(WindowClose, ClosingTheMainWindowClosesTheRecordingWindow)
{
    QuietPlatform platform;
    TApplication app(platform);
    TForm1 form;
    MainWindow main(form, platform);
    main.show();
    TempDir dir;
    Watchdog watchdog("closing the main window");
    QPointer<RecordingWindow> w = StartDeepRun(dir);
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(Gone(w));
}

std::set<std::string> Names(const TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
    return names;
}

// Open and save run on the model's worker, here held at its first chunk
// until it is cancelled: the window's thread keeps turning meanwhile, shows
// the phase with Cancel, and Cancel or closing stops it with nothing lost.
TEST(WindowClose, OpeningOrSavingIsCancelledByCancelOrByClosing)
{
    struct Window : RecordingWindow {
        using RecordingWindow::RecordingWindow;
        QString saveName;
        QString askSaveName(const QString&) override { return saveName; }
    };
    struct Case {
        bool save;
        bool close;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.save ? "saving, " : "opening, ") + (c.close ? "closed" : "cancelled"));
        TempDir dir;
        const std::string ini = dir.File("WaveletWorkbench.INI");
        WriteFileText(ini, "[RECORDING]\r\nRULE=none\r\n");
        const std::string first = ShortStereo(dir);
        Watchdog watchdog("a cancelled open or save");
        QPointer<Window> w = new Window(ini, QAudioDevice());
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        ASSERT_TRUE(OpenAndWait(*w, first));
        const QString info = w->findChild<QLabel*>(QStringLiteral("info"))->text();
        auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cancel"));
        auto* open = w->findChild<QPushButton*>(QStringLiteral("open"));
        const std::string target = dir.File("clean.wav");
        if (c.save) {
            w->findChild<QPushButton*>(QStringLiteral("denoise"))->click();
            Await([&] { return !cancel->isEnabled(); });
            ASSERT_TRUE(w->model().hasOutput());
            WriteFileText(target, "the user's own file");
            w->saveName = QString::fromStdString(target);
        }
        const std::set<std::string> names = Names(dir);
        w->model().onPhaseStep = [](const recording::BackgroundTask& t) {
            while (!t.cancelled()) std::this_thread::yield();
        };
        if (c.save) {
            w->saveCommand();
            EXPECT_EQ(w->statusText(), QStringLiteral("Saving ") + w->saveName + QStringLiteral(" …"));
        } else {
            ASSERT_TRUE(w->openFile(QString::fromStdString(first)));
            EXPECT_EQ(w->statusText(), QStringLiteral("Opening short.wav …"));
        }
        // The window's thread turns while the worker is held.
        for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_NE(w->model().phase(), recording::Recording::Phase::None);
        EXPECT_TRUE(cancel->isEnabled());
        EXPECT_FALSE(open->isEnabled());
        if (c.close) {
            w->close();
            EXPECT_TRUE(Gone(w));
        } else {
            cancel->click();
            ASSERT_TRUE(WaitForPhase(*w));
            EXPECT_EQ(w->statusText(), c.save ? QStringLiteral("Saving cancelled; nothing was written.")
                                              : QStringLiteral("Opening short.wav cancelled; short.wav stays open."));
            EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("info"))->text(), info);
            EXPECT_TRUE(w->model().isOpen());
            EXPECT_TRUE(open->isEnabled());
            EXPECT_FALSE(cancel->isEnabled());
            w->close();
            EXPECT_TRUE(Gone(w));
        }
        EXPECT_EQ(Names(dir), names);
        if (c.save) {
            const Bytes bytes = ReadFileBytes(target);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the user's own file");
        }
    }
}

} // namespace
