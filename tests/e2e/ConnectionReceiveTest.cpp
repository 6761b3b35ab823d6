// Received lines reach the parser decoded in the session's encoding; a line that is not valid in
// it is still read (as UTF-8 when valid, else Windows-1252), never dropped.
#include "ConnectionHarness.h"
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>

namespace {

struct ReceiveCase {
    quint32 encoding;
    QByteArray sent;
    QString shown;
};

TEST(ConnectionReceiveTest, LinesThatDoNotDecodeAreReadByTheFallback)
{
    const ReceiveCase cases[] = {
        {4u, ":n FOO #c :caf\xc3\xa9", QStringLiteral(":n FOO #c :caf\u00e9")},   // UTF-8 session, UTF-8 text
        {4u, ":n FOO #c :caf\xe9", QStringLiteral(":n FOO #c :caf\u00e9")},       // UTF-8 session, Latin-1 byte
        {4u, ":n FOO #c :\x80uro", QStringLiteral(":n FOO #c :\u20acuro")},       // Windows-1252 euro sign
        {5u, ":n FOO #c :caf\xe9", QStringLiteral(":n FOO #c :caf\u00e9")},       // Latin-1 session
    };
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    for (const ReceiveCase& c : cases) {
        ScriptedServer server;
        server.answerRegistration(ScriptedServer::Welcome + c.sent + "\r\n");
        NotificationRecorder recorder;
        QuorConnectionController controller;
        QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
        profile.insert(QStringLiteral("TextEncoding"), c.encoding);
        controller.connectWithProfile(profile);
        IRCConnection* connection = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (connection = recorder.firstConnection()) != nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(connection, c.shown); }))
            << c.sent.toStdString() << "\n" << recorder.lines(connection).join(u'\n').toStdString();
        EXPECT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000));
    }
}

} // namespace
