// The channels and queries of a connection: opening and reopening them, finding them, removing
// them, and when the objects are released.
#include "ChannelTestSupport.h"
#include "IRCQuery.h"
#include "QRCryptManager.h"
#include "QuorConnectionController.h"

#include <QDir>
#include <algorithm>
#include <QPointer>
#include <QTemporaryDir>
#include <thread>

namespace {

class ConnectionChannelsTest : public ChannelTest {
protected:
    QuorConnectionController registry;

    QList<QRContext*> registered() const { return registry.contexts(); }
};

TEST_F(ConnectionChannelsTest, ANewChannelIsRegisteredJoinedAndAnnounced)
{
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#Quor"));
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->isJoined());
    EXPECT_EQ(channel->connection(), connection.get());
    EXPECT_EQ(registered(), QList<QRContext*>{channel.get()});
    ASSERT_EQ(count(QuorConnectionController::ChannelWillJoin, channel.get()), 1);
    ASSERT_EQ(count(IRCConnection::ChannelDidJoin, connection.get()), 1);
    EXPECT_EQ(seen.last().userInfo.value(QStringLiteral("Channel")).value<QObject*>(), channel.get());
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#quor")), channel);
    EXPECT_EQ(connection->queryWithName(QStringLiteral("#quor")), nullptr);
    EXPECT_EQ(connection->addChannel(QString()), nullptr);
    // It lives on the main thread like every context, and the registry sees its exact class.
    EXPECT_EQ(channel->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(registry.channelWithID(channel->stringContextID()), channel);
}

TEST_F(ConnectionChannelsTest, LookUpsTellChannelsFromQueries)
{
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("bob @carl"));
    const IRCChannelPtr query = connection->addQuery(QStringLiteral("bob"));
    const IRCChannelPtr b = joinedChannel(QStringLiteral("#b"), QStringLiteral("carl"));
    EXPECT_EQ(connection->channels(), (QList<IRCChannelPtr>{a, b}));
    EXPECT_EQ(connection->queries(), QList<IRCChannelPtr>{query});
    EXPECT_EQ(connection->channelsAndQueries(), (QList<IRCChannelPtr>{a, query, b}));
    EXPECT_EQ(connection->numberOfChannels(), 2);
    EXPECT_EQ(connection->numberOfQueries(), 1);
    EXPECT_EQ(connection->numberOfChannelsAndQueries(), 3);
    EXPECT_EQ(connection->channelWithName(QStringLiteral("BOB")), nullptr);
    EXPECT_EQ(connection->queryWithName(QStringLiteral("BOB")), query);
    EXPECT_EQ(connection->channelOrQueryWithName(QStringLiteral("Bob")), query);
    EXPECT_EQ(connection->channelsWhereNickIsOn(QStringLiteral("BOB")), (QList<IRCChannelPtr>{a, query}));
    EXPECT_EQ(connection->channelsWhereNickIsOn(QStringLiteral("carl")), (QList<IRCChannelPtr>{a, b}));
    const std::optional<IRCUser> carl = connection->userWithNick(QStringLiteral("Carl"));
    ASSERT_TRUE(carl);
    EXPECT_TRUE(carl->chanOp());
    EXPECT_FALSE(connection->userWithNick(QStringLiteral("nobody")));
}

// The look-ups by name follow a query that takes its member's new nick and a context that leaves
// the list; where two contexts share a name, the newest in the list is the one found.
TEST_F(ConnectionChannelsTest, LookUpsByNameFollowRenamesAndRemovals)
{
    const IRCChannelPtr bob = connection->addQuery(QStringLiteral("bob"));
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("carl"));
    const IRCChannelPtr carl = connection->addQuery(QStringLiteral("carl"));
    bob->setContextName(QStringLiteral("Robert"));
    EXPECT_EQ(connection->channelOrQueryWithName(QStringLiteral("bob")), nullptr);
    EXPECT_EQ(connection->queryWithName(QStringLiteral("ROBERT")), bob);

    // The older one takes the newer one's name: the newer one is still found.
    bob->setContextName(QStringLiteral("Carl"));
    EXPECT_EQ(connection->channelOrQueryWithName(QStringLiteral("carl")), carl);
    EXPECT_EQ(connection->queryWithName(QStringLiteral("robert")), nullptr);
    connection->removeChannel(carl.get());
    EXPECT_EQ(connection->queryWithName(QStringLiteral("CARL")), bob);
    EXPECT_EQ(connection->channelWithName(QStringLiteral("carl")), nullptr);
    connection->removeChannel(bob.get());
    EXPECT_EQ(connection->channelOrQueryWithName(QStringLiteral("carl")), nullptr);

    // A renamed context that already left the list is not found under either name.
    bob->setContextName(QStringLiteral("dan"));
    EXPECT_EQ(connection->channelOrQueryWithName(QStringLiteral("dan")), nullptr);
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#A")), a);
    connection->removeAllChannels();
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#a")), nullptr);
    // A channel opened after the session ended is found again.
    const IRCChannelPtr again = connection->addChannel(QStringLiteral("#a"));
    EXPECT_EQ(connection->channelOrQueryWithName(QStringLiteral("#a")), again);
}

// The lines of one channel name it again and again: the same name asked twice after every change
// of the list (a rename, a removal, another context filed under the same name) finds what the list
// holds then.
TEST_F(ConnectionChannelsTest, ANameAskedAgainFollowsEveryChangeOfTheList)
{
    const QString asked = QStringLiteral("#A");
    const auto channelTwice = [&] {
        const IRCChannelPtr first = connection->channelWithName(asked);
        EXPECT_EQ(connection->channelWithName(asked), first);
        return first;
    };
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("bob"));
    EXPECT_EQ(channelTwice(), a);
    EXPECT_EQ(connection->queryWithName(asked), nullptr);
    EXPECT_EQ(connection->channelOrQueryWithName(asked), a);

    a->setContextName(QStringLiteral("#b"));
    EXPECT_EQ(channelTwice(), nullptr);
    a->setContextName(QStringLiteral("#a"));
    EXPECT_EQ(channelTwice(), a);
    // Renamed (on another thread) with the index not told yet: the old name finds it no more.
    a->QRContext::setContextName(QStringLiteral("#c"));
    EXPECT_EQ(channelTwice(), nullptr);
    a->setContextName(QStringLiteral("#a"));
    EXPECT_EQ(channelTwice(), a);
    connection->removeChannel(a.get());
    EXPECT_EQ(channelTwice(), nullptr);
    const IRCChannelPtr again = connection->addChannel(QStringLiteral("#a"));
    EXPECT_EQ(channelTwice(), again);
    connection->removeAllChannels();
    EXPECT_EQ(channelTwice(), nullptr);

    // A second context filed under the same name: the newest is found, and again once the newer
    // one has gone.
    const QString nick = QStringLiteral("bob");
    const IRCChannelPtr bob = connection->addQuery(QStringLiteral("bob"));
    EXPECT_EQ(connection->queryWithName(nick), bob);
    EXPECT_EQ(connection->channelWithName(nick), nullptr);
    const IRCChannelPtr carl = connection->addQuery(QStringLiteral("carl"));
    carl->setContextName(QStringLiteral("BOB"));
    EXPECT_EQ(connection->queryWithName(nick), carl);
    EXPECT_EQ(connection->queryWithName(nick), carl);
    connection->removeChannel(carl.get());
    EXPECT_EQ(connection->queryWithName(nick), bob);
    EXPECT_EQ(connection->queryWithName(nick), bob);
}

// A nick change on the wire renames the query of that nick.
TEST_F(ConnectionChannelsTest, AQueryFollowsItsMembersNickChange)
{
    const IRCChannelPtr query = connection->addQuery(QStringLiteral("bob"));
    line(":bob!b@host NICK :bobby");
    EXPECT_EQ(query->contextName(), QStringLiteral("bobby"));
    EXPECT_EQ(connection->queryWithName(QStringLiteral("Bobby")), query);
    EXPECT_EQ(connection->queryWithName(QStringLiteral("bob")), nullptr);
}

// "ChannelDidJoin" tells the window whether the user asked for the channel and whether it was
// open before (joined again after a reconnect), so that only what the user asked for is shown
// in place of what the user looks at.
TEST_F(ConnectionChannelsTest, AJoinSaysWhetherTheUserAskedForItAndWhetherItWasOpen)
{
    struct Case {
        const char* name;
        JoinAsker asker;
        bool askedByUser;
        bool rejoined;
    };
    // In order: a channel the user asked for, one a script asked for, the first again (a rejoin),
    // and the first asked for again by the user.
    const Case cases[] = {
        {"#typed", JoinAsker::User, true, false},
        {"#scripted", JoinAsker::Program, false, false},
        {"#Typed", JoinAsker::Program, false, true},
        {"#typed", JoinAsker::User, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearRecords();
        connection->noteJoinsAsked(QString::fromUtf8(c.name), c.asker);
        ASSERT_FALSE(connection->ownJoinAnswered(QString::fromUtf8(c.name)));
        const IRCChannelPtr channel = connection->eventChannelJoin(QString::fromUtf8(c.name));
        ASSERT_TRUE(channel);
        const auto join = std::find_if(seen.cbegin(), seen.cend(), [](const SeenNotification& n) {
            return n.name == IRCConnection::ChannelDidJoin;
        });
        ASSERT_NE(join, seen.cend());
        EXPECT_EQ(join->userInfo.value(QStringLiteral("Channel")).value<QObject*>(), channel.get());
        EXPECT_EQ(join->userInfo.value(QStringLiteral("AskedByUser")).toBool(), c.askedByUser);
        EXPECT_EQ(join->userInfo.value(QStringLiteral("Rejoined")).toBool(), c.rejoined);
    }
}

TEST_F(ConnectionChannelsTest, JoiningAgainReopensTheSameContext)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    channel->setIsJoined(false);
    const IRCChannelPtr again = connection->eventChannelJoin(QStringLiteral("#C"));
    EXPECT_EQ(again, channel);
    EXPECT_TRUE(channel->isJoined());
    EXPECT_TRUE(channel->waitForNames());
    EXPECT_EQ(channel->numberOfUsers(), 0);
    EXPECT_EQ(count(QuorConnectionController::ChannelWillJoin, channel.get()), 1);
    EXPECT_EQ(count(IRCConnection::ChannelDidJoin, connection.get()), 1);
    // Registered once, however often it is joined.
    EXPECT_EQ(registered(), QList<QRContext*>{channel.get()});
    EXPECT_EQ(sounds(), QStringList{QStringLiteral("Join")});

    const IRCChannelPtr query = connection->eventChannelJoin(QStringLiteral("dan!d@host"));
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->isQuery());
    EXPECT_EQ(query->contextName(), QStringLiteral("dan"));
    EXPECT_EQ(connection->numberOfChannelsAndQueries(), 2);
}

TEST_F(ConnectionChannelsTest, AJoinedChannelIsKeptUntilThePartIsConfirmed)
{
    IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"));
    QPointer<IRCChannel> watched = channel.get();
    IRCChannel* raw = channel.get();
    connection->eventChannelLeave(QStringLiteral("#C"));
    EXPECT_FALSE(raw->isJoined());
    EXPECT_EQ(connection->numberOfChannelsAndQueries(), 0);
    EXPECT_TRUE(registered().isEmpty());
    EXPECT_EQ(count(QuorConnectionController::ChannelDidRemove, connection.get()), 1);
    EXPECT_EQ(sounds(), QStringList{QStringLiteral("Leave")});
    EXPECT_EQ(connection->removedChannelWithName(QStringLiteral("#c")).get(), raw);
    // Closing a channel that is not open does nothing.
    connection->eventChannelLeave(QStringLiteral("#c"));
    EXPECT_EQ(count(QuorConnectionController::ChannelDidRemove, connection.get()), 1);

    channel.reset();
    flushMainThread();
    EXPECT_FALSE(watched.isNull());
    connection->freeRemovedChannel(raw);
    EXPECT_FALSE(connection->removedChannelWithName(QStringLiteral("#c")));
    // Released on the main thread's next turn, not inside the call.
    EXPECT_FALSE(watched.isNull());
    flushMainThread();
    EXPECT_TRUE(watched.isNull());
}

// The engine set on a channel or query stays with its name on the connection: the channel left
// and joined again, the query closed and opened again, have it from the start, whatever the case
// of the name; another name has none, and an engine taken away is forgotten.
TEST_F(ConnectionChannelsTest, AnEngineStaysWithItsNameWhenTheContextIsOpenedAgain)
{
    QRCryptManager& crypt = QRCryptManager::sharedCryptManager();
    const std::shared_ptr<QRCryptEngine> fish = crypt.newCryptEngineWithName(QStringLiteral("MIRCryption"), QStringLiteral("k1"), {});
    const std::shared_ptr<QRCryptEngine> aes = crypt.newCryptEngineWithName(QStringLiteral("AES 128bits"), QStringLiteral("k2"), {});
    joinedChannel(QStringLiteral("#Fish"))->setCryptEngine(fish);
    connection->addQuery(QStringLiteral("Bob"))->setCryptEngine(aes);
    connection->eventChannelLeave(QStringLiteral("#fish"));
    connection->eventChannelLeave(QStringLiteral("bob"));
    ASSERT_EQ(connection->numberOfChannelsAndQueries(), 0);

    const IRCChannelPtr channel = connection->eventChannelJoin(QStringLiteral("#FISH"));
    const IRCChannelPtr query = connection->eventChannelJoin(QStringLiteral("BOB!b@host"));
    EXPECT_EQ(channel->cryptEngine(), fish);
    EXPECT_EQ(query->cryptEngine(), aes);
    // Stored as every engine is, for the favourites.
    EXPECT_EQ(channel->container().value(QStringLiteral("QRCryptEngineName")), QStringLiteral("MIRCryption"));
    EXPECT_EQ(connection->eventChannelJoin(QStringLiteral("#other"))->cryptEngine(), nullptr);

    channel->setCryptEngine(nullptr);
    connection->eventChannelLeave(QStringLiteral("#fish"));
    EXPECT_EQ(connection->eventChannelJoin(QStringLiteral("#fish"))->cryptEngine(), nullptr);
}

// A query is never parted, so nothing would ever confirm it: it is released, not kept.
TEST_F(ConnectionChannelsTest, AClosedQueryIsReleasedOnceTheRemovalWasDelivered)
{
    QPointer<IRCChannel> watched;
    IRCChannel* removedFromRegistry = nullptr;
    NotificationCenter* center = NotificationCenter::defaultCenter();
    QObject observer;
    center->addObserver(&observer, QuorConnectionController::ChannelDidRemove, nullptr, [&](const Notification& n) {
        // The channel the notification names still exists while it is delivered.
        auto* named = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
        EXPECT_FALSE(watched.isNull());
        removedFromRegistry = named;
    });
    {
        const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("bob"));
        watched = query.get();
        // Any thread may ask; without a thread of its own the connection closes it at once.
        connection->closeChannel(query.get());
    }
    EXPECT_EQ(removedFromRegistry, watched.data());
    EXPECT_FALSE(connection->removedChannelWithName(QStringLiteral("bob")));
    flushMainThread();
    EXPECT_TRUE(watched.isNull());
    center->removeObserver(&observer);
}

TEST_F(ConnectionChannelsTest, AnEndedSessionDropsItsChannelsWhichLiveOnWithTheConnection)
{
    IRCChannelPtr a = joinedChannel(QStringLiteral("#a"));
    QPointer<IRCChannel> watched = a.get();
    IRCChannel* raw = a.get();
    a.reset();
    connection->removeAllChannels();
    EXPECT_EQ(connection->numberOfChannelsAndQueries(), 0);
    EXPECT_FALSE(raw->isJoined());
    EXPECT_TRUE(seen.isEmpty());
    // The GUI still shows it: it stays registered and alive while the connection lives.
    flushMainThread();
    EXPECT_EQ(registered(), QList<QRContext*>{raw});
    EXPECT_FALSE(watched.isNull());
    connection.reset();
    EXPECT_TRUE(registered().isEmpty());
    EXPECT_EQ(raw->connection(), nullptr);
    flushMainThread();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(ConnectionChannelsTest, SleepMarksEveryContextNotJoined)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"));
    const IRCChannelPtr query = connection->addQuery(QStringLiteral("bob"));
    connection->sleepConnection();
    EXPECT_FALSE(channel->isJoined());
    EXPECT_FALSE(query->isJoined());
    EXPECT_EQ(connection->numberOfChannelsAndQueries(), 2);
}

TEST_F(ConnectionChannelsTest, LogsOpenAsThePreferencesSay)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QString logsPath = preferences->logsPath();
    preferences->setLogsPath(logs.path() + u'/');
    preferences->setEnableLogs(true);
    preferences->setChannelLog(true);
    preferences->setQueryLog(false);
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#logged"));
    const IRCChannelPtr query = connection->addQuery(QStringLiteral("bob"));
    EXPECT_TRUE(channel->logIsOpen());
    EXPECT_FALSE(QDir(logs.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(query->logIsOpen());
    // Logs turned off close what is open; the queries turned on open theirs only while logs are on.
    preferences->setEnableLogs(false);
    preferences->setQueryLog(true);
    preferences->setLogsPath(logsPath);
    flushMainThread();
    EXPECT_FALSE(channel->logIsOpen());
    EXPECT_FALSE(query->logIsOpen());
    channel->setLog(false);
}

TEST_F(ConnectionChannelsTest, AChannelMadeOnAnotherThreadLivesOnTheMainThread)
{
    IRCChannelPtr made;
    std::thread maker([&made] { made = IRCChannel::channelWithName(QStringLiteral("#t")); });
    maker.join();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
    QPointer<IRCChannel> watched = made.get();
    made.reset();
    flushMainThread();
    EXPECT_TRUE(watched.isNull());
}

} // namespace
