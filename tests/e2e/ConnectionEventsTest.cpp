// What a session tells scripts and the window as it sends, connects, loses its link and closes,
// and what the server receives meanwhile. A scripted server records every byte: it welcomes the
// client after USER and ends the link after a QUIT, like a real one.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "QRMessage.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class ConnectionEventsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
        server.answerRegistration();
    }

    IRCConnection* connectAndRegister(const QVariantMap& profile)
    {
        // Registered, and the welcome line shown: nothing of the registration is still on its way.
        return SessionFixture::connectAndRegister(profile, [this](IRCConnection* connection) {
            return recorder.hasLine(connection, QStringLiteral("Welcome"));
        });
    }
    IRCConnection* connectAndRegister() { return connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot"))); }

    ScriptedServer server;
    FakeScriptEvents events;
};

struct SendCase {
    const char* name;
    std::function<SendResult(IRCConnection*, const QString& text)> send;
    QString event;
    QString target;
    QByteArray wirePrefix; // the line on the wire is this followed by the text (and the suffix)
    QByteArray wireSuffix;
    QString echoPrefix;    // the echo is this followed by the text
    int echoType;
    bool echoFromTarget;   // the echo's sender: the target, or the own nick
    bool echoInConnection; // the echo's context: the connection, or none
};

TEST_F(ConnectionEventsTest, SendEventsFireAndAHaltingHandlerSuppressesTheEcho)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    const SendCase cases[] = {
        {"channel message", [](IRCConnection* c, const QString& t) { return c->sendPRIVMSG(QStringLiteral("#quor"), t); },
         QStringLiteral("OnSendPublicMessage"), QStringLiteral("#quor"), "PRIVMSG #quor :", "", QString(), 1, false, false},
        {"private message", [](IRCConnection* c, const QString& t) { return c->sendPRIVMSG(QStringLiteral("bob"), t); },
         QStringLiteral("OnSendPrivateMessage"), QStringLiteral("bob"), "PRIVMSG bob :", "", QStringLiteral("-> "), 2, true, false},
        {"notice", [](IRCConnection* c, const QString& t) { return c->sendNOTICE(QStringLiteral("bob"), t); },
         QStringLiteral("OnSendNotice"), QStringLiteral("bob"), "NOTICE bob :", "", QStringLiteral("-> - "), 3, true, false},
        {"action", [](IRCConnection* c, const QString& t) { return c->sendCTCPACTION(t, QStringLiteral("#quor")); },
         QStringLiteral("OnSendAction"), QStringLiteral("#quor"), "PRIVMSG #quor :\x01" "ACTION ", "\x01",
         QStringLiteral("-> * "), 9, false, true},
    };
    for (const SendCase& c : cases) {
        for (const bool halt : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (halt ? " halted" : ""));
            const QString text = QStringLiteral("%1 %2").arg(QString::fromLatin1(c.name), halt ? "halted" : "shown");
            events.halting = halt ? QSet<QString>{c.event} : QSet<QString>{};
            events.clear();
            recorder.clear();
            ASSERT_EQ(c.send(connection, text), SendResult::Sent);
            const QByteArray wire = c.wirePrefix + text.toUtf8() + c.wireSuffix;
            ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains(wire); }));

            EXPECT_EQ(events.paramsOf(QStringLiteral("OnSendRaw")), QList<QStringList>{{QString::fromUtf8(wire)}});
            EXPECT_EQ(events.paramsOf(c.event), (QList<QStringList>{{c.target, text}}));
            // The echo goes out from the sending thread at once; a halting handler leaves none.
            const QList<PostedNotification> shown = recorder.named(QRMessageNeedDisplay);
            if (halt) {
                EXPECT_TRUE(shown.isEmpty());
                continue;
            }
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].text, c.echoPrefix + text);
            EXPECT_EQ(shown[0].type, c.echoType);
            EXPECT_EQ(shown[0].from, c.echoFromTarget ? c.target : QStringLiteral("quorbot"));
            EXPECT_EQ(shown[0].object, c.echoInConnection ? connection : nullptr);
        }
    }
}

TEST_F(ConnectionEventsTest, TheLagProbeFiresNoSendEvent)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    events.clear();
    connection->performOnConnectionThread([connection] { connection->checkLag(); });
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING LAGCHECK"); }));
    connection->sendPING(QStringLiteral("after"));
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING after"); }));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnSendRaw")), QList<QStringList>{{QStringLiteral("PING after")}});
}

TEST_F(ConnectionEventsTest, ALostLinkIsReportedToScriptsAndTheWindow)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnConnectionEstablished")),
              (QList<QStringList>{{QStringLiteral("127.0.0.1"), QString::number(server.clientPort())}}));
    EXPECT_TRUE(events.paramsOf(QStringLiteral("OnConnectionClosed")).isEmpty());

    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    // The event fires on the connection's thread once its status says offline.
    ASSERT_TRUE(waitUntil([&] { return !events.paramsOf(QStringLiteral("OnConnectionClosed")).isEmpty(); }));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnConnectionClosed")), QList<QStringList>{{QStringLiteral("127.0.0.1")}});
    ASSERT_TRUE(waitUntil([&] { return !recorder.named(IRCConnection::ConnectionSocketError, connection).isEmpty(); }));
    EXPECT_EQ(recorder.named(IRCConnection::ConnectionSocketError, connection).size(), 1);
}

TEST_F(ConnectionEventsTest, StartAndEndScriptsRunAfterRegistrationAndAtTheClose)
{
    QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
    profile.insert(QStringLiteral("StartScript"), QStringLiteral("/join #start"));
    profile.insert(QStringLiteral("EndScript"), QStringLiteral("/echo leaving"));
    IRCConnection* connection = connectAndRegister(profile);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !events.scripts().isEmpty(); }));
    EXPECT_EQ(events.scripts(), QStringList{QStringLiteral("/join #start")});

    ASSERT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("done"), 10000));
    EXPECT_EQ(events.scripts(), (QStringList{QStringLiteral("/join #start"), QStringLiteral("/echo leaving")}));
    EXPECT_EQ(server.receivedLines().last(), QByteArray("QUIT :done"));
}

TEST_F(ConnectionEventsTest, ACloseWhileNotConnectedSendsNothing)
{
    QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
    profile.insert(QStringLiteral("EndScript"), QStringLiteral("/echo leaving"));
    IRCConnection* connection = connectAndRegister(profile);
    ASSERT_NE(connection, nullptr);
    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    const QByteArray before = server.received();

    ASSERT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("done"), 10000));
    EXPECT_EQ(recorder.named(QuorConnectionController::ConnectionDidClose, connection).size(), 1);
    EXPECT_EQ(server.received(), before);
    EXPECT_EQ(server.clientCount(), 1);
    EXPECT_TRUE(events.scripts().isEmpty());
}

TEST_F(ConnectionEventsTest, ACloseSendsEveryQueuedLineAndThenTheQuit)
{
    // The default send queue paces one line per half second: more lines than the close's grace
    // time lets the queue send wait ahead of the QUIT.
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.5f);
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    // The server's clock is asked for once registered; that line is on the wire before the test's.
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("TIME"); }));
    const int queued = 2 * IRCConnection::QuitGraceMs / 500 + 2;
    const int before = server.receivedLines().size();
    QList<QByteArray> expected;
    for (int i = 0; i < queued; ++i) {
        ASSERT_EQ(connection->sendPRIVMSG(QStringLiteral("#quor"), QStringLiteral("queued %1").arg(i)), SendResult::Sent);
        expected.append("PRIVMSG #quor :queued " + QByteArray::number(i));
    }
    expected.append("QUIT :goodbye");

    ASSERT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("goodbye"), 10000));
    EXPECT_EQ(server.receivedLines().mid(before), expected);
}

} // namespace
