// The context registry: registration, look-ups by ID and name, which contexts a close reaches,
// and the channels and queries of every connection as the registry sees them.
#include "ChannelTestSupport.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRContext.h"
#include "QuorConnectionController.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Checks what QuorConnectionController lists, finds and counts while contexts and channels come
// and go. The first fixture fills a controller by hand with a raw context and two connections made
// from the profile below, neither of them connected. The second fixture starts from the connection
// of ChannelTest and adds another, so that the channel name "#a" exists on both. Its channels are
// not added to the registry by a call: it knows them through the connections that add them or
// through a posted notification. A failed look-up by ID gives null, while a failed search for an
// ID gives the string "0".
QVariantMap profile(const QString& name)
{
    // Connections made here differ in their name alone. They share profile ID 3 and the server
    // name, so a look-up by either has two candidates and the order of registration matters.
    return {{QStringLiteral("ConnectionName"), name},
            {QStringLiteral("IRCServerName"), QStringLiteral("irc.example.test")},
            {QStringLiteral("ConnectionID"), 3},
            {QStringLiteral("TextEncoding"), 4u}};
}

class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The raw context goes in first and therefore heads the expected lists below. The
        // controller makes it; the fixture just keeps the pointer.
        raw = controller.addRawContextWithName(QStringLiteral("Status"));
        controller.addContext(&efnet);
        controller.addContext(&other);
    }

    // Declared before the connections, so it is destroyed after them: members go in reverse order,
    // and efnet and other end while the controller still exists.
    QuorConnectionController controller;
    IRCConnection efnet{profile(QStringLiteral("EFnet"))};
    IRCConnection other{profile(QStringLiteral("Other"))};
    QRContext* raw = nullptr;
};

TEST_F(RegistryTest, ContextsAreKeptInOrderAndConnectionsAreVisible)
{
    EXPECT_EQ(controller.contexts(), (QList<QRContext*>{raw, &efnet, &other}));
    EXPECT_EQ(controller.visibleConnections(), (QList<QRContext*>{&efnet, &other}));
    EXPECT_EQ(controller.ircConnections(), (QList<IRCConnection*>{&efnet, &other}));
    controller.removeContext(&efnet);
    // Null is accepted and changes nothing: the lists below lack efnet and nothing else.
    controller.removeContext(nullptr);
    EXPECT_EQ(controller.contexts(), (QList<QRContext*>{raw, &other}));
    EXPECT_EQ(controller.visibleConnections(), QList<QRContext*>{&other});
    // An empty name registers no context and gives null, so callers have to test the result.
    EXPECT_EQ(controller.addRawContextWithName(QString()), nullptr);
}

// A context added twice is listed once; one taken out and added again goes to the end of the
// list and is found again by ID; taking out one that is not listed changes nothing.
TEST_F(RegistryTest, RegisteringAgainKeepsOneEntryInOrder)
{
    controller.addContext(&efnet);
    EXPECT_EQ(controller.contexts(), (QList<QRContext*>{raw, &efnet, &other}));
    // Taken before efnet is removed, and compared again further down, when the registry itself
    // already has the order raw, other, efnet.
    const QList<QRContext*> handedOut = controller.contexts();
    controller.removeContext(&efnet);
    EXPECT_FALSE(controller.contextExists(&efnet));
    EXPECT_EQ(controller.contextWithID(efnet.stringContextID()), nullptr);
    EXPECT_EQ(controller.connectionWithID(efnet.stringContextID()), nullptr);
    controller.addContext(&efnet);
    EXPECT_EQ(controller.contexts(), (QList<QRContext*>{raw, &other, &efnet}));
    EXPECT_EQ(controller.visibleConnections(), (QList<QRContext*>{&other, &efnet}));
    EXPECT_TRUE(controller.contextExists(&efnet));
    EXPECT_EQ(controller.connectionWithID(efnet.stringContextID()), &efnet);
    // A list handed out earlier does not change under its reader.
    EXPECT_EQ(handedOut, (QList<QRContext*>{raw, &efnet, &other}));
    QRContext unregistered;
    controller.removeContext(&unregistered);
    EXPECT_EQ(controller.contexts(), (QList<QRContext*>{raw, &other, &efnet}));
}

// The look-ups by ID share one range of numbers but filter by class. The raw context's ID finds it
// as a context and not as a connection; efnet's ID finds a connection but neither a channel nor a
// query.
TEST_F(RegistryTest, LookUpsByIDMatchTheNumberAndTheExactClass)
{
    const QString efnetID = efnet.stringContextID();
    const QString rawID = raw->stringContextID();
    EXPECT_EQ(controller.contextWithID(efnetID), &efnet);
    EXPECT_EQ(controller.contextWithID(rawID), raw);
    EXPECT_EQ(controller.connectionWithID(efnetID), &efnet);
    EXPECT_EQ(controller.connectionWithID(rawID), nullptr);
    EXPECT_EQ(controller.channelWithID(efnetID), nullptr);
    EXPECT_EQ(controller.queryWithID(efnetID), nullptr);
    // Context IDs start at 1: "0" and words name nothing.
    for (const char* none : {"0", "x", "", "-1"})
        EXPECT_EQ(controller.contextWithID(QString::fromUtf8(none)), nullptr) << none;

    EXPECT_EQ(QuorConnectionController::idForConnection(static_cast<const QRContext*>(nullptr)), QStringLiteral("0"));
    EXPECT_EQ(controller.idForContext(&efnet), efnetID);
    QRContext unregistered;
    // The two functions differ for a context that was not registered: idForContext asks the
    // registry and answers "0", while idForConnection gives the context's own ID without
    // consulting any list.
    EXPECT_EQ(controller.idForContext(&unregistered), QStringLiteral("0"));
    EXPECT_EQ(QuorConnectionController::idForConnection(&unregistered), unregistered.stringContextID());
}

// The raw context "Status" is found by contextWithName but not by connectionWithName, although the
// name matches. An unknown name counts as not registered and is no error.
TEST_F(RegistryTest, NamesMatchIgnoringCase)
{
    EXPECT_EQ(controller.contextWithName(QStringLiteral("status")), raw);
    EXPECT_EQ(controller.connectionWithName(QStringLiteral("efnet")), &efnet);
    EXPECT_EQ(controller.connectionWithName(QStringLiteral("status")), nullptr);
    EXPECT_FALSE(controller.connectionWithNameIsConnected(QStringLiteral("efnet")));
    EXPECT_FALSE(controller.connectionWithNameIsRegistered(QStringLiteral("nothing")));
    // Both connections carry profile ID 3 and the first one registered is returned. It need not be
    // connected to be found.
    EXPECT_EQ(controller.activeConnectionWithProfileID(3), &efnet);
    EXPECT_EQ(controller.activeConnectionWithProfileID(4), nullptr);
}

TEST_F(RegistryTest, ConnectionByServerAndNickNeedsAConnectedSession)
{
    efnet.setNickname(QStringLiteral("me"));
    controller.setCurrentConnection(&other);
    // With server and nick both empty the answer is the current connection, connected or not.
    EXPECT_EQ(controller.idForConnection(QString(), QString()), other.stringContextID());
    // Neither session is connected.
    EXPECT_EQ(controller.idForConnection(QStringLiteral("irc.example.test"), QStringLiteral("ME")), QStringLiteral("0"));
}

TEST_F(RegistryTest, CloseLeavesContextsThatAreNotConnectionsAlone)
{
    // The return value is true for both contexts here, so it does not tell whether anything was
    // closed. The flags do.
    EXPECT_TRUE(controller.closeConnection(raw, QStringLiteral("bye")));
    EXPECT_EQ(raw->uflags(), 0);
    // A connection without a running thread takes the close request; there is nothing to end.
    EXPECT_TRUE(controller.closeConnection(&efnet, QStringLiteral("bye")));
    // The close request shows as the lowest bit of uflags, which stayed clear on the raw context
    // above.
    EXPECT_EQ(efnet.uflags() & 1, 1);
}

// Two connections with channels and queries: the test's own connection (whose thread is the
// test's) and a second one without a thread.
class RegistryChannelsTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // The base part runs first, because the connection used below belongs to it.
        ChannelTest::SetUp();
        second = std::make_unique<IRCConnection>(QVariantMap{{QStringLiteral("ConnectionID"), 10},
                                                             {QStringLiteral("ConnectionName"), QStringLiteral("second")}});
        // This order, the base's connection and then the second, is the order in which the totals
        // below list connections and channels.
        registry.addContext(connection.get());
        registry.addContext(second.get());
        a = joinedChannel(QStringLiteral("#a"));
        bob = connection->addQuery(QStringLiteral("bob"));
        secondA = second->addChannel(QStringLiteral("#a"));
        secondB = second->addChannel(QStringLiteral("#b"));
        // Listed but not joined: this channel is what lets the tests tell "known" from "joined".
        // The channel secondA is left as addChannel made it and counts as joined.
        secondB->setIsJoined(false);
    }

    void TearDown() override
    {
        // The selection holds a reference of its own, so it is cleared before the fixture drops
        // its pointers. The second connection follows its channels, and the base, with the first
        // connection, comes last.
        registry.setCurrentChannel(nullptr);
        a.reset();
        bob.reset();
        secondA.reset();
        secondB.reset();
        second.reset();
        ChannelTest::TearDown();
    }

    QuorConnectionController registry;
    std::unique_ptr<IRCConnection> second;
    IRCChannelPtr a;
    // A query held through the channel pointer type. The pointer type therefore says nothing about
    // the class, and the look-ups have to check the object itself.
    IRCChannelPtr bob;
    IRCChannelPtr secondA;
    IRCChannelPtr secondB;
};

TEST_F(RegistryChannelsTest, ChannelsAndQueriesAreFoundByIDAndExactClass)
{
    EXPECT_EQ(registry.channelWithID(a->stringContextID()), a);
    EXPECT_EQ(registry.channelWithID(bob->stringContextID()), nullptr);
    EXPECT_EQ(registry.queryWithID(bob->stringContextID()), bob);
    EXPECT_EQ(registry.queryWithID(a->stringContextID()), nullptr);
    EXPECT_EQ(registry.channelWithID(connection->stringContextID()), nullptr);
    // The general look-up reaches channels as well as connections, including one that is not
    // joined.
    EXPECT_EQ(registry.contextWithID(secondB->stringContextID()), secondB.get());
}

TEST_F(RegistryChannelsTest, IDsByNameFollowTheConnectionAndTheSelection)
{
    const QString first = connection->stringContextID();
    const QString none = QStringLiteral("0");
    registry.setCurrentConnection(second.get());
    // Each name is searched both as a channel and as a query. An empty connectionID stands for the
    // current connection, here the second: "#a" without an ID gives secondA, while "#A" with the
    // first connection's ID gives a. The query bob lives on the first connection, so without an ID
    // it is not found.
    const struct {
        const char* name;
        QString connectionID;
        QString channel; // idForChannel
        QString query;   // idForQuery
    } cases[] = {
        {"#A", first, a->stringContextID(), none},
        {"#a", QString(), secondA->stringContextID(), none},
        {"#b", QString(), secondB->stringContextID(), none},
        {"#b", first, none, none},
        {"BOB", first, none, bob->stringContextID()},
        {"bob", QString(), none, none},
        {"#a", QStringLiteral("9999"), none, none},
        {"#a", a->stringContextID(), none, none}, // a channel's ID names no connection
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(registry.idForChannel(name, c.connectionID), c.channel) << c.name << " on " << c.connectionID.toStdString();
        EXPECT_EQ(registry.idForQuery(name, c.connectionID), c.query) << c.name << " on " << c.connectionID.toStdString();
    }

    // No name: the selected context, a query only when a query is selected.
    EXPECT_EQ(registry.idForChannel(QString(), first), none);
    // Nothing is selected yet, so a valid connection ID does not help: without a name the answer
    // is "0".
    EXPECT_EQ(registry.idForQuery(QString(), first), none);
    registry.setCurrentChannel(a);
    EXPECT_EQ(registry.idForChannel(QString(), QString()), a->stringContextID());
    EXPECT_EQ(registry.idForQuery(QString(), QString()), none);
    registry.setCurrentChannel(bob);
    EXPECT_EQ(registry.idForChannel(QString(), QString()), bob->stringContextID());
    EXPECT_EQ(registry.idForQuery(QString(), QString()), bob->stringContextID());

    // A current connection that is no IRC connection names no channel.
    QRContext* raw = registry.addRawContextWithName(QStringLiteral("console"));
    registry.setCurrentConnection(raw);
    EXPECT_EQ(registry.idForChannel(QStringLiteral("#a"), QString()), none);
}

TEST_F(RegistryChannelsTest, TotalsCountOverEveryConnection)
{
    EXPECT_EQ(registry.connectionsForChannel(QStringLiteral("#A")),
              (QList<IRCConnection*>{connection.get(), second.get()}));
    EXPECT_EQ(registry.connectionsForChannel(QStringLiteral("#b")), QList<IRCConnection*>{second.get()});
    // A query is no channel.
    EXPECT_TRUE(registry.connectionsForChannel(QStringLiteral("bob")).isEmpty());
    EXPECT_TRUE(registry.channelWithNameIsJoined(QStringLiteral("#a")));
    EXPECT_FALSE(registry.channelWithNameIsJoined(QStringLiteral("#b")));
    EXPECT_FALSE(registry.channelWithNameIsJoined(QStringLiteral("bob")));

    // Both counts are 3, but for different members. The joined list includes the query bob and
    // leaves out secondB, which is not joined; the list of channels includes secondB and leaves
    // out the query.
    EXPECT_EQ(registry.joinedChannels(), (QList<IRCChannelPtr>{a, bob, secondA}));
    EXPECT_EQ(registry.numberOfJoinedChannels(), 3);
    EXPECT_EQ(registry.channelsInAllConnections(), (QList<IRCChannelPtr>{a, secondA, secondB}));
    EXPECT_EQ(registry.numberOfChannelsInAllConnections(), 3);
    EXPECT_EQ(registry.numberOfOnConnections(), 0);
    // The status alone decides here: no socket is opened, yet the count goes from 0 to 1.
    second->setStatus(QRContext::stsR);
    EXPECT_EQ(registry.numberOfOnConnections(), 1);
}

// A look-up on another thread must never get a channel that is freed under it: the registry
// holds what it lists, and the selection holds the selected channel until another is chosen.
TEST_F(RegistryChannelsTest, RegisteredAndSelectedChannelsAreHeld)
{
    IRCChannelPtr loose = IRCChannel::channelWithName(QStringLiteral("#loose"));
    // A QPointer does not keep its object alive and turns null when the object is destroyed, which
    // makes it a witness to the lifetime.
    QPointer<IRCChannel> watched = loose.get();
    const QString id = loose->stringContextID();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->postOnMainThread(QuorConnectionController::ChannelWillJoin, loose.get(), {}, true);
    // The test gives up its own reference before the main thread's work is run. If the channel is
    // still there after the flush, something other than the test holds it.
    loose.reset();
    flushMainThread();
    ASSERT_FALSE(watched.isNull());
    EXPECT_EQ(registry.channelWithID(id).get(), watched.data());
    // The join names the channel as the notification's object; the removal has a null object and
    // carries the channel in its user info.
    center->postOnMainThread(QuorConnectionController::ChannelDidRemove, nullptr,
                             {{QStringLiteral("Channel"), QVariant::fromValue(static_cast<QObject*>(watched.data()))}},
                             true);
    // The look-up fails as soon as the removal is posted, before the flush. The object itself is
    // expected to be gone only after the flush, so the two moments must not be confused.
    EXPECT_EQ(registry.channelWithID(id), nullptr);
    flushMainThread();
    EXPECT_TRUE(watched.isNull());

    // Closed while selected: it stays until the selection moves on.
    watched = bob.get();
    registry.setCurrentChannel(bob);
    bob.reset();
    connection->eventChannelLeave(QStringLiteral("bob"));
    // Whatever ID the selection yields, no query is listed under it any more. Even so,
    // currentChannel below still returns the object, because the selection keeps it.
    EXPECT_EQ(registry.queryWithID(registry.idForQuery(QString(), QString())), nullptr);
    flushMainThread();
    ASSERT_FALSE(watched.isNull());
    EXPECT_EQ(registry.currentChannel().get(), watched.data());
    registry.setCurrentChannel(a);
    flushMainThread();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(RegistryChannelsTest, JoiningNeedsARegisteredCurrentConnectionAndLeavingClosesChannelsOnly)
{
    QRContext* raw = registry.addRawContextWithName(QStringLiteral("console"));
    // Three refusals follow: no current connection, a current context that is no IRC connection,
    // and an IRC connection that is not registered with a server. The last leaves no query behind.
    EXPECT_FALSE(registry.joinChannelOnCurrentConnection(QStringLiteral("dan")));
    registry.setCurrentConnection(raw);
    EXPECT_FALSE(registry.joinChannelOnCurrentConnection(QStringLiteral("dan")));
    registry.setCurrentConnection(connection.get());
    EXPECT_FALSE(registry.joinChannelOnCurrentConnection(QStringLiteral("dan")));
    EXPECT_FALSE(connection->queryWithName(QStringLiteral("dan")));

    connection->setStatus(QRContext::stsR);
    // An empty name is refused even on a registered connection, so the refusals above are not the
    // only ones.
    EXPECT_FALSE(registry.joinChannelOnCurrentConnection(QString()));
    // Any name that is not a channel's opens a query here, without the server.
    EXPECT_TRUE(registry.joinChannelOnCurrentConnection(QStringLiteral("dan")));
    const std::shared_ptr<IRCQuery> dan = connection->queryWithName(QStringLiteral("dan"));
    ASSERT_TRUE(dan);
    EXPECT_EQ(registry.idForQuery(QStringLiteral("dan"), QString()), dan->stringContextID());
    // A channel is asked of the server, which this connection has not got.
    EXPECT_FALSE(registry.joinChannelOnCurrentConnection(QStringLiteral("#new")));
    EXPECT_TRUE(lines().contains(QStringLiteral("You are not on an IRC Server!")));
    EXPECT_FALSE(connection->channelWithName(QStringLiteral("#new")));

    EXPECT_TRUE(registry.leaveContext(dan.get()));
    EXPECT_FALSE(connection->queryWithName(QStringLiteral("dan")));
    // The channel belongs to the second connection while the first is current: leaving goes by the
    // context passed in, not by the selection.
    EXPECT_TRUE(registry.leaveContext(secondA.get()));
    EXPECT_FALSE(second->channelWithName(QStringLiteral("#a")));
    // A joined channel is parted: it waits among the removed channels for the server's word.
    EXPECT_TRUE(second->removedChannelWithName(QStringLiteral("#a")));
    // For a raw context, a connection and null the answer is true although nothing is closed; both
    // contexts are still registered afterwards.
    EXPECT_TRUE(registry.leaveContext(raw));
    EXPECT_TRUE(registry.leaveContext(connection.get()));
    EXPECT_TRUE(registry.leaveContext(nullptr));
    EXPECT_TRUE(registry.contextExists(raw));
    EXPECT_TRUE(registry.contextExists(connection.get()));
}

} // namespace
