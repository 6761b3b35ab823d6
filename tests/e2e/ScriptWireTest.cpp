// The interpreter on a real session: a profile's start script runs on registration, typed plain
// text reaches a second real client (irssi) exactly as typed, and a typed "/" line runs its
// statements, blocks and loops in order.
#include "ConnectionHarness.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IrssiPeer.h"
#include "JoinedSession.h"
#include "Peers.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class ScriptWireTest : public testing::Test {
protected:
    void SetUp() override
    {
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
        QRUserParser::registerWithEngine();
    }
    void TearDown() override { IRCEngineServices::setScriptEvents(nullptr); }
};

TEST_F(ScriptWireTest, StartScriptTypedTextAndSlashLinesOnARealServer)
{
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    auto irssi = IrssiPeer::start(server->port(), QStringLiteral("peerbot"), &why);
    REQUIRE_PEER(irssi, why);

    NotificationRecorder recorder;
    QuorConnectionController controller;
    QVariantMap profile = loopbackProfile(server->port(), QStringLiteral("quorbot"));
    profile.insert(QStringLiteral("StartScript"),
                   QStringLiteral("%:Greeting = \"hello from start\"\necho started $(6 * 7)"));
    profile.insert(QStringLiteral("EndScript"), QStringLiteral("echo ending with %:Greeting"));
    controller.connectWithProfile(profile);
    IRCConnection* c = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (c = recorder.firstConnection()) && c->isRegistered(); }));
    // The start script ran in the connection's context, on registration.
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(c, QStringLiteral("started 42")); }))
        << recorder.lines(c).join(u'\n').toStdString();

    ASSERT_EQ(c->sendJOIN(QStringLiteral("#quor")), SendResult::Sent);
    IRCChannelPtr channel;
    ASSERT_TRUE(waitUntil([&] { return (channel = c->channelWithName(QStringLiteral("#quor"))) && channel->isJoined(); }));
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor"))) << irssi->screen().toStdString();
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("peerbot")); }));

    // Plain text goes out as typed: quotes, braces, "%", "$" and "\" are not script here.
    // (irssi's log drops trailing blanks, so the text ends with a character.)
    const QString plain = QStringLiteral("  say \"hi\" {there}  100% $cash %Var \\n back\\slash;");
    QRUserParser* parser = QRUserParser::sharedUserParser();
    EXPECT_TRUE(parser->parseUserCommand(plain, channel.get()));
    EXPECT_TRUE(waitUntil([&] { return irssi->logs().contains(QStringLiteral("quorbot> ") + plain); }, 15000))
        << irssi->logs().toStdString();

    // A "/" line: several statements, a block, IF and WHILE, in order; the connection's variables
    // set by the start script are seen from the channel.
    EXPECT_TRUE(parser->parseUserCommand(
        QStringLiteral("  /echo one; { echo two; echo %:Greeting }; if (1 < 2) { echo three } else { echo no }; "
                       "%i = 4; while (%i < 6) { echo %i; %i++ }"),
        channel.get()));
    const QStringList expected{"one", "two", "hello from start", "three", "4", "5"};
    const auto shownInOrder = [&] {
        QStringList seen;
        for (const QString& line : recorder.lines(channel.get()))
            if (expected.contains(line))
                seen.append(line);
        return seen == expected;
    };
    EXPECT_TRUE(waitUntil(shownInOrder)) << recorder.lines(channel.get()).join(u'\n').toStdString();

    // The end script runs when the session closes, with the session's variables.
    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(c, QStringLiteral("ending with hello from start")); }))
        << recorder.lines(c).join(u'\n').toStdString();
    server->stop();
}

// The OnJoin handlers the shipped script introduction gives as examples, run as written when
// another client joins: its nick is taken from $0, which holds nick!user@host.
TEST_F(ScriptWireTest, TheIntroductionsOnJoinExamplesGreetAndOpTheNickThatJoined)
{
    QFile page(qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources/Help/script.htm"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString html = QString::fromUtf8(page.readAll());
    const QRegularExpression example(QStringLiteral("<pre>(event \\(OnJoin, (\\w+)\\) \\{.*?\\n\\})"),
                                     QRegularExpression::DotMatchesEverythingOption);
    QStringList handlers;
    for (const QRegularExpressionMatch& match : example.globalMatch(html))
        handlers.append(match.captured(1).replace(QStringLiteral("event ("), QStringLiteral("event -t (")));
    ASSERT_EQ(handlers.size(), 2) << html.toStdString();

    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    JoinedSession quorbot;
    ASSERT_NO_FATAL_FAILURE(quorbot.join(server->port(), QStringLiteral("quorbot"), QStringLiteral("#quor")));
    IRCConnection* c = quorbot.connection;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    for (const QString& handler : handlers)
        ASSERT_TRUE(parser->parseCommandBuffer(handler, c)) << handler.toStdString();

    auto alice = IrssiPeer::start(server->port(), QStringLiteral("alice"), &why);
    REQUIRE_PEER(alice, why);
    ASSERT_TRUE(alice->join(QStringLiteral("#quor")));
    EXPECT_TRUE(alice->waitForLog(QStringLiteral("Welcome to #quor!"))) << alice->logs().toStdString();
    EXPECT_TRUE(alice->waitForLog(QStringLiteral("quorbot> Hi alice!"))) << alice->logs().toStdString();
    EXPECT_TRUE(alice->waitForLog(QStringLiteral("[+o alice] by quorbot"))) << alice->logs().toStdString();
    EXPECT_TRUE(parser->parseCommandBuffer(QStringLiteral("event -t (OnJoin, welcome) {}\nevent -t (OnJoin, friends) {}"), c));
    quorbot.controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
    server->stop();
}

TEST_F(ScriptWireTest, PlainTextWithoutAServerSaysSo)
{
    IRCConnection connection(QVariantMap{{QStringLiteral("TextEncoding"), 4u}});
    NotificationRecorder recorder;
    IRCChannelPtr channel = connection.addChannel(QStringLiteral("#nowhere"));
    ASSERT_TRUE(channel);
    EXPECT_TRUE(QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("hello"), channel.get()));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(channel.get(), QStringLiteral("You are not on an IRC Server!")); }));
}

} // namespace
