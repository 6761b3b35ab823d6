// What the outgoing commands do, seen by a second real client (irssi in tmux) on the same ngircd:
// channel and private messages, a notice, a message split into lines, and a CTCP request that
// irssi answers.
#include "ConnectionHarness.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IrssiPeer.h"
#include "JoinedSession.h"
#include "Peers.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>

namespace {

TEST(OutgoingIrssiTest, MessagesNoticesAndCtcpReachARealClient)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    auto irssi = IrssiPeer::start(server->port(), QStringLiteral("peerbot"), &why);
    REQUIRE_PEER(irssi, why);


    // We join first, then irssi (invisible users are listed only to members of the channel).
    JoinedSession quorbot;
    ASSERT_NO_FATAL_FAILURE(quorbot.join(server->port(), QStringLiteral("quorbot"), QStringLiteral("#quor")));
    IRCConnection* c = quorbot.connection;
    const IRCChannelPtr& channel = quorbot.channel;
    const NotificationRecorder& recorder = quorbot.recorder;
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor"))) << irssi->screen().toStdString();
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("peerbot")); }))
        << recorder.lines(c).join(u'\n').toStdString();

    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("#quor"), QStringLiteral("hello channel")), SendResult::Sent);
    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("peerbot"), QStringLiteral("hello nick")), SendResult::Sent);
    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("#quor"), QStringLiteral("first part\nsecond part")), SendResult::Sent);
    EXPECT_EQ(c->sendNOTICE(QStringLiteral("#quor"), QStringLiteral("a channel notice")), SendResult::Sent);
    EXPECT_EQ(c->sendCTCPVERSION(QStringLiteral("peerbot")), SendResult::Sent);

    EXPECT_TRUE(waitUntil([&] {
        const QString logs = irssi->logs();
        return logs.contains(QStringLiteral("quorbot> hello channel")) && logs.contains(QStringLiteral("<quorbot> hello nick"))
            && logs.contains(QStringLiteral("quorbot> first part")) && logs.contains(QStringLiteral("quorbot> second part"))
            && logs.contains(QStringLiteral("-quorbot:#quor- a channel notice"));
    }, 15000)) << irssi->logs().toStdString();
    // irssi answers the CTCP request with a notice of its version.
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLineContaining(c, QStringLiteral("[peerbot] VERSION reply: irssi"));
    }, 15000)) << recorder.lines(c).join(u'\n').toStdString();

    server->stop();
    quorbot.controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
}

} // namespace
