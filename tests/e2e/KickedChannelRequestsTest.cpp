// A kick (or a part we did not ask for from the window) that comes while the requests of our join
// (WHO, MODE and the lists) are still on their way, on a real ngircd whose channel operator is
// another client: those still queued here are never sent, those the server still holds are
// refused by it ("not on that channel"), and neither becomes a question to the user. What the user sends to the channel afterwards is still answered
// where the user sees it.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IrcCrowd.h"
#include "Peers.h"
#include "QRWireTap.h"
#include "QStringPrinting.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "RequirePeer.h"

#include <QMutex>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString Kicked = QStringLiteral("#kicked");
const QString NotOnChannel =
    QStringLiteral("I can't perform the command on channel #kicked because you are not in that channel!");

class KickedChannelRequestsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Called on the session's thread, which also handles the kick: a line sent once the
        // channel is no longer joined left after the kick was handled.
        m_tap = QRWireTap::addListener([this](const QRWireTap::Line& line) {
            const IRCChannel* watched = m_watched.load();
            if (line.direction != QRWireTap::Direction::Sent || !watched || watched->isJoined())
                return;
            QMutexLocker lock(&m_wireMutex);
            m_sentWhileOut.append(line.bytes);
        });
    }
    void TearDown() override
    {
        QRWireTap::removeListener(m_tap);
        SessionFixture::TearDown();
    }

    // ngircd (with penalties as configured), and "op0", who made the channel and runs it.
    void startServer(int maxPenaltyTime)
    {
        Peers::NgircdConfig config;
        config.maxPenaltyTime = maxPenaltyTime;
        QString why;
        server = Peers::startNgircd(config, &why);
        REQUIRE_PEER(server, why);
        crowd = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("op"));
        REQUIRE_PEER(crowd, why);
        ASSERT_TRUE(crowd->join(Kicked)) << crowd->lastError().toStdString();
    }

    // Joins the channel, and as soon as the join's requests have been handed to the send layer,
    // leave puts us out; returns once we know we are out.
    void joinAndGetOut(const std::function<void()>& leave)
    {
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("kickme")));
        ASSERT_NE(connection, nullptr);
        connection->sendJOIN(Kicked);
        channel = joinedChannel(connection, Kicked);
        ASSERT_TRUE(channel);
        m_watched.store(channel.get());
        leave();
        ASSERT_TRUE(waitUntil([&] { return !channel->isJoined(); }));
    }
    void kickedByTheOperator()
    {
        ASSERT_TRUE(crowd->raw(0, QStringLiteral("KICK #kicked kickme :out you go"))) << crowd->lastError().toStdString();
    }

    // With the user's default pacing, which holds the join's requests here behind one another:
    // none of the channel's leaves once we are out, while another channel's requests, queued
    // after them, still go out; the user's own command on the channel is still answered.
    void expectQueuedRequestsDropped(const std::function<void()>& leave)
    {
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(
            QuorPreferences::defaultValues().value(QStringLiteral("DataQueueTimeout")).toFloat());
        startServer(0);
        if (IsSkipped() || HasFatalFailure())
            return;
        joinAndGetOut(leave);
        if (HasFatalFailure())
            return;

        // Everything queued before is out and answered once this channel's last list has come.
        connection->sendJOIN(QStringLiteral("#after"));
        const IRCChannelPtr after = joinedChannel(connection, QStringLiteral("#after"));
        ASSERT_TRUE(after);
        ASSERT_TRUE(waitUntil([&] {
            return !after->waitForChannelModes() && !after->waitForBanList() && !after->waitForBanExceptions()
                && !after->waitForInviteList() && after->usersInfoRequests() == 0;
        })) << "the requests of #after were not all answered";

        EXPECT_EQ(sentOnceOut(), QStringList());
        EXPECT_EQ(promptMessages(), QStringList());
        EXPECT_FALSE(waitsForAnything());

        // The user's own command on the channel is refused, and the user is told.
        connection->sendTOPIC(Kicked, QStringLiteral("typed"));
        EXPECT_TRUE(waitUntil([&] { return !promptMessages().isEmpty(); }));
        EXPECT_EQ(promptMessages(), QStringList{NotOnChannel});
    }

    QStringList promptMessages() const
    {
        QStringList messages;
        for (const PostedNotification& n : recorder.named(IRCConnection::ConnectionDidReceiveError, connection))
            messages.append(n.userInfo.value(QStringLiteral("Message")).toString());
        return messages;
    }
    // Whether the channel still waits for the reply to a request of its own.
    bool waitsForAnything() const
    {
        return channel->waitForChannelModes() || channel->waitForBanList() || channel->waitForBanExceptions()
            || channel->waitForInviteList() || channel->usersInfoRequests() > 0;
    }
    // The lines about the channel we sent once we knew we were out.
    QStringList sentOnceOut() const
    {
        QMutexLocker lock(&m_wireMutex);
        QStringList sent;
        for (const QByteArray& line : m_sentWhileOut) {
            if (line.split(' ').value(1) == "#kicked")
                sent.append(QString::fromUtf8(line));
        }
        return sent;
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> crowd;
    IRCConnection* connection = nullptr;
    IRCChannelPtr channel;

private:
    int m_tap = 0;
    std::atomic<const IRCChannel*> m_watched{nullptr};
    mutable QMutex m_wireMutex;
    QList<QByteArray> m_sentWhileOut;
};

TEST_F(KickedChannelRequestsTest, RequestsStillQueuedWhenTheKickComesAreNeverSent)
{
    expectQueuedRequestsDropped([&] { kickedByTheOperator(); });
}

// A part the window did not ask for (here a raw line) leaves the channel open, and out of it.
TEST_F(KickedChannelRequestsTest, RequestsStillQueuedWhenARawPartIsEchoedAreNeverSent)
{
    expectQueuedRequestsDropped([&] { connection->sendCommand(QStringLiteral("PART #kicked :raw")); });
}

// Sent at once, the join's requests wait in the server, which lets a client's commands through
// only as fast as its penalties allow: the kick overtakes them, and the server refuses each.
TEST_F(KickedChannelRequestsTest, RequestsTheServerStillHeldWhenTheKickCameAreRefusedSilently)
{
    startServer(-1);
    if (IsSkipped() || HasFatalFailure())
        return;
    joinAndGetOut([&] { kickedByTheOperator(); });
    if (HasFatalFailure())
        return;

    // The user then sends a topic to the channel, and a WHOIS whose refusal comes after all the
    // rest: the server answers a client's lines in order.
    connection->sendTOPIC(Kicked, QStringLiteral("typed"));
    connection->sendWHOIS(QStringLiteral("nosuchnick"));
    const QString noSuchNick = QStringLiteral("Nick or channel nosuchnick, does not exist!");
    ASSERT_TRUE(waitUntil([&] { return promptMessages().contains(noSuchNick); }, 60000))
        << promptMessages().join(u'\n').toStdString();
    EXPECT_EQ(promptMessages(), (QStringList{NotOnChannel, noSuchNick}));
    EXPECT_FALSE(waitsForAnything());
}

// Once out of the channel the server tells nothing more of its members: a member who quits
// afterwards is not left in the channel's users list, nor is anyone else.
TEST_F(KickedChannelRequestsTest, AMemberWhoQuitsAfterTheKickIsNotLeftInTheUsersList)
{
    startServer(0);
    if (IsSkipped() || HasFatalFailure())
        return;
    connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("kickme")));
    ASSERT_NE(connection, nullptr);
    connection->sendJOIN(Kicked);
    channel = joinedChannel(connection, Kicked);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("op0")); }));
    kickedByTheOperator();
    ASSERT_TRUE(waitUntil([&] { return !channel->isJoined(); }));
    ASSERT_TRUE(crowd->quit(QStringLiteral("gone"))) << crowd->lastError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !channel->hasUser(QStringLiteral("op0")); }))
        << "op0 is still listed after quitting";
    EXPECT_EQ(channel->numberOfUsers(), 0);
}

} // namespace
