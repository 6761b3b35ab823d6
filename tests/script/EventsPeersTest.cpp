// Script events, timers and aliases in a real session: ngircd as the server, irssi (in tmux) as the
// other user in "#quor". Handlers are defined by typed EVENT, TIMER and ALIAS lines and reach the
// engine through the interpreter registered as its script events.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRAliasManager.h"
#include "QREventManager.h"
#include "QRTimerManager.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class EventsPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
        QRUserParser::registerWithEngine();
        QRUserParser::sharedUserParser()->setAliasLookup(QRAliasManager::sharedAliasManager());
        QString why;
        server = Peers::startNgircd({}, &why);
        m_why = why;
        if (server)
            irssi = IrssiPeer::start(server->port(), QStringLiteral("peerbot"), &why);
        m_why = why;
    }
    void TearDown() override
    {
        QRTimerManager::sharedTimerManager()->removeAllTimers();
        QREventManager::sharedEventManager()->clearAllEvents();
        QREventManager::sharedEventManager()->clearAllRawEvents();
        QRAliasManager::sharedAliasManager()->clearAll();
        SessionFixture::TearDown();
        IRCEngineServices::setScriptEvents(nullptr);
    }

    static void type(const QString& line, QRContext* context)
    {
        QRUserParser::sharedUserParser()->parseUserCommand(line, context);
    }
    IRCConnection* startSession()
    {
        return connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    }
    // Our session in "#quor" with irssi there too.
    IRCChannelPtr sessionWithIrssiIn(IRCConnection*& session)
    {
        session = startSession();
        if (!session)
            return nullptr;
        type(QStringLiteral("/join #quor"), session);
        IRCChannelPtr channel = joinedChannel(session, QStringLiteral("#quor"));
        if (!channel || !irssi->join(QStringLiteral("#quor")))
            return nullptr;
        return waitUntil([&] { return channel->hasUser(QStringLiteral("peerbot")); }) ? channel : nullptr;
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    QString m_why;
};

TEST_F(EventsPeersTest, RegistrationAndJoinHandlersRunOnTheSessionsThread)
{
    REQUIRE_PEER(server, m_why);
    REQUIRE_PEER(irssi, m_why);
    // The numeric 001 handler sees the reply's words ($2 is our nick); the join handler greets
    // whoever comes in.
    type(QStringLiteral("/event -t (001, welcome) { echo registered as $2 }"), nullptr);
    type(QStringLiteral("/event -t (OnJoin, greet) { msg $1 welcome $0 to $1 }"), nullptr);
    IRCConnection* session = startSession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(session, QStringLiteral("registered as quorbot")); }))
        << recorder.lines(session).join(u'\n').toStdString();
    type(QStringLiteral("/join #quor"), session);
    ASSERT_NE(joinedChannel(session, QStringLiteral("#quor")), nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QRegularExpression(QStringLiteral("<.quorbot> welcome peerbot!\\S+ to #quor")));
    }, 15000)) << irssi->logs().toStdString();
}

TEST_F(EventsPeersTest, AHaltedPrivateMessageShowsNoLineButItsHandlerHadIt)
{
    REQUIRE_PEER(server, m_why);
    REQUIRE_PEER(irssi, m_why);
    IRCConnection* session = nullptr;
    ASSERT_NE(sessionWithIrssiIn(session), nullptr);
    type(QStringLiteral("/event -t (OnPrivateMessage, quiet) { msg peerbot got: $1; halt }"), session);
    irssi->type(QStringLiteral("/msg quorbot first secret"));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("got: first secret"));
    }, 15000)) << irssi->logs().toStdString();
    // Removing the handler brings the default line back (in the query, or the console when no
    // query opens by itself); the halted message was shown nowhere.
    type(QStringLiteral("/event (OnPrivateMessage, quiet) {}"), session);
    irssi->type(QStringLiteral("/msg quorbot second words"));
    auto shown = [&] {
        QStringList lines = recorder.lines(session);
        if (const auto query = session->queryWithName(QStringLiteral("peerbot")))
            lines += recorder.lines(query.get());
        return lines.join(u'\n');
    };
    EXPECT_TRUE(waitUntil([&] { return shown().contains(QStringLiteral("second words")); })) << shown().toStdString();
    EXPECT_FALSE(shown().contains(QStringLiteral("first secret"))) << shown().toStdString();
}

TEST_F(EventsPeersTest, ARepeatingTimerMessagesTheChannelThreeTimesAndStops)
{
    REQUIRE_PEER(server, m_why);
    REQUIRE_PEER(irssi, m_why);
    IRCConnection* session = nullptr;
    const IRCChannelPtr channel = sessionWithIrssiIn(session);
    ASSERT_NE(channel, nullptr);
    type(QStringLiteral("/timer(ticker, 1, 1) { %:n++; msg #quor tick %:n; if (%:n == 3) killtimer ticker }"),
         channel.get());
    EXPECT_TRUE(QRTimerManager::sharedTimerManager()->timerWithNameExists(QStringLiteral("ticker")));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("tick 3"))) << irssi->logs().toStdString();
    EXPECT_FALSE(QRTimerManager::sharedTimerManager()->timerWithNameExists(QStringLiteral("ticker")));
    // A fourth tick would have come a second later: a timer of two seconds started now fires
    // after it on the same thread, and its line follows it on the wire.
    type(QStringLiteral("/timer(later, 2, 0) { msg #quor later }"), channel.get());
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("> later"))) << irssi->logs().toStdString();
    const QString log = irssi->windowLog(QStringLiteral("#quor"));
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("<.quorbot> tick \\d"))), 3) << log.toStdString();
}

TEST_F(EventsPeersTest, AnAliasWithParametersAndAResultIsCalledFromATypedLine)
{
    REQUIRE_PEER(server, m_why);
    REQUIRE_PEER(irssi, m_why);
    IRCConnection* session = nullptr;
    const IRCChannelPtr channel = sessionWithIrssiIn(session);
    ASSERT_NE(channel, nullptr);
    type(QStringLiteral("/alias(shout) { return [$0] says $1 }"), channel.get());
    type(QStringLiteral("/alias(tell) { msg $0 $shout($1, $2) }"), channel.get());
    type(QStringLiteral("/msg #quor $shout(quor, hello)"), channel.get());
    type(QStringLiteral("/tell peerbot bot \"a quiet word\""), channel.get());
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("> [quor] says hello"))
            && irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("> [bot] says a quiet word"));
    }, 15000)) << irssi->logs().toStdString();
}

TEST_F(EventsPeersTest, ATimerOfAClosedSessionStops)
{
    REQUIRE_PEER(server, m_why);
    IRCConnection* session = startSession();
    ASSERT_NE(session, nullptr);
    // Scheduled by a script on the session's own thread, bound to the session.
    type(QStringLiteral("/event -t (OnPong, later) { timer(bound, 30, 1) { echo never } }"), session);
    type(QStringLiteral("/quote PING :x"), session);
    ASSERT_TRUE(waitUntil([] { return QRTimerManager::sharedTimerManager()->timerWithNameExists(QStringLiteral("bound")); }, 15000));
    type(QStringLiteral("/quit bye"), session);
    EXPECT_TRUE(waitUntil([] { return !QRTimerManager::sharedTimerManager()->timerWithNameExists(QStringLiteral("bound")); }, 15000));
}

} // namespace
