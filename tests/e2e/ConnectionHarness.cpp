/*
 * Provides a loopback profile and a recorder that turns posted notifications into a history tests
 * can query. The observer copies each notification into a plain record and appends it under a
 * mutex. The queries work on snapshots taken by all(), so they hold no lock while filtering, and
 * two calls in a row may see different histories.
 */
#include "ConnectionHarness.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "UnsharedCopy.h"

QVariantMap loopbackProfile(quint16 port, const QString& nick, qlonglong profileID)
{
    return {{QStringLiteral("ConnectionID"), profileID},
            {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Port"), int(port)},
            {QStringLiteral("NickName"), nick},
            {QStringLiteral("TextEncoding"), 4u}};
}

NotificationRecorder::NotificationRecorder()
{
    NotificationCenter::defaultCenter()->addObserver(this, QString(), nullptr, [this](const Notification& n) {
        PostedNotification posted;
        posted.name = n.name;
        posted.object = n.object.data();
        posted.userInfo = n.userInfo;
        // The status is read at posting time, since the context may have moved on by the time a
        // test looks.
        if (auto* context = qobject_cast<QRContext*>(posted.object))
            posted.status = context->status();
        if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>()) {
            posted.text = (*message)->message();
            posted.from = (*message)->from();
            posted.type = (*message)->type();
            posted.own = (*message)->isOwnMessage();
        }
        // Locked only now, so no call into the context or message happens with the mutex held.
        QMutexLocker lock(&m_mutex);
        m_posted.append(posted);
    });
}

NotificationRecorder::~NotificationRecorder()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QList<PostedNotification> NotificationRecorder::all() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_posted);
}

QList<PostedNotification> NotificationRecorder::named(const QString& name, const QObject* object) const
{
    QList<PostedNotification> found;
    for (const PostedNotification& posted : all()) {
        // A null object here matches every sender, whereas in lines() it matches only messages
        // posted without one.
        if (posted.name == name && (!object || posted.object == object))
            found.append(posted);
    }
    return found;
}

QStringList NotificationRecorder::lines(const QObject* object) const
{
    QStringList texts;
    for (const PostedNotification& posted : named(QRMessageNeedDisplay)) {
        if (posted.object == object)
            texts.append(posted.text);
    }
    return texts;
}

bool NotificationRecorder::hasLine(const QObject* object, const QString& text) const
{
    return lines(object).contains(text);
}

bool NotificationRecorder::hasLineContaining(const QObject* object, const QString& part) const
{
    for (const QString& line : lines(object)) {
        if (line.contains(part))
            return true;
    }
    return false;
}

QList<IRCConnection*> NotificationRecorder::connections() const
{
    return connectionsSince(0);
}

qsizetype NotificationRecorder::establishingCount() const
{
    return named(IRCConnection::ConnectionWillEstablishing).size();
}

QList<IRCConnection*> NotificationRecorder::connectionsSince(qsizetype count) const
{
    QList<IRCConnection*> found;
    // Skips the first count postings: with 2 of 5 skipped, the last 3 are searched. A connection
    // posting repeatedly is listed once, in order of first appearance.
    for (const PostedNotification& posted : named(IRCConnection::ConnectionWillEstablishing).mid(count)) {
        auto* connection = static_cast<IRCConnection*>(posted.object);
        if (connection && !found.contains(connection))
            found.append(connection);
    }
    return found;
}

IRCConnection* NotificationRecorder::firstConnection() const
{
    const QList<IRCConnection*> found = connections();
    return found.isEmpty() ? nullptr : found.first();
}

// Also restarts establishingCount() from 0, so a count taken earlier no longer fits
// connectionsSince().
void NotificationRecorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_posted.clear();
}
