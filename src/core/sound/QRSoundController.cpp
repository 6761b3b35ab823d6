/*
 * Turns event names and sound names into playing sounds, with the work done on the controller's
 * own thread. Event requests gather in a list under m_requestsMutex, and one queued call takes the
 * whole batch; system sounds are queued singly. Each event goes through the cache, the recent
 * failures, the table and the file search, in that order, and both kinds end in play, which fills
 * the cache and starts the sweep timer. The table is read once, on first need, and each change to
 * it publishes the silent types again for the requesting threads.
 */
#include "QRSoundController.h"

#include "Paths.h"
#include "PropertyList.h"
#include "QRSoundServices.h"
#include "QuorPreferences.h"
#include "QuorThread.h"
#include "SoundFiles.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>

namespace {

// Keeps system sounds apart from event types in the one cache: a file is kept under "file:" and
// its path, an event under its bare type.
const QString FileKeyPrefix = QStringLiteral("file:");

} // namespace

QRSoundController::QRSoundController(QRSoundServices* services, QObject* parent)
    : QObject(parent), m_services(services), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

QRSoundController::~QRSoundController()
{
    // Sounds still playing are stopped before the cache lets go of them.
    for (auto& [key, cached] : m_cachedSounds)
        if (cached.sound->isPlaying())
            cached.sound->stop();
}

QString QRSoundController::soundsFilePath()
{
    return Paths::appSupportDir() + QStringLiteral("/Sounds.plist");
}

QVariantMap QRSoundController::defaultSounds()
{
    return {{QStringLiteral("Invite"), QStringLiteral("Invite")},
            {QStringLiteral("Join"), QStringLiteral("Join")},
            {QStringLiteral("Leave"), QStringLiteral("Leave")},
            {QStringLiteral("Quit"), QStringLiteral("Quit")},
            {QStringLiteral("Kick"), QStringLiteral("Kick")},
            {QStringLiteral("PrivateMessage"), QStringLiteral("Message")},
            {QStringLiteral("ChannelMode"), QStringLiteral("Mode")},
            {QStringLiteral("UserMode"), QStringLiteral("Mode")},
            {QStringLiteral("Notice"), QStringLiteral("Notice")},
            {QStringLiteral("DCCTransfer"), QStringLiteral("DCCTransfer")},
            {QStringLiteral("DCCChat"), QStringLiteral("DCCChat")}};
}

void QRSoundController::ensureLoaded()
{
    if (m_loaded)
        return;
    // Set before reading, so a call that comes back in while readTable reports a problem does not
    // start a second read.
    m_loaded = true;
    readTable();
    publishSilentTypes();
}

void QRSoundController::readTable()
{
    m_soundDict = defaultSounds();
    const QString path = soundsFilePath();
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks missing; it is treated as a file that
    // cannot be read instead of being passed over in silence.
    if (!info.exists() && !info.isSymLink())
        return;
    QString error;
    const std::optional<QVariant> root = PropertyList::readFile(path, &error);
    if (root && root->typeId() == QMetaType::QVariantMap) {
        // The stored table replaces the defaults, it is not merged with them: a type it lacks, or
        // whose value is not a text, has no entry and will beep.
        QVariantMap table;
        const QVariantMap stored = root->toMap();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            if (it.value().typeId() == QMetaType::QString)
                table.insert(it.key(), it.value());
        m_soundDict = table;
        return;
    }
    // Kept aside rather than written over at the next save, and the user told where.
    const QString reason = root ? tr("it does not hold a table of sound names") : error;
    const QString keptAs = UserDefaults::setAsideDamagedFile(path);
    m_fileBlocked = keptAs.isEmpty();
    if (m_fileBlocked)
        m_services->report(tr("Sounds: %1 cannot be read (%2) and could not be moved aside; the default sounds "
                              "are used and it will not be overwritten.").arg(path, reason));
    else
        m_services->report(tr("Sounds: %1 cannot be read (%2); it was kept as %3 and the default sounds are used.")
                               .arg(path, reason, keptAs));
}

int QRSoundController::numberOfSounds()
{
    // Counts event types, silent ones included, not different sounds.
    ensureLoaded();
    return int(m_soundDict.size());
}

std::optional<QString> QRSoundController::pathForSoundType(const QString& type)
{
    ensureLoaded();
    const auto it = m_soundDict.constFind(type);
    if (it == m_soundDict.constEnd())
        return std::nullopt;
    return it.value().toString();
}

void QRSoundController::publishSilentTypes()
{
    // Built before the lock is taken, so requesting threads wait only for the move.
    std::set<QString> silent;
    for (auto it = m_soundDict.cbegin(); it != m_soundDict.cend(); ++it)
        if (it.value().toString().isEmpty())
            silent.insert(it.key());
    const std::lock_guard<std::mutex> lock(m_requestsMutex);
    m_silentTypes = std::move(silent);
    m_silentTypesKnown = true;
}

void QRSoundController::replaceSoundForType(const QString& type, const QString& name)
{
    // Must come first: a load after the insert would replace the table and lose the new name.
    ensureLoaded();
    m_soundDict.insert(type, name);
    publishSilentTypes();
    // A failure noted for the old name must not hold back the new one.
    m_failedSounds.erase(type);
    // The cache is looked up by type and never compares files, so the old sound would go on being
    // played.
    const auto it = m_cachedSounds.find(type);
    if (it != m_cachedSounds.end()) {
        if (it->second.sound->isPlaying())
            it->second.sound->stop();
        m_cachedSounds.erase(it);
    }
}

bool QRSoundController::saveSounds()
{
    ensureLoaded();
    const QString path = soundsFilePath();
    // Known only once the table was read, hence ensureLoaded above; nothing clears it afterwards.
    if (m_fileBlocked) {
        m_services->report(tr("Sounds: %1 is damaged and could not be moved aside; the sounds were not saved over it.")
                               .arg(path));
        return false;
    }
    QString error;
    // When the folder cannot be made, the write is not tried and error stays empty, which picks
    // the message below.
    if (!Paths::ensureDir(Paths::appSupportDir())
        || !PropertyList::writeXmlFile(path, m_soundDict, &error)) {
        m_services->report(tr("Sounds: %1 cannot be written (%2).")
                               .arg(path, error.isEmpty() ? tr("its folder cannot be made") : error));
        return false;
    }
    return true;
}

void QRSoundController::playSoundForType(const QString& type)
{
    if (!QuorPreferences::sharedPreferences()->enableSounds())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_requestsMutex);
        // A silent type does nothing once there: it is not handed over.
        if (m_silentTypesKnown && m_silentTypes.count(type))
            return;
        // A type already waiting plays once: a second start of a sound still playing is silent.
        if (std::find(m_requestedTypes.cbegin(), m_requestedTypes.cend(), type) != m_requestedTypes.cend())
            return;
        // For Join, Join, Quit in one turn: the first Join queues the call, the second is dropped
        // above, and Quit makes the size 2 and rides along.
        m_requestedTypes.push_back(type);
        // The first request of a turn hands them over; the others go with it.
        if (m_requestedTypes.size() > 1)
            return;
    }
    // Queued even when the caller is on the controller's thread, so that the requests of one turn
    // can gather.
    QMetaObject::invokeMethod(this, QuorThread::handedOver([this] { playRequestedTypes(); }), Qt::QueuedConnection);
}

void QRSoundController::playRequestedTypes()
{
    std::vector<QString> types;
    {
        const std::lock_guard<std::mutex> lock(m_requestsMutex);
        // Emptying the list under the lock lets a request that arrives during playback start a new
        // batch with its own call; the sounds are then prepared without holding the lock.
        types.swap(m_requestedTypes);
    }
    for (const QString& type : types)
        playForTypeNow(type);
}

bool QRSoundController::playSystemSound(const QString& name)
{
    // The search runs on the calling thread, so the answer says whether a file was found, not
    // whether it will play.
    const QString file = SoundFiles::find(name);
    if (file.isEmpty())
        return false;
    QMetaObject::invokeMethod(this, QuorThread::handedOver([this, file] { playFileNow(FileKeyPrefix + file, file); }),
                              Qt::QueuedConnection);
    return true;
}

void QRSoundController::playForTypeNow(const QString& type)
{
    if (m_cachedSounds.count(type)) {
        // No file is needed here: play reads it only for a key that is not cached.
        play(type, QString());
        return;
    }
    // A sound that could not be found or prepared a moment ago is not looked for again: a burst
    // of joins on a machine without sound output would read and decode the file per join.
    const auto failed = m_failedSounds.find(type);
    if (failed != m_failedSounds.end()) {
        // With a failure noted at 100, a request at 101 only beeps; at 102 the two seconds are
        // over and the file is looked for again.
        if (m_clock() - failed->second < FailureRetrySeconds) {
            beep();
            return;
        }
        m_failedSounds.erase(failed);
    }
    const std::optional<QString> name = pathForSoundType(type);
    // A type the table lacks beeps, while one with an empty name stays silent.
    if (!name) {
        beep();
        return;
    }
    if (name->isEmpty())
        return;
    const QString file = SoundFiles::find(*name);
    if (file.isEmpty()) {
        m_failedSounds[type] = m_clock();
        beep();
        return;
    }
    // play has already beeped when it fails, so only the time is noted.
    if (!play(type, file))
        m_failedSounds[type] = m_clock();
}

void QRSoundController::playFileNow(const QString& key, const QString& file)
{
    // The result is dropped: failures of system sounds are not remembered, and the next request
    // tries the file again.
    play(key, file);
}

bool QRSoundController::play(const QString& key, const QString& file)
{
    auto it = m_cachedSounds.find(key);
    if (it == m_cachedSounds.end()) {
        QString error;
        std::unique_ptr<QRSound> sound = m_services->makeSound(file, &error);
        if (!sound) {
            beep();
            return false;
        }
        // A last play time of 0 lets the next sweep drop a sound that was prepared but never
        // started.
        it = m_cachedSounds.emplace(key, CachedSound{std::move(sound), 0}).first;
        // One timer serves the whole cache, made with the first sound kept.
        if (!m_cleanupTimer) {
            m_cleanupTimer = std::make_unique<QTimer>();
            m_cleanupTimer->setInterval(SweepIntervalMs);
            connect(m_cleanupTimer.get(), &QTimer::timeout, this, &QRSoundController::soundCacheCleanup);
            m_cleanupTimer->start();
        }
    }
    // A repeated event while its sound still plays stays silent.
    if (it->second.sound->play(volume()))
        it->second.lastPlayTime = m_clock();
    // True means the sound is prepared, even if it did not start now, so the caller does not note
    // a failure.
    return true;
}

void QRSoundController::beep()
{
    // The requests handed over together (a burst of joins) ring the bell once; the next turn of
    // the event loop rings it again.
    if (m_beeped)
        return;
    m_beeped = true;
    m_services->beep();
    // The reset waits behind calls already queued to the controller, so failures among those stay
    // quiet too.
    QMetaObject::invokeMethod(this, [this] { m_beeped = false; }, Qt::QueuedConnection);
}

float QRSoundController::volume() const
{
    // A stored value outside the range is clamped: 1.5 plays at 1, -0.2 at 0.
    return qBound(0.0f, float(QuorPreferences::sharedPreferences()->soundVolume()), 1.0f);
}

void QRSoundController::soundCacheCleanup()
{
    const qint64 now = m_clock();
    for (auto it = m_cachedSounds.begin(); it != m_cachedSounds.end();) {
        // A sound started at 100 stays in a sweep at 159 (59 seconds) and goes in one at 160,
        // unless it is a long one still playing.
        if (now - it->second.lastPlayTime > 59 && !it->second.sound->isPlaying())
            it = m_cachedSounds.erase(it);
        else
            ++it;
    }
    // play makes a new timer when it next caches a sound.
    if (m_cachedSounds.empty())
        m_cleanupTimer.reset();
}

QStringList QRSoundController::cachedKeys() const
{
    QStringList keys;
    for (const auto& [key, cached] : m_cachedSounds)
        keys.append(key);
    return keys;
}
