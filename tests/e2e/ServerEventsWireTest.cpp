// The server events as the server sees our answers: PONG (and the TIME asked at registration)
// overtaking a backlog of paced lines, PONG sent whatever the ignore list says, and a reconnect
// on a real server (ngircd) forgetting the state of the session before.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "Peers.h"
#include "QRIgnore.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>

namespace {

class ServerEventsWireTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        closeTimeoutMs = 15000;
        m_showPing = QuorPreferences::sharedPreferences()->showPing();
        server.answerRegistration(":srv 001 quorbot :Welcome to the network quorbot!u@h\r\n");
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences::sharedPreferences()->setShowPing(m_showPing);
    }

    IRCConnection* connectAndRegister(quint16 port)
    {
        return SessionFixture::connectAndRegister(loopbackProfile(port, QStringLiteral("quorbot")));
    }

    qsizetype indexOf(const QByteArray& line) const { return server.receivedLines().indexOf(line); }

    ScriptedServer server;

private:
    bool m_showPing = true;
};

TEST_F(ServerEventsWireTest, PongAndTheRegistrationsTimeOvertakePacedLines)
{
    // Every ordinary line waits half a second behind the one before it.
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.5f);
    // The welcome comes from the test, once the backlog is queued.
    server.answerRegistration({});
    controller.connectWithProfile(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    IRCConnection* connection = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (connection = recorder.firstConnection()) && indexOf("USER Quor 0 . :Quor User") >= 0; }));
    for (int i = 0; i < 6; ++i)
        connection->sendCommand(QStringLiteral("PRIVMSG #x :backlog %1").arg(i));
    server.send(":srv 001 quorbot :Welcome\r\n:srv PING srv :are you there\r\n");
    ASSERT_TRUE(waitUntil([&] { return indexOf("TIME") >= 0 && indexOf("PONG :srv are you there") >= 0; }));
    // Both answered while most of the backlog still waits its turn.
    EXPECT_LT(indexOf("PRIVMSG #x :backlog 4"), 0);
    // The backlog still goes out whole and in order.
    ASSERT_TRUE(waitUntil([&] { return indexOf("PRIVMSG #x :backlog 5") >= 0; }, 15000));
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(indexOf(QStringLiteral("PRIVMSG #x :backlog %1").arg(i - 1).toUtf8()),
                  indexOf(QStringLiteral("PRIVMSG #x :backlog %1").arg(i).toUtf8()));
}

TEST_F(ServerEventsWireTest, AnIgnoredServerIsStillAnswered)
{
    FakeScriptEvents events;
    QuorPreferences::sharedPreferences()->setShowPing(true);
    IRCConnection* connection = connectAndRegister(server.port());
    ASSERT_TRUE(connection);
    connection->ignoreManager()->addIgnore(QStringLiteral("*"), QRIgnore::All, 0);
    events.clear();
    server.send(":srv PING :one two\r\n");
    ASSERT_TRUE(waitUntil([&] { return indexOf("PONG :one two") >= 0; }));
    // Neither the event nor the line: a second PING shows the first left nothing behind.
    connection->ignoreManager()->removeIgnoreWithNick(QStringLiteral("*"));
    server.send(":srv PING :three\r\n");
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral(", three]")); }));
    EXPECT_EQ(events.types().count(QStringLiteral("OnPing")), 1);
    EXPECT_FALSE(recorder.hasLineContaining(connection, QStringLiteral(", one two]")));
}

TEST_F(ServerEventsWireTest, AReconnectForgetsTheSessionsModesAwayAndInvitation)
{
    QString why;
    auto ngircd = Peers::startNgircd(Peers::withOperator(QStringLiteral("boss"), QStringLiteral("secret")), &why);
    REQUIRE_PEER(ngircd, why);
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    IRCConnection* connection = connectAndRegister(ngircd->port());
    ASSERT_TRUE(connection);
    connection->sendCommand(QStringLiteral("OPER boss secret"));
    connection->sendCommand(QStringLiteral("MODE quorbot +iw"));
    connection->sendMarkAway(true);
    ASSERT_TRUE(waitUntil([&] {
        return connection->ircOperator() && connection->invisible() && connection->wallops() && connection->isAway();
    }));
    EXPECT_NE(connection->awayStart(), 0u);
    connection->setLastInvitedChannel(QStringLiteral("#club"));
    connection->setLastRecvNick(QStringLiteral("ann!a@h"));
    connection->setRedirect(QStringLiteral("#out"));
    const QDateTime serverTime = connection->serverTime();
    EXPECT_TRUE(serverTime.isValid());

    connection->sendQUIT(QStringLiteral("back soon"));
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    recorder.clear();
    connection->reconnect();
    ASSERT_TRUE(waitUntil([&] {
        return !recorder.named(IRCConnection::ConnectionDidRegistered, connection).isEmpty()
            && !connection->waitForServerTime();
    }));
    EXPECT_FALSE(connection->ircOperator());
    EXPECT_FALSE(connection->invisible());
    EXPECT_FALSE(connection->wallops());
    EXPECT_FALSE(connection->isAway());
    EXPECT_EQ(connection->awayStart(), 0u);
    EXPECT_EQ(connection->lastInvitedChannel(), QString());
    EXPECT_EQ(connection->lastRecvNick(), QString());
    EXPECT_EQ(connection->redirect(), QString());
    // The server's clock is read again at the new registration.
    EXPECT_TRUE(connection->serverTime().isValid());
}

} // namespace
