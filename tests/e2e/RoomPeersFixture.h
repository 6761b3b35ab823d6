#pragma once
// A session test against real peers in one channel: ngircd on a free loopback port and irssi, as
// "irsbot", in #room. joinRoom connects a session and joins it to #room too; heardInRoom reads
// back what irssi showed from it there. A peer that is not installed skips the test. Main thread.

#include "IRCConnection.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "RequirePeer.h"
#include "SessionFixture.h"

#include <QStringList>
#include <memory>

class RoomPeersFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
        if (!irssi && !peerMissing(why))
            why += QStringLiteral("\nngircd's log:\n") + server->log().right(3000);
        REQUIRE_PEER(irssi, why);
        ASSERT_TRUE(irssi->join(QStringLiteral("#room")));
    }
    // Whether the peers are up: false once SetUp skipped or failed.
    bool peersUp() const { return !IsSkipped() && !HasFatalFailure(); }

    // Connects a session of profile (connection) and waits until it is in #room: the channel, or
    // null when it did not register or join in time.
    IRCChannelPtr joinRoom(const QVariantMap& profile)
    {
        return connectAndJoin(profile, QStringLiteral("#room"), &connection);
    }

    // The texts irssi shows from nick in #room, in order.
    QStringList heardInRoom(const QString& nick = QStringLiteral("quorbot")) const
    {
        const QString from = nick + QStringLiteral("> ");
        QStringList heard;
        for (const QString& line : irssi->windowLog(QStringLiteral("#room")).split(u'\n')) {
            const qsizetype at = line.indexOf(from);
            if (at >= 0)
                heard.append(line.mid(at + from.size()));
        }
        return heard;
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    IRCConnection* connection = nullptr;
};
