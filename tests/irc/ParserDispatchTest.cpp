// Dispatch of received lines: which script events fire, which handler runs, and what is shown
// raw. The connection has no thread here: its lines are posted from the main thread, so they
// arrive at once.
#include "FakeEngineServices.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCParser.h"
#include "NotificationCenter.h"
#include "QRMessage.h"

#include <gtest/gtest.h>

namespace {

QVariantMap profile()
{
    return {{QStringLiteral("ConnectionID"), 7},
            {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("NickName"), QStringLiteral("me")},
            {QStringLiteral("TextEncoding"), 4u}};
}

class ParserDispatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QRMessageNeedDisplay, nullptr,
                                                         [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>()) {
                shown.append((*message)->message());
                shownTypes.append((*message)->type());
            }
        });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }

    IRCConnection connection{profile()};
    IRCParser parser{&connection};
    FakeScriptEvents events;
    QStringList shown;
    QList<int> shownTypes;

private:
    QObject m_observer;
};

struct DispatchCase {
    const char* line;
    QStringList events;  // in order fired
    bool shownRaw;
};

TEST_F(ParserDispatchTest, EventsAndRawDisplayFollowTheKindOfLine)
{
    const DispatchCase cases[] = {
        // Numerics fire the raw line event and their numeric event, before their handler runs.
        {":srv 005 me CHANTYPES=# :are supported", {"OnRaw", "005"}, false},
        // Numerics without a handler, and beyond the table, are shown as they came.
        {":srv 999 me x", {"OnRaw", "999"}, true},
        {":srv 1234 me x", {"OnRaw", "1234"}, true},
        // Error replies fire the same events; the error handling decides what is shown.
        {":srv 433 * me :Nickname already in use", {"OnRaw", "433"}, false},
        // Command words fire only the raw line event; an unknown or lower-case word is shown raw.
        {":n FOO x", {"OnRaw"}, true},
        {":n privmsg #c :x", {"OnRaw"}, true},
        // PING is answered, not shown.
        {"PING :abc def", {"OnRaw"}, false},
        // A prefix alone names no command.
        {":srv", {}, false},
        {":srv ", {}, false},
    };
    for (const DispatchCase& c : cases) {
        events.clear();
        shown.clear();
        parser.processMessage(QString::fromUtf8(c.line));
        EXPECT_EQ(events.types(), c.events) << c.line;
        EXPECT_EQ(shown.contains(QString::fromUtf8(c.line)), c.shownRaw) << c.line;
    }
}

TEST_F(ParserDispatchTest, ScriptsReceiveTheTokensAndTheConnection)
{
    parser.processMessage(QStringLiteral(":n PRIVMSG #c :a :b"));
    const auto calls = events.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].context, &connection);
    EXPECT_EQ(calls[0].params, (QStringList{"n", "PRIVMSG", "#c", "a :b"}));
}

TEST_F(ParserDispatchTest, AHaltingRawHandlerHidesTheUnhandledLine)
{
    events.halting = {QStringLiteral("OnRaw")};
    parser.processMessage(QStringLiteral(":n FOO x"));
    EXPECT_TRUE(parser.haltedMessage());
    EXPECT_TRUE(shown.isEmpty());
    // The flag lives for one line.
    events.halting.clear();
    parser.processMessage(QStringLiteral(":n FOO y"));
    EXPECT_FALSE(parser.haltedMessage());
    EXPECT_EQ(shown, QStringList{QStringLiteral(":n FOO y")});
    EXPECT_EQ(shownTypes, QList<int>{14});
}

TEST_F(ParserDispatchTest, RepliesToTheEnginesOwnRequestsAreHiddenFromScripts)
{
    // A new channel waits for its names and its modes; each of these waits for one thing.
    const IRCChannelPtr names = connection.addChannel(QStringLiteral("#names"));
    names->setWaitForChannelModes(false);
    const IRCChannelPtr who = connection.addChannel(QStringLiteral("#who"));
    who->setWaitForNames(false);
    who->setWaitForChannelModes(false);
    who->beginWaitForUsersInfo();
    const IRCChannelPtr modes = connection.addChannel(QStringLiteral("#Modes"));
    modes->setWaitForNames(false);
    const struct {
        const char* line;
        bool hidden;
    } cases[] = {
        {":srv 353 me = #names :a b", true},
        {":srv 353 me = #other :a b", false},
        // Before the replies below end the waits they answer.
        {":srv 482 me #modes :not op", true},
        {":srv 482 me #names :not op", false},
        {":srv 366 me #names :End", true},
        {":srv 352 me #who u h srv n H :0 r", true},
        {":srv 324 me #modes +nt", true},
        {":srv 391 me srv :time", false},
    };
    for (const auto& c : cases) {
        events.clear();
        parser.processMessage(QString::fromUtf8(c.line));
        EXPECT_EQ(events.calls().isEmpty(), c.hidden) << c.line;
    }
    connection.setWaitForServerTime(true);
    events.clear();
    parser.processMessage(QStringLiteral(":srv 391 me srv :time"));
    EXPECT_TRUE(events.calls().isEmpty());
}

TEST_F(ParserDispatchTest, ErrorRepliesGoToTheRegisteredErrorHandling)
{
    const QString inUse = QStringLiteral(":srv 433 * me :Nickname is already in use");
    {
        FakeErrorReplies errors;
        parser.processMessage(inUse);
        EXPECT_EQ(errors.caught(), (QList<QStringList>{{"srv", "433", "*", "me", "Nickname is already in use"}}));
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_EQ(events.types(), (QStringList{"OnRaw", "433"}));
        // A reply to the engine's own request is handed over too, unseen by scripts.
        const IRCChannelPtr modes = connection.addChannel(QStringLiteral("#modes"));
        modes->setWaitForNames(false);
        events.clear();
        parser.processMessage(QStringLiteral(":srv 482 me #modes :You're not channel operator"));
        EXPECT_EQ(errors.caught().size(), 2);
        EXPECT_TRUE(events.calls().isEmpty());
        EXPECT_TRUE(shown.isEmpty());
    }
}

TEST_F(ParserDispatchTest, TheWelcomeReplyTakesTheServersNickAndRegisters)
{
    parser.processMessage(QStringLiteral(":srv 001 Me_ :Welcome to the network"));
    EXPECT_EQ(connection.nickname(), QStringLiteral("Me_"));
    EXPECT_TRUE(connection.isRegistered());
    EXPECT_TRUE(shown.contains(QStringLiteral("Welcome to the network")));
}

TEST_F(ParserDispatchTest, CapabilityRepliesFillTheConnectionsTable)
{
    EXPECT_EQ(connection.isupport().value(QStringLiteral("CHANTYPES")), QStringLiteral("#&!+"));
    parser.processMessage(QStringLiteral(":srv 005 me CHANTYPES=# PREFIX=(qov)~@+ :are supported by this server"));
    EXPECT_EQ(connection.isupport().value(QStringLiteral("CHANTYPES")), QStringLiteral("#"));
    EXPECT_TRUE(connection.isSupportedModePrefix(u'~'));
    EXPECT_TRUE(connection.isupportContainsFlag(QChar(), QStringLiteral("PREFIX")));
}

TEST(ParserWords, CommandWordsMatchExactlyAndCaseSensitively)
{
    using C = IRCParser::Command;
    const struct {
        const char* word;
        C command;
    } cases[] = {
        {"PING", C::PING},       {"PONG", C::PONG},   {"INVITE", C::INVITE}, {"PRIVMSG", C::PRIVMSG},
        {"JOIN", C::JOIN},       {"PART", C::PART},   {"MODE", C::MODE},     {"KICK", C::KICK},
        {"NICK", C::NICK},       {"NOTICE", C::NOTICE}, {"TOPIC", C::TOPIC}, {"WALLOPS", C::WALLOPS},
        {"QUIT", C::QUIT},       {"privmsg", C::None}, {"PRIVMSGX", C::None}, {"PRIV", C::None},
        {"", C::None},           {"001", C::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IRCParser::commandOf(QString::fromUtf8(c.word)), c.command) << c.word;
}

TEST(ParserWords, NumericsReadLeadingDigitsAndSaturate)
{
    EXPECT_EQ(IRCParser::numericOf(u"001"), 1);
    EXPECT_EQ(IRCParser::numericOf(u"433"), 433);
    EXPECT_EQ(IRCParser::numericOf(u"PRIVMSG"), 0);
    EXPECT_EQ(IRCParser::numericOf(u"12ab"), 12);
    EXPECT_GE(IRCParser::numericOf(u"99999999999999999999"), IRCParser::NumericSlots);
}

} // namespace
