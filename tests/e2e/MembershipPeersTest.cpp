// Membership and modes on a real ngircd: irssi runs the channel as its operator, a crowd of raw
// clients joins, parts, changes nick and quits, and after every step the members and modes our
// channel holds are what irssi lists with /names and /mode. Then the own side: being opped, a
// part we sent as a raw line, an invitation, and wallops (ignored ones unanswered).
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "IrcCrowd.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "QRIgnore.h"
#include "QRIgnoreManager.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>

namespace {

// Our members as irssi lists them: the highest status as its prefix, sorted.
QStringList ourNames(const IRCChannel& channel)
{
    QStringList names;
    for (const IRCUser& user : channel.users()) {
        QString prefix;
        if (user.chanOwner())
            prefix = QStringLiteral("~");
        else if (user.chanAdmin())
            prefix = QStringLiteral("&");
        else if (user.chanOp())
            prefix = QStringLiteral("@");
        else if (user.halfOp())
            prefix = QStringLiteral("%");
        else if (user.voice())
            prefix = QStringLiteral("+");
        names.append(prefix + user.nick());
    }
    names.sort();
    return names;
}

// Modes as "letters|key|limit", the letters sorted: irssi's "+klnt sesame 10" and our flags,
// key and limit read the same way.
QString normalModes(QString letters, const QString& key, int limit)
{
    letters.remove(u'+');
    std::sort(letters.begin(), letters.end());
    return letters + u'|' + key + u'|' + (limit > 0 ? QString::number(limit) : QString());
}

QString irssiModes(const QString& shown)
{
    const QStringList words = shown.split(u' ', Qt::SkipEmptyParts);
    const QString letters = words.value(0);
    QString key;
    int limit = 0;
    qsizetype next = 1;
    for (const QChar letter : letters) {
        if (letter == u'k')
            key = words.value(next++);
        else if (letter == u'l')
            limit = words.value(next++).toInt();
    }
    return normalModes(letters, key, limit);
}

QString ourModes(const IRCChannel& channel)
{
    QString letters = channel.channelModes();
    letters.remove(u'k');
    letters.remove(u'l');
    if (channel.keyedChannel())
        letters += u'k';
    if (channel.maxUsers() > 0)
        letters += u'l';
    return normalModes(letters, channel.keyedChannel() ? channel.channelKey() : QString(), channel.maxUsers());
}

class MembershipPeersTest : public SessionFixture {
protected:
    // ngircd with an operator, and irssi on it.
    void SetUp() override
    {
        SessionFixture::SetUp();
        m_savedAutoJoin = QuorPreferences::sharedPreferences()->autoJoinInvite();
        QString why;
        server = Peers::startNgircd(Peers::withOperator(QStringLiteral("admin"), QStringLiteral("secret")), &why);
        REQUIRE_PEER(server, why);
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
        REQUIRE_PEER(irssi, why);
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences::sharedPreferences()->setAutoJoinInvite(m_savedAutoJoin);
    }

    // irssi makes #c (so it is the channel's operator), then our connection joins it: our
    // channel, or null when that failed. Sets connection.
    IRCChannelPtr joinAfterIrssi()
    {
        if (!irssi->join(QStringLiteral("#c")))
            return nullptr;
        return connectAndJoin(loopbackProfile(server->port(), QStringLiteral("quorbot")), QStringLiteral("#c"),
                              &connection);
    }

    // After a change irssi has shown: our members and modes come to equal what irssi lists.
    static void expectSameAsIrssi(IrssiPeer& irssi, const IRCChannel& channel, const char* step)
    {
        const std::optional<QStringList> names = irssi.names(QStringLiteral("#c"));
        ASSERT_TRUE(names) << step;
        EXPECT_TRUE(waitUntil([&] { return ourNames(channel) == *names; }))
            << step << ": ours " << ourNames(channel).join(u' ').toStdString() << " irssi "
            << names->join(u' ').toStdString();
        const std::optional<QString> modes = irssi.modes(QStringLiteral("#c"));
        ASSERT_TRUE(modes) << step;
        EXPECT_TRUE(waitUntil([&] { return ourModes(channel) == irssiModes(*modes); }))
            << step << ": ours " << ourModes(channel).toStdString() << " irssi " << modes->toStdString();
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    IRCConnection* connection = nullptr;

private:
    bool m_savedAutoJoin = false;
};

TEST_F(MembershipPeersTest, TheModelFollowsEveryChangeAsIrssiSeesIt)
{
    QString why;
    auto crowd = IrcCrowd::start(server->port(), 3, &why);
    REQUIRE_PEER(crowd, why);
    const IRCChannelPtr channel = joinAfterIrssi();
    ASSERT_TRUE(channel);
    expectSameAsIrssi(*irssi, *channel, "own join");

    ASSERT_TRUE(crowd->join(QStringLiteral("#c"))) << crowd->lastError().toStdString();
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("crowd2 [~crowd2@127.0.0.1] has joined #c")));
    expectSameAsIrssi(*irssi, *channel, "crowd joins");

    const struct {
        const char* command;
        const char* irssiShows;
    } modeSteps[] = {
        {"/mode #c +o crowd0", "mode/#c [+o crowd0] by irsbot"},
        {"/mode #c +v crowd1", "mode/#c [+v crowd1] by irsbot"},
        {"/mode #c +b *!*@bad.example", "mode/#c [+b *!*@bad.example] by irsbot"},
        {"/mode #c +kl sesame 10", "mode/#c [+kl sesame 10] by irsbot"},
        {"/mode #c -o+v crowd0 crowd0", "mode/#c [-o+v crowd0 crowd0] by irsbot"},
        {"/mode #c +im-l", "mode/#c [+im-l] by irsbot"},
        // ngircd gives "*" for the key it takes away.
        {"/mode #c -k+o-i sesame quorbot", "mode/#c [-k+o-i * quorbot] by irsbot"},
    };
    for (const auto& step : modeSteps) {
        irssi->type(QString::fromUtf8(step.command));
        ASSERT_TRUE(irssi->waitForLog(QString::fromUtf8(step.irssiShows))) << irssi->logs().toStdString();
        expectSameAsIrssi(*irssi, *channel, step.command);
    }
    EXPECT_TRUE(waitUntil([&] { return channel->banList().contains(QStringLiteral("*!*@bad.example")); }));
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("quorbot")));

    ASSERT_TRUE(crowd->part(QStringLiteral("#c"), QStringLiteral("see you"), 2, 2));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("crowd2 [~crowd2@127.0.0.1] has left #c [see you]")));
    expectSameAsIrssi(*irssi, *channel, "part");
    irssi->type(QStringLiteral("/kick #c crowd1 out you go"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("crowd1 was kicked from #c by irsbot [out you go]")));
    expectSameAsIrssi(*irssi, *channel, "kick");
    ASSERT_TRUE(crowd->raw(0, QStringLiteral("NICK renamed")));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("crowd0 is now known as renamed")));
    expectSameAsIrssi(*irssi, *channel, "nick");
    ASSERT_TRUE(crowd->quit(QStringLiteral("gone home"), 0, 0));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("renamed [~crowd0@127.0.0.1] has quit")));
    expectSameAsIrssi(*irssi, *channel, "quit");

    irssi->type(QStringLiteral("/topic #c a topic: with colons"));
    EXPECT_TRUE(waitUntil([&] { return channel->topic() == QStringLiteral("a topic: with colons"); }))
        << channel->topic().toStdString();
    EXPECT_EQ(channel->topicBy(), QStringLiteral("irsbot"));
}

TEST_F(MembershipPeersTest, OwnPartsInvitationsAndWallops)
{
    const IRCChannelPtr channel = joinAfterIrssi();
    ASSERT_TRUE(channel);

    // A part sent as a raw line, not by closing the window: the channel stays, no longer joined,
    // and joins again.
    connection->sendCommand(QStringLiteral("PART #c :raw part"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("quorbot [~Quor@127.0.0.1] has left #c [raw part]")));
    EXPECT_TRUE(waitUntil([&] { return !channel->isJoined(); }));
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#c")), channel);
    connection->sendJOIN(QStringLiteral("#c"));
    EXPECT_TRUE(joinedChannel(connection, QStringLiteral("#c")));
    expectSameAsIrssi(*irssi, *channel, "rejoin");

    // An invitation asks the user, or with the preference on is followed at once.
    ASSERT_TRUE(irssi->join(QStringLiteral("#party")));
    irssi->type(QStringLiteral("/invite quorbot #party"));
    EXPECT_TRUE(waitUntil([&] { return !recorder.named(IRCConnection::ConnectionDidReceiveError, connection).isEmpty(); }));
    EXPECT_FALSE(connection->channelWithName(QStringLiteral("#party")));
    ASSERT_TRUE(irssi->join(QStringLiteral("#fest")));
    QuorPreferences::sharedPreferences()->setAutoJoinInvite(true);
    irssi->type(QStringLiteral("/invite quorbot #fest"));
    EXPECT_TRUE(joinedChannel(connection, QStringLiteral("#fest")));

    // Wallops from an operator reach us; once ignored they are dropped, and the sender hears
    // nothing back.
    connection->sendMODE(QStringLiteral("quorbot"), QStringLiteral("+w"));
    EXPECT_TRUE(waitUntil([&] { return connection->wallops(); }));
    irssi->type(QStringLiteral("/oper admin secret"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("You are now an IRC Operator")));
    irssi->type(QStringLiteral("/wallops first words"));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("first words")); }));
    connection->ignoreManager()->addIgnore(QStringLiteral("irsbot!*@*"), QRIgnore::Wallops, 0);
    irssi->type(QStringLiteral("/wallops second words"));
    // A message after it shows that everything before it was read.
    irssi->type(QStringLiteral("/msg quorbot after the wallops"));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("after the wallops")); }));
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("second words")));
    // A line to irssi now follows on the wire anything said back to the wallops.
    ASSERT_TRUE(connection->sendCommand(QStringLiteral("PRIVMSG irsbot :read them all")));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("read them all"))) << irssi->logs().toStdString();
    EXPECT_FALSE(irssi->logs().contains(QStringLiteral("is ignoring you"))) << irssi->logs().toStdString();
    connection->ignoreManager()->removeIgnoreWithNick(QStringLiteral("irsbot!*@*"));
}

} // namespace

// Text irssi sends with direction controls it leaves open (an override, an isolate) is shown set
// apart as an isolate in every line that carries it, closed before the program's own words go
// on: a topic ("by" and the setter stay as they are), an away message, a part and a quit reason.
TEST_F(MembershipPeersTest, PeerTextWithOpenDirectionControlsIsSetApartInTheLinesThatShowIt)
{
    const IRCChannelPtr channel = joinAfterIrssi();
    ASSERT_TRUE(channel);
    const QString open = QStringLiteral("\u2068");
    const QString close = QStringLiteral("\u2069");

    const QString topic = QStringLiteral("evil topic \u202E");
    irssi->type(QStringLiteral("/topic #c ") + topic);
    ASSERT_TRUE(waitUntil([&] { return channel->topic() == topic; })) << channel->topic().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLine(channel.get(),
                                QStringLiteral("Topic changed to: \"") + open + topic + close + QStringLiteral("\"\x0F by irsbot"));
    })) << recorder.lines(channel.get()).join(u'\n').toStdString();

    const QString away = QStringLiteral("\u202Eback soon");
    irssi->type(QStringLiteral("/away ") + away);
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("You have been marked as being away")));
    connection->sendCommand(QStringLiteral("WHOIS irsbot"));
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLine(connection, QStringLiteral("is away (") + open + away + close + u')');
    })) << recorder.lines(connection).join(u'\n').toStdString();

    const QString part = QStringLiteral("bye \u202E\u2067now");
    irssi->type(QStringLiteral("/part #c ") + part);
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLineContaining(channel.get(), QStringLiteral(" has left #c (") + open + part + close + close + u')');
    })) << recorder.lines(channel.get()).join(u'\n').toStdString();

    ASSERT_TRUE(irssi->join(QStringLiteral("#c")));
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("irsbot")); }));
    const QString quit = QStringLiteral("gone \u202Efor good");
    irssi->type(QStringLiteral("/quit ") + quit);
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& line : recorder.lines(channel.get())) {
            if (line.startsWith(QStringLiteral("irsbot quit (") + open) && line.endsWith(close + u')')
                && line.contains(quit))
                return true;
        }
        return false;
    })) << recorder.lines(channel.get()).join(u'\n').toStdString();
}
