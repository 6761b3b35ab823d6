/*
 * Guards one watched nick, its settings and its on-line records per connection with a single
 * mutex. Getters return copies, so nothing points into the entry once the lock is gone. Nick,
 * masks and profile travel to and from the stored map; the rest lives in memory only. The setters
 * for a connection's state make its record on demand through recordLocked(), and the two remove
 * methods drop records again. The mutex is not recursive, so a member holding it must not call
 * another that locks.
 */
#include "QRNotify.h"

#include "IRCConnection.h"
#include "QuorExtension.h"

#include <QCoreApplication>
#include <atomic>

namespace {

// Incremented before use, so the first entry gets 1, and entries made on two threads at once get
// different numbers.
std::atomic<int> s_serial{0};

const QString NickKey = QStringLiteral("Nick");
const QString MaskListKey = QStringLiteral("MaskList");
const QString ProfileIDKey = QStringLiteral("ProfileID");
const QString UnknownUserHost = QStringLiteral("*@*");

} // namespace

QRNotify::QRNotify() : QRNotify(QCoreApplication::translate("QRNotify", "<no nick>")) {}

QRNotify::QRNotify(const QString& nick)
    : m_uniqueID(++s_serial), m_nick(nick), m_userhost(UnknownUserHost), m_maskList{UnknownUserHost}
{
}

std::shared_ptr<QRNotify> QRNotify::fromPropertyList(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = stored.toMap();
    const QString nick = map.value(NickKey).toString();
    if (nick.isEmpty())
        return nullptr;
    auto entry = std::make_shared<QRNotify>(nick);
    // Absent and empty differ: without the key the constructor's "*@*" stays, while a stored empty
    // array leaves no masks, which maskMatches() accepts for every user@host.
    if (map.contains(MaskListKey)) {
        QStringList masks;
        for (const QVariant& mask : map.value(MaskListKey).toList()) {
            if (mask.typeId() == QMetaType::QString)
                masks.append(mask.toString());
        }
        // Until it is returned the entry is known only here, so its fields are set without its
        // lock.
        entry->m_maskList = masks;
    }
    // A missing id reads as 0, which applies the entry to every connection.
    entry->m_profileID = map.value(ProfileIDKey).toLongLong();
    return entry;
}

QVariantMap QRNotify::propertyList() const
{
    // One lock for all three values, so they belong to the same moment.
    QMutexLocker lock(&m_mutex);
    return {{NickKey, m_nick}, {MaskListKey, m_maskList}, {ProfileIDKey, m_profileID}};
}

std::shared_ptr<QRNotify> QRNotify::copy() const
{
    // Only the source is locked, as nobody else knows the new entry yet. The away and wait flags
    // are not carried over and start as false.
    QMutexLocker lock(&m_mutex);
    auto entry = std::make_shared<QRNotify>(m_nick);
    entry->m_userhost = m_userhost;
    entry->m_realname = m_realname;
    entry->m_ircServer = m_ircServer;
    entry->m_profileID = m_profileID;
    entry->m_maskList = m_maskList;
    entry->m_onStatus = m_onStatus;
    return entry;
}

QString QRNotify::nick() const
{
    QMutexLocker lock(&m_mutex);
    return m_nick;
}

void QRNotify::setNick(const QString& nick)
{
    QMutexLocker lock(&m_mutex);
    // An entry with an empty nick would be rejected by fromPropertyList() at the next load.
    if (!nick.isEmpty())
        m_nick = nick;
}

QString QRNotify::userHost() const
{
    QMutexLocker lock(&m_mutex);
    return m_userhost;
}

void QRNotify::setUserHost(const QString& userhost)
{
    QMutexLocker lock(&m_mutex);
    m_userhost = userhost.isEmpty() ? UnknownUserHost : userhost;
}

QString QRNotify::realname() const
{
    QMutexLocker lock(&m_mutex);
    return m_realname;
}

void QRNotify::setRealname(const QString& realname)
{
    QMutexLocker lock(&m_mutex);
    m_realname = realname;
}

QString QRNotify::ircServer() const
{
    QMutexLocker lock(&m_mutex);
    return m_ircServer;
}

void QRNotify::setIRCServer(const QString& server)
{
    QMutexLocker lock(&m_mutex);
    m_ircServer = server;
}

qlonglong QRNotify::profileID() const
{
    QMutexLocker lock(&m_mutex);
    return m_profileID;
}

void QRNotify::setProfileID(qlonglong profileID)
{
    QMutexLocker lock(&m_mutex);
    m_profileID = profileID;
}

QStringList QRNotify::maskList() const
{
    QMutexLocker lock(&m_mutex);
    return m_maskList;
}

void QRNotify::setMaskList(const QStringList& masks)
{
    QMutexLocker lock(&m_mutex);
    m_maskList = masks;
}

bool QRNotify::away() const
{
    QMutexLocker lock(&m_mutex);
    return m_away;
}

void QRNotify::setAway(bool away)
{
    QMutexLocker lock(&m_mutex);
    m_away = away;
}

bool QRNotify::waitForInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_waitForInfo;
}

void QRNotify::setWaitForInfo(bool wait)
{
    QMutexLocker lock(&m_mutex);
    m_waitForInfo = wait;
}

// The caller holds m_mutex and passes a connection that is not null. The reference points into the
// hash, so it must be used before the lock is released or another record is added.
QRNotify::OnStatus& QRNotify::recordLocked(IRCConnection* connection)
{
    auto found = m_onStatus.find(connection);
    if (found == m_onStatus.end()) {
        // Server name and profile id are taken once, when the record is made; later changes in the
        // connection do not reach it.
        OnStatus record;
        record.ircServer = connection->ircServerName();
        record.profileID = connection->profileID();
        found = m_onStatus.insert(connection, record);
    }
    return *found;
}

bool QRNotify::isOnlineOnConnection(const IRCConnection* connection) const
{
    QMutexLocker lock(&m_mutex);
    // A connection without a record counts as off line, and asking does not create one.
    const auto found = m_onStatus.constFind(connection);
    return found != m_onStatus.constEnd() && found->isOn;
}

bool QRNotify::wasOnlineOnConnection(const IRCConnection* connection) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_onStatus.constFind(connection);
    return found != m_onStatus.constEnd() && found->wasOn;
}

bool QRNotify::isOnlineOnAnyConnection() const
{
    QMutexLocker lock(&m_mutex);
    for (const OnStatus& record : m_onStatus) {
        if (record.isOn)
            return true;
    }
    return false;
}

void QRNotify::setOnStatusTo(bool online, IRCConnection* connection)
{
    if (!connection)
        return;
    QMutexLocker lock(&m_mutex);
    OnStatus& record = recordLocked(connection);
    // The old state moves over before the new one is written. From a fresh record, a first call
    // with true gives wasOn false and isOn true; a second gives true for both, so a difference
    // marks a change.
    record.wasOn = record.isOn;
    record.isOn = online;
}

QDateTime QRNotify::lastConnectionOnConnection(const IRCConnection* connection) const
{
    QMutexLocker lock(&m_mutex);
    // Without a record this gives a default one, hence an invalid date, and adds nothing to the
    // hash.
    return m_onStatus.value(connection).lastConnection;
}

void QRNotify::setLastConnection(const QDateTime& when, IRCConnection* connection)
{
    if (!connection)
        return;
    QMutexLocker lock(&m_mutex);
    // A record made here has both flags false: a time alone does not mark the nick as on line.
    recordLocked(connection).lastConnection = when;
}

void QRNotify::removeOnStatusForConnection(const IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    // The pointer serves only as a key and is not followed, so this also works while the
    // connection is being destroyed.
    m_onStatus.remove(connection);
}

void QRNotify::removeOnStatusForProfileID(qlonglong profileID)
{
    QMutexLocker lock(&m_mutex);
    // Other ids are compared with the one kept in each record, so no connection is touched.
    if (profileID == 0)
        m_onStatus.clear();
    else
        m_onStatus.removeIf([profileID](const auto& record) { return record.value().profileID == profileID; });
}

QList<QVariantMap> QRNotify::onStatusRecords() const
{
    QMutexLocker lock(&m_mutex);
    QList<QVariantMap> records;
    for (const OnStatus& record : m_onStatus) {
        records.append({{QStringLiteral("IRCServer"), record.ircServer},
                        {QStringLiteral("ProfileID"), record.profileID},
                        {QStringLiteral("IsOn"), record.isOn},
                        {QStringLiteral("WasOn"), record.wasOn},
                        {QStringLiteral("LastConnection"), record.lastConnection}});
    }
    return records;
}

bool QRNotify::maskMatches(const QString& userhost) const
{
    // maskList() locks for itself and the matching then runs on the copy. Holding m_mutex here as
    // well would block this thread on its own lock.
    const QStringList masks = maskList();
    if (masks.isEmpty())
        return true;
    for (const QString& mask : masks) {
        if (QuorExtension::stringMatchWild(userhost, mask) > 0)
            return true;
    }
    return false;
}
