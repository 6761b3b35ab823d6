// The server query and operator commands typed in a session with a scripted server: the exact
// lines on the wire (trailing texts after ":"), their warnings, and the state checks before and
// after registration.
#include "CommandWireFixture.h"
#include "QRHeldCommands.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <gtest/gtest.h>

namespace {

using ServerCommandsTest = CommandWireFixture;

// One row of the command table: a typed line, the lines that must reach the server in that order,
// and the warning expected in the session. The rows below expect either wire lines or a warning,
// not both, so a command that warns must also send nothing.
struct ServerCommandCase {
    const char* typed;
    QList<QByteArray> wire;
    QString warning; // the one warning shown, or empty for none
};

// All rows run on one session, one after another, so a row must not depend on the away state or
// nick that earlier rows asked for.
TEST_F(ServerCommandsTest, EveryCommandSendsItsExactLineOrWarns)
{
    // This text differs from the preference's default on purpose: the bare /away row expects the
    // default, so it fails if the command sends the session's current away message instead.
    session->setAwayMessage(QStringLiteral("gone fishing"));
    const QByteArray defaultAway = QuorPreferences::sharedPreferences()->defaultAwayMessage().toUtf8();
    // The comparison is exact, down to the space left after STATS and TRACE when no argument is
    // given. Surplus or unusable arguments are dropped: "/ison a b c" sends only a, and "/whowas
    // bob x" loses the x because it is not a number, while "/whowas bob 5" keeps the 5. The -O
    // switch of /who counts before or after the mask and is sent as a trailing o. Free text such
    // as a /kill reason travels after ":", even when it is empty.
    const ServerCommandCase cases[] = {
        {"/who #c", {"WHO #c"}, {}},
        {"/who #c -O", {"WHO #c o"}, {}},
        {"/who -O #c", {"WHO #c o"}, {}},
        {"/whois bob", {"WHOIS bob"}, {}},
        {"/whois irc.x bob", {"WHOIS irc.x bob"}, {}},
        {"/whois", {}, warning("whois", "Missing nick")},
        {"/whowas bob 5", {"WHOWAS bob 5"}, {}},
        {"/whowas bob", {"WHOWAS bob"}, {}},
        {"/whowas bob x", {"WHOWAS bob"}, {}},
        {"/ison a b c", {"ISON a"}, {}},
        {"/ison", {}, warning("ison", "Missing nick")},
        {"/nick newnick", {"NICK newnick"}, {}},
        {"/nick", {}, warning("nick", "Missing nick")},
        {"/away out for lunch", {"AWAY :out for lunch"}, {}},
        {"/away", {"AWAY :" + defaultAway}, {}},
        {"/back whatever", {"AWAY"}, {}},
        {"/motd ignored", {"MOTD"}, {}},
        {"/admin", {"ADMIN"}, {}},
        {"/admin irc.x", {"ADMIN irc.x"}, {}},
        {"/die now", {"DIE"}, {}},
        {"/hash x", {"HASH"}, {}},
        {"/info", {"INFO"}, {}},
        {"/info irc.x", {"INFO irc.x"}, {}},
        {"/lusers", {"LUSERS"}, {}},
        {"/lusers * irc.x", {"LUSERS * irc.x"}, {}},
        {"/note a b", {"NOTE a"}, {}},
        {"/note", {}, warning("note", "Missing arguments")},
        {"/oper admin secret", {"OPER admin secret"}, {}},
        {"/oper admin", {}, warning("oper", "No operator password given!")},
        {"/oper", {}, warning("oper", "Missing nick")},
        {"/rehash", {"REHASH"}, {}},
        {"/squit irc.x going down now", {"SQUIT irc.x :going down now"}, {}},
        {"/squit irc.x", {}, warning("squit", "Missing comment")},
        {"/squit", {}, warning("squit", "Missing server")},
        {"/stats", {"STATS "}, {}},
        {"/stats u", {"STATS u"}, {}},
        {"/time", {"TIME"}, {}},
        {"/time irc.x", {"TIME irc.x"}, {}},
        {"/trace", {"TRACE "}, {}},
        {"/trace irc.x more", {"TRACE irc.x"}, {}},
        {"/version", {"VERSION"}, {}},
        {"/version irc.x", {"VERSION irc.x"}, {}},
        {"/wallops the full text", {"WALLOPS :the full text"}, {}},
        {"/wallops", {}, warning("wallops", "No text to send!")},
        {"/kill bob flooding the net", {"KILL bob :flooding the net"}, {}},
        {"/kill bob", {"KILL bob :"}, {}},
        {"/kill", {}, warning("kill", "Missing nick")},
    };
    for (const ServerCommandCase& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(wireOf(QString::fromUtf8(c.typed), session), c.wire);
        // Comparing the whole filtered list makes a second warning fail the row too, while other
        // displayed lines are ignored. It must come after wireOf, which runs the command.
        EXPECT_EQ(shown(session).filter(QStringLiteral("[parser warning")),
                  c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
    }
}

TEST_F(ServerCommandsTest, AwayNotifyActsInEveryChannelAndQuery)
{
    const IRCChannelPtr channel = joinChannel(QStringLiteral("#c"));
    ASSERT_NE(channel, nullptr);
    // The open query gives the session a second place, besides the channel, where the notice must
    // appear.
    wireOf(QStringLiteral("/query dave"), session);
    ASSERT_TRUE(waitUntil([&] { return session->queryWithName(QStringLiteral("dave")) != nullptr; }));
    // The command is typed in the channel but acts on the whole session: first AWAY, then one
    // action for the channel and one for the query. The literals are split after \x01 because A
    // and C are hex digits and would otherwise be read as part of the escape.
    EXPECT_EQ(wireOf(QStringLiteral("/away -NOTIFY lunch"), channel.get()),
              (QList<QByteArray>{"AWAY :lunch", "PRIVMSG #c :\x01" "ACTION lunch\x01", "PRIVMSG dave :\x01" "ACTION lunch\x01"}));
    // The user's own action must also be displayed in the channel under the user's own nick, not
    // just sent.
    EXPECT_TRUE(waitUntil([&] {
        for (const PostedNotification& posted : recorder.named(QStringLiteral("MessageNeedDisplay"), channel.get())) {
            if (posted.text == QStringLiteral("lunch") && posted.from == QStringLiteral("quorbot"))
                return true;
        }
        return false;
    }));
}

TEST_F(ServerCommandsTest, WithoutAConnectionEachCommandWarnsAndSendsNothing)
{
    // The commands that insist on an argument get one here, so the missing connection is the only
    // thing left to warn about.
    const char* commands[] = {"who", "whois bob", "whowas bob", "ison a", "nick n", "away x", "back", "motd",
                              "die", "hash", "info", "lusers", "note n", "oper a b", "rehash", "squit s c",
                              "stats", "time", "trace", "version", "wallops w", "kill k"};
    QRContext* none = controller.addRawContextWithName(QStringLiteral("raw"));
    ASSERT_NE(none, nullptr);
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(wireOf(QStringLiteral("/") + QString::fromLatin1(command), none).isEmpty());
        // Takes the command word alone, so "oper a b" gives oper, the name the warning carries.
        const QString name = QString::fromLatin1(command).section(u' ', 0, 0);
        // Exactly one line is allowed for each command. HASH is the exception in naming: its
        // warning carries parseCmd_HASH instead of the typed word.
        EXPECT_EQ(shown(none), QStringList{warning(name == QStringLiteral("hash") ? QStringLiteral("parseCmd_HASH") : name,
                                                   QStringLiteral("Invalid irc connection"))});
    }
    // ADMIN without any context has no server at all.
    EXPECT_TRUE(wireOf(QStringLiteral("/admin"), nullptr).isEmpty());
    EXPECT_EQ(shown(nullptr), QStringList{warning(QStringLiteral("admin"), QStringLiteral("You are not on an IRC Server!"))});
}

// A server that never welcomes the client: connected, not registered. What needs the welcome waits
// for it; the rest goes out.
TEST(ServerCommandsUnregisteredTest, CommandsThatNeedRegistrationWaitAndTheOthersSend)
{
    ScriptedServer server;
    NotificationRecorder recorder;
    QuorConnectionController controller;
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    controller.connectWithProfile(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    IRCConnection* session = nullptr;
    // The lambda stores the connection as soon as the recorder has seen one, then waits for it to
    // be connected. Waiting for registration instead would time out, since the welcome never
    // comes.
    ASSERT_TRUE(waitUntil([&] { return (session = recorder.firstConnection()) && session->isConnected(); }));
    // Both registration lines must have arrived before any command is typed, because the check
    // below skips exactly two lines.
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().size() >= 2; })); // NICK and USER
    QRUserParser* parser = QRUserParser::sharedUserParser();
    // These six must be held back until the welcome; none of them may show up on the wire in this
    // test.
    for (const char* typed : {"/nick other", "/msg bob hi", "/join #c", "/ctcp bob version", "/stats", "/wallops w"})
        parser->parseUserCommand(QString::fromLatin1(typed), session);
    for (const char* typed : {"/quote PRIVMSG x :y", "/oper a b", "/lusers", "/who #c"})
        parser->parseUserCommand(QString::fromLatin1(typed), session);
    // The marker goes out last. Once the server has it, whatever was sent earlier has arrived too,
    // so a held command missing from the list was really not sent rather than just late.
    session->sendPING(QStringLiteral("END"));
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING END"); }));
    EXPECT_EQ(server.receivedLines().mid(2),
              (QList<QByteArray>{"PRIVMSG x :y", "OPER a b", "LUSERS", "WHO #c", "PING END"}));
    // Each held command must also be announced in the session, quoted without its leading slash.
    const QStringList lines = recorder.lines(session);
    for (const char* typed : {"nick other", "msg bob hi", "join #c", "ctcp bob version", "stats", "wallops w"})
        EXPECT_TRUE(lines.contains(QRHeldCommands::heldLine(QString::fromLatin1(typed)))) << typed;
    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
}

} // namespace
