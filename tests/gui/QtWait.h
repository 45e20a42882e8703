#pragma once
// Small helpers of the window tests: a named child, and turning the event
// loop until something has happened.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

template <class W>
W* Child(QWidget& w, const char* name)
{
    return w.findChild<W*>(QString::fromLatin1(name));
}

// Turns the event loop until the condition holds (or a generous limit).
template <class F>
bool Await(F&& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
