// Commands given while their connection registers, against ngircd through a relay that holds the
// server's replies back until the test lets them through (a real network's server may take seconds
// to welcome a client), with irssi as "peerbot" in #quor: each statement that needs a registered
// connection is held where it was given, as it was written, with its parameters and local
// variables, and says so there; once the welcome comes they run in the order they were given;
// when the attempt ends before the welcome, or the user closes
// the connection, each is refused where it was given, with the reason. Without an attempt under
// way nothing is held.
#include "HeldRelay.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRHeldCommands.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class HeldCommandsPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    }

    void TearDown() override
    {
        relay.reset();
        SessionFixture::TearDown();
    }

    // ngircd with config, and irssi on it as peerbot in #quor.
    void startPeers(const Peers::NgircdConfig& config = {})
    {
        QString why;
        server = Peers::startNgircd(config, &why);
        REQUIRE_PEER(server, why);
        if (!config.password.isEmpty())
            return;
        irssi = IrssiPeer::start(server->port(), QStringLiteral("peerbot"), &why);
        REQUIRE_PEER(irssi, why);
        ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    }
    bool peersUp() const { return !IsSkipped() && !HasFatalFailure(); }

    // The peers (startPeers(config)), a relay holding ngircd's replies back, and session through
    // it as quorbot, registering; the test goes on while peersUp().
    void startRegisteringSession(const Peers::NgircdConfig& config = {})
    {
        startPeers(config);
        if (!peersUp())
            return;
        relay = std::make_unique<HeldRelay>(server->port());
        ASSERT_NE(relay->port(), 0);
        session = connectThrough(*relay);
        ASSERT_NE(session, nullptr);
    }

    // A session through relay as quorbot, once its link is up and the server's replies wait in
    // the relay; null when it did not get there.
    IRCConnection* connectThrough(const HeldRelay& relay, const QVariantMap& extra = {})
    {
        QVariantMap profile = loopbackProfile(relay.port(), QStringLiteral("quorbot"));
        profile.insert(extra);
        controller.connectWithProfile(profile);
        IRCConnection* session = waitForConnection();
        if (!session || !waitUntil([&] { return session->isConnected() && relay.heldBytes() > 0; }))
            return nullptr;
        EXPECT_TRUE(session->isRegistering());
        return session;
    }

    static void type(const QString& line, QRContext* context)
    {
        QRUserParser::sharedUserParser()->parseUserCommand(line, context);
    }

    bool showsLine(QObject* context, const QString& text) const
    {
        return waitUntil([&] { return recorder.hasLine(context, text); });
    }

    // The lines irssi shows in #quor from quorbot.
    QStringList heardInQuor() const
    {
        QStringList heard;
        for (const QString& line : irssi->windowLog(QStringLiteral("#quor")).split(u'\n')) {
            if (line.contains(QStringLiteral("-!- quorbot [")))
                heard.append(line.contains(QStringLiteral("has left")) ? QStringLiteral("left") : QStringLiteral("joined"));
            else if (const qsizetype at = line.indexOf(QStringLiteral("quorbot> ")); at >= 0)
                heard.append(line.mid(at + 9));
        }
        return heard;
    }

    // After "/join #quor" and "/part #quor" were given: irssi sees quorbot join #quor and leave
    // it, quorbot is no longer among its users, and the session has no #quor (once a later join
    // is answered, the answers to those two have come).
    void expectJoinedAndLeft()
    {
        ASSERT_TRUE(waitUntil([&] { return heardInQuor().contains(QStringLiteral("left")); }))
            << irssi->windowLog(QStringLiteral("#quor")).toStdString();
        EXPECT_EQ(heardInQuor(), (QStringList{QStringLiteral("joined"), QStringLiteral("left")}));
        EXPECT_EQ(irssi->names(QStringLiteral("#quor")), QStringList{QStringLiteral("@peerbot")});
        type(QStringLiteral("/join #after"), session);
        ASSERT_TRUE(joinedChannel(session, QStringLiteral("#after")));
        EXPECT_EQ(session->channelOrQueryWithName(QStringLiteral("#quor")), nullptr);
        EXPECT_FALSE(recorder.hasLineContaining(session, QStringLiteral("#quor because you are not in that channel")))
            << recorder.lines(session).join(u'\n').toStdString();
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    std::unique_ptr<HeldRelay> relay;
    IRCConnection* session = nullptr;
};

} // namespace

TEST_F(HeldCommandsPeersTest, HeldStatementsRunInTheirOrderOnceTheServerWelcomesTheSession)
{
    startRegisteringSession();
    if (!peersUp())
        return;

    // Two statements of one typed line, a line of its own, a statement reading the positional
    // parameters of its script and one reading a local variable of its line.
    type(QStringLiteral("/join #quor; msg #quor first"), session);
    type(QStringLiteral("/msg #quor second"), session);
    QRUserParser::sharedUserParser()->parseCommandBuffer(QStringLiteral("msg #quor $0 $1"), session,
                                                         {QStringLiteral("third"), QStringLiteral("words")});
    type(QStringLiteral("/%word = fourth; msg #quor %word"), session);
    for (const QString& statement : {QStringLiteral("join #quor"), QStringLiteral("msg #quor first"),
                                     QStringLiteral("msg #quor second"), QStringLiteral("msg #quor $0 $1"),
                                     QStringLiteral("msg #quor %word")})
        EXPECT_TRUE(showsLine(session, QRHeldCommands::heldLine(statement))) << statement.toStdString();
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("quorbot")));

    relay->release();
    ASSERT_TRUE(waitUntil([&] { return heardInQuor().contains(QStringLiteral("fourth")); }))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_EQ(heardInQuor(), (QStringList{QStringLiteral("joined"), QStringLiteral("first"), QStringLiteral("second"),
                                          QStringLiteral("third words"), QStringLiteral("fourth")}));
    // Registered now: a command goes at once.
    type(QStringLiteral("/msg #quor fifth"), session);
    ASSERT_TRUE(waitUntil([&] { return heardInQuor().contains(QStringLiteral("fifth")); }));
    EXPECT_EQ(heardInQuor().last(), QStringLiteral("fifth"));
}

TEST_F(HeldCommandsPeersTest, AnAttemptEndedBeforeTheWelcomeRefusesEachHeldStatementWhereItWasGiven)
{
    // The server wants a password the profile does not give: it ends the link instead of welcoming.
    Peers::NgircdConfig config;
    config.password = QStringLiteral("sesame");
    startRegisteringSession(config);
    if (!peersUp())
        return;
    type(QStringLiteral("/join #quor"), session);
    type(QStringLiteral("/topic #quor a topic"), session);
    ASSERT_TRUE(showsLine(session, QRHeldCommands::heldLine(QStringLiteral("topic #quor a topic"))));

    relay->release();
    ASSERT_TRUE(waitUntil([&] { return session->status() == QRContext::stsO; }));
    QStringList refused;
    ASSERT_TRUE(waitUntil([&] {
        refused.clear();
        for (const QString& line : recorder.lines(session)) {
            if (line.contains(QStringLiteral("was not carried out")))
                refused.append(line);
        }
        return refused.size() == 2;
    })) << recorder.lines(session).join(u'\n').toStdString();
    EXPECT_TRUE(refused.at(0).startsWith(QStringLiteral("\"/join #quor\" was not carried out")));
    EXPECT_TRUE(refused.at(1).startsWith(QStringLiteral("\"/topic #quor a topic\" was not carried out")));
    // The reason the server gave for ending the link.
    EXPECT_TRUE(refused.at(0).contains(QStringLiteral("password"), Qt::CaseInsensitive)) << refused.at(0).toStdString();

    // No attempt under way: the command is refused as it always was, and nothing is held.
    recorder.clear();
    type(QStringLiteral("/join #quor"), session);
    EXPECT_TRUE(showsLine(session, QStringLiteral("[parser warning in 'join'] : You are not on an IRC Server!")));
    EXPECT_FALSE(recorder.hasLineContaining(session, QStringLiteral("will be carried out")));
}

TEST_F(HeldCommandsPeersTest, ClosingARegisteringSessionRefusesWhatWaitsForIt)
{
    startRegisteringSession();
    if (!peersUp())
        return;
    type(QStringLiteral("/join #quor"), session);
    ASSERT_TRUE(showsLine(session, QRHeldCommands::heldLine(QStringLiteral("join #quor"))));
    session->closeConnection();
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(session, QStringLiteral("\"/join #quor\" was not carried out")); }))
        << recorder.lines(session).join(u'\n').toStdString();
}

TEST_F(HeldCommandsPeersTest, AHeldPartAfterAHeldJoinLeavesTheChannelJoined)
{
    startRegisteringSession();
    if (!peersUp())
        return;
    type(QStringLiteral("/join #quor"), session);
    type(QStringLiteral("/part #quor"), session);
    ASSERT_TRUE(showsLine(session, QRHeldCommands::heldLine(QStringLiteral("part #quor"))));

    relay->release();
    expectJoinedAndLeft();
}

TEST_F(HeldCommandsPeersTest, APartTypedBeforeTheServerAnsweredTheJoinLeavesTheChannel)
{
    startPeers();
    if (!peersUp())
        return;
    session = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_NE(session, nullptr);
    // A server slow to answer: both lines reach it before it answers the first.
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGSTOP), 0);
    type(QStringLiteral("/join #quor"), session);
    type(QStringLiteral("/part #quor"), session);
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGCONT), 0);
    expectJoinedAndLeft();
}
