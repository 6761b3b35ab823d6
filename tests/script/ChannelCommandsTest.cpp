// The channel commands typed in a session with a scripted server: the exact lines on the wire,
// their warnings, and the channels and queries PART closes.
#include "CommandWireFixture.h"
#include "IRCQuery.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <gtest/gtest.h>

namespace {

using ChannelCommandsTest = CommandWireFixture;

// Types channel commands into a registered session and compares the exact lines the server
// received. A table covers the forms of each command, with all rows run in order in one session
// that has joined #c. Two further tests follow commands whose result depends on earlier state: a
// channel key, a selected channel, or windows that are open. The connection works on its own
// thread, so changes in the session are waited for before the next step relies on them.
struct Case {
    // True types the line in the window of #c, false in that of the session, where a command such
    // as /op has no channel to act on.
    bool inChannel;
    const char* typed;
    // An empty list is a check too: nothing at all may reach the server.
    QList<QByteArray> wire;
    QString warning; // the one warning shown, or empty for none
};

TEST_F(ChannelCommandsTest, EveryCommandSendsItsExactLinesOrWarns)
{
    const IRCChannelPtr channel = joinChannel(QStringLiteral("#c"));
    ASSERT_NE(channel, nullptr);
    // A name without a channel prefix gets "#", while "&local" stays as it is; in "/join a b,c"
    // the second word is passed on untouched as keys. Member and ban commands send one MODE for
    // each name, so "/op a b,c" gives three lines. Some rows expect neither a line nor a warning,
    // such as "/op" in a channel without a nick. "/part" warns under the name leave.
    const Case cases[] = {
        {false, "/join foo,#bar secret", {"JOIN #foo,#bar secret"}, {}},
        {false, "/join &local", {"JOIN &local"}, {}},
        {false, "/join a b,c", {"JOIN #a b,c"}, {}},
        {false, "/join", {}, warning("join", "Missing channel")},
        {false, "/topic #c", {"TOPIC #c"}, {}},
        {false, "/topic #c a new topic", {"TOPIC #c :a new topic"}, {}},
        {false, "/topic", {}, warning("topic", "Missing channel")},
        // In a channel a first word that names no channel is the start of its new topic.
        {true, "/topic Quor topic test", {"TOPIC #c :Quor topic test"}, {}},
        {true, "/topic welcome", {"TOPIC #c :welcome"}, {}},
        {true, "/topic #other a topic", {"TOPIC #other :a topic"}, {}},
        {true, "/topic #c", {"TOPIC #c"}, {}},
        {false, "/invite bob #c", {"INVITE bob #c"}, {}},
        {false, "/invite bob", {}, {}},
        {false, "/invite", {}, warning("invite", "Missing nick")},
        {false, "/kick #c bob", {"KICK #c bob"}, {}},
        {false, "/kick #c bob go away now", {"KICK #c bob :go away now"}, {}},
        {false, "/kick #c", {}, warning("kick", "Missing nick")},
        {false, "/kick", {}, warning("kick", "Missing channel")},
        // In a channel a first word that names no channel is the nick to kick from it.
        {true, "/kick bob", {"KICK #c bob"}, {}},
        {true, "/kick bob go away now", {"KICK #c bob :go away now"}, {}},
        {true, "/kick #other bob bye", {"KICK #other bob :bye"}, {}},
        {true, "/kick", {}, warning("kick", "Missing nick")},
        {false, "/mode #c +l 20", {"MODE #c +l 20"}, {}},
        {false, "/mode #c +ov a b", {"MODE #c +ov a b"}, {}},
        {false, "/mode #c", {"MODE #c"}, {}},
        {false, "/mode quorbot +i", {"MODE quorbot +i"}, {}},
        {false, "/mode", {}, warning("mode", "Missing target")},
        {false, "/op bob", {}, warning("op", "This is not a channel")},
        {false, "/ban *!*@h", {}, warning("ban", "This is not a channel")},
        {false, "/cycle", {}, warning("cycle", "This is not a channel")},
        {false, "/part", {}, warning("leave", "Missing channel list")},
        {true, "/op a b,c", {"MODE #c +o a", "MODE #c +o b", "MODE #c +o c"}, {}},
        {true, "/op", {}, {}},
        {true, "/deop a", {"MODE #c -o a"}, {}},
        {true, "/deop", {}, warning("deop", "Missing nick")},
        {true, "/voice a,b", {"MODE #c +v a", "MODE #c +v b"}, {}},
        {true, "/voice", {}, {}},
        {true, "/devoice a", {"MODE #c -v a"}, {}},
        {true, "/devoice", {}, warning("devoice", "Missing nick")},
        {true, "/hop a", {"MODE #c +h a"}, {}},
        {true, "/dehop a", {"MODE #c -h a"}, {}},
        {true, "/dehop", {}, warning("dehop", "Missing nick")},
        {true, "/ban *!*@host", {"MODE #c +b *!*@host"}, {}},
        {true, "/ban", {}, warning("ban", "Missing nick")},
        {true, "/unban *!*@host x!*@*", {"MODE #c -b *!*@host", "MODE #c -b x!*@*"}, {}},
        {true, "/unban", {}, {}},
    };
    for (const Case& c : cases) {
        // Names the typed line in a failure, since the checks below are the same for each row.
        SCOPED_TRACE(c.typed);
        // The two choices have different pointer types, so one is cast to the base class they
        // share.
        QRContext* context = c.inChannel ? static_cast<QRContext*>(channel.get()) : session;
        // Has to come before shown, which starts from the point that wireOf notes just before it
        // runs the line.
        EXPECT_EQ(wireOf(QString::fromUtf8(c.typed), context), c.wire);
        // Other lines the command shows are ignored, but a second warning would fail the row.
        QStringList warnings = shown(context).filter(QStringLiteral("[parser warning"));
        EXPECT_EQ(warnings, c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
    }
}

TEST_F(ChannelCommandsTest, CycleRejoinsWithTheKeyAndInviteTakesTheSelectedChannel)
{
    const IRCChannelPtr channel = joinChannel(QStringLiteral("#c"));
    ASSERT_NE(channel, nullptr);
    // Built from the preference, so the test holds whatever the default message is.
    const QByteArray leave = "PART #c :" + QuorPreferences::sharedPreferences()->defaultLeaveMessage().toUtf8();
    // No key is set yet, so the JOIN carries the name alone.
    EXPECT_EQ(wireOf(QStringLiteral("/cycle"), channel.get()), (QList<QByteArray>{leave, "JOIN #c"}));
    server.send(":bob!b@h MODE #c +k sesame\r\n");
    // The mode change arrives on the connection's thread; cycling before it is stored would rejoin
    // without the key.
    ASSERT_TRUE(waitUntil([&] { return channel->keyedChannel(); }));
    // The word typed after the command is neither sent as the reason nor used as a key.
    EXPECT_EQ(wireOf(QStringLiteral("/cycle whatever"), channel.get()), (QList<QByteArray>{leave, "JOIN #c sesame"}));
    // The window stays.
    EXPECT_EQ(session->channelWithName(QStringLiteral("#c")), channel);

    // The session's window is no channel, so /invite falls back on the selected one; with none
    // selected, the table's "/invite bob" sends nothing.
    controller.setCurrentChannel(channel);
    EXPECT_EQ(wireOf(QStringLiteral("/invite dave"), session), QList<QByteArray>{"INVITE dave #c"});
    controller.setCurrentChannel(nullptr);
}

TEST_F(ChannelCommandsTest, PartLeavesOpenChannelsWithTheDefaultMessageOrTheCurrentOneWithTheWordsTyped)
{
    ASSERT_NE(joinChannel(QStringLiteral("#c")), nullptr);
    ASSERT_NE(joinChannel(QStringLiteral("#foo")), nullptr);
    ASSERT_NE(joinChannel(QStringLiteral("&local")), nullptr);
    const QByteArray message = QuorPreferences::sharedPreferences()->defaultLeaveMessage().toUtf8();
    const IRCChannelPtr c = session->channelWithName(QStringLiteral("#c"));

    // Words after a list that names channels are read but never sent.
    EXPECT_EQ(wireOf(QStringLiteral("/part zzz"), session), QList<QByteArray>{});
    // "foo" is matched to the open #foo, and each channel gets a PART of its own with the default
    // message.
    EXPECT_EQ(wireOf(QStringLiteral("/part foo,&local words not sent"), session),
              (QList<QByteArray>{"PART #foo :" + message, "PART &local :" + message}));
    // The window closes some time after the line has been sent, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !session->channelWithName(QStringLiteral("#foo")); }));
    // In a channel, words that name no open channel are the reason for leaving this one.
    EXPECT_EQ(wireOf(QStringLiteral("/part bye now"), c.get()), QList<QByteArray>{"PART #c :bye now"});
    // The old #c must be gone before the next join, or the lookup could find it in place of the
    // new one.
    EXPECT_TRUE(waitUntil([&] { return !session->channelWithName(QStringLiteral("#c")); }));
    ASSERT_NE(joinChannel(QStringLiteral("#c")), nullptr);
    // Looked up again because c still holds the channel that was left. The temporary pointer lives
    // until the whole comparison is done.
    EXPECT_EQ(wireOf(QStringLiteral("/part"), session->channelWithName(QStringLiteral("#c")).get()),
              QList<QByteArray>{"PART #c :" + message});
    EXPECT_TRUE(waitUntil([&] { return !session->channelWithName(QStringLiteral("#c")); }));

    // In a query window PART closes the query; nothing goes to the server.
    wireOf(QStringLiteral("/query dave"), session);
    ASSERT_TRUE(waitUntil([&] { return session->queryWithName(QStringLiteral("dave")) != nullptr; }));
    // Holding the shared pointer keeps the query alive while the line typed in it makes the
    // session drop it.
    const std::shared_ptr<IRCQuery> query = session->queryWithName(QStringLiteral("dave"));
    // /leave is used here in place of /part; the empty list shows that closing a query sends no
    // PART.
    EXPECT_EQ(wireOf(QStringLiteral("/leave"), query.get()), QList<QByteArray>{});
    EXPECT_TRUE(waitUntil([&] { return !session->queryWithName(QStringLiteral("dave")); }));
}

} // namespace
