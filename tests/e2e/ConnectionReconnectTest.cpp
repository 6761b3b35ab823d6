// A session killed by an operator on a real server (ngircd): it comes back after the reconnect
// delay when reconnecting is on, and stays offline when it is off; the script waits it leaves are
// released either way. A system sleep closes it with its QUIT, and the wake brings it back once.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QRSleepNotification.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// A second, plain client on the main thread: an operator that kills a nick, or a user in a channel
// who sees what the session says there.
class OperatorClient {
public:
    bool killNick(quint16 port, const QString& nick)
    {
        if (!login(port, "oper"))
            return false;
        send("OPER admin secret\r\n");
        if (!waitFor(" 381 oper "))
            return false;
        send("KILL " + nick.toUtf8() + " :testing the reconnect\r\n");
        return true;
    }
    bool watchChannel(quint16 port, const QByteArray& channel)
    {
        if (!login(port, "watcher"))
            return false;
        send("JOIN " + channel + "\r\n");
        return waitFor(" 366 watcher " + channel + " ");
    }
    bool waitFor(const QByteArray& part)
    {
        return waitUntil([&] {
            m_received += m_socket.readAll();
            return m_received.contains(part);
        });
    }
    QByteArray received() const { return m_received; }

private:
    bool login(quint16 port, const QByteArray& nick)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(5000))
            return false;
        send("NICK " + nick + "\r\nUSER " + nick + " 0 * :Watching\r\n");
        return waitFor(" 001 " + nick + " ");
    }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    QTcpSocket m_socket;
    QByteArray m_received;
};

class ConnectionReconnectTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd(Peers::withOperator(QStringLiteral("admin"), QStringLiteral("secret")), &why);
        m_why = why;
    }

    // Registered, and the main thread told so once.
    IRCConnection* connectAndRegister()
    {
        return SessionFixture::connectAndRegister(
            loopbackProfile(server->port(), QStringLiteral("victim")), [this](IRCConnection* connection) {
                return recorder.named(IRCConnection::ConnectionDidRegistered, connection).size() == 1;
            });
    }

    std::unique_ptr<RunningPeer> server;
    FakeWaitControllers waits;
    QString m_why;
};

TEST_F(ConnectionReconnectTest, AKilledSessionReconnectsAfterTheDelay)
{
    REQUIRE_PEER(server, m_why);
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(true);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection && connection->isRegistered());

    // The clock starts before the kill, so it has run at least as long as the delay when the new
    // attempt starts, however late this thread sees the loss or the attempt (a lower bound only:
    // a busy machine makes everything later, never earlier).
    QElapsedTimer sinceKill;
    sinceKill.start();
    OperatorClient oper;
    ASSERT_TRUE(oper.killNick(server->port(), QStringLiteral("victim")));
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ConnectionWillEstablishing).size() == 2; },
                          IRCConnection::ReconnectDelayMs + 60000));
    EXPECT_GE(sinceKill.elapsed(), IRCConnection::ReconnectDelayMs - 500);
    // A script blocked on the lost session was released; its pending waits stay for the next.
    EXPECT_EQ(waits.operations(), QStringList{QStringLiteral("resume")});
    EXPECT_EQ(waits.calls().value(0).connection, connection);
    ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ConnectionDidRegistered).size() == 2; }));
    EXPECT_TRUE(connection->isRegistered());
    EXPECT_EQ(controller.ircConnections(), QList<IRCConnection*>{connection});
}

TEST_F(ConnectionReconnectTest, WithReconnectOffAKilledSessionStaysOffline)
{
    REQUIRE_PEER(server, m_why);
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection && connection->isRegistered());

    OperatorClient oper;
    ASSERT_TRUE(oper.killNick(server->port(), QStringLiteral("victim")));
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    // Longer than the reconnect delay: nothing starts again.
    waitUntil([] { return false; }, IRCConnection::ReconnectDelayMs + 2000);
    EXPECT_EQ(recorder.named(IRCConnection::ConnectionWillEstablishing).size(), 1);
    EXPECT_EQ(connection->status(), QRContext::stsO);
    // No session follows: every pending script wait is dropped.
    EXPECT_EQ(waits.operations(), QStringList{QStringLiteral("removeAndResetAllPendings")});
    // The session is still there for the user to reconnect or close.
    EXPECT_EQ(controller.ircConnections(), QList<IRCConnection*>{connection});
    connection->reconnect();
    EXPECT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ConnectionDidRegistered).size() == 2; }));
}

TEST_F(ConnectionReconnectTest, SleepClosesWithoutReconnectAndWakeReconnectsOnce)
{
    REQUIRE_PEER(server, m_why);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setReconnectOnDisconnect(true);
    // The default send queue: lines wait in it for their turn, one each half second.
    preferences->setDataQueueTimeout(0.5f);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection && connection->isRegistered());
    OperatorClient watcher;
    ASSERT_TRUE(watcher.watchChannel(server->port(), "#sleep"));
    connection->sendJOIN(QStringLiteral("#sleep"));
    ASSERT_TRUE(watcher.waitFor(":victim!"));

    // Lines still waiting in the queue when the sleep comes.
    constexpr int queued = 4;
    for (int i = 0; i < queued; ++i)
        connection->sendPRIVMSG(QStringLiteral("#sleep"), QStringLiteral("queued %1").arg(i));
    ASSERT_TRUE(watcher.waitFor(" PRIVMSG #sleep :queued 0\r\n"));

    // The sleep is held until the connection has sent its QUIT (the connection is kept busy
    // meanwhile, so the hold is seen before it is released).
    QSemaphore release;
    connection->performOnConnectionThread([&release] { release.acquire(); });
    NotificationCenter::defaultCenter()->post(QRSleepNotification::WillSleepNotification, nullptr);
    EXPECT_EQ(QRSleepNotification::holdCount(), 1u);
    release.release();
    ASSERT_TRUE(waitUntil([&] {
        return connection->status() == QRContext::stsO && QRSleepNotification::holdCount() == 0
            && recorder.hasLine(connection, QStringLiteral("Your system is about to go to sleep. Closing the connection!"));
    }));
    // Every queued line, then the QUIT with the default message, reached the server.
    const QByteArray quit = " QUIT :\"" + preferences->defaultQuitMessage().toUtf8() + "\"\r\n";
    ASSERT_TRUE(watcher.waitFor(quit)) << watcher.received().toStdString();
    const QByteArray seen = watcher.received();
    qsizetype at = 0;
    for (int i = 0; i < queued; ++i) {
        at = seen.indexOf(" PRIVMSG #sleep :queued " + QByteArray::number(i) + "\r\n", at);
        ASSERT_GE(at, 0) << "queued " << i << " missing:\n" << seen.toStdString();
    }
    EXPECT_GT(seen.indexOf(quit), at);
    // The close made for the sleep is not followed by the usual reconnect.
    waitUntil([] { return false; }, IRCConnection::ReconnectDelayMs + 1500);
    EXPECT_EQ(recorder.named(IRCConnection::ConnectionWillEstablishing).size(), 1);

    // The clock starts before the wake is posted: a lower bound for the delay however late this
    // thread sees the wake's line.
    QElapsedTimer sinceWake;
    sinceWake.start();
    NotificationCenter::defaultCenter()->post(QRSleepNotification::DidWakeNotification, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return recorder.hasLine(connection, QStringLiteral("Your system just woke up. I will try to connect!"));
    }));
    ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ConnectionDidRegistered).size() == 2; },
                          IRCConnection::WakeReconnectDelayMs + 60000));
    EXPECT_GE(sinceWake.elapsed(), IRCConnection::WakeReconnectDelayMs - 500);
    // Exactly one reconnect.
    waitUntil([] { return false; }, 2000);
    EXPECT_EQ(recorder.named(IRCConnection::ConnectionWillEstablishing).size(), 2);
    EXPECT_TRUE(connection->isRegistered());
}

} // namespace
