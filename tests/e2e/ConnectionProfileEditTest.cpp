// A profile edited and saved in the preferences while its session is open: the text encoding
// applies at once, the rest (here the nick) at the next connect.
#include "ConnectionHarness.h"
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "TextCodec.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>

namespace {

// Runs one session through two connects to the same scripted server, saving an edited profile
// between them, so that what applies at once can be told from what waits for the reconnect.
TEST(ConnectionProfileEditTest, AnEditSavedInThePreferencesReachesTheOpenSession)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The preferences are one shared object, so the old timeout is kept and put back at the end.
    const float queueTimeout = preferences->dataQueueTimeout();
    preferences->setDataQueueTimeout(0.0f);
    ScriptedServer server;
    server.replaceClient = true;
    // The welcome names "someone", not the requested "before", so nickname() below shows the nick
    // the server gave.
    server.answerRegistration(":srv 001 someone :Welcome\r\n");
    NotificationRecorder recorder;
    QuorConnectionController controller;

    QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("before"), 31);
    preferences->setConnections({profile});
    controller.connectWithProfile(profile);
    IRCConnection* connection = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (connection = recorder.firstConnection()) && connection->isRegistered(); }));
    EXPECT_EQ(connection->textEncoding(), quint32(TextCodec::UTF8));

    profile.insert(QStringLiteral("TextEncoding"), quint32(TextCodec::ISOLatin1));
    profile.insert(QStringLiteral("NickName"), QStringLiteral("after"));
    preferences->setConnections({profile});
    // Checked without waiting: the new encoding must be in place when setConnections returns.
    EXPECT_EQ(connection->textEncoding(), quint32(TextCodec::ISOLatin1));
    ASSERT_EQ(connection->sendPRIVMSG(QStringLiteral("bob"), QStringLiteral("caf\u00e9")), SendResult::Sent);
    // In ISO Latin-1 é is the single byte E9; the earlier UTF-8 setting would have sent C3 A9.
    EXPECT_TRUE(waitUntil([&] { return server.receivedLines().contains("PRIVMSG bob :caf\xe9"); }))
        << server.received().toStdString();
    // The session keeps its nick until it connects again.
    EXPECT_EQ(connection->nickname(), QStringLiteral("someone"));

    connection->reconnect();
    ASSERT_TRUE(waitUntil([&] { return server.clientCount() == 2 && server.receivedLines().contains("NICK after"); }))
        << server.received().toStdString();
    QList<QByteArray> nicks;
    for (const QByteArray& line : server.receivedLines()) {
        if (line.startsWith("NICK "))
            nicks.append(line);
    }
    // The received lines span both connections, so a NICK sent on the first one when the profile
    // was saved would show here as a third entry.
    EXPECT_EQ(nicks, (QList<QByteArray>{"NICK before", "NICK after"}));

    EXPECT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000));
    preferences->setConnections({});
    preferences->setDataQueueTimeout(queueTimeout);
}

} // namespace
