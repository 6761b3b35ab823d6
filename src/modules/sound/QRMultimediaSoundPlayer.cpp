// The sound module: plays sound files through Qt Multimedia, one at a time. Loaded by the
// program on its first sound (QRSoundController); main thread only.
#include "QRSoundPlayer.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>
#include <QtGlobal>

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

class QRMultimediaSoundPlayer final : public QRSoundPlayer {
public:
    explicit QRMultimediaSoundPlayer(const QRSoundErrorHandler& onError)
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this, onError](QMediaPlayer::Error, const QString& why) {
                             if (onError)
                                 onError(m_player.source().toLocalFile(), why);
                         });
    }

    void play(const QString& file, float volume) override
    {
        m_output.setVolume(volume);
        m_player.setSource(QUrl::fromLocalFile(file));
        m_player.play();
    }

private:
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

} // namespace

extern "C" Q_DECL_EXPORT QRSoundPlayer* quorMakeSoundPlayer(const QRSoundErrorHandler& onError)
{
    chooseBackend();
    return new QRMultimediaSoundPlayer(onError);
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
