// A session whose server dies under it (ngircd ended by its process id) says so in each of its
// channels and queries, once, with the reason; started again on the same port, the server takes
// the session back and each channel and query says it is joined again. Read from the lines the
// session posts for display.
#include "IRCConnection.h"
#include "Peers.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "SessionFixture.h"

#include <gtest/gtest.h>

namespace {

const QString LostLine = QStringLiteral("Disconnected from 127.0.0.1 (the server closed the connection)");

class ConnectionLossLinesTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        server = Peers::startNgircd(Peers::NgircdConfig(), &m_why);
    }

    // The session in #room with a query with "friend" open (as the user opens one), or null.
    IRCConnection* joinRoomAndQuery(IRCChannelPtr* room, IRCChannelPtr* query)
    {
        IRCConnection* connection = nullptr;
        *room = connectAndJoin(loopbackProfile(server->port(), QStringLiteral("lossnick")), QStringLiteral("#room"),
                               &connection);
        if (!*room)
            return nullptr;
        connection->performOnConnectionThread([connection] { connection->eventChannelJoin(QStringLiteral("friend")); });
        waitUntil([&] { return (*query = connection->queryWithName(QStringLiteral("friend"))) != nullptr; });
        return *query ? connection : nullptr;
    }

    // Ends the server by its process id.
    void endServer() { server->stop(); }
    // Starts the server again on the port it had, with its configuration.
    bool startServerAgain(quint16 port)
    {
        return server->start(Peers::findProgram(QStringLiteral("ngircd")),
                             {QStringLiteral("-n"), QStringLiteral("-f"), server->filePath(QStringLiteral("ngircd.conf"))},
                             port, &m_why);
    }

    std::unique_ptr<RunningPeer> server;
    QString m_why;
};

} // namespace

TEST_F(ConnectionLossLinesTest, EachChannelAndQuerySaysTheLossOnceAndTheRejoin)
{
    REQUIRE_PEER(server, m_why);
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(true);
    IRCChannelPtr room;
    IRCChannelPtr query;
    IRCConnection* connection = joinRoomAndQuery(&room, &query);
    ASSERT_TRUE(connection) << "no session in #room with a query with friend";

    const quint16 port = server->port();
    endServer();
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(room.get(), LostLine) && recorder.hasLine(query.get(), LostLine); }))
        << "#room: " << recorder.lines(room.get()).join(QLatin1Char('|')).toStdString()
        << "\nquery: " << recorder.lines(query.get()).join(QLatin1Char('|')).toStdString();

    // Attempts made while the server is down say nothing more there.
    ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ConnectionWillEstablishing).size() >= 2; },
                          IRCConnection::ReconnectDelayMs + 60000));
    ASSERT_TRUE(startServerAgain(port)) << m_why.toStdString();
    const QString rejoined = QStringLiteral("Rejoined #room after reconnecting to 127.0.0.1");
    const QString reconnected = QStringLiteral("Reconnected to 127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(room.get(), rejoined) && recorder.hasLine(query.get(), reconnected); },
                          IRCConnection::ReconnectDelayMs + 60000))
        << "#room: " << recorder.lines(room.get()).join(QLatin1Char('|')).toStdString()
        << "\nquery: " << recorder.lines(query.get()).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(room->isJoined());

    for (const auto& [context, back] : {std::pair{room.get(), rejoined}, std::pair{query.get(), reconnected}}) {
        const QStringList lines = recorder.lines(context);
        EXPECT_EQ(lines.count(LostLine), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lines.count(back), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_LT(lines.indexOf(LostLine), lines.indexOf(back)) << lines.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(ConnectionLossLinesTest, WithoutReconnectingTheChannelsStillSayTheLoss)
{
    REQUIRE_PEER(server, m_why);
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    IRCChannelPtr room;
    IRCChannelPtr query;
    IRCConnection* connection = joinRoomAndQuery(&room, &query);
    ASSERT_TRUE(connection) << "no session in #room with a query with friend";

    endServer();
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(room.get(), LostLine) && recorder.hasLine(query.get(), LostLine); }))
        << "#room: " << recorder.lines(room.get()).join(QLatin1Char('|')).toStdString()
        << "\nquery: " << recorder.lines(query.get()).join(QLatin1Char('|')).toStdString();
}
