#pragma once
// A session registered with a scripted server, for the built-in commands: a typed line runs in a
// context through the user-input entry point, and the test reads the exact lines the server
// received from it and the lines the context showed. The server welcomes the client and can
// make it join a channel with a member list.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class CommandWireFixture : public SessionFixture {
public:
    // "[parser warning in 'name'] : text"
    static QString warning(const QString& name, const QString& text);

protected:
    void SetUp() override;
    void TearDown() override;

    // The lines the server received because of typed (run in context), in order; waits until
    // the connection's thread has written everything up to a marker sent after it.
    QList<QByteArray> wireOf(const QString& typed, QRContext* context);
    // The lines the server received while work ran (the markers of sync left out).
    QList<QByteArray> wireDuring(const std::function<void()>& work);
    // Waits until everything sent so far has reached the server.
    void sync();
    // The server puts the session into channel with the members given as NAMES shows them.
    IRCChannelPtr joinChannel(const QString& channel, const QByteArray& names = "@quorbot bob +carol");
    // The lines shown in context since the last call of wireOf.
    QStringList shown(const QRContext* context) const;
    ScriptedServer server;
    IRCConnection* session = nullptr;

private:
    int m_markers = 0;
    qsizetype m_shownFrom = 0;
};
