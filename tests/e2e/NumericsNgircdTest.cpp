// The server replies of a real server (ngircd) as the session shows them: the registration with
// its LUSERS counts, message of the day and server clock, WHOIS, WHO and NAMES of another user
// (a raw client of IrcCrowd), the channel list, TIME, MOTD asked for, away, becoming an
// operator and the own user modes.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IrcCrowd.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QRMessage.h"
#include "QStringPrinting.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <ostream>

namespace {

class NumericsNgircdTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        m_showMOTD = QuorPreferences::sharedPreferences()->showMOTD();
        NotificationCenter::defaultCenter()->addObserver(&m_observer, IRCConnection::ConnectionDidReceiveError, nullptr,
                                                         [this](const Notification& n) { sheets.append(n.userInfo); });
        NotificationCenter::defaultCenter()->addObserver(
            &m_observer, IRCConnection::ChannelEntryDidReceiving, nullptr, [this](const Notification& n) {
                listed.append(n.userInfo.value(QStringLiteral("Tokens")).toStringList().value(3));
            });
        QString why;
        const bool started = startServer(&why);
        REQUIRE_PEER(started, why);
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        QuorPreferences::sharedPreferences()->setShowMOTD(m_showMOTD);
    }

    // ngircd with an operator, and one other user in #room.
    bool startServer(QString* why)
    {
        server = Peers::startNgircd(Peers::withOperator(QStringLiteral("boss"), QStringLiteral("secret")), why);
        if (!server)
            return false;
        crowd = IrcCrowd::start(server->port(), 1, why, QStringLiteral("pal"));
        return crowd && crowd->join(QStringLiteral("#room"));
    }

    IRCConnection* connectAndRegister()
    {
        // Registered, and the welcome's requests answered: the end of the MOTD comes last.
        IRCConnection* connection =
            SessionFixture::connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")),
                                               [](IRCConnection* c) { return !c->waitForServerTime(); });
        if (!connection)
            return nullptr;
        // Everything the registration brought is shown before a test asks anything.
        askAll(connection, QString());
        return connection;
    }

    // The lines shown on the connection from index on.
    QStringList linesFrom(IRCConnection* connection, qsizetype index) const
    {
        return recorder.lines(connection).mid(index);
    }

    // Sends line and a PING after it; answers the lines shown until the PONG came back (the
    // replies to line are all in by then).
    QStringList askAll(IRCConnection* connection, const QString& line)
    {
        static int serial = 0;
        const QString mark = QStringLiteral("mark%1").arg(++serial);
        const qsizetype before = recorder.lines(connection).size();
        QuorPreferences::sharedPreferences()->setShowPing(true);
        if (!line.isEmpty())
            connection->sendCommand(line);
        connection->sendCommand(QStringLiteral("PING :") + mark);
        waitUntil([&] {
            for (const QString& shown : linesFrom(connection, before)) {
                if (shown.startsWith(QLatin1String("[RECEIVED PONG ")) && shown.endsWith(mark + u']'))
                    return true;
            }
            return false;
        });
        QStringList shown = linesFrom(connection, before);
        shown.removeIf([](const QString& l) { return l.startsWith(QLatin1String("[RECEIVED PONG ")); });
        return shown;
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> crowd;
    QList<QVariantMap> sheets;
    QStringList listed;

private:
    QObject m_observer;
    bool m_showMOTD = true;
};

TEST_F(NumericsNgircdTest, RegistrationShowsTheServersLinesAndReadsItsClockSilently)
{
    QuorPreferences::sharedPreferences()->setShowMOTD(true);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("- Welcome to the Quor test server")); }));
    QStringList lines = recorder.lines(connection);
    // From the welcome on; the transport's progress lines come first.
    lines = lines.mid(lines.indexOf(QStringLiteral("Welcome to the Internet Relay Network quorbot!~Quor@127.0.0.1")));
    ASSERT_GE(lines.size(), 12) << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("Your host is irc.quor.test, running version ngircd-")));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("This server has been started ")));
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("irc.quor.test ngircd-")));
    EXPECT_EQ(lines.mid(4, 5), (QStringList{"There are 2 users and 0 services on 1 servers", "2 channels formed",
                                            "I have 2 users, 0 services and 0 servers", "Current local users: 2  Max: 2",
                                            "Current global users: 2  Max: 2"}));
    EXPECT_TRUE(lines[9].startsWith(QLatin1String("Highest connection count: ")));
    EXPECT_EQ(lines.mid(10, 2), (QStringList{"- irc.quor.test message of the day", "- Welcome to the Quor test server"}));
    // Server lines come from the server's name as this session knows it.
    for (const PostedNotification& posted : recorder.named(QRMessageNeedDisplay, connection)) {
        if (posted.text == lines[4]) {
            EXPECT_EQ(posted.type, 5);
        }
    }
    // The TIME asked at registration was answered without a line, and the clock read.
    EXPECT_FALSE(recorder.hasLineContaining(connection, QStringLiteral("TIME Reply")));
    const QDateTime serverTime = connection->serverTime();
    ASSERT_TRUE(serverTime.isValid());
    EXPECT_LT(std::abs(serverTime.secsTo(QDateTime::currentDateTimeUtc())), 120);
    // No reply of the registration was left unhandled.
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QLatin1String(":irc.quor.test "))) << line.toStdString();

    // TIME asked by the user is shown.
    connection->sendCommand(QStringLiteral("TIME"));
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral("TIME Reply from irc.quor.test: ")); }));
    const QString reply = recorder.lines(connection).filter(QStringLiteral("TIME Reply from")).first();
    EXPECT_TRUE(reply.contains(QLatin1String(" -- ")) && reply.endsWith(QLatin1String(" UTC"))) << reply.toStdString();
}

TEST_F(NumericsNgircdTest, WhoisWhoAndNamesOfAnotherUser)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);

    QStringList whois = askAll(connection, QStringLiteral("WHOIS pal0"));
    ASSERT_EQ(whois.size(), 5) << whois.join(u'\n').toStdString();
    EXPECT_EQ(whois.mid(0, 4), (QStringList{"WHOIS request for pal0", "The user pal0 (~pal0@127.0.0.1) (Quor test peer pal0)",
                                            "is/was on IRC from server irc.quor.test (Quor test server)",
                                            "is on channels: @#room"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^has been idle from \\d+ sec and connected from \\w{3}, \\d{2} \\w+ \\d{4} "
                                                  "\\d{2}:\\d{2}:\\d{2} \\S+$"))
                    .match(whois[4])
                    .hasMatch())
        << whois[4].toStdString();

    // Our own join: the channel's NAMES and WHO are filed silently into its members.
    const qsizetype before = recorder.lines(connection).size();
    connection->sendJOIN(QStringLiteral("#room"));
    IRCChannelPtr room;
    ASSERT_TRUE(waitUntil([&] {
        room = connection->channelWithName(QStringLiteral("#room"));
        return room && room->channelIsSynchronized();
    }));
    EXPECT_EQ(room->userHostForUser(QStringLiteral("pal0")), QStringLiteral("~pal0@127.0.0.1"));
    EXPECT_EQ(room->userSnapshotWithName(QStringLiteral("pal0"))->realname(), QStringLiteral("Quor test peer pal0"));
    EXPECT_TRUE(room->userIsOperator(QStringLiteral("pal0")));
    for (const QString& line : linesFrom(connection, before))
        EXPECT_FALSE(line.contains(QLatin1String("#room ~pal0"))) << line.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !recorder.named(IRCChannel::UsersDidChange, room.get()).isEmpty(); }));

    // The user's own WHO and NAMES of the channel are shown.
    EXPECT_EQ(askAll(connection, QStringLiteral("WHO #room")),
              (QStringList{"#room quorbot   H   ~Quor@127.0.0.1 (Quor User)", "#room pal0      H@  ~pal0@127.0.0.1 (Quor test peer pal0)"}));
    EXPECT_EQ(askAll(connection, QStringLiteral("NAMES #room")), QStringList{"Public: #room quorbot @pal0"});
    EXPECT_EQ(askAll(connection, QStringLiteral("USERHOST pal0 quorbot")),
              (QStringList{"USERHOST request for pal0", "User: pal0 (~pal0@127.0.0.1)", "USERHOST request for quorbot",
                           "User: quorbot (~Quor@127.0.0.1)"}));
    EXPECT_EQ(askAll(connection, QStringLiteral("ISON pal0 nobody")), QStringList{"pal0 is on"});
    EXPECT_EQ(askAll(connection, QStringLiteral("ISON nobody noone")), QStringList{"None of the nicks asked for is on IRC"});
}

TEST_F(NumericsNgircdTest, TheChannelListReachesTheListWindowOnlyWhenItAsked)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);

    EXPECT_TRUE(askAll(connection, QStringLiteral("LIST")).isEmpty());
    EXPECT_TRUE(listed.isEmpty());

    connection->setWaitForChannelsList(true);
    connection->sendCommand(QStringLiteral("LIST"));
    ASSERT_TRUE(waitUntil([&] { return !recorder.named(IRCConnection::ChannelListDidEnd, connection).isEmpty(); }));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"#room", "&SERVER"}));
    EXPECT_FALSE(connection->waitForChannelsList());
}

TEST_F(NumericsNgircdTest, MotdAwayOperatorAndOwnModes)
{
    QuorPreferences::sharedPreferences()->setShowMOTD(false);
    IRCConnection* connection = connectAndRegister();
    ASSERT_TRUE(connection);
    EXPECT_EQ(askAll(connection, QStringLiteral("LUSERS")).size(), 6);
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("- Welcome to the Quor test server")));

    // A MOTD the user asks for is shown even with the preference off, and only that one.
    connection->sendMOTD();
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("- Welcome to the Quor test server")); }));
    EXPECT_TRUE(waitUntil([&] { return !connection->forceMOTD(); }));
    EXPECT_TRUE(askAll(connection, QStringLiteral("MOTD")).isEmpty());

    connection->sendMarkAway(true);
    ASSERT_TRUE(waitUntil([&] { return connection->isAway() && !sheets.isEmpty(); }));
    EXPECT_EQ(sheets.last(), (QVariantMap{{"Title", "You are now in Away mode!"}, {"Message", ""}, {"Code", 306}}));
    connection->sendMarkAway(false);
    ASSERT_TRUE(waitUntil([&] { return !connection->isAway() && sheets.size() == 2; }));
    EXPECT_EQ(sheets.last().value("Code"), 305);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Leaving away status after 0 dd 0 hh 0 mm \\d+ ss$"))
                    .match(sheets.last().value("Message").toString())
                    .hasMatch())
        << sheets.last().value("Message").toString().toStdString();

    // OPER: the server sets +o and says 381.
    QStringList oper = askAll(connection, QStringLiteral("OPER boss secret"));
    EXPECT_EQ(oper, QStringList{"Your user modes are +o"});
    EXPECT_TRUE(connection->ircOperator());
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets.last(), (QVariantMap{{"Code", 1003}, {"Title", "You are now an IRC Operator"}, {"Message", ""}}));

    EXPECT_EQ(askAll(connection, QStringLiteral("MODE quorbot +iw")), QStringList{"Your user modes are +iw"});
    EXPECT_TRUE(connection->invisible() && connection->wallops());
    EXPECT_EQ(askAll(connection, QStringLiteral("MODE quorbot")), QStringList{"Your user modes are +oiw"});
    EXPECT_EQ(askAll(connection, QStringLiteral("MODE quorbot -w")), QStringList{"Your user modes are -w"});
    EXPECT_FALSE(connection->wallops());
    EXPECT_TRUE(connection->ircOperator() && connection->invisible());
}

} // namespace
