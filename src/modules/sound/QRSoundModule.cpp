// The sound module: event sounds decoded on the fly (QRSoundFileDecoder) into a Qt Multimedia
// audio sink of their own, and the one-shot effect of the poof. Loaded by the program on its first
// sound (QRSoundAppServices); main thread only.
#include "QRAudioDeviceSet.h"
#include "QRSoundFileDecoder.h"
#include "QRSoundPlayer.h"
#include "QRSoundServices.h"

#include <QAudioSink>
#include <QDir>
#include <QIODevice>
#include <QLibraryInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>
#include <algorithm>

namespace {

// Qt's GStreamer backend crashes while making a player where some of GStreamer's elements are not
// installed; its FFmpeg backend does not. FFmpeg is taken when it is installed, unless the user
// chose a backend (QT_MEDIA_BACKEND). Before the first Qt Multimedia object.
void chooseBackend()
{
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
            const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia"));
            if (!plugins.entryList({QStringLiteral("*ffmpegmediaplugin*")}, QDir::Files).isEmpty())
                qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        }
        return true;
    }();
    Q_UNUSED(chosen);
}

// One event sound: the file stays open; each play opens an output stream of its own, which the
// sink pulls from the decoder, and closes it once the file has been played out.
class QRStreamedSound final : public QIODevice, public QRSound {
public:
    explicit QRStreamedSound(std::unique_ptr<QRSoundFileDecoder> decoder) : m_decoder(std::move(decoder))
    {
        m_closing.setSingleShot(true);
        QObject::connect(&m_closing, &QTimer::timeout, this, [this] { stop(); });
    }
    ~QRStreamedSound() override { stop(); }

    bool play(float volume) override
    {
        if (m_sink || !m_decoder->seek(0))
            return false;
        m_atEnd = false;
        if (!isOpen())
            open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_decoder->format());
        m_sink->setVolume(volume);
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            // Played out (or the output failed): the stream closes, and the next play opens anew.
            // The sink goes idle once it has taken the last bytes, while the server still holds up
            // to a buffer of them: closing at once would cut the sound's end off.
            // What was handed over but not yet played lasts at most the audio not yet due by the
            // clock plus one buffer of the server's.
            if (state == QAudio::IdleState && m_atEnd && !m_closing.isActive()) {
                const qint64 due = std::max<qint64>(0, m_sink->processedUSecs() - m_sink->elapsedUSecs()) / 1000;
                const qint64 held = m_sink->format().durationForBytes(m_sink->bufferSize()) / 1000;
                m_closing.start(int(std::min<qint64>(due + held + ClosingMarginMs, 10000)));
            } else if (state == QAudio::StoppedState && m_sink && m_sink->error() != QAudio::NoError) {
                QMetaObject::invokeMethod(this, [this] { stop(); }, Qt::QueuedConnection);
            }
        });
        m_sink->start(this);
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            m_sink.reset();
            return false;
        }
        return true;
    }

    bool stop() override
    {
        if (!m_sink)
            return false;
        m_closing.stop();
        std::unique_ptr<QAudioSink> sink = std::move(m_sink);
        sink->disconnect(this);
        sink->stop();
        return true;
    }

    bool isPlaying() const override { return m_sink != nullptr; }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_atEnd; }
    qint64 bytesAvailable() const override { return m_atEnd ? 0 : 1 << 20; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_atEnd)
            return 0;
        const qint64 frames = maxSize / m_decoder->bytesPerFrame();
        const qint64 read = frames > 0 ? m_decoder->read(reinterpret_cast<qint16*>(data), frames) : 0;
        if (read <= 0) {
            // The end, or a read error: that playback ends.
            m_atEnd = frames > 0;
            return 0;
        }
        return read * m_decoder->bytesPerFrame();
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QRSoundFileDecoder> m_decoder;
    static constexpr int ClosingMarginMs = 100;

    std::unique_ptr<QAudioSink> m_sink;
    QTimer m_closing; // closes the stream once the server has played what it holds
    bool m_atEnd = false;
};

} // namespace

extern "C" Q_DECL_EXPORT QRSound* quorMakeSound(const QString& file, QString* error)
{
    chooseBackend();
    std::unique_ptr<QRSoundFileDecoder> decoder = QRSoundFileDecoder::open(file, error);
    if (!decoder)
        return nullptr;
    if (QMediaDevices::audioOutputs().isEmpty()) {
        if (error)
            *error = QStringLiteral("there is no audio output");
        return nullptr;
    }
    return new QRStreamedSound(std::move(decoder));
}

extern "C" Q_DECL_EXPORT void quorPlaySoundEffect(const QString& file)
{
    chooseBackend();
    auto* sound = new QSoundEffect;
    // Gone once played, or at once when the file cannot be played.
    QObject::connect(sound, &QSoundEffect::playingChanged, sound, [sound] {
        if (!sound->isPlaying())
            sound->deleteLater();
    });
    QObject::connect(sound, &QSoundEffect::statusChanged, sound, [sound] {
        if (sound->status() == QSoundEffect::Error)
            sound->deleteLater();
    });
    sound->setSource(QUrl::fromLocalFile(file));
    sound->play();
}

// The voice chat's microphone and output; made once, kept for the program's life.
extern "C" Q_DECL_EXPORT QRAudioDevices* quorAudioDevices()
{
    chooseBackend();
    static QRAudioDeviceSet devices;
    return &devices;
}
