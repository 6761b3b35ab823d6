// The message commands typed in a session with a scripted server: the exact lines on the wire,
// the warnings and refusal lines shown, and that no text adds a second command to a line.
#include "CommandWireFixture.h"
#include "FakeAppServices.h"
#include "IRCQuery.h"
#include "QRUserParser.h"
#include "QRCommandServices.h"
#include "TestWait.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class MessageCommandsTest : public CommandWireFixture {
protected:
    enum class Where { Console, Channel, None };

    // The wire lines must match exactly and in order, whereas shown names lines that have to be
    // among those displayed.
    struct Case {
        Where where;
        const char* typed;
        QList<QByteArray> wire;
        QStringList shown;
    };

    // Runs one typed line in the context its case names and compares both what was sent and what
    // was shown.
    void check(const Case& c, IRCChannel* channel)
    {
        // The casts give both branches the common base pointer the conditional operator needs.
        // None ends up as a null context, which is how a line typed without a connection is tried.
        QRContext* context = c.where == Where::Console ? static_cast<QRContext*>(session)
                             : c.where == Where::Channel ? static_cast<QRContext*>(channel) : nullptr;
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(wireOf(QString::fromUtf8(c.typed), context), c.wire);
        const QStringList lines = shown(context);
        for (const QString& line : c.shown)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\nshown:\n" << lines.join(u'\n').toStdString();
        const auto isWarning = [](const QString& line) { return line.startsWith(QStringLiteral("[parser warning")); };
        // Other lines may be shown besides the expected ones, but the number of parser warnings
        // has to agree. A case with an empty shown list therefore still fails when a warning turns
        // up.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isWarning),
                  std::count_if(c.shown.begin(), c.shown.end(), isWarning))
            << lines.join(u'\n').toStdString();
    }
};

// This line lacks the parser warning prefix, so check looks for it by its text and does not count
// it as a warning.
const QString Self = QStringLiteral("You may not send a message or open query to yourself!");

TEST_F(MessageCommandsTest, EveryCommandSendsItsExactLinesOrWarns)
{
    // Only quorbot and bob carry the @, so they are the two who receive the operator messages
    // below; carol with + and dave are left out. The session's own nick, quorbot, is among the
    // receivers.
    const IRCChannelPtr channel = joinChannel(QStringLiteral("#c"), "@quorbot @bob +carol dave");
    ASSERT_NE(channel, nullptr);
    using W = Where;
    // MSG drops the own nick whatever its case and still serves the other targets, while PRIVMSG
    // sends to it. CTCP puts the command word in capitals but keeps its argument, as in PING now.
    // A bare CTCP and an OMSG to a channel not joined do nothing silently, and ONOTICE without
    // text warns under the name omsg. Literals such as "\x01" "ACTION" are split because a
    // hexadecimal escape would otherwise take in the A, or the C of CLIENTINFO, as a further
    // digit.
    const Case cases[] = {
        {W::Console, "/msg bob,alice hello there", {"PRIVMSG bob :hello there", "PRIVMSG alice :hello there"}, {}},
        {W::Console, "/msg QuorBot,bob hi", {"PRIVMSG bob :hi"}, {Self}},
        {W::Console, "/msg quorbot hi", {}, {Self}},
        {W::Console, "/msg #chan", {}, {warning("msg", "No text to send")}},
        {W::Console, "/msg", {}, {warning("msg", "Missing nick")}},
        {W::Console, "/privmsg", {}, {warning("privmsg", "Target missing")}},
        {W::Console, "/privmsg a,b x y", {"PRIVMSG a :x y", "PRIVMSG b :x y"}, {}},
        {W::Console, "/privmsg quorbot to myself", {"PRIVMSG quorbot :to myself"}, {}},
        {W::Console, "/notice bob some text", {"NOTICE bob :some text"}, {}},
        {W::Console, "/notice", {}, {warning("notice", "Target missing")}},
        {W::Console, "/say hi", {}, {warning("say", "Invalid irc connection")}},
        {W::Console, "/me waves", {}, {warning("me", "You are not on a channel or DCC Chat")}},
        {W::Console, "/quote PRIVMSG x :y z", {"PRIVMSG x :y z"}, {}},
        {W::Console, "/quote", {}, {warning("quote", "Missing raw data")}},
        {W::Console, "/ctcp bob version", {"PRIVMSG bob :\x01VERSION\x01"}, {}},
        {W::Console, "/ctcp bob,alice PING now", {"PRIVMSG bob :\x01PING now\x01", "PRIVMSG alice :\x01PING now\x01"}, {}},
        {W::Console, "/ctcp bob ClientInfo", {"PRIVMSG bob :\x01" "CLIENTINFO\x01"}, {}},
        {W::Console, "/ctcp bob", {"PRIVMSG bob :\x01\x01"}, {}},
        {W::Console, "/ctcp", {}, {}},
        {W::Console, "/omsg #c to the ops", {"PRIVMSG quorbot :to the ops", "PRIVMSG bob :to the ops"}, {}},
        {W::Console, "/omsg #notjoined hi", {}, {}},
        {W::Console, "/omsg hi", {}, {warning("omsg", "You are not in a channel")}},
        {W::Console, "/onotice #c", {}, {warning("omsg", "No text to send")}},
        {W::Channel, "/say hello there", {"PRIVMSG #c :hello there"}, {}},
        {W::Channel, "/me waves", {"PRIVMSG #c :\x01" "ACTION waves\x01"}, {}},
        {W::Channel, "/me", {}, {warning("me", "Missing action")}},
        {W::Channel, "/omsg hello all", {"PRIVMSG quorbot :hello all", "PRIVMSG bob :hello all"}, {}},
        {W::Channel, "/onotice hello ops", {"NOTICE quorbot :hello ops", "NOTICE bob :hello ops"}, {}},
        {W::Channel, "/omsg #x hi", {}, {warning("omsg", "Invalid irc connection")}},
        {W::None, "/msg bob hi", {}, {warning("msg", "Invalid irc connection")}},
        {W::None, "/privmsg bob hi", {}, {warning("privmsg", "Invalid irc connection")}},
        {W::None, "/ctcp bob version", {}, {warning("ctcp", "Invalid irc connection")}},
    };
    // All cases share one session and one channel, so a row must not leave behind a state that
    // changes the next.
    for (const Case& c : cases)
        check(c, channel.get());
}

TEST_F(MessageCommandsTest, OperatorNoticeUsesWallchopsWhenTheServerAnnouncedIt)
{
    const IRCChannelPtr channel = joinChannel(QStringLiteral("#c"), "@quorbot @bob");
    ASSERT_NE(channel, nullptr);
    server.send(":srv 005 quorbot WALLCHOPS CHANTYPES=# :are supported by this server\r\n");
    // The server's line arrives independently of the test, so the flag has to be seen before
    // typing. Without the wait, ONOTICE could still send a NOTICE to each operator.
    ASSERT_TRUE(waitUntil([&] { return session->isupportContainsFlag(QChar(), QStringLiteral("WALLCHOPS")); }));
    // One line to the channel replaces the two notices that quorbot and bob would get otherwise.
    EXPECT_EQ(wireOf(QStringLiteral("/onotice hi all"), channel.get()), QList<QByteArray>{"WALLCHOPS #c :hi all"});
}

TEST_F(MessageCommandsTest, CtcpPingCarriesTheTimeAndQueryOpensItsWindow)
{
    // A PING typed without an argument is given a number of at least ten digits; one typed with an
    // argument keeps that, as the table above shows with now.
    const QList<QByteArray> ping = wireOf(QStringLiteral("/ctcp bob ping"), session);
    // This has to be an ASSERT, since the first element is read right after it.
    ASSERT_EQ(ping.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^PRIVMSG bob :\x01PING \\d{10,}\x01$"))
                    .match(QString::fromLatin1(ping[0])).hasMatch())
        << ping[0].toStdString();

    // The query opened becomes the one the main window shows, so the next typed line goes there.
    FakeAppServices& app = FakeAppServices::instance();
    // Gives the context most recently brought to the front, or null when there has been none, so
    // the waits below can poll it from the start.
    const auto lastShown = [&app] {
        const QList<QRContext*> toggled = app.contextsToggled();
        return toggled.isEmpty() ? nullptr : toggled.last();
    };
    // The own nick is refused in any case, but it does not stop the other target: dave gets the
    // text, and a query with quorbot is never opened.
    EXPECT_EQ(wireOf(QStringLiteral("/query dave,QUORBOT hi dave"), session), QList<QByteArray>{"PRIVMSG dave :hi dave"});
    EXPECT_TRUE(shown(session).contains(Self));
    EXPECT_TRUE(waitUntil([&] { return session->queryWithName(QStringLiteral("dave")) != nullptr; }));
    EXPECT_EQ(session->queryWithName(QStringLiteral("quorbot")), nullptr);
    EXPECT_TRUE(waitUntil([&] { return lastShown() == session->queryWithName(QStringLiteral("dave")).get(); }));
    // Without text the query is opened and nothing goes to the server.
    EXPECT_TRUE(wireOf(QStringLiteral("/query erin"), session).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return session->queryWithName(QStringLiteral("erin")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return lastShown() == session->queryWithName(QStringLiteral("erin")).get(); }));
    // An open query is left as it is, and shown again; /query with nothing warns.
    EXPECT_TRUE(wireOf(QStringLiteral("/query dave"), session).isEmpty());
    // The last context shown was erin's, so this wait can succeed only if the repeated command
    // brings dave's query forward again.
    EXPECT_TRUE(waitUntil([&] { return lastShown() == session->queryWithName(QStringLiteral("dave")).get(); }));
    // Just dave and erin count: the repeated command made no second query for dave.
    EXPECT_EQ(session->numberOfQueries(), 2);
    EXPECT_TRUE(wireOf(QStringLiteral("/query"), session).isEmpty());
    EXPECT_TRUE(shown(session).contains(warning("query", "Missing nick")));

    // SAY and ME in a query go to its nick.
    const std::shared_ptr<IRCQuery> query = session->queryWithName(QStringLiteral("dave"));
    EXPECT_EQ(wireOf(QStringLiteral("/say hey"), query.get()), QList<QByteArray>{"PRIVMSG dave :hey"});
    EXPECT_EQ(wireOf(QStringLiteral("/me nods"), query.get()), QList<QByteArray>{"PRIVMSG dave :\x01" "ACTION nods\x01"});
}

TEST_F(MessageCommandsTest, NoTypedOrScriptedTextAddsASecondCommand)
{
    const IRCChannelPtr channel = joinChannel(QStringLiteral("#c"));
    ASSERT_NE(channel, nullptr);
    // The value carries a line end followed by a complete command, so sending it unchanged would
    // put QUIT at the start of a line of its own.
    QRUserParser::sharedUserParser()->globalDataContainer()->addVariable(QStringLiteral("evil"),
                                                                          QStringLiteral("x\r\nQUIT :gone"));
    const QList<QByteArray> quote = wireOf(QStringLiteral("/quote PRIVMSG x :a\rQUIT :b"), session);
    // The lone carriage return is removed and the text around it joined, so QUIT remains part of
    // the message.
    EXPECT_EQ(quote, QList<QByteArray>{"PRIVMSG x :aQUIT :b"});
    // The last entry puts the variable in the target's place; the others use it as the text.
    for (const QString& typed : {QStringLiteral("/msg bob %evil"), QStringLiteral("/notice bob %evil"),
                                 QStringLiteral("/say %evil"), QStringLiteral("/me %evil"),
                                 QStringLiteral("/ctcp bob %evil"), QStringLiteral("/msg %evil hi")}) {
        SCOPED_TRACE(typed.toStdString());
        // Only the start of each line is checked, so how the text is cleaned or divided is left
        // open, and a command that sends nothing passes too.
        for (const QByteArray& line : wireOf(typed, channel.get()))
            EXPECT_FALSE(line.startsWith("QUIT")) << line.toStdString();
    }
    // Looks at the effect as well as the bytes: the session must still be up after all these
    // commands.
    EXPECT_TRUE(session->isConnected());
}

TEST_F(MessageCommandsTest, AStatementAfterARefusedOneStillRuns)
{
    // In the console, SAY is refused; its words are passed over and the next statement runs.
    EXPECT_EQ(wireOf(QStringLiteral("/say a b c; notice bob after"), session), QList<QByteArray>{"NOTICE bob :after"});
    // The refusal is a warning and not an error that ends the script, which is why the notice
    // after the semicolon is still sent.
    EXPECT_TRUE(shown(session).contains(warning("say", "Invalid irc connection")));
}

} // namespace

namespace {

// A DCC chat as the commands see it: one context whose lines are recorded.
class FakeChats : public QRCommandServices {
public:
    // The chat is borrowed and only its address is compared; it is never dereferenced here.
    explicit FakeChats(const QRContext* chat) : m_chat(chat) {}
    bool isDCCChat(const QRContext* context) const override { return context && context == m_chat; }
    // A chat that has closed is still a chat: isDCCChat stays true while this turns false, which
    // lets a command tell a lost connection from a wrong window.
    bool isDCCChatConnected(const QRContext* context) const override { return isDCCChat(context) && connected; }
    // Records the text exactly as the command passes it, so the test can see the framing ME adds.
    bool sendDCCChatMessage(QRContext*, const QString& text) override
    {
        sent.append(text);
        return true;
    }
    void manualConnection() override {}
    void terminateApplication() override {}
    bool connected = true;
    QStringList sent;

private:
    const QRContext* m_chat;
};

TEST_F(MessageCommandsTest, SayAndMeGoOverADccChatAndMsgIsRefusedThere)
{
    // This context is no IRC session, so MSG finds no connection to send through, while SAY and ME
    // can use the chat.
    QRContext* chat = controller.addRawContextWithName(QStringLiteral("chat"));
    ASSERT_NE(chat, nullptr);
    FakeChats chats(chat);
    // The commands reach the fake through this shared pointer, so it must be installed before the
    // first line is typed.
    QRCommandServices::setShared(&chats);
    EXPECT_TRUE(wireOf(QStringLiteral("/say hi there"), chat).isEmpty());
    EXPECT_TRUE(wireOf(QStringLiteral("/me waves"), chat).isEmpty());
    EXPECT_TRUE(wireOf(QStringLiteral("/msg bob hi"), chat).isEmpty());
    EXPECT_EQ(shown(chat), QStringList{warning(QStringLiteral("msg"), QStringLiteral("Invalid irc connection"))});
    // From here ME is refused with a warning, and its text must be absent from the record checked
    // below.
    chats.connected = false;
    EXPECT_TRUE(wireOf(QStringLiteral("/me waves again"), chat).isEmpty());
    EXPECT_EQ(shown(chat), QStringList{warning(QStringLiteral("me"), QStringLiteral("You are not on an IRC Server!"))});
    // SAY passes its text plain, and ME wraps it in the same \x01 ACTION form that a channel gets.
    EXPECT_EQ(chats.sent, (QStringList{QStringLiteral("hi there"), QStringLiteral("\x01" "ACTION waves\x01")}));
    // The fake lives on the stack of this test, so the pointer is cleared before it goes out of
    // scope. The checks after the installation are EXPECTs, which do not leave the function early.
    QRCommandServices::setShared(nullptr);
}

} // namespace

namespace {

TEST_F(MessageCommandsTest, TextTheEncodingCannotCarryIsRefusedWithALine)
{
    session->setTextEncoding(1); // ASCII
    // Nothing is sent at all: the part of the text that ASCII could carry does not go out without
    // the rest.
    EXPECT_TRUE(wireOf(QStringLiteral("/msg bob caf\u00e9 \u4e2d"), session).isEmpty());
    EXPECT_TRUE(wireOf(QStringLiteral("/quote PRIVMSG bob :\u4e2d"), session).isEmpty());
    // The count of two covers both refused commands, MSG and the raw QUOTE. The lines are polled
    // because they may be recorded after the commands have returned.
    EXPECT_TRUE(waitUntil([&] {
        return recorder.lines(session).filter(QStringLiteral("cannot represent it")).size() == 2;
    })) << recorder.lines(session).join(u'\n').toStdString();
    // A refusal concerns that one text only; the next message that fits the encoding is sent as
    // usual.
    EXPECT_EQ(wireOf(QStringLiteral("/msg bob plain"), session), QList<QByteArray>{"PRIVMSG bob :plain"});
    session->setTextEncoding(4);
}

} // namespace
