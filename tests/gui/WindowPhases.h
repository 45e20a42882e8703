#pragma once
// The recording window opens and saves on a worker: tests run the event
// loop until the window has taken the result over.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <string>

#include "RecordingWindow.h"

// False when the phase outlives a generous bound (a hang, not a slow
// machine).
inline bool WaitForPhase(RecordingWindow& w)
{
    QElapsedTimer clock;
    clock.start();
    while (w.model().phase() != recording::Recording::Phase::None && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return w.model().phase() == recording::Recording::Phase::None;
}

// Opens and waits; true when the file is the one open now.
inline bool OpenAndWait(RecordingWindow& w, const std::string& path)
{
    return w.openFile(QString::fromStdString(path)) && WaitForPhase(w) && w.model().path() == path;
}
