#include "AudioOut.h"

#include <QAudioSink>
#include <algorithm>

PlayerDevice::PlayerDevice(recording::Player& player, QObject* parent) : QIODevice(parent), m_player(player) {}

qint64 PlayerDevice::readData(char* data, qint64 maxSize)
{
    const qint64 frameBytes = 2 * std::max(m_player.channels(), 1);
    const qint64 frames = maxSize / frameBytes;
    if (frames <= 0) return 0;
    return m_player.pull(reinterpret_cast<std::int16_t*>(data), frames) * frameBytes;
}

namespace {

QString failureText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError: return QStringLiteral("the audio output could not be opened");
    case QAudio::IOError: return QStringLiteral("the audio output stopped taking sound");
    case QAudio::UnderrunError: return QStringLiteral("the audio output ran dry");
    default: return QStringLiteral("the audio output failed");
    }
}

} // namespace

AudioOut::AudioOut()
{
    m_thread.setObjectName(QStringLiteral("audio"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

AudioOut::~AudioOut()
{
    stop();
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

bool AudioOut::start(const QAudioDevice& device, const QAudioFormat& format, qint64 bufferBytes,
                     recording::Player& player, QObject* receiver, std::function<void(const QString&)> onFailure)
{
    stop();
    bool ok = false;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            m_device = new PlayerDevice(player);
            // Unbuffered: QIODevice would read ahead and delay the A/B switch.
            m_device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            m_sink = new QAudioSink(device, format);
            m_sink->setBufferSize(bufferBytes);
            QAudioSink* sink = m_sink;
            // The receiver outlives the sink (stop() comes first); an event
            // posted to it is dropped should it go meanwhile.
            QObject::connect(sink, &QAudioSink::stateChanged, m_context, [sink, receiver, onFailure](QAudio::State s) {
                if (s != QAudio::StoppedState || sink->error() == QAudio::NoError) return;
                const QString text = failureText(sink->error());
                QMetaObject::invokeMethod(receiver, [onFailure, text] {
                    if (onFailure) onFailure(text);
                }, Qt::QueuedConnection);
            });
            m_push = m_sink->start();
            ok = m_push != nullptr && m_sink->error() == QAudio::NoError;
            if (!ok) return;
            // Every tick fills whatever room the sink has, so a late tick
            // is made up at the next one.
            m_feed = new QTimer;
            m_feed->setTimerType(Qt::PreciseTimer);
            m_feed->setInterval(5);
            QObject::connect(m_feed, &QTimer::timeout, m_context, [this] { feed(); });
            feed();
            m_feed->start();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) stop();
    return ok;
}

void AudioOut::feed()
{
    if (!m_sink || !m_push || !m_device) return;
    const qint64 frameBytes = m_sink->format().bytesPerFrame();
    if (frameBytes <= 0) return;
    // Frames taken from the player and not yet taken by the sink go first:
    // none may be lost.
    if (!m_pending.isEmpty()) {
        const qint64 put = m_push->write(m_pending);
        if (put > 0) m_pending.remove(0, static_cast<qsizetype>(put));
        if (!m_pending.isEmpty()) return;
    }
    // One take per tick: what the player has rendered, up to the room. An
    // empty ring waits for the next tick while the sink plays what it
    // holds, rather than taking the player's short silence.
    if (!m_device->ready()) return;
    const qint64 room = std::min<qint64>(m_sink->bytesFree(), static_cast<qint64>(sizeof m_chunk)) / frameBytes * frameBytes;
    if (room < frameBytes) return;
    const qint64 got = m_device->read(m_chunk, room);
    if (got <= 0) return;
    const qint64 put = std::max<qint64>(m_push->write(m_chunk, got), 0);
    if (put < got) m_pending = QByteArray(m_chunk + put, static_cast<qsizetype>(got - put));
}

void AudioOut::stop()
{
    if (m_sink == nullptr && m_device == nullptr) return;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_feed;
            m_feed = nullptr;
            if (m_sink) {
                m_sink->disconnect();
                m_sink->stop();
            }
            delete m_sink;
            delete m_device;
            m_sink = nullptr;
            m_device = nullptr;
            m_push = nullptr;
            m_pending.clear();
        },
        Qt::BlockingQueuedConnection);
}
