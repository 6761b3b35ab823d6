// Connection profiles, favourite channels, recent lists, DCC file types, the anti-spam words and
// the media-capture settings.
#include "QuorPreferences.h"

#include "Paths.h"
#include "PropertyList.h"
#include "QuorExtension.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <limits>

namespace {

const QString kConnectionID = QStringLiteral("ConnectionID");

// Wraps each map in a QVariant, keeping the list order, since the store takes a single QVariant
// and not a typed list.
QVariantList toPropertyList(const QList<QVariantMap>& maps)
{
    QVariantList list;
    list.reserve(maps.size());
    for (const QVariantMap& map : maps)
        list.append(map);
    return list;
}

// 'soun', the sound channel type of the capture component.
constexpr quint32 kSoundChannelType = 0x736F756E;

// Every type other than the sound type shares the video key, so settings written for two such
// types replace each other.
QString captureSettingsKey(quint32 channelType)
{
    return channelType == kSoundChannelType ? QStringLiteral("SGSoundSettings")
                                            : QStringLiteral("SGVideoSettings");
}

} // namespace

QList<QVariantMap> QuorPreferences::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

// Every profile needs a "ConnectionID" so a connection can find its own profile again. Missing
// ids are numbered from the current time, one apart, in list order; an id already taken or once
// handed out in this run (a profile added in the same second, one removed since, or a clock set
// back) is never handed out again. Answers whether an id was added.
bool QuorPreferences::assignConnectionIDsLocked(QList<QVariantMap>& profiles)
{
    // Both the held and the incoming profiles raise the mark before any id is handed out. An
    // incoming profile without an id therefore cannot be given one that a later entry of the same
    // list already carries.
    for (const QList<QVariantMap>* list : {&m_connections, &profiles}) {
        for (const QVariantMap& profile : *list) {
            if (const std::optional<qlonglong> id = UserDefaults::toInteger(profile.value(kConnectionID)))
                m_highestConnectionID = std::max(m_highestConnectionID.value_or(*id), *id);
        }
    }
    // The larger of the clock and the mark plus one wins: at time 1000 with a highest id of 1005,
    // two profiles without ids get 1006 and 1007. The test against the maximum keeps the addition
    // from overflowing.
    qlonglong next = QDateTime::currentSecsSinceEpoch();
    if (m_highestConnectionID && *m_highestConnectionID < std::numeric_limits<qlonglong>::max())
        next = std::max(next, *m_highestConnectionID + 1);
    bool added = false;
    for (QVariantMap& profile : profiles) {
        if (UserDefaults::toInteger(profile.value(kConnectionID)))
            continue;
        // The mark outlives the profile, so removing the profile later does not free its id for
        // reuse in this run.
        m_highestConnectionID = std::max(m_highestConnectionID.value_or(next), next);
        profile.insert(kConnectionID, next);
        if (next < std::numeric_limits<qlonglong>::max())
            ++next;
        added = true;
    }
    return added;
}

void QuorPreferences::setConnections(const QList<QVariantMap>& connections)
{
    {
        QMutexLocker lock(&m_mutex);
        QList<QVariantMap> profiles = connections;
        // Runs while m_connections still holds the old list, so the ids of profiles about to be
        // dropped are counted as taken as well.
        assignConnectionIDsLocked(profiles);
        m_connections = profiles;
    }
    // Called after the lock's scope has ended: saveConnections() locks the same non-recursive
    // mutex and would deadlock inside it. Observers are told last, when the store already has the
    // new list.
    saveConnections();
    informObserversForChangedInGroup(QStringLiteral("Connections"));
}

void QuorPreferences::addConnection(const QVariantMap& connection)
{
    {
        QMutexLocker lock(&m_mutex);
        QList<QVariantMap> added{connection};
        assignConnectionIDsLocked(added);
        m_connections.append(added.first());
    }
    saveConnections();
    informObserversForChangedInGroup(QStringLiteral("Connections"));
}

void QuorPreferences::saveConnectionAttributes(qlonglong profileID, const QVariantMap& attributes)
{
    {
        QMutexLocker lock(&m_mutex);
        for (QVariantMap& profile : m_connections) {
            // toInteger() gives an optional, and an empty one compares unequal to any number, so a
            // profile without a readable id is skipped.
            if (UserDefaults::toInteger(profile.value(kConnectionID)) != profileID)
                continue;
            // The whole map is replaced: keys missing from attributes are gone afterwards. To
            // change one key and keep the others, use saveConnectionAttribute().
            profile = attributes;
            // Without its id the profile could never be found again by its connection.
            if (!UserDefaults::toInteger(profile.value(kConnectionID)))
                profile.insert(kConnectionID, profileID);
            break;
        }
    }
    saveConnections();
}

bool QuorPreferences::saveConnectionAttribute(qlonglong profileID, const QString& key, const QVariant& value)
{
    bool found = false;
    {
        QMutexLocker lock(&m_mutex);
        for (QVariantMap& profile : m_connections) {
            if (UserDefaults::toInteger(profile.value(kConnectionID)) != profileID)
                continue;
            if (value.isValid())
                profile.insert(key, value);
            else
                profile.remove(key);
            found = true;
            break;
        }
    }
    saveConnections();
    return found;
}

void QuorPreferences::saveConnections()
{
    if (!m_store)
        return;
    {
        // Taken and handed to the store under the model's lock, so two threads saving at once
        // cannot leave the older list in the store.
        QMutexLocker lock(&m_mutex);
        // The store's lock is taken inside the model's here, the one order allowed. Code holding
        // the store's lock must not call back into the model.
        m_store->setObject(toPropertyList(m_connections), QStringLiteral("Connections"));
    }
    // Outside the model's lock, so threads reading settings do not wait for the file to be
    // written.
    m_store->synchronize();
}

QList<QVariantMap> QuorPreferences::channels() const
{
    QMutexLocker lock(&m_mutex);
    return m_channels;
}

void QuorPreferences::setChannels(const QList<QVariantMap>& channels)
{
    {
        QMutexLocker lock(&m_mutex);
        m_channels = channels;
    }
    saveChannels();
    informObserversForChangedInGroup(QStringLiteral("Channels"));
}

void QuorPreferences::saveChannels()
{
    if (!m_store)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Copied and handed over under one lock for the same reason as in saveConnections(): a
        // slower thread must not put back an older list.
        m_store->setObject(toPropertyList(m_channels), QStringLiteral("Channels"));
    }
    m_store->synchronize();
}

QStringList QuorPreferences::recentChannels() const
{
    QMutexLocker lock(&m_mutex);
    return m_recentChannels;
}

void QuorPreferences::setRecentChannels(const QStringList& channels)
{
    QMutexLocker lock(&m_mutex);
    // Changes the field alone. It reaches the store with the next synchronize() that finds
    // needsSave() set, unlike setChannels(), which saves by itself.
    m_recentChannels = channels;
}

QStringList QuorPreferences::recentNicks() const
{
    QMutexLocker lock(&m_mutex);
    return m_recentNicks;
}

void QuorPreferences::setRecentNicks(const QStringList& nicks)
{
    QMutexLocker lock(&m_mutex);
    m_recentNicks = nicks;
}

QList<QVariantMap> QuorPreferences::dccFileTypes() const
{
    QMutexLocker lock(&m_mutex);
    return m_dccFileTypes;
}

void QuorPreferences::setDCCFileTypes(const QList<QVariantMap>& fileTypes)
{
    QMutexLocker lock(&m_mutex);
    m_dccFileTypes = fileTypes;
}

bool QuorPreferences::fileNameMatchDCCFileTypes(const QString& fileName) const
{
    // Works on a copy, so the wildcard matching runs without the model's lock.
    const QList<QVariantMap> types = dccFileTypes();
    for (const QVariantMap& type : types) {
        // The mark is stored as text, "1" or "0", and read as a number. A missing or unreadable
        // mark does not equal 1, so that row refuses nothing.
        if (UserDefaults::toInteger(type.value(QStringLiteral("Ignore"))) != 1)
            continue;
        const std::optional<QString> pattern = UserDefaults::toString(type.value(QStringLiteral("Type")));
        if (pattern && !pattern->isEmpty() && QuorExtension::stringMatchWild(fileName, *pattern) > 0)
            return true;
    }
    return false;
}

QString QuorPreferences::antiSpamWordsFile()
{
    return Paths::appSupportDir() + QStringLiteral("/AntiSpamWords.plist");
}

// Reads the word file once. A file that exists but cannot be read is moved aside before it could
// be overwritten by the next save, and the built-in words are used.
void QuorPreferences::loadAntiSpamWordsLocked() const
{
    // A set optional means the words are loaded, even if the list in it is empty. From then on the
    // file is not read again in this run.
    if (m_antiSpamWords)
        return;
    const QString path = antiSpamWordsFile();
    QStringList words;
    if (QFileInfo::exists(path)) {
        QString error;
        const std::optional<QVariant> root = PropertyList::readFile(path, &error);
        if (root && root->typeId() == QMetaType::QVariantList) {
            // Entries that are not texts are skipped one by one, and the remaining words still
            // count.
            for (const QVariant& word : root->toList()) {
                if (word.typeId() == QMetaType::QString)
                    words.append(word.toString());
            }
        } else {
            const QString keptAs = UserDefaults::setAsideDamagedFile(path);
            SysLog::log(QStringLiteral("Preferences: %1 cannot be read (%2)%3; the built-in "
                                       "anti-spam words are used.")
                            .arg(path, root ? QStringLiteral("not an array") : error,
                                 keptAs.isEmpty() ? QString() : QStringLiteral("; it was kept as ") + keptAs));
        }
    }
    // An empty list set by the user holds for this run, but once saved it reads back as the
    // built-in words at the next start.
    m_antiSpamWords = words.isEmpty() ? defaultAntiSpamWords() : words;
}

QStringList QuorPreferences::antiSpamWords() const
{
    QMutexLocker lock(&m_mutex);
    loadAntiSpamWordsLocked();
    return *m_antiSpamWords;
}

void QuorPreferences::setAntiSpamWords(const QStringList& words)
{
    QMutexLocker lock(&m_mutex);
    // Setting the optional also stops a later first read from replacing these words. The file
    // changes only through saveAntiSpamWords().
    m_antiSpamWords = words;
}

bool QuorPreferences::saveAntiSpamWords() const
{
    // Fetching the words first also triggers the first read, so a damaged file is moved aside
    // before the write below. The lock is released again before the file is written.
    const QStringList words = antiSpamWords();
    const QString path = antiSpamWordsFile();
    QString error;
    if (!Paths::ensureDir(Paths::appSupportDir())) {
        error = QStringLiteral("its folder cannot be created");
    } else if (PropertyList::writeXmlFile(path, QVariant(QVariantList(words.cbegin(), words.cend())), &error)) {
        return true;
    }
    SysLog::log(QStringLiteral("Preferences: cannot write %1 (%2)").arg(path, error));
    return false;
}

QString QuorPreferences::messageContainsSpamWord(const QString& text) const
{
    if (text.isEmpty())
        return {};
    const QStringList words = antiSpamWords();
    // List order decides which word is reported, and parts of words count: "Hardly" contains
    // "hard", so "hard" is returned.
    for (const QString& word : words) {
        // An empty entry would "occur" in every message and silence them all.
        if (!word.isEmpty() && text.contains(word, Qt::CaseInsensitive))
            return word;
    }
    return {};
}

std::optional<QByteArray> QuorPreferences::sgSettingsForChannelType(quint32 channelType) const
{
    if (!m_store)
        return std::nullopt;
    const QVariant stored = m_store->objectForKey(captureSettingsKey(channelType));
    // A missing value or one of another type gives no settings, while a stored but empty byte
    // array is returned as such, so callers can tell the two apart.
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return stored.toByteArray();
}

void QuorPreferences::setSGSettingsForChannelType(quint32 channelType, const QByteArray& settings)
{
    writeToStoreAtOnce(captureSettingsKey(channelType), settings);
}
