#pragma once
// Helpers for running IRC connections on their own threads in tests: a profile for a loopback
// server, and a recorder of what the connections post to the main thread.

#include "QRContext.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class IRCConnection;

// A profile for 127.0.0.1:port, UTF-8, with nick.
QVariantMap loopbackProfile(quint16 port, const QString& nick, qlonglong profileID = 1);

// One notification as the main thread saw it.
struct PostedNotification {
    QString name;
    QObject* object = nullptr;
    quint32 status = 0;  // the status of the posting connection when it arrived
    QString text;        // the line's text for "MessageNeedDisplay"
    QString from;        // the line's sender
    int type = -1;
    bool own = false;
    QVariantMap userInfo;
};

// Records every notification posted to the main thread while it lives.
class NotificationRecorder : public QObject {
public:
    NotificationRecorder();
    ~NotificationRecorder() override;

    QList<PostedNotification> all() const;
    QList<PostedNotification> named(const QString& name, const QObject* object = nullptr) const;
    // The texts of "MessageNeedDisplay" lines whose object is object.
    QStringList lines(const QObject* object) const;
    bool hasLine(const QObject* object, const QString& text) const;
    bool hasLineContaining(const QObject* object, const QString& part) const;
    // The first connection that posted "ConnectionWillEstablishing".
    IRCConnection* firstConnection() const;
    QList<IRCConnection*> connections() const;
    // How many times a session announced it was establishing so far; connectionsSince(that count)
    // are the sessions that announced themselves later, in order.
    qsizetype establishingCount() const;
    QList<IRCConnection*> connectionsSince(qsizetype count) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<PostedNotification> m_posted;
};
