// Registration against servers that do not complete it: one that never answers NICK and USER is
// left after the registration time limit and reconnected; one that closes the link every time
// is retried at the usual delay a few times, then less and less often, until a registration
// starts the count again.
#include "IRCConnection.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <gtest/gtest.h>

namespace {

class ConnectionRegistrationTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(true);
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        IRCConnection::setRegistrationTimeLimitForTesting(0);
        IRCConnection::setReconnectDelayForTesting(0);
    }

    // The lines the session showed in its own window that contain part.
    QStringList linesWith(IRCConnection* connection, const QString& part) const
    {
        QStringList found;
        for (const QString& line : recorder.lines(connection)) {
            if (line.contains(part))
                found.append(line);
        }
        return found;
    }

    ScriptedServer server;
};

TEST(ConnectionReconnectDelay, StaysForTheFirstRetriesThenDoublesUpToTheLimit)
{
    const struct {
        int failures;
        int delayMs;
    } cases[] = {{0, 5000}, {1, 5000}, {2, 5000}, {3, 5000}, {4, 10000}, {5, 20000}, {6, 40000}, {7, 80000},
                 {8, 160000}, {9, 300000}, {10, 300000}, {1000, 300000}};
    for (const auto& c : cases)
        EXPECT_EQ(IRCConnection::reconnectDelayAfterFailures(c.failures), c.delayMs) << c.failures << " failures";
}

TEST_F(ConnectionRegistrationTest, AServerThatNeverAnswersIsLeftAfterTheTimeLimitAndReconnected)
{
    IRCConnection::setRegistrationTimeLimitForTesting(500);
    IRCConnection::setReconnectDelayForTesting(200);
    server.replaceClient = true; // the server accepts and says nothing, ever
    controller.connectWithProfile(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    IRCConnection* connection = waitForConnection();
    ASSERT_TRUE(connection);
    // The session gives up on this server with a line saying why, and tries again.
    ASSERT_TRUE(waitUntil([&] { return server.clientCount() >= 2; }, 20000));
    const QStringList said = linesWith(connection, QStringLiteral("did not complete the registration"));
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(said.first(),
              QStringLiteral("The server did not complete the registration within 0.5 seconds. Closing the connection."));
    EXPECT_FALSE(connection->isRegistered());
}

TEST_F(ConnectionRegistrationTest, AServerThatClosesDuringRegistrationIsRetriedLessOftenUntilItRegisters)
{
    IRCConnection::setReconnectDelayForTesting(100);
    server.replaceClient = true;
    // Closes the link as soon as USER came, five times; then welcomes the session.
    server.onData = [](ScriptedServer& s, const QByteArray&) {
        if (!s.receivedLines().isEmpty() && s.receivedLines().last().startsWith("USER ")) {
            if (s.clientCount() <= 5)
                s.closeClient();
            else
                s.send(ScriptedServer::Welcome);
        }
    };
    IRCConnection* connection = nullptr;
    controller.connectWithProfile(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_TRUE(waitUntil([&] {
        connection = recorder.firstConnection();
        return connection && connection->isRegistered();
    }, 30000));
    EXPECT_EQ(server.clientCount(), 6);
    // The first three retries come at the usual delay and say nothing; then each delay doubles.
    EXPECT_EQ(linesWith(connection, QStringLiteral("in a row ended before the server registered")),
              (QStringList{QStringLiteral("4 connection attempts in a row ended before the server registered the "
                                          "session. Trying again in 0.2 seconds."),
                           QStringLiteral("5 connection attempts in a row ended before the server registered the "
                                          "session. Trying again in 0.4 seconds.")}));

    // Registered, the count starts again: a lost session comes back at the usual delay.
    recorder.clear();
    server.onData = [](ScriptedServer& s, const QByteArray&) {
        const QByteArray last = s.receivedLines().value(s.receivedLines().size() - 1);
        if (last.startsWith("USER "))
            s.send(ScriptedServer::Welcome);
        else if (last.startsWith("QUIT"))
            s.closeClient();
    };
    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return server.clientCount() == 7 && connection->isRegistered(); }, 20000));
    EXPECT_TRUE(linesWith(connection, QStringLiteral("in a row")).isEmpty());
}

} // namespace
