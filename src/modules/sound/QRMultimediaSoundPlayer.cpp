// The sound module: plays sound files through Qt Multimedia, one at a time. Loaded by the
// program on its first sound (QRSoundController); main thread only.
#include "QRSoundPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>
#include <QtGlobal>

namespace {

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
    return new QRMultimediaSoundPlayer(onError);
}

extern "C" Q_DECL_EXPORT void quorPlaySoundEffect(const QString& file)
{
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
