#pragma once
// Event sounds. The engine names an event ("Join", "Kick", "PrivateMessage" ...); the table of
// "Sounds.plist" ($XDG_DATA_HOME/Quor) gives the name of its sound, which SoundFiles finds on disk,
// and the sound is prepared once and kept in a cache, so a repeated event starts at once. A sound
// that is still playing is not restarted; different sounds play side by side. An event whose file
// is missing or cannot be prepared (no sound output) beeps, and its file is looked for again only
// after FailureRetrySeconds, so a burst of such events never reads the disk per event; requests
// that waited together ring the bell once. Sounds not started for about a minute and stopped
// leave the cache at the next sweep; the sweep timer runs only while something is cached.
//
// playSoundForType and playSystemSound may be called on any thread: they hand the request to the
// controller's (main) thread and never wait. The event sounds asked for before that thread comes
// round travel together, each type once (a sound still playing is not restarted anyway), and a type
// whose sound is known to be silent (sounds off, or an empty name in the table) is not handed over
// at all: a burst of joins and mode changes costs the connection no hand-over per event.
// Everything else is for the main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class QRSound;
class QRSoundServices;

class QRSoundController : public QObject {
    Q_OBJECT
public:
    // services is not owned and must outlive the controller. The table is read on first use.
    explicit QRSoundController(QRSoundServices* services, QObject* parent = nullptr);
    ~QRSoundController() override;

    // $XDG_DATA_HOME/Quor/Sounds.plist.
    static QString soundsFilePath();
    // The table used when "Sounds.plist" is missing or damaged (a new map each call).
    static QVariantMap defaultSounds();

    int numberOfSounds();
    // The name stored for type (empty: the type is silent), or nullopt when the table has none.
    std::optional<QString> pathForSoundType(const QString& type);
    // Stores name for type; a cached sound of that type is stopped and dropped, so the next
    // event loads the new file. Kept in memory until saveSounds.
    void replaceSoundForType(const QString& type, const QString& name);
    // Writes the table, whole and atomically; false (told to the user) when it cannot.
    bool saveSounds();

    // Plays the sound of an event type when sounds are on in the preferences. Any thread.
    void playSoundForType(const QString& type);
    // Plays the sound file called name (SoundFiles::find); false when there is none. Any thread.
    bool playSystemSound(const QString& name);

    // The cache sweep (run by the timer every 60 seconds).
    void soundCacheCleanup();
    static constexpr int SweepIntervalMs = 60000;
    // How long a sound that could not be found or prepared is not looked for again.
    static constexpr qint64 FailureRetrySeconds = 2;

    // For tests: the cached keys (event types; system sounds as "file:<path>"), whether the sweep
    // is scheduled, and the clock (seconds since 1970) the sweep compares start times with.
    QStringList cachedKeys() const;
    bool isSweepScheduled() const { return m_cleanupTimer != nullptr; }
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    struct CachedSound {
        std::unique_ptr<QRSound> sound;
        qint64 lastPlayTime = 0;
    };

    void ensureLoaded();
    void readTable();
    // Plays the event sounds handed over since the last time.
    void playRequestedTypes();
    // Tells the other threads which types have an empty name in the table (under m_requestsMutex).
    void publishSilentTypes();
    void playForTypeNow(const QString& type);
    void playFileNow(const QString& key, const QString& file);
    // Plays the cached sound under key, preparing it from file first when it is not cached;
    // beeps and returns false when the file cannot be prepared.
    bool play(const QString& key, const QString& file);
    float volume() const;
    // Rings the bell, once for all the requests that were waiting together.
    void beep();

    QRSoundServices* m_services;
    bool m_loaded = false;
    bool m_beeped = false;     // rang since the event loop last came round
    bool m_fileBlocked = false; // a damaged file could not be moved aside: never write over it
    QVariantMap m_soundDict;
    std::map<QString, CachedSound> m_cachedSounds;
    // Event types whose file was missing or could not be prepared, with when (m_clock): their
    // events beep without looking for the file again until FailureRetrySeconds have passed.
    std::map<QString, qint64> m_failedSounds;
    std::unique_ptr<QTimer> m_cleanupTimer;
    std::function<qint64()> m_clock;

    // What any thread reads or writes: the event types asked for and not yet played (in the order
    // first asked), and the types the table names no sound for, once the table was read.
    std::mutex m_requestsMutex;
    std::vector<QString> m_requestedTypes;
    std::set<QString> m_silentTypes;
    bool m_silentTypesKnown = false;
};
