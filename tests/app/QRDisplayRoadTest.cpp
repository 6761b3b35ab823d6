// The display road: which context a line lands in, with which colour and marks, and where it is
// shown, for lines aimed at a connection, its channels and the shown context.
#include "../irc/ChannelTestSupport.h"
#include "IRCQuery.h"
#include "QRDisplayRoad.h"
#include "QRDisplaySink.h"
#include "QREmoticons.h"
#include "QuorExtension.h"
#include "QRTextAttributes.h"
#include "QuorConnectionController.h"
#include "TextAttributes.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The tests hand messages to a real QRDisplayRoad and then read the results from the context's
// buffer, the log file or this sink. The sink takes the window's place: the road asks it which
// context is shown and passes it the lines for the view, which it keeps for comparison. The
// fixture below builds a channel on the connection of ChannelTest and a road over the registry and
// the sink. Preferences are shared by the whole process, so a changed one has to be put back, by
// TearDown or by the test itself.
class RecordingSink : public QRDisplaySink {
public:
    // Not owned. While it is null no context is shown, so a test that expects lines in viewLines
    // has to set it first.
    QRContext* shown = nullptr;
    // Copies of the lines in the order they arrived, kept until the test ends, so a test can also
    // check that a line handed over earlier has not changed since.
    QList<AttributedText> viewLines;
    int privateMessages = 0;
    int attention = 0;

    QRContext* shownContext() const override { return shown; }
    void appendToShownView(const AttributedText& line) override { viewLines.append(line); }
    // Left empty because no test here looks at this call; a line's arrival is read from the
    // context's buffer instead.
    void contextDidReceiveLine(QRContext*) override {}
    void privateMessageArrived(bool requestAttention) override
    {
        ++privateMessages;
        // Counted apart from privateMessages, so a private line that does not ask for attention
        // raises only the first counter.
        attention += requestAttention ? 1 : 0;
    }
    void requestAttention() override { ++attention; }
};

class QRDisplayRoadTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // The base goes first: the channel is added to the connection it provides.
        ChannelTest::SetUp();
        channel = connection->addChannel(QStringLiteral("#quor"));
        // The road gets the addresses of two fixture members, so it must not outlive them.
        road = std::make_unique<QRDisplayRoad>(&registry, &sink);
    }
    void TearDown() override
    {
        // The road goes before the channel and before the base's own teardown, so nothing it was
        // given is gone while it still exists.
        road.reset();
        QuorPreferences* p = QuorPreferences::sharedPreferences();
        // The notice and join tests change these three and do not restore them, so they are set
        // back here, even after a failed assertion. The other tests save and restore what they
        // change.
        p->setNoticeMsgsInConsole(true);
        p->setUNoticeMsgsInConsole(true);
        p->setShowJoinMessage(true);
        channel.reset();
        ChannelTest::TearDown();
    }

    void show(QRContext* context, const QString& text, const QString& from, QRMessage::Type type)
    {
        // No user info and no sender status are given here, so a sender's status image can only
        // come from looking the nick up in the channel.
        road->messageNeedDisplay(context, QRMessage::make(text, from, type));
    }
    static QString lastLine(QRContext* context)
    {
        // The last character of a buffer is the newline that closes its last line, so the range
        // around it is that line, newline included. With "ana:in the channel\n" alone in the
        // buffer the length is 19 and index 18 is the newline. The buffer must not be empty, or
        // the index would be -1.
        const AttributedText& buffer = context->textBuffer();
        return buffer.mid(buffer.lineRange(buffer.length() - 1)).string();
    }
    static QColor colourOfLastLine(QRContext* context)
    {
        const AttributedText& buffer = context->textBuffer();
        // Reads the colour set on the closing newline. If no foreground colour is set there, the
        // result is an invalid QColor, which equals no valid preference colour.
        return buffer.attributesAt(buffer.length() - 1).value(TextAttributes::ForegroundColor).value<QColor>();
    }

    // Members are destroyed in reverse order, so with the registry and the sink declared before
    // the road, the road goes first even without TearDown.
    QuorConnectionController registry;
    RecordingSink sink;
    IRCChannelPtr channel;
    std::unique_ptr<QRDisplayRoad> road;
};

} // namespace

TEST_F(QRDisplayRoadTest, EveryLineGoesToItsBufferAndOnlyTheShownOneToTheView)
{
    sink.shown = channel.get();
    show(channel.get(), QStringLiteral("in the channel"), QStringLiteral("ana"), QRMessage::Standard);
    // The connection is not the shown context, so this line may reach its own buffer but not the
    // view.
    show(connection.get(), QStringLiteral("in the console"), QStringLiteral("srv"), QRMessage::Client);
    EXPECT_EQ(lastLine(channel.get()), QStringLiteral("ana:in the channel\n"));
    EXPECT_EQ(lastLine(connection.get()), QStringLiteral("srv:in the console\n"));
    // An assertion that ends the test, because first() below needs an element.
    ASSERT_EQ(sink.viewLines.size(), 1);
    EXPECT_EQ(sink.viewLines.first().string(), QStringLiteral("ana:in the channel\n"));
    EXPECT_EQ(channel->lastMessage().string(), QStringLiteral("ana:in the channel\n"));
}

// A null context makes the road ask the sink for the shown one. The line has no sender either, and
// a Client line then gets "Info" where the nick would stand.
TEST_F(QRDisplayRoadTest, ALineWithoutContextGoesToTheShownOne)
{
    sink.shown = connection.get();
    show(nullptr, QStringLiteral("note"), QString(), QRMessage::Client);
    EXPECT_EQ(lastLine(connection.get()), QStringLiteral("Info:note\n"));
    EXPECT_EQ(sink.viewLines.size(), 1);
}

TEST_F(QRDisplayRoadTest, NoticesStayInTheConsoleOnlyWhenBothPreferencesSayso)
{
    QuorPreferences* p = QuorPreferences::sharedPreferences();
    // The notices are aimed at the connection; the registry's current channel is where they go
    // when they do not stay there. The sink's shown context is null here and plays no part.
    registry.setCurrentChannel(channel);
    struct Case {
        bool notices;
        bool userNotices;
        bool inConsole;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.notices << c.userNotices);
        p->setNoticeMsgsInConsole(c.notices);
        p->setUNoticeMsgsInConsole(c.userNotices);
        // Both buffers are emptied for each case, since a line left from the case before would
        // make the emptiness checks below meaningless.
        channel->clearTextBuffer();
        connection->clearTextBuffer();
        show(connection.get(), QStringLiteral("hello"), QStringLiteral("bob"), QRMessage::Notice);
        // The two checks together demand that the notice lands in exactly one place. For {false,
        // true} inConsole is false, so the connection's buffer must be empty and the channel's
        // must not.
        EXPECT_EQ(connection->textBuffer().isEmpty(), !c.inConsole);
        EXPECT_EQ(channel->textBuffer().isEmpty(), c.inConsole);
    }
}

TEST_F(QRDisplayRoadTest, ServerLinesCarryThePrefixOnlyWhileItIsTurnedOn)
{
    QuorPreferences* p = QuorPreferences::sharedPreferences();
    const bool saved = p->useServerMessagePrefix();
    const QString savedPrefix = p->serverMessagePrefix();
    // A prefix set by the test itself, so the expected texts do not depend on the preferences the
    // process started with.
    p->setServerMessagePrefix(QStringLiteral("***"));
    // With the prefix off the colon goes too: the line is the bare text, not ":bob joined".
    const struct {
        bool usePrefix;
        const char* shown;
    } cases[] = {
        {true, "***:bob joined\n"},
        {false, "bob joined\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usePrefix);
        p->setUseServerMessagePrefix(c.usePrefix);
        for (QRMessage::Type type : {QRMessage::Join, QRMessage::Server, QRMessage::Mode, QRMessage::Topic}) {
            show(channel.get(), QStringLiteral("bob joined"), QString(), type);
            // The buffer is not cleared between the eight lines, so only the last one is compared.
            // The type is printed because the trace names just the preference.
            EXPECT_EQ(lastLine(channel.get()), QString::fromUtf8(c.shown)) << type;
        }
    }
    p->setUseServerMessagePrefix(saved);
    p->setServerMessagePrefix(savedPrefix);
}

// Both lines have the same type and no sender; the context alone decides. In the connection the
// kick takes the colour for one's own kick, in a channel the colour for another user's.
TEST_F(QRDisplayRoadTest, KickColourDependsOnWhereItIsShown)
{
    const QuorPreferences* p = QuorPreferences::sharedPreferences();
    show(connection.get(), QStringLiteral("you were kicked"), QString(), QRMessage::Kick);
    show(channel.get(), QStringLiteral("bob was kicked"), QString(), QRMessage::Kick);
    EXPECT_EQ(colourOfLastLine(connection.get()), p->kickYouColor());
    EXPECT_EQ(colourOfLastLine(channel.get()), p->kickUserColor());
}

TEST_F(QRDisplayRoadTest, AHiddenTypeIsDroppedEverywhere)
{
    QuorPreferences::sharedPreferences()->setShowJoinMessage(false);
    // The channel is made the shown context so that a line that was not dropped would turn up in
    // the view as well as in the buffer.
    sink.shown = channel.get();
    show(channel.get(), QStringLiteral("bob joined"), QString(), QRMessage::Join);
    EXPECT_TRUE(channel->textBuffer().isEmpty());
    EXPECT_TRUE(sink.viewLines.isEmpty());
}

TEST_F(QRDisplayRoadTest, PrivateLinesAreHighlightedWithoutColonAndAskForAttention)
{
    const auto query = connection->addQuery(QStringLiteral("bob"));
    show(query.get(), QStringLiteral("psst"), QStringLiteral("bob"), QRMessage::Private);
    // The marks are read at the first character, the head of the line, where the nick prefix
    // begins.
    const AttributedText::Attributes first = query->textBuffer().attributesAt(0);
    EXPECT_TRUE(first.contains(QRHighlightPrivateMessage));
    EXPECT_TRUE(first.contains(QRNoColon));
    EXPECT_EQ(sink.privateMessages, 1);
    // A plain line in a query counts as private too; in a channel it does not.
    show(query.get(), QStringLiteral("hi"), QStringLiteral("bob"), QRMessage::Standard);
    show(channel.get(), QStringLiteral("hi"), QStringLiteral("bob"), QRMessage::Standard);
    // The count was 1 after the Private line. The plain line in the query makes it 2, and the one
    // in the channel must leave it there.
    EXPECT_EQ(sink.privateMessages, 2);
}

TEST_F(QRDisplayRoadTest, AMemberLineCarriesItsStatusImage)
{
    // The leading sign gives the status and is not part of the nick: the member is addressed as
    // "op" below.
    channel->addUser(QStringLiteral("@op"));
    channel->addUser(QStringLiteral("plain"));
    show(channel.get(), QStringLiteral("hi"), QStringLiteral("op"), QRMessage::Standard);
    EXPECT_EQ(channel->textBuffer().attributesAt(0).value(QRStatusImage).toString(), QStringLiteral("OpStatusSmall"));
    channel->clearTextBuffer();
    show(channel.get(), QStringLiteral("hi"), QStringLiteral("plain"), QRMessage::Standard);
    // A member without a status must have no image attribute at all, which is stricter than an
    // empty image name.
    EXPECT_FALSE(channel->textBuffer().attributesAt(0).contains(QRStatusImage));
}

// A line the engine made in its channel shows the status its sender had when the line came in: a
// mode change, part or join between its arrival and its display shows on the later lines only. A
// line that says nothing of its sender, or one shown under another nick, looks the member up.
TEST_F(QRDisplayRoadTest, ALineShowsTheStatusItsSenderHadWhenItCameIn)
{
    // These are the statuses at display time, the ones the sender status in a message has to win
    // over. "gone" is never added, which is how a member who has left looks to the road.
    channel->addUser(QStringLiteral("@op"));
    channel->addUser(QStringLiteral("+voiced"));
    using Sender = QRMessage::Sender;
    struct Case {
        const char* what;
        const char* from;
        QRMessage::Type type;
        QRMessage::SenderStatus sender;
        const char* image; // "" for none
    };
    // In the first row the channel says op but the message says voice, so the voice image is due.
    // In the last row the message carries a voice too, but a Server line is not shown under its
    // sender's nick, so that status must not be used and no image appears.
    const Case cases[] = {
        {"voiced when it came, op by now", "op", QRMessage::Standard, {Sender::Member, IRCUser::VoiceMode}, "VoiceStatusSmall"},
        {"op when it came, gone by now", "gone", QRMessage::Action, {Sender::Member, IRCUser::ChanOpMode}, "OpStatusSmall"},
        {"plain member, voiced by now", "voiced", QRMessage::Standard, {Sender::Member, 0}, ""},
        {"not a member when it came", "voiced", QRMessage::Standard, {Sender::Stranger, 0}, ""},
        {"nothing said of the sender", "op", QRMessage::Standard, {}, "OpStatusSmall"},
        {"shown under another nick", "op", QRMessage::Server, {Sender::Member, IRCUser::VoiceMode}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the buffer emptied, index 0 is the head of this case's line.
        channel->clearTextBuffer();
        const QString from = QString::fromUtf8(c.from);
        road->messageNeedDisplay(channel.get(), QRMessage::make(QStringLiteral("hi"), from, c.type, {}, c.sender));
        const AttributedText::Attributes head = channel->textBuffer().attributesAt(0);
        // An absent attribute reads as an empty string, so "" in the table stands for no image.
        EXPECT_EQ(head.value(QRStatusImage).toString(), QString::fromUtf8(c.image));
        // A Server line shows another name than its sender's, so the nick mark is compared for the
        // other types only.
        if (c.type != QRMessage::Server)
            EXPECT_EQ(head.value(QRNickName).toString(), from);
    }
}

TEST_F(QRDisplayRoadTest, LinesOfAlternatingKindsEachCarryTheirOwnStyleAndMarks)
{
    // Lines drawn alike share their style; a line of another kind, a member whose status changed
    // or a colour changed in the preferences must not take an earlier line's style.
    channel->addUser(QStringLiteral("@op"));
    channel->addUser(QStringLiteral("plain"));
    QuorPreferences* p = QuorPreferences::sharedPreferences();
    const QList<QColor> savedColors = p->systemColors();
    const QColor standard = p->standardColor();
    // The new colour must differ from the present one, or a line drawn with an outdated style
    // would pass unnoticed. If the standard colour is already dark cyan, dark red is taken.
    const QColor changed = standard == QColor(Qt::darkCyan) ? QColor(Qt::darkRed) : QColor(Qt::darkCyan);
    struct Case {
        const char* from;
        QRMessage::Type type;
        const char* image;   // "" for none
        bool noColon;
        bool changeColor;    // set the standard colour to `changed` before this line
        bool voicePlain;     // give "plain" a voice before this line
    };
    // The order of the rows matters, since changes last. "plain" has no image in the second row,
    // gains a voice in the fifth and still has it in the seventh; the colour changed in the sixth
    // row is also expected in the seventh, though that row changes nothing.
    const Case cases[] = {
        {"op", QRMessage::Standard, "OpStatusSmall", false, false, false},
        {"plain", QRMessage::Standard, "", false, false, false},
        {"op", QRMessage::Action, "OpStatusSmall", true, false, false},
        {"stranger", QRMessage::Standard, "", false, false, false},
        {"plain", QRMessage::Standard, "VoiceStatusSmall", false, false, true},
        {"op", QRMessage::Standard, "OpStatusSmall", false, true, false},
        {"plain", QRMessage::Standard, "VoiceStatusSmall", false, false, false},
    };
    QColor expected = standard;
    qint64 lineNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << lineNumber << " from " << c.from);
        if (c.changeColor) {
            QList<QColor> colors = savedColors;
            // The standard colour is the entry at index 2, and the list is set as a whole, so the
            // other entries come from the saved copy.
            colors[2] = changed;
            ASSERT_TRUE(p->setSystemColors(colors));
            expected = changed;
        }
        if (c.voicePlain)
            channel->setVoiceTo(true, QStringLiteral("plain"));
        const auto message = QRMessage::make(QStringLiteral("text %1").arg(lineNumber), QString::fromUtf8(c.from), c.type);
        road->messageNeedDisplay(channel.get(), message);
        // Raised before the checks, which is why the expected text below uses lineNumber - 1.
        ++lineNumber;
        const AttributedText& buffer = channel->textBuffer();
        // The buffer keeps the earlier lines, so the head is looked up from the last line's range,
        // not at index 0.
        const TextRange last = buffer.lineRange(buffer.length() - 1);
        const AttributedText::Attributes head = buffer.attributesAt(last.location);
        EXPECT_EQ(head.value(QRNickName).toString(), QString::fromUtf8(c.from));
        // The date belongs to one message; a style shared between lines must not bring an earlier
        // line's date with it.
        EXPECT_EQ(head.value(QRDate).toLongLong(), message->date());
        EXPECT_EQ(head.value(QRStatusImage).toString(), QString::fromUtf8(c.image));
        EXPECT_EQ(head.contains(QRNoColon), c.noColon);
        EXPECT_EQ(head.contains(QRHighlightCTCPAction), c.type == QRMessage::Action);
        if (c.type == QRMessage::Standard) {
            // The last character of the text, just before the closing newline. For "op:text 0\n"
            // alone in the buffer, end() is 10 and index 8 is the "0".
            EXPECT_EQ(buffer.attributesAt(last.end() - 2).value(TextAttributes::ForegroundColor).value<QColor>(), expected);
            EXPECT_TRUE(buffer.mid(last).string().endsWith(QStringLiteral(":text %1\n").arg(lineNumber - 1)));
        }
    }
    p->setSystemColors(savedColors);
}

TEST_F(QRDisplayRoadTest, TheLogHoldsEachLineAsShownAfterItsTimeAndNick)
{
    // The log takes a line's text after the nick prefix the window shows (a long nick whole, as
    // in the window), with the styles' codes dropped and the emoticons' images in, and writes the
    // whole nick and the time itself.
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    QuorPreferences* p = QuorPreferences::sharedPreferences();
    const QString savedPath = p->logsPath();
    const bool savedPrefix = p->useServerMessagePrefix();
    // The path has to be set before the channel's log is turned on, so that the log opens in the
    // temporary directory, which is removed with its contents when the test ends.
    p->setLogsPath(logs.path() + u'/');
    p->setAppendLog(false);
    channel->setLog(true);
    ASSERT_TRUE(channel->logIsOpen());
    const QString path = channel->logPath();
    QREmoticons emoticons;
    ASSERT_TRUE(emoticons.setDefaultEmoticons(QStringLiteral("iChat"),
                                              qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources")));
    // The style is changed in a copy and set back, since the formatter only takes a whole one.
    QRMessageFormatter::Style style = road->formatter().style();
    style.emoticons = true;
    road->formatter().setStyle(style);
    road->formatter().setEmoticons(&emoticons);

    // 62 characters, with distinct first and last letters so that a nick cut at either end would
    // show.
    const QString longNick = QStringLiteral("a%1z").arg(QString(60, QLatin1Char('n')));
    struct Case {
        QString from;
        QRMessage::Type type;
        QString text;
        bool usePrefix;
        QString logged; // after "[time] ", empty: nothing logged
    };
    // The expected texts show what the log keeps. Colour codes vanish with their digits, so
    // "04,01" is not logged; ":)" becomes U+FFFC, the character that holds an image's place; and
    // "one\ntwo" repeats the nick on its second line but not the time, as the time is added once
    // per message.
    const Case cases[] = {
        {QStringLiteral("ana"), QRMessage::Standard, QStringLiteral("hello"), true, QStringLiteral("ana:hello")},
        {QStringLiteral("ana"), QRMessage::Action, QStringLiteral("waves"), true, QStringLiteral("ana waves")},
        // A blank the action's text begins with is the sender's: kept after the one that follows the nick.
        {QStringLiteral("ana"), QRMessage::Action, QStringLiteral(" bows"), true, QStringLiteral("ana  bows")},
        {QStringLiteral("bob"), QRMessage::Standard, QStringLiteral("\x03" "04,01colour\x03 and \x02" "bold\x02 caf\u00e9"), true,
         QStringLiteral("bob:colour and bold caf\u00e9")},
        {QStringLiteral("ana"), QRMessage::Standard, QStringLiteral("one\ntwo"), true, QStringLiteral("ana:one\nana:two")},
        {longNick, QRMessage::Standard, QStringLiteral("whole in the window too"), true,
         longNick + QStringLiteral(":whole in the window too")},
        {QStringLiteral("ana"), QRMessage::Standard, QStringLiteral("hi :)"), true, QStringLiteral("ana:hi \uFFFC")},
        {QStringLiteral("ana"), QRMessage::Standard, QString(), true, QString()},
        {QString(), QRMessage::Info, QStringLiteral("note"), true, QStringLiteral("Info:note")},
        {QStringLiteral("bob"), QRMessage::Join, QStringLiteral("bob joined"), false, QStringLiteral("bob joined")},
    };
    QByteArray expected;
    for (const Case& c : cases) {
        p->setUseServerMessagePrefix(c.usePrefix);
        // The message is kept because its own date gives the time expected in the log.
        const auto message = QRMessage::make(c.text, c.from, c.type);
        road->messageNeedDisplay(channel.get(), message);
        // A message with empty text adds nothing to the file, not even a line with the time and
        // nick.
        if (!c.logged.isEmpty())
            expected += (u'[' + QuorExtension::stringWithTime(message->date(), p->timeFormat()) + QStringLiteral("] ")
                         + c.logged + u'\n').toUtf8();
    }
    // The log is turned off and the preferences restored before the file is opened, so a failure
    // to open it cannot leave them changed for later tests.
    channel->setLog(false);
    p->setUseServerMessagePrefix(savedPrefix);
    p->setLogsPath(savedPath);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is compared, so an extra, lost or reordered line fails as well as a wrong
    // one.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QString::fromUtf8(expected));
}

TEST_F(QRDisplayRoadTest, ALineIsStyledAsTheFormatterStylesItsRoutedAttributes)
{
    // The road hands a usual line's nick and date to the formatter apart from its shared style;
    // the line must come out as the formatter makes it from the whole attributes routeMessage
    // answers: text, styles, nick prefix, marks on the head and on continuation lines alike.
    channel->addUser(QStringLiteral("@op"));
    QuorPreferences* p = QuorPreferences::sharedPreferences();
    const bool savedPrefix = p->useServerMessagePrefix();
    struct Case {
        const char* what;
        const char* from;
        QRMessage::Type type;
        QString text;
        bool usePrefix;
        QVariantMap userInfo;
    };
    const Case cases[] = {
        {"plain", "ana", QRMessage::Standard, QStringLiteral("hello"), true, {}},
        {"member with a status", "op", QRMessage::Standard, QStringLiteral("hi all"), true, {}},
        {"action", "op", QRMessage::Action, QStringLiteral("waves"), true, {}},
        {"styles and a second line", "ana", QRMessage::Standard,
         QStringLiteral("\x03" "04,01red\x03 \x02" "bold\x02\nnext \x1Funder"), true, {}},
        {"many lines, each longer with its prefix", "a-rather-long-nick", QRMessage::Standard,
         QStringLiteral("1\n2\n3\n\n4\n5\n6\n7\n8"), true, {}},
        {"empty text", "ana", QRMessage::Standard, QString(), true, {}},
        {"notice", "bob", QRMessage::Notice, QStringLiteral("note"), true, {}},
        {"server prefix", "", QRMessage::Server, QStringLiteral("motd"), true, {}},
        {"no prefix", "", QRMessage::Join, QStringLiteral("bob joined"), false, {}},
        {"no prefix, second line", "", QRMessage::Join, QStringLiteral("bob\njoined"), false, {}},
        {"no prefix, empty", "", QRMessage::Join, QString(), false, {}},
        {"own line", "me", QRMessage::Standard, QStringLiteral("mine"), true,
         {{QROwnMessage, QStringLiteral("1")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->setUseServerMessagePrefix(c.usePrefix);
        const auto message = QRMessage::make(c.text, QString::fromUtf8(c.from), c.type, c.userInfo);
        // Passed by address: routeMessage may point it at another context. The check after the
        // call makes sure the line stays in the channel, where the shown line is read later.
        QRContext* routed = channel.get();
        AttributedText::Attributes attributes;
        ASSERT_TRUE(road->routeMessage(*message, &routed, &attributes));
        ASSERT_EQ(routed, channel.get());
        EXPECT_TRUE(attributes.contains(QRDate));
        // A new formatter with the road's style has seen no earlier line, so the expected result
        // cannot be affected by a style kept from a previous case.
        QRMessageFormatter fresh(road->formatter().style());
        // The channel's own indent counts when it is above zero, otherwise the one in the
        // preferences; the expected line needs the same indent as the shown one, or their
        // attributes would differ.
        const AttributedText expected = fresh.attributedStringForMessage(c.text, attributes, channel->textIndent() > 0
                                                                             ? channel->textIndent()
                                                                             : p->indentWidth(), true);
        road->messageNeedDisplay(channel.get(), message);
        const AttributedText shown = channel->lastMessage();
        EXPECT_EQ(shown.string(), expected.string());
        EXPECT_TRUE(shown == expected);
        // The comparison above only says that something differs; this walk names the first
        // position where the attributes do.
        for (qsizetype at = 0; at < expected.length(); ++at)
            ASSERT_EQ(shown.attributesAt(at), expected.attributesAt(at)) << "at " << at;
    }
    p->setUseServerMessagePrefix(savedPrefix);
}

TEST_F(QRDisplayRoadTest, LinesBuiltInTheStorageOfTheLinesTheyReplaceKeepEveryLineIntact)
{
    // Each line replaces its context's last message, and the one replaced is where the next line
    // is built. Lines alternating between two contexts, of lengths that grow and shrink and with
    // characters of two bytes, must each stay as they were in the buffers, in the copies the view
    // and a script took, and as each context's last message.
    sink.shown = channel.get();
    const QString texts[] = {
        QStringLiteral("a line long enough to leave room behind it for the next one"),
        QStringLiteral("short"),
        QStringLiteral("\u65e5\u672c wide"),
        QStringLiteral("x"),
        QStringLiteral("\x02" "bold\x02 and \x03" "04red\x03 again"),
    };
    std::vector<std::pair<AttributedText, QString>> taken; // a script's copies of the last messages
    QStringList channelLines;
    QStringList consoleLines;
    // The context repeats every three lines and the text every five, so the pairs repeat only
    // after fifteen: twenty lines put each of the five texts in both contexts. Fourteen go to the
    // channel and six, n = 2, 5, 8 and so on to 17, to the console.
    for (int n = 0; n < 20; ++n) {
        const QString& text = texts[n % std::size(texts)];
        const bool toChannel = n % 3 != 2;
        QRContext* context = toChannel ? static_cast<QRContext*>(channel.get()) : connection.get();
        const QString from = toChannel ? QStringLiteral("ana") : QStringLiteral("srv");
        show(context, text, from, toChannel ? QRMessage::Standard : QRMessage::Client);
        // The text is noted at once, while the line is still the last message, and serves as the
        // reference for the checks after the loop.
        const QString shown = context->lastMessage().string();
        (toChannel ? channelLines : consoleLines).append(shown);
        EXPECT_EQ(lastLine(context), shown);
        taken.emplace_back(context->lastMessage(), shown);
    }
    // Checked only after all lines are shown, when the storage of the earlier ones has had every
    // chance to be used again.
    for (const auto& [copy, expected] : taken)
        EXPECT_EQ(copy.string(), expected);
    // Only the channel is shown, so the view must hold its fourteen lines and none of the
    // console's. The equal sizes also keep the index below within range.
    ASSERT_EQ(sink.viewLines.size(), channelLines.size());
    for (qsizetype i = 0; i < channelLines.size(); ++i)
        EXPECT_EQ(sink.viewLines[i].string(), channelLines[i]);
    EXPECT_EQ(channel->lastMessage().string(), channelLines.last());
    EXPECT_EQ(connection->lastMessage().string(), consoleLines.last());
    // Each line brings its own newline, so the lines joined in order must be the end of the buffer
    // as they are.
    EXPECT_TRUE(channel->textBuffer().string().endsWith(channelLines.join(QString())));
    EXPECT_TRUE(connection->textBuffer().string().endsWith(consoleLines.join(QString())));
}
