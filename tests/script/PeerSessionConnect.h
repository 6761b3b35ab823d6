#pragma once
// What the session tests on a local test server share: our connection made and registered.
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "TestWait.h"
#include <QVariantMap>

// Connects as nick to the test server on 127.0.0.1 at port, the profile's further keys taken from
// extra; the connection once it registered, else null.
inline IRCConnection* connectRegistered(quint16 port, const QString& nick, const QVariantMap& extra = {})
{
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    QVariantMap profile{{QStringLiteral("ConnectionID"), 1},
                        {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("Port"), int(port)},
                        {QStringLiteral("NickName"), nick},
                        {QStringLiteral("TextEncoding"), 4u}};
    profile.insert(extra);
    registry->connectWithProfile(profile);
    IRCConnection* connection = nullptr;
    waitUntil([&] {
        const QList<IRCConnection*> connections = registry->ircConnections();
        connection = connections.isEmpty() ? nullptr : connections.first();
        return connection && connection->isRegistered();
    });
    return connection && connection->isRegistered() ? connection : nullptr;
}
