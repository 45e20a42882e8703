// Closing a window while the recording window's run is still in the
// automatic rule's set-up (deep levels in the largest blocks: far longer
// than any test may take) stops the run: the window goes and the worker
// with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Main1.h"
#include "MainWindow.h"
#include "QtPlatform.h"
#include "QuietPlatform.h"
#include "RecordingWindow.h"
#include "SoundFiles.h"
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
bool Gone(const QPointer<RecordingWindow>& window)
{
    QElapsedTimer clock;
    clock.start();
    while (window && clock.elapsed() < 60000) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return window.isNull();
}

RecordingWindow* StartDeepRun(const TempDir& dir, const std::string& ini)
{
    auto* w = new RecordingWindow(ini, QAudioDevice());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    EXPECT_TRUE(w->openFile(QString::fromStdString(ShortStereo(dir))));
    w->findChild<QPushButton*>(QStringLiteral("denoise"))->click();
    EXPECT_TRUE(w->model().running());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return w;
}

TEST(WindowClose, ClosingTheRecordingWindowDuringSetUpStopsItsRun)
{
    TempDir dir;
    const std::string ini = dir.File("WaveletWorkbench.INI");
    WriteDeepSettings(ini);
    Watchdog watchdog("closing the recording window");
    QPointer<RecordingWindow> w = StartDeepRun(dir, ini);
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
    const std::string ini = dir.File("WaveletWorkbench.INI");
    WriteDeepSettings(ini);
    Watchdog watchdog("closing the main window");
    QPointer<RecordingWindow> w = StartDeepRun(dir, ini);
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(Gone(w));
}

} // namespace
