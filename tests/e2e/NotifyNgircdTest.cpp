// The notify list against a real server (ngircd) with real users (IrcCrowd clients and irssi):
// the session polls the entries of its profile in USERHOST lines of at most five nicks, shows who
// comes on line and who leaves, fires the events and asks the actions, and follows changes of
// the list. The poll times are shortened; their order and batches are as in the client.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "IrcCrowd.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRMessage.h"
#include "QRNotifyList.h"
#include "QRNotifyManager.h"
#include "QStringPrinting.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

class NotifyNgircdTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        crowd = IrcCrowd::start(server->port(), 10, &why, QStringLiteral("pal"));
        REQUIRE_PEER(crowd, why);
        QRNotifyManager::setPollTimes(50, 500, 100);
        list = std::make_unique<QRNotifyList>(m_dir.filePath(QStringLiteral("Notifies.plist")));
        IRCEngineServices::setNotifyService(list.get());
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        IRCEngineServices::setNotifyService(nullptr);
        QRNotifyManager::setPollTimes(QRNotifyManager::StartDelayMs, QRNotifyManager::PollIntervalMs,
                                      QRNotifyManager::RetryDelayMs);
    }

    // The USERHOST lines the session sent, in order.
    QStringList userhostLines() const
    {
        QStringList sent;
        for (const QStringList& params : events.paramsOf(QStringLiteral("OnSendRaw"))) {
            if (params.value(0).startsWith(QLatin1String("USERHOST ")))
                sent.append(params.value(0));
        }
        return sent;
    }

    QStringList eventParams(const char* type) const
    {
        QStringList all;
        for (const QStringList& params : events.paramsOf(QString::fromLatin1(type)))
            all.append(params.join(u' '));
        return all;
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> crowd;
    std::unique_ptr<QRNotifyList> list;
    FakeScriptEvents events;
    FakeActions actions;

private:
    QTemporaryDir m_dir;
};

TEST_F(NotifyNgircdTest, TheEntriesOfTheProfileArePolledAndTheirComingAndGoingReported)
{
    QString why;
    std::unique_ptr<IrssiPeer> irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
    REQUIRE_PEER(irssi, why);
    // Twelve watched entries: nine users on line, one whose address does not match its mask,
    // irssi (for this profile only) and one nobody uses. The entry of another profile is not asked.
    for (int i = 0; i < 9; ++i)
        list->addNotifyWithNick(crowd->nick(i));
    list->addNotifyWithNick(crowd->nick(9), {QStringLiteral("*@evil.host")}, 0);
    list->addNotifyWithNick(QStringLiteral("irsbot"), {QStringLiteral("*@*")}, 1);
    list->addNotifyWithNick(QStringLiteral("ghost"));
    list->addNotifyWithNick(QStringLiteral("pal0"), {}, 99);

    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot"), 1));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("irsbot is on")); }));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(recorder.hasLine(connection, crowd->nick(i) + QStringLiteral(" is on"))) << i;
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("pal9 is on")));
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("ghost is on")));

    // One round: 5, 5 and 2 nicks, each line after the answer to the one before.
    const QStringList round = userhostLines().mid(0, 3);
    ASSERT_EQ(round.size(), 3);
    EXPECT_EQ(round[0], QStringLiteral("USERHOST pal0 pal1 pal2 pal3 pal4"));
    EXPECT_EQ(round[1], QStringLiteral("USERHOST pal5 pal6 pal7 pal8 pal9"));
    EXPECT_EQ(round[2], QStringLiteral("USERHOST irsbot ghost"));

    // The on-line line is the connection's, from the nick; the event carries nick!user@host.
    for (const PostedNotification& n : recorder.named(QRMessageNeedDisplay, connection)) {
        if (n.text == QStringLiteral("irsbot is on")) {
            EXPECT_EQ(n.type, 4);
            EXPECT_EQ(n.from, QStringLiteral("irsbot"));
        }
    }
    const QStringList online = eventParams("OnNotifyOnLine");
    EXPECT_EQ(online.size(), 10);
    EXPECT_TRUE(std::any_of(online.cbegin(), online.cend(), [](const QString& p) {
        return p.startsWith(QLatin1String("irsbot!")) && p.contains(u'@') && !p.endsWith(QLatin1String("*@*"));
    })) << online.join(u',').toStdString();
    int onLineActions = 0;
    for (const FakeActions::Evaluation& e : actions.evaluations())
        onLineActions += e.event == IRCActions::NotifyOnLine;
    EXPECT_EQ(onLineActions, 10);
    EXPECT_FALSE(recorder.named(QRNotifyList::NotifiesDidChange, connection).isEmpty());
    EXPECT_TRUE(list->notifyWithNick(QStringLiteral("irsbot"))->isOnlineOnConnection(connection));

    // irssi quits: the next round reports it gone.
    irssi.reset();
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("irsbot is off")); }));
    const QStringList offline = eventParams("OnNotifyOffLine");
    ASSERT_EQ(offline.size(), 1);
    EXPECT_TRUE(offline[0].startsWith(QLatin1String("irsbot!")));
    EXPECT_FALSE(list->notifyWithNick(QStringLiteral("irsbot"))->isOnlineOnConnection(connection));

    // A removed entry is no longer asked about; nothing is reported twice.
    list->removeNotifyWithNick(QStringLiteral("pal0"), 1);
    const qsizetype sentBefore = userhostLines().size();
    ASSERT_TRUE(waitUntil([&] { return userhostLines().size() >= sentBefore + 4; }));
    for (const QString& sent : userhostLines().mid(sentBefore + 1))
        EXPECT_FALSE(sent.contains(QLatin1String("pal0 "))) << sent.toStdString();
    EXPECT_EQ(eventParams("OnNotifyOnLine").size(), 10);
}

TEST_F(NotifyNgircdTest, EachSessionPollsTheEntriesOfItsOwnProfileAndOfEveryProfile)
{
    list->addNotifyWithNick(crowd->nick(0), {}, 7);
    list->addNotifyWithNick(crowd->nick(1), {}, 0);
    controller.connectWithProfile(loopbackProfile(server->port(), QStringLiteral("quorseven"), 7));
    controller.connectWithProfile(loopbackProfile(server->port(), QStringLiteral("quoreight"), 8));
    ASSERT_TRUE(waitUntil([&] { return recorder.connections().size() == 2; }));
    IRCConnection* seven = recorder.connections()[0];
    IRCConnection* eight = recorder.connections()[1];
    if (seven->profileID() != 7)
        std::swap(seven, eight);
    ASSERT_TRUE(waitUntil([&] {
        return recorder.hasLine(seven, QStringLiteral("pal0 is on")) && recorder.hasLine(seven, QStringLiteral("pal1 is on"))
            && recorder.hasLine(eight, QStringLiteral("pal1 is on"));
    }));
    QStringList sentBySeven, sentByEight;
    for (const FakeScriptEvents::Call& call : events.callsOf(QStringLiteral("OnSendRaw"))) {
        const QString sent = call.params.value(0);
        if (!sent.startsWith(QLatin1String("USERHOST ")))
            continue;
        (call.context == seven ? sentBySeven : sentByEight).append(sent);
    }
    ASSERT_FALSE(sentBySeven.isEmpty());
    ASSERT_FALSE(sentByEight.isEmpty());
    EXPECT_EQ(sentBySeven.first(), QStringLiteral("USERHOST pal0 pal1"));
    EXPECT_EQ(sentByEight.first(), QStringLiteral("USERHOST pal1"));
    EXPECT_FALSE(recorder.hasLine(eight, QStringLiteral("pal0 is on")));
    // The shared entry is on line through each session on its own: closing one leaves the other.
    const std::shared_ptr<QRNotify> shared = list->notifyWithNick(QStringLiteral("pal1"));
    EXPECT_TRUE(shared->isOnlineOnConnection(seven));
    EXPECT_TRUE(shared->isOnlineOnConnection(eight));
    eight->closeConnection();
    ASSERT_TRUE(waitUntil([&] { return !shared->isOnlineOnConnection(eight); }));
    EXPECT_TRUE(shared->isOnlineOnConnection(seven));
}

TEST_F(NotifyNgircdTest, AHaltedReportHidesItsLineButTheActionsStillRun)
{
    events.halting = {QStringLiteral("OnNotifyOnLine")};
    list->addNotifyWithNick(crowd->nick(0));
    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot"), 1));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !actions.performances().isEmpty(); }));
    EXPECT_EQ(eventParams("OnNotifyOnLine").size(), 1);
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("pal0 is on")));
    EXPECT_EQ(connection->lastIsOnUser(), QStringLiteral("pal0"));
}

TEST_F(NotifyNgircdTest, TheUsersOwnUserhostIsShownToTheUser)
{
    list->addNotifyWithNick(crowd->nick(0));
    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot"), 1));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("pal0 is on")); }));
    const qsizetype before = recorder.lines(connection).size();
    connection->sendUSERHOST(QStringLiteral("pal1"));
    EXPECT_TRUE(waitUntil([&] {
        const QStringList shown = recorder.lines(connection).mid(before);
        return std::any_of(shown.cbegin(), shown.cend(), [](const QString& l) { return l.contains(QLatin1String("pal1")); });
    })) << recorder.lines(connection).mid(before).join(u'\n').toStdString();
}

} // namespace
