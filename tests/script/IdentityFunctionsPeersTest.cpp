// The identity and channel functions on a real session: ngircd, our connection and irssi in one
// channel. What the functions answer equals what the registry and irssi show: our nick, the
// connection and channel identifiers, the channel's members, and a ban mask built from irssi's
// real address that keeps irssi out of the channel.
#include "FunctionsFixture.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "IrssiPeer.h"
#include "PeerSessionConnect.h"
#include "Peers.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"

namespace {

QStringList withoutPrefixes(QStringList names)
{
    for (QString& name : names) {
        while (!name.isEmpty() && QStringLiteral("~&@%+").contains(name.front()))
            name.remove(0, 1);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

class IdentityFunctionsPeersTest : public FunctionsFixture {
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        m_queueTimeout = preferences->dataQueueTimeout();
        preferences->setDataQueueTimeout(0.0f);
        QString why;
        server = Peers::startNgircd(Peers::NgircdConfig{}, &why);
        REQUIRE_PEER(server, why);
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
        REQUIRE_PEER(irssi, why);
    }
    void TearDown() override
    {
        EXPECT_TRUE(registry->closeAllConnectionsAndWait(QStringLiteral("bye"), 10000));
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(m_queueTimeout);
        FunctionsFixture::TearDown();
    }

    // Our session registered on the test server as nick, or null.
    IRCConnection* connect(const QString& nick) { return connectRegistered(server->port(), nick); }

    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;

private:
    float m_queueTimeout = 0.0f;
};

TEST_F(IdentityFunctionsPeersTest, FunctionsAnswerWhatTheSessionAndIrssiShow)
{
    IRCConnection* connection = connect(QStringLiteral("quorbot"));
    ASSERT_TRUE(connection);
    connection->sendJOIN(QStringLiteral("#c"));
    IRCChannelPtr channel;
    ASSERT_TRUE(waitUntil([&] {
        channel = connection->channelWithName(QStringLiteral("#c"));
        return channel && channel->isJoined() && !channel->waitForNames();
    }));
    ASSERT_TRUE(irssi->join(QStringLiteral("#c")));
    ASSERT_TRUE(waitUntil([&] { return channel->userSnapshotWithName(QStringLiteral("irsbot")).has_value(); }));

    // Who we are, and where.
    const QString connectionID = connection->stringContextID();
    const QString channelID = channel->stringContextID();
    const QString me = value(QStringLiteral("$me()"), channel.get());
    EXPECT_EQ(me, QStringLiteral("quorbot"));
    EXPECT_EQ(value(QStringLiteral("$me(%1)").arg(channelID)), me);
    EXPECT_EQ(value(QStringLiteral("$server(127.0.0.1,QUORBOT)")), connectionID);
    EXPECT_EQ(value(QStringLiteral("$context(127.0.0.1)")), connectionID);
    EXPECT_EQ(value(QStringLiteral("$context(,quorbot)")), connectionID);
    EXPECT_EQ(value(QStringLiteral("$context(,nobody)")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$console()"), channel.get()), connectionID);
    EXPECT_EQ(value(QStringLiteral("$target()"), connection), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(value(QStringLiteral("$channel(#c)"), connection), channelID);
    EXPECT_EQ(value(QStringLiteral("$channel(#c,%1)").arg(connectionID)), channelID);
    EXPECT_EQ(value(QStringLiteral("$target(%1)").arg(channelID)), QStringLiteral("#c"));
    EXPECT_EQ(value(QStringLiteral("$window(#c)")), channelID);

    // The members, as irssi lists them: we made the channel, so irssi shows us as its operator.
    const std::optional<QStringList> names = irssi->names(QStringLiteral("#c"));
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->contains(QStringLiteral("@") + me)) << names->join(u' ').toStdString();
    channel->setSelectedUsers(channel->users());
    QStringList selected = value(QStringLiteral("$selected(%1)").arg(channelID)).split(u',');
    selected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(selected, withoutPrefixes(*names));

    // irssi's address as the session learnt it from its JOIN: banned with it, irssi cannot rejoin.
    const QString mask = value(QStringLiteral("$mask(irsbot,3)"), channel.get());
    EXPECT_TRUE(mask.startsWith(QStringLiteral("irsbot!*@"))) << mask.toStdString();
    EXPECT_NE(QuorExtension::hostPart(mask), QStringLiteral("*")) << mask.toStdString();
    connection->sendMODE(QStringLiteral("#c"), QStringLiteral("+b"), mask);
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("+b ") + mask));
    irssi->type(QStringLiteral("/part #c"));
    ASSERT_TRUE(waitUntil([&] { return !channel->userSnapshotWithName(QStringLiteral("irsbot")).has_value(); }));
    irssi->type(QStringLiteral("/join #c"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("You are banned"))) << irssi->logs().right(600).toStdString();
    // The server refused before irssi showed it: no join of irssi reached us.
    EXPECT_FALSE(channel->userSnapshotWithName(QStringLiteral("irsbot")).has_value());
}

} // namespace
