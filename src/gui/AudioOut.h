#pragma once
// The audio device on a thread of its own: a QAudioSink made, fed and
// deleted on that thread, taking frames from a Player. The window's thread
// only starts and stops it, so nothing it does can starve the sound.
//
// The sink is fed in push mode from a timer of ours that fills all the room
// the sink has: in pull mode Qt's PulseAudio sink takes one 20 ms period per
// tick of a coarse timer, never catching up with a late tick, so a loaded
// machine heard a gap every few hundred milliseconds.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QThread>
#include <QTimer>
#include <functional>

#include "Player.h"

class QAudioSink;

// Frames for the sink, from the player (always as many as asked: silence
// after the end or should the renderer fall behind).
class PlayerDevice : public QIODevice {
public:
    explicit PlayerDevice(recording::Player& player, QObject* parent = nullptr);
    bool isSequential() const override { return true; }
    // Frames (or the silence after the end) to read now.
    bool ready() const { return m_player.ready(); }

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
    void feed();  // on m_thread
    QThread m_thread;
    QObject* m_context = nullptr;     // lives on m_thread
    QAudioSink* m_sink = nullptr;     // made, used and deleted on m_thread
    PlayerDevice* m_device = nullptr;
    QIODevice* m_push = nullptr;      // the sink's, while it plays
    QTimer* m_feed = nullptr;         // on m_thread
    QByteArray m_pending;             // taken from the player, not yet by the sink
    char m_chunk[16384];
};
