// A session whose profile uses a proxy (tinyproxy, HTTP CONNECT) in front of a real server
// (ngircd): it registers through the tunnel, and a refused tunnel ends the attempt and brings the
// session's window to the front.
#include "FakeAppServices.h"
#include "IRCConnection.h"
#include "Peers.h"
#include "QRCFSocket.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>

namespace {

// ngircd, and tinyproxy in front of it.
class ConnectionProxyTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
        QString why;
        irc = Peers::startNgircd({}, &why);
        REQUIRE_PEER(irc, why);
        proxy = Peers::startTinyproxy(irc->port(), &why);
        REQUIRE_PEER(proxy, why);
    }

    // A profile for the IRC server on serverPort through the HTTP proxy on proxyPort.
    static QVariantMap proxiedProfile(quint16 serverPort, quint16 proxyPort)
    {
        QVariantMap profile = loopbackProfile(serverPort, QStringLiteral("tunneled"));
        profile.insert(QStringLiteral("UseProxy"), 1);
        profile.insert(QStringLiteral("ProxyProtocol"), int(QRCFSocket::ProxyHTTP));
        profile.insert(QStringLiteral("ProxyHostname"), QStringLiteral("127.0.0.1"));
        profile.insert(QStringLiteral("ProxyPort"), int(proxyPort));
        return profile;
    }

    std::unique_ptr<RunningPeer> irc;
    std::unique_ptr<RunningPeer> proxy;
};

TEST_F(ConnectionProxyTest, AProfileWithAProxyRegistersThroughTheTunnel)
{
    controller.connectWithProfile(proxiedProfile(irc->port(), proxy->port()));
    IRCConnection* connection = waitForConnection();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return connection->isRegistered(); }));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral("Network tunneled!")); }));
    // The connection goes to the proxy; it counts as connected once the tunnel is open.
    EXPECT_EQ(recorder.lines(connection).mid(0, 4),
              (QStringList{QStringLiteral("Looking up server 127.0.0.1"),
                           QStringLiteral("Connecting to server 127.0.0.1:%1...").arg(proxy->port()),
                           QStringLiteral("Using HTTP Protocol..."), QStringLiteral("Connected")}));
}

TEST_F(ConnectionProxyTest, ARefusedTunnelEndsTheAttemptAndBringsTheSessionToTheFront)
{
    // tinyproxy lets the tunnel reach the IRC server's port only.
    controller.connectWithProfile(proxiedProfile(Peers::freePort(), proxy->port()));
    IRCConnection* connection = waitForConnection();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return FakeAppServices::instance().contextsToggled().contains(connection); }));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral("Proxy: HTTP/1.0 403")); }));
    EXPECT_TRUE(FakeAppServices::instance().spinnersRemoved().contains(connection->stringContextID()));
    EXPECT_TRUE(connection->dropsInput());
    EXPECT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    EXPECT_TRUE(recorder.named(IRCConnection::ConnectionDidEstablished, connection).isEmpty());
}

} // namespace
