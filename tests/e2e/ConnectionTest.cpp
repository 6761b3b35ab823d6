// IRC connections on their own threads against a real server (ngircd): registration with and
// without a server password, the progress lines and status codes, two sessions at once, and the
// close at shutdown.
#include "FakeAppServices.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The statuses a connection went through, in order, as seen on its own thread.
struct StatusTrail {
    QMutex mutex;
    QList<quint32> statuses;
};

// Looks at the connection's status after every event its thread handles (the look queues itself
// again each time), so no status is missed however short it lasts, until it is registered or
// offline.
void followStatus(IRCConnection* connection, std::shared_ptr<StatusTrail> trail)
{
    connection->performOnConnectionThread([connection, trail] {
        const quint32 status = connection->status();
        {
            QMutexLocker lock(&trail->mutex);
            if (trail->statuses.isEmpty() || trail->statuses.last() != status)
                trail->statuses.append(status);
        }
        if (status != QRContext::stsR && status != QRContext::stsO)
            followStatus(connection, trail);
    });
}

class ConnectionTest : public SessionFixture {};

TEST_F(ConnectionTest, RegistersOnNgircdWithProgressLinesAndStatusCodesInOrder)
{
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    auto trail = std::make_shared<StatusTrail>();
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, IRCConnection::ConnectionWillEstablishing, nullptr,
                                                     [trail](const Notification& n) {
        followStatus(static_cast<IRCConnection*>(n.object.data()), trail);
    });
    controller.connectWithProfile(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    IRCConnection* connection = waitForConnection();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return recorder.hasLineContaining(connection, QStringLiteral("Welcome to the Internet Relay Network quorbot!"));
    }));

    const QStringList lines = recorder.lines(connection);
    const QStringList progress{QStringLiteral("Looking up server 127.0.0.1"),
                               QStringLiteral("Connecting to server 127.0.0.1:%1...").arg(server->port()),
                               QStringLiteral("Connected")};
    ASSERT_GE(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(0, 3), progress);

    // The waiting posts see the status the connection had when it made them.
    const auto established = recorder.named(IRCConnection::ConnectionDidEstablished, connection);
    const auto registered = recorder.named(IRCConnection::ConnectionDidRegistered, connection);
    ASSERT_EQ(established.size(), 1);
    ASSERT_EQ(registered.size(), 1);
    EXPECT_EQ(established.first().status, QRContext::stsC);
    EXPECT_EQ(registered.first().status, QRContext::stsR);
    EXPECT_EQ(recorder.named(IRCConnection::ConnectionWillEstablishing, connection).first().status,
              QRContext::StatusIdle);

    EXPECT_EQ(controller.ircConnections(), QList<IRCConnection*>{connection});
    EXPECT_NE(connection->connectionThread(), QThread::currentThread());
    EXPECT_EQ(connection->nickname(), QStringLiteral("quorbot"));

    // Looking up, connecting, connected, registered: each one, in this order.
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker lock(&trail->mutex);
        return !trail->statuses.isEmpty() && trail->statuses.last() == QRContext::stsR;
    }));
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    QMutexLocker lock(&trail->mutex);
    EXPECT_EQ(trail->statuses, (QList<quint32>{QRContext::StatusIdle, QRContext::stsN, QRContext::stsG,
                                               QRContext::stsC, QRContext::stsR}));
}

TEST_F(ConnectionTest, AFailedLookupShowsItTakesTheSessionOfflineAndStopsTheSpinner)
{
    QVariantMap profile = loopbackProfile(6667, QStringLiteral("nobody"));
    profile.insert(QStringLiteral("IRCServerName"), QStringLiteral("no-such-host.invalid"));
    controller.connectWithProfile(profile);
    IRCConnection* connection = waitForConnection();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("Lookup failed!")); }));
    EXPECT_EQ(connection->status(), QRContext::stsO);
    EXPECT_TRUE(waitUntil([&] {
        return FakeAppServices::instance().spinnersRemoved().contains(connection->stringContextID());
    }));
    EXPECT_EQ(recorder.lines(connection),
              (QStringList{QStringLiteral("Looking up server no-such-host.invalid"), QStringLiteral("Lookup failed!")}));
}

TEST_F(ConnectionTest, ServerPasswordIsSentFirstAndWithoutItTheServerRefuses)
{
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    Peers::NgircdConfig config;
    config.password = QStringLiteral("sesame");
    QString why;
    auto server = Peers::startNgircd(config, &why);
    REQUIRE_PEER(server, why);

    QVariantMap withPassword = loopbackProfile(server->port(), QStringLiteral("haspass"), 1);
    withPassword.insert(QStringLiteral("Password"), QStringLiteral("sesame"));
    controller.connectWithProfile(withPassword);
    controller.connectWithProfile(loopbackProfile(server->port(), QStringLiteral("nopass"), 2));
    ASSERT_TRUE(waitUntil([&] { return recorder.connections().size() == 2; }));
    IRCConnection* good = nullptr;
    IRCConnection* bad = nullptr;
    for (IRCConnection* connection : recorder.connections())
        (connection->profileID() == 1 ? good : bad) = connection;
    ASSERT_TRUE(good && bad);

    EXPECT_TRUE(waitUntil([&] { return good->isRegistered(); }));
    // Without PASS ngircd closes the link; with reconnect off the session stays offline.
    EXPECT_TRUE(waitUntil([&] { return bad->status() == QRContext::stsO; }));
    EXPECT_TRUE(recorder.named(IRCConnection::ConnectionDidRegistered, bad).isEmpty());
    EXPECT_EQ(bad->status(), QRContext::stsO);
}

TEST_F(ConnectionTest, TwoSessionsOnTwoServersRunOnTheirOwnThreads)
{
    QString why;
    auto first = Peers::startNgircd({}, &why);
    REQUIRE_PEER(first, why);
    Peers::NgircdConfig otherConfig;
    otherConfig.serverName = QStringLiteral("irc2.quor.test");
    auto second = Peers::startNgircd(otherConfig, &why);
    REQUIRE_PEER(second, why);

    controller.connectWithProfile(loopbackProfile(first->port(), QStringLiteral("alpha"), 1));
    controller.connectWithProfile(loopbackProfile(second->port(), QStringLiteral("beta"), 2));
    ASSERT_TRUE(waitUntil([&] { return recorder.connections().size() == 2; }));
    // The two threads race to announce themselves: tell the sessions apart by their profiles.
    QList<IRCConnection*> connections = recorder.connections();
    if (connections[0]->profileID() != 1)
        std::swap(connections[0], connections[1]);
    // Each session shows the name its own server gives itself.
    ASSERT_TRUE(waitUntil([&] {
        return recorder.hasLineContaining(connections[0], QStringLiteral("Your host is irc.quor.test,"))
            && recorder.hasLineContaining(connections[1], QStringLiteral("Your host is irc2.quor.test,"));
    }));
    EXPECT_NE(connections[0]->connectionThread(), connections[1]->connectionThread());
    EXPECT_EQ(controller.numberOfOnConnections(), 2);

    // Closing both: each thread ends, leaves the registry and says so once, while the main
    // thread keeps handling their waiting posts.
    ASSERT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("leaving"), 10000));
    EXPECT_EQ(recorder.named(QuorConnectionController::ConnectionDidClose).size(), 2);
    EXPECT_TRUE(controller.contexts().isEmpty());
}

TEST_F(ConnectionTest, ProfileWithoutServerClosesAtOnce)
{
    QVariantMap profile = loopbackProfile(6667, QStringLiteral("nobody"));
    profile.remove(QStringLiteral("IRCServerName"));
    controller.connectWithProfile(profile);
    ASSERT_TRUE(waitUntil([&] { return recorder.named(QuorConnectionController::ConnectionDidClose).size() == 1; }));
    EXPECT_EQ(controller.numberOfRunningConnections(), 0);
    EXPECT_TRUE(controller.contexts().isEmpty());
}

} // namespace
