// What channels send on their own, as a server receives it: the requests after the end of NAMES,
// the periodic WHO of large channels, the rejoin after a reconnect, the part when a channel is
// closed, a file sent line by line; and what a lost session does to its channels.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QuorConnectionController.h"
#include "QRWireTap.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

class ChannelWireTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        server.answerRegistration(QByteArray(ScriptedServer::Welcome)
                                  + ":srv 005 quorbot CHANMODES=b,k,l,imnpst :are supported\r\n");
    }
    void TearDown() override
    {
        IRCChannel::setSendFileInterval(IRCChannel::SendFileInterval);
        SessionFixture::TearDown();
    }

    IRCConnection* connectAndRegister()
    {
        IRCConnection* connection =
            SessionFixture::connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
        if (!connection)
            return nullptr;
        // The capability reply follows the welcome; a ping answered proves it was read.
        connection->sendPING(QStringLiteral("READY"));
        waitUntil([&] { return server.receivedLines().contains("PING READY"); });
        return connection;
    }

    // Runs work on the connection's thread while the main thread keeps delivering (a channel's
    // window is made there before the channel goes on).
    static void onConnectionThread(IRCConnection* connection, const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        connection->performOnConnectionThread([&] {
            work();
            done.store(true);
        });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    }

    // The channel name, joined on the connection's thread as when the server's JOIN comes.
    static IRCChannelPtr joinOnConnectionThread(IRCConnection* connection, const QString& name)
    {
        IRCChannelPtr channel;
        onConnectionThread(connection, [&] { channel = connection->eventChannelJoin(name); });
        return channel;
    }

    QList<QByteArray> linesStartingWith(const QByteArray& start) const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : server.receivedLines()) {
            if (line.startsWith(start))
                found.append(line);
        }
        return found;
    }

    ScriptedServer server;
};

TEST_F(ChannelWireTest, TheEndOfNamesAsksForWhoModesAndTheListsTheServerHas)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    IRCChannelPtr first;
    onConnectionThread(connection, [&] {
        first = connection->eventChannelJoin(QStringLiteral("#first"));
        first->eventNAMREPLY(QStringLiteral("@quorbot alice"), u'=');
        first->eventENDOFNAMES();
    });
    // Then a server that also has ban exceptions and invite exceptions, under letters of its own.
    connection->isupport().processRPLISUPPORT(
        *IRCTokens::tokenize(u":srv 005 quorbot CHANMODES=beI,k,l,imnpst EXCEPTS=x INVEX :ok"));
    IRCChannelPtr second;
    onConnectionThread(connection, [&] {
        second = connection->eventChannelJoin(QStringLiteral("#second"));
        second->eventENDOFNAMES();
    });
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("MODE #second +I"); }));
    QList<QByteArray> requests;
    for (const QByteArray& line : server.receivedLines()) {
        if (line.startsWith("WHO ") || line.startsWith("MODE "))
            requests.append(line);
    }
    EXPECT_EQ(requests, (QList<QByteArray>{"WHO #first", "MODE #first", "MODE #first +b", "WHO #second",
                                           "MODE #second", "MODE #second +b", "MODE #second +x", "MODE #second +I"}));
    EXPECT_EQ(first->usersInfoRequests(), 1);
    EXPECT_TRUE(first->waitForChannelModes() && first->waitForBanList());
    EXPECT_FALSE(first->waitForBanExceptions() || first->waitForInviteList());
    EXPECT_TRUE(second->waitForBanExceptions() && second->waitForInviteList());
    EXPECT_EQ(first->numberOfUsers(), 2);
    // Registered with the window code, which saw the channel before its members.
    EXPECT_TRUE(controller.contextExists(first.get()));
}

TEST_F(ChannelWireTest, AfterARejoinTheUsersOwnWhoIsShown)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    // Joined, then joined again (as after a kick or a reconnect): each end of NAMES asks for one
    // WHO of the channel's own, which the server answers before anything else happens.
    IRCChannelPtr channel;
    for (int join = 1; join <= 2; ++join) {
        onConnectionThread(connection, [&] { channel = connection->eventChannelJoin(QStringLiteral("#c")); });
        server.send(":srv 353 quorbot = #c :quorbot alice\r\n:srv 366 quorbot #c :End of NAMES\r\n");
        ASSERT_TRUE(waitUntil([&] { return linesStartingWith("WHO #c").size() == join; }));
        const qsizetype answered = recorder.named(IRCChannel::UsersDidChange, channel.get()).size();
        server.send(":srv 352 quorbot #c a h srv alice H :0 Alice\r\n:srv 315 quorbot #c :End of WHO\r\n");
        ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCChannel::UsersDidChange, channel.get()).size() > answered; }));
    }
    EXPECT_EQ(channel->usersInfoRequests(), 0);
    // The user's own WHO is answered where the user sees it.
    connection->sendWHO(QStringLiteral("#c"), false);
    ASSERT_TRUE(waitUntil([&] { return linesStartingWith("WHO #c").size() == 3; }));
    server.send(":srv 352 quorbot #c b h srv bob H :0 Bob\r\n:srv 315 quorbot #c :End of WHO\r\n");
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral("b@h (Bob)")); }));
}

// A channel left while its join's requests still wait behind other lines takes them along: no WHO
// or MODE for it follows the PART (the server would only answer "not on that channel").
TEST_F(ChannelWireTest, LeavingAChannelDropsItsRequestsStillWaiting)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.2f);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    QByteArray joins;
    for (int i = 0; i < 20; ++i) {
        const QByteArray channel = "#c" + QByteArray::number(i);
        joins += ":quorbot!q@h JOIN " + channel + "\r\n:srv 353 quorbot = " + channel + " :quorbot\r\n"
            + ":srv 366 quorbot " + channel + " :End of NAMES\r\n";
    }
    server.send(joins);
    ASSERT_TRUE(waitUntil([&] { return !linesStartingWith("WHO #c0").isEmpty(); }, 20000));
    connection->sendPART(QStringLiteral("#c19"), QStringLiteral("bye"));
    ASSERT_TRUE(waitUntil([&] { return !linesStartingWith("PART #c19").isEmpty(); }, 20000));
    // The other channels' requests still go out, the left one's never.
    ASSERT_TRUE(waitUntil([&] { return !linesStartingWith("MODE #c18 +b").isEmpty(); }, 30000));
    // A channel joined now has its requests queued behind whatever still waits: once its WHO is
    // on the wire, so is everything queued before it.
    server.send(":quorbot!q@h JOIN #c20\r\n:srv 353 quorbot = #c20 :quorbot\r\n:srv 366 quorbot #c20 :End of NAMES\r\n");
    ASSERT_TRUE(waitUntil([&] { return !linesStartingWith("WHO #c20").isEmpty(); }, 30000));
    for (const QByteArray& line : server.receivedLines()) {
        const QList<QByteArray> words = line.split(' ');
        EXPECT_FALSE((words.value(0) == "WHO" || words.value(0) == "MODE") && words.value(1) == "#c19") << line.constData();
    }
}

TEST_F(ChannelWireTest, TypedLinesAndCTCPAnswersGoAheadOfTheRequestsOfManyJoins)
{
    // Paced as a user has it; a bouncer then joins the session to 200 channels at once.
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.2f);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    // The requests the socket has taken, counted as it takes them on the connection's thread.
    std::atomic<qsizetype> requestsSent{0};
    const struct Tap {
        int id;
        ~Tap() { QRWireTap::removeListener(id); }
    } tap{QRWireTap::addListener([&](const QRWireTap::Line& line) {
        if (line.direction == QRWireTap::Direction::Sent && (line.bytes.startsWith("WHO #c") || line.bytes.startsWith("MODE #c")))
            ++requestsSent;
    })};
    QByteArray joins;
    for (int i = 0; i < 200; ++i) {
        const QByteArray channel = "#c" + QByteArray::number(i);
        joins += ":quorbot!q@h JOIN " + channel + "\r\n:srv 353 quorbot = " + channel + " :quorbot\r\n"
            + ":srv 366 quorbot " + channel + " :End of NAMES\r\n";
    }
    server.send(joins);
    const auto automatic = [this] {
        QList<QByteArray> found;
        for (const QByteArray& line : server.receivedLines()) {
            if (line.startsWith("WHO #c") || line.startsWith("MODE #c"))
                found.append(line);
        }
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return automatic().size() >= 2; }, 20000));
    // Given on the connection's thread, where no tick runs meanwhile: the count is that of the
    // moment the lines are given, whatever the server has read yet.
    qsizetype before = 0;
    onConnectionThread(connection, [&] {
        before = requestsSent.load();
        connection->sendPRIVMSG(QStringLiteral("#c7"), QStringLiteral("typed one"));
        connection->sendPRIVMSG(QStringLiteral("#c7"), QStringLiteral("typed two"));
    });
    server.send(":bob!b@h PRIVMSG quorbot :\x01VERSION\x01\r\n");
    ASSERT_TRUE(waitUntil([&] {
        return server.receivedLines().contains("PRIVMSG #c7 :typed two")
            && !linesStartingWith("NOTICE bob :\x01VERSION").isEmpty();
    }, 20000));
    // Within one interval of being given, not behind the 600 requests: at most the request of the
    // tick under way (and one already on its way) left before each.
    const QList<QByteArray> wire = server.receivedLines();
    const auto requestsBefore = [&wire](const QByteArray& start) {
        qsizetype count = 0;
        for (const QByteArray& line : wire) {
            if (line.startsWith(start))
                return count;
            if (line.startsWith("WHO #c") || line.startsWith("MODE #c"))
                ++count;
        }
        return qsizetype(-1);
    };
    EXPECT_LE(requestsBefore("PRIVMSG #c7 :typed one"), before + 2);
    EXPECT_LE(requestsBefore("NOTICE bob :\x01VERSION"), before + 3);
    EXPECT_LT(wire.indexOf("PRIVMSG #c7 :typed one"), wire.indexOf("PRIVMSG #c7 :typed two"));
    // The requests keep their own order: each channel's WHO, MODE and ban list, channel by channel.
    QList<QByteArray> expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray channel = "#c" + QByteArray::number(i);
        expected << "WHO " + channel << "MODE " + channel << "MODE " + channel + " +b";
    }
    const QList<QByteArray> requests = automatic();
    EXPECT_EQ(requests, expected.first(requests.size()));
}

TEST_F(ChannelWireTest, EveryFifthTickRefreshesTheNextLargeChannel)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    quint32 count = 1;
    onConnectionThread(connection, [&] {
        // A query is never refreshed, however many it talks to.
        connection->eventChannelJoin(QStringLiteral("bob"));
        const struct {
            const char* name;
            int members;
        } channels[] = {{"#big", 40}, {"#small", 10}, {"#bigger", 50}};
        for (const auto& c : channels) {
            const IRCChannelPtr channel = connection->eventChannelJoin(QString::fromUtf8(c.name));
            for (int i = 0; i < c.members; ++i)
                channel->addUser(QStringLiteral("u%1").arg(i));
        }
        for (int tick = 0; tick < 15; ++tick)
            connection->captureData();
        count = connection->captureCount();
    });
    connection->sendPING(QStringLiteral("DONE"));
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING DONE"); }));
    EXPECT_EQ(linesStartingWith("WHO "), (QList<QByteArray>{"WHO #big", "WHO #bigger", "WHO #big"}));
    EXPECT_EQ(count, 0u);
}

TEST_F(ChannelWireTest, ARegisteredSessionThatKeptItsChannelsJoinsThemAgain)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    IRCChannelPtr query;
    onConnectionThread(connection, [&] {
        const IRCChannelPtr keyed = connection->eventChannelJoin(QStringLiteral("#keyed"));
        keyed->eventModes(*IRCTokens::tokenize(u":op!o@h MODE #keyed +k sesame"));
        connection->eventChannelJoin(QStringLiteral("#open"));
        query = connection->eventChannelJoin(QStringLiteral("bob"));
        // As after a reconnect: the server welcomes the session again.
        connection->initializeRegisteredConnection();
    });
    recorder.clear();
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("JOIN #open"); }, 10000));
    EXPECT_EQ(linesStartingWith("JOIN "), (QList<QByteArray>{"JOIN #keyed sesame", "JOIN #open"}));
    // The query is opened again locally: nothing to send for it.
    EXPECT_EQ(recorder.named(QuorConnectionController::ChannelWillJoin, query.get()).size(), 1);
}

TEST_F(ChannelWireTest, ClosingAJoinedChannelPartsItAndAQueryIsJustClosed)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    IRCChannelPtr channel;
    IRCChannelPtr query;
    onConnectionThread(connection, [&] {
        channel = connection->eventChannelJoin(QStringLiteral("#c"));
        query = connection->eventChannelJoin(QStringLiteral("bob"));
    });
    // The window closes them from the main thread.
    connection->closeChannel(query.get());
    connection->closeChannel(channel.get());
    const QByteArray part = "PART #c :" + QuorPreferences::sharedPreferences()->defaultLeaveMessage().toUtf8();
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains(part); }));
    EXPECT_EQ(linesStartingWith("PART "), QList<QByteArray>{part});
    EXPECT_EQ(connection->numberOfChannelsAndQueries(), 0);
    EXPECT_EQ(connection->removedChannelWithName(QStringLiteral("#c")), channel);
    EXPECT_FALSE(controller.contextExists(channel.get()));
}

QString writeFile(QTemporaryFile& file, const QByteArray& bytes)
{
    EXPECT_TRUE(file.open());
    file.write(bytes);
    file.close();
    return file.fileName();
}

TEST_F(ChannelWireTest, AFileGoesOutLineByLineInPiecesBetweenCharacters)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    IRCChannelPtr channel = joinOnConnectionThread(connection, QStringLiteral("#c"));
    constexpr int intervalMs = 80;
    IRCChannel::setSendFileInterval(std::chrono::milliseconds(intervalMs));
    QByteArray accents;
    for (int i = 0; i < 40; ++i)
        accents += "\xC3\xA9"; // 80 bytes of two-byte characters
    QTemporaryFile file;
    const QString path = writeFile(file, QByteArray(150, 'a') + "\r\n\r\n" + accents + "\ntail" + '\0' + "unsent");
    // Every piece leaves after this moment; a line is recorded when it is read, never before.
    const qint64 start = server.elapsed();
    channel->sendFile(path);
    const QList<QByteArray> expected = {"PRIVMSG #c :" + QByteArray(72, 'a'), "PRIVMSG #c :" + QByteArray(72, 'a'),
                                        "PRIVMSG #c :" + QByteArray(6, 'a'),  "PRIVMSG #c : ",
                                        "PRIVMSG #c :" + accents.left(72),    "PRIVMSG #c :" + accents.mid(72),
                                        "PRIVMSG #c :tail"};
    ASSERT_TRUE(waitUntil([&] { return linesStartingWith("PRIVMSG #c").size() >= expected.size(); }));
    connection->sendPING(QStringLiteral("DONE"));
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING DONE"); }));
    EXPECT_EQ(linesStartingWith("PRIVMSG #c"), expected);
    // One message per interval: the n-th piece behind the first cannot leave before n intervals
    // after the start. (Lower bounds from the time before the first piece: a busy machine delays
    // sending and reading, so read times may bunch up, but never come early.)
    const QList<QByteArray> lines = server.receivedLines();
    const QList<qint64> times = server.lineTimes();
    QList<qint64> sent;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("PRIVMSG #c"))
            sent.append(times[i]);
    }
    ASSERT_EQ(sent.size(), expected.size());
    for (qsizetype i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i] - start, i * (intervalMs - 2)) << i;
}

TEST_F(ChannelWireTest, AFileStopsWhenTheChannelIsLeftOrFreed)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    IRCChannelPtr channel = joinOnConnectionThread(connection, QStringLiteral("#c"));
    IRCChannel::setSendFileInterval(std::chrono::milliseconds(40));
    QByteArray many;
    for (int i = 0; i < 30; ++i)
        many += "line " + QByteArray::number(i) + '\n';
    QTemporaryFile file;
    channel->sendFile(writeFile(file, many));
    ASSERT_TRUE(waitUntil([&] { return !linesStartingWith("PRIVMSG #c").isEmpty(); }));
    connection->closeChannel(channel.get());
    // Held by nobody but the connection's removed list, then freed too.
    onConnectionThread(connection, [&] { connection->freeRemovedChannel(channel.get()); });
    channel.reset();
    // A line sent now marks the moment on the wire: pieces sent before it may still be on their
    // way to the server, none may follow it (ten intervals are left for one to come).
    connection->sendPING(QStringLiteral("FREED"));
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING FREED"); }));
    waitUntil([] { return false; }, 400);
    const QList<QByteArray> lines = server.receivedLines();
    const QList<QByteArray> after = lines.mid(lines.indexOf("PING FREED"));
    EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const QByteArray& line) { return line.startsWith("PRIVMSG #c"); }))
        << lines.join('\n').toStdString();
    EXPECT_LT(linesStartingWith("PRIVMSG #c").size(), 30);
}

TEST_F(ChannelWireTest, ALostSessionWithoutReconnectDropsItsChannels)
{
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    IRCChannelPtr channel = joinOnConnectionThread(connection, QStringLiteral("#c"));
    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    ASSERT_TRUE(waitUntil([&] { return connection->numberOfChannelsAndQueries() == 0; }));
    EXPECT_FALSE(channel->isJoined());
    // The window still shows it until the connection goes.
    EXPECT_TRUE(controller.contextExists(channel.get()));
}

TEST_F(ChannelWireTest, ALostSessionThatReconnectsKeepsItsChannels)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    IRCChannelPtr channel = joinOnConnectionThread(connection, QStringLiteral("#c"));
    server.closeClient();
    ASSERT_TRUE(waitUntil([&] { return connection->status() == QRContext::stsO; }));
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#c")), channel);
}

} // namespace
