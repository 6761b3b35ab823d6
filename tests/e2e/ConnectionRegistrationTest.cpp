// Registration against servers that do not complete it: one that never answers NICK and USER is
// left after the registration time limit and reconnected; one that closes the link every time
// is retried at the usual delay a few times, then less and less often, until a registration
// starts the count again. A server of TLS 1.0 only is refused in words, and retried the same way.
#include "IRCConnection.h"
#include "Peers.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QProcess>
#include <QTemporaryDir>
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

// A server that speaks only TLS 1.0 (openssl s_server -tls1): every attempt is refused the same
// way. The refusal is said in words, and the attempts come less and less often, as for any
// server that never registers the session.
TEST_F(ConnectionRegistrationTest, ATls10OnlyServerIsRefusedInWordsAndRetriedLessOften)
{
    const QString openssl = Peers::findProgram(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    QTemporaryDir dir;
    Peers::CertificateFiles files;
    QString why;
    ASSERT_TRUE(Peers::makeServerCertificate(dir.path(), QStringLiteral("old"), QStringLiteral("localhost"),
                                             {QStringLiteral("DNS:localhost")}, nullptr, &files, &why))
        << why.toStdString();
    const quint16 port = Peers::freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Security level 0: OpenSSL itself refuses TLS 1.0 above it.
    server.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                           QStringLiteral("-tls1"), QStringLiteral("-cipher"), QStringLiteral("DEFAULT:@SECLEVEL=0"),
                           QStringLiteral("-cert"), files.cert, QStringLiteral("-key"), files.key});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        said += server.readAll();
        return said.contains("ACCEPT");
    })) << said.toStdString();

    IRCConnection::setReconnectDelayForTesting(100);
    QVariantMap profile = loopbackProfile(port, QStringLiteral("quorbot"));
    profile.insert(QStringLiteral("UseSSL"), 1);
    controller.connectWithProfile(profile);
    IRCConnection* connection = waitForConnection();
    ASSERT_TRUE(connection);
    const QString backOff = QStringLiteral("in a row ended before the server registered");
    ASSERT_TRUE(waitUntil([&] { return linesWith(connection, backOff).size() >= 2; }, 60000))
        << recorder.lines(connection).join(u'\n').toStdString() << said.toStdString();
    EXPECT_EQ(linesWith(connection, backOff).mid(0, 2),
              (QStringList{QStringLiteral("4 connection attempts in a row ended before the server registered the "
                                          "session. Trying again in 0.2 seconds."),
                           QStringLiteral("5 connection attempts in a row ended before the server registered the "
                                          "session. Trying again in 0.4 seconds.")}));
    // Each refusal, as the window is told it (and shows it as the connection's error line).
    QStringList errors;
    for (const PostedNotification& posted : recorder.named(IRCConnection::ConnectionSocketError, connection))
        errors.append(posted.userInfo.value(QStringLiteral("NSError")).toMap().value(QStringLiteral("description")).toString());
    ASSERT_GE(errors.size(), 5);
    for (const QString& error : errors)
        EXPECT_EQ(error, QStringLiteral("The server offers only TLS 1.1 or older, which is not safe: Quor connects with "
                                        "TLS 1.2 or later."));
    controller.closeConnection(connection, QString());
    server.kill();
    server.waitForFinished();
}
