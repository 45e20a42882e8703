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
            m_sink->start(m_device);
            ok = m_sink->error() == QAudio::NoError;
        },
        Qt::BlockingQueuedConnection);
    if (!ok) stop();
    return ok;
}

void AudioOut::stop()
{
    if (m_sink == nullptr && m_device == nullptr) return;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            if (m_sink) {
                m_sink->disconnect();
                m_sink->stop();
            }
            delete m_sink;
            delete m_device;
            m_sink = nullptr;
            m_device = nullptr;
        },
        Qt::BlockingQueuedConnection);
}
