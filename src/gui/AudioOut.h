#pragma once
// The audio device on a thread of its own: a QAudioSink in pull mode, made,
// fed and deleted on that thread, taking frames from a Player. The window's
// thread only starts and stops it, so nothing it does can starve the sound.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <QThread>
#include <functional>

#include "Player.h"

class QAudioSink;

// Frames for the sink, from the player (always as many as asked: silence
// after the end or should the renderer fall behind).
class PlayerDevice : public QIODevice {
public:
    explicit PlayerDevice(recording::Player& player, QObject* parent = nullptr);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    recording::Player& m_player;
};

class AudioOut {
public:
    AudioOut();
    ~AudioOut();  // stops the sound and the thread
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Plays what player hands over; false when the device refuses to start.
    // onFailure runs on receiver's thread with a message should the device
    // fail later (the device went away, for instance).
    bool start(const QAudioDevice& device, const QAudioFormat& format, qint64 bufferBytes, recording::Player& player,
               QObject* receiver, std::function<void(const QString&)> onFailure);
    void stop();
    bool running() const { return m_sink != nullptr; }

private:
    QThread m_thread;
    QObject* m_context = nullptr;     // lives on m_thread
    QAudioSink* m_sink = nullptr;     // made, used and deleted on m_thread
    PlayerDevice* m_device = nullptr;
};
