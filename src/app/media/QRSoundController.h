#pragma once
// Event sounds: the sound file of an event type ("Join", "Kick", "PrivateMessage" ...) from the
// user's Sounds folder ($XDG_DATA_HOME/Quor/Sounds/<type>.wav|.oga|.ogg) or the tree's
// Resources/Sounds, and system sounds by name (those folders, then the freedesktop sound theme).
// Playback runs on the main thread through the sound module (Qt Multimedia, loaded on the first
// sound); a file that cannot be played, or a module that cannot be loaded, is reported in the
// console through the report callback. The play calls may come from any thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QRSoundPlayer;

class QRSoundController : public QObject {
    Q_OBJECT
public:
    // report shows a line in the console (main thread).
    explicit QRSoundController(std::function<void(const QString&)> report, QObject* parent = nullptr);
    ~QRSoundController() override;

    // The file of an event type's sound, or empty when none is installed.
    static QString soundFileForType(const QString& type);
    // The file of a system sound (a plain name, never a path), or empty.
    static QString systemSoundFile(const QString& name);
    // Where sounds are found by name: the user's folder ($XDG_DATA_HOME/Quor/Sounds), and the
    // system's (the tree's Resources/Sounds, then the freedesktop sound theme).
    static QString userSoundFolder();
    static QStringList systemSoundFolders();
    // The suffixes of the sound files played, in the order they are looked for (".wav" ...).
    static QStringList soundFileSuffixes();

    // Plays the event type's sound when sounds are on and one is installed.
    void playSoundForType(const QString& type);
    // False when there is no such sound.
    bool playSystemSound(const QString& name);

private:
    void play(const QString& file);
    static QStringList soundFolders();
    static QString findIn(const QStringList& folders, const QString& name);

    std::function<void(const QString&)> m_report;
    std::unique_ptr<QRSoundPlayer> m_player;
    bool m_playerMissing = false; // the module could not be loaded (reported once)
};
