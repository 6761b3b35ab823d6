// The lag probe against a real server (ngircd): a PING LAGCHECK round trip is measured, and a
// probe that stays unanswered on a stalled link (a socat relay stopped with SIGSTOP) makes the
// next probe the notice to ourselves.
#include "IRCConnection.h"
#include "Peers.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

class LagProbeTest : public SessionFixture {
protected:
    // Registered, and the main thread told so once.
    IRCConnection* connectAndRegister(quint16 port)
    {
        return SessionFixture::connectAndRegister(
            loopbackProfile(port, QStringLiteral("lagbot")), [this](IRCConnection* connection) {
                return recorder.named(IRCConnection::ConnectionDidRegistered, connection).size() == 1;
            });
    }

    // Sends one probe from the connection's thread, where the probe record lives.
    static void probe(IRCConnection* connection)
    {
        connection->performOnConnectionThread([connection] { connection->checkLag(); });
    }
};

TEST_F(LagProbeTest, APingRoundTripIsMeasured)
{
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    IRCConnection* connection = connectAndRegister(server->port());
    ASSERT_TRUE(connection && connection->isRegistered());

    // The round trip lies within the time this thread saw pass around it, however busy the
    // machine is.
    QElapsedTimer around;
    around.start();
    probe(connection);
    ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ServerLagDidReceive, connection).size() == 1; }));
    const double seen = double(around.elapsed()) / 1000.0;
    EXPECT_EQ(recorder.named(IRCConnection::ServerLagDidSend, connection).size(), 1);
    EXPECT_TRUE(connection->lagPingRecv());
    EXPECT_FALSE(connection->lagPingSent());
    EXPECT_GT(connection->computedLag(), 0.0f);
    EXPECT_LE(connection->computedLag(), seen + 0.01) << "seconds, in a round trip seen to take " << seen;
    // The server's answer is the probe's, not a line for the user.
    EXPECT_FALSE(recorder.hasLineContaining(connection, QStringLiteral("LAGCHECK")));
}

// The socat process that relays the one accepted connection (a child of the listener).
pid_t relayChild(qint64 listener)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(listener));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(QString::fromLatin1(children.readAll()).simplified().section(u' ', 0, 0).toLongLong());
}

TEST_F(LagProbeTest, AnUnansweredProbeMakesTheNextOneTheNotice)
{
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    RunningPeer relay;
    const quint16 relayPort = Peers::freePort();
    const QString socat = Peers::findProgram(QStringLiteral("socat"));
    if (socat.isEmpty())
        GTEST_SKIP() << "socat is not installed";
    ASSERT_TRUE(relay.start(socat,
                            {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(relayPort),
                             QStringLiteral("TCP:127.0.0.1:%1").arg(server->port())},
                            relayPort, &why))
        << why.toStdString();
    IRCConnection* connection = connectAndRegister(relayPort);
    ASSERT_TRUE(connection && connection->isRegistered());

    pid_t child = 0;
    ASSERT_TRUE(waitUntil([&] { return (child = relayChild(relay.pid())) > 0; }));
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    probe(connection);
    waitUntil([] { return false; }, 500);
    probe(connection);
    ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ServerLagDidSend, connection).size() == 2; }));
    EXPECT_TRUE(connection->lagPingSent());
    EXPECT_FALSE(connection->lagPingRecv());
    ASSERT_EQ(::kill(child, SIGCONT), 0);

    // Once the link moves again the server delivers both back to us: the PONG of the first probe
    // and the second probe, the CTCP notice to our own nick, each taken as a lag answer and
    // neither shown.
    EXPECT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ServerLagDidReceive, connection).size() == 2; }));
    EXPECT_FALSE(recorder.hasLineContaining(connection, QStringLiteral("LAGCHECK")));
}

TEST_F(LagProbeTest, EveryCaptureTickProbesAndTheCountRestartsAfterFive)
{
    ScriptedServer server;
    server.answerRegistration(":srv 001 lagbot :Welcome\r\n");
    IRCConnection* connection = connectAndRegister(server.port());
    ASSERT_TRUE(connection && connection->isRegistered());
    QList<quint32> counts;
    std::atomic<int> ticked{0};
    for (int i = 0; i < 6; ++i) {
        connection->performOnConnectionThread([&, connection] {
            connection->captureData();
            counts.append(connection->captureCount());
            ticked.fetch_add(1, std::memory_order_release); // counts is read once all six ran
        });
    }
    // The main thread keeps handling events meanwhile: the connection posts to it and may wait.
    ASSERT_TRUE(waitUntil([&] { return ticked.load(std::memory_order_acquire) == 6; }));
    EXPECT_EQ(counts, (QList<quint32>{1, 2, 3, 4, 0, 1}));
    // The server never answers: after the first PING every probe is the notice to ourselves.
    const QByteArray notice = "NOTICE lagbot :\x01LAGCHECK\x01";
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().count(notice) == 5; }));
    EXPECT_EQ(server.receivedLines().count("PING LAGCHECK"), 1);
    EXPECT_EQ(server.receivedLines().indexOf("PING LAGCHECK"), server.receivedLines().indexOf(notice) - 1);
}

} // namespace
