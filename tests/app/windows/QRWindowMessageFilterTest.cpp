// Which lines the separate and context windows take and how they style them: the object rule of
// each kind of window, the colours and nicks by line type (notices and actions in the standard
// colour, no colon), the lines the preferences hide, and the sender's status image from the
// channel that the line belongs to.
#include "../../irc/ChannelTestSupport.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"
#include "windows/QRWindowMessageFilter.h"

namespace {

using Filter = QRWindowMessageFilter;

// Runs single lines through QRWindowMessageFilter and compares the answer and the attributes it
// fills in with the current preferences. Each test first joins a channel; all but the object-rule
// test, which calls accepts() directly, then go through separate(), which hands that channel and
// the fixture's connection to route() as the window's context and connection. The preferences are
// one shared object, so a test that changes them has to leave them restored, either in TearDown()
// or by itself.
class QRWindowMessageFilterTest : public ChannelTest {
protected:
    void TearDown() override
    {
        // Resetting here rather than at the end of a test also covers a test that stops early.
        // Both values are fixed, not saved ones, so a test that changes another preference must
        // put it back itself.
        QuorPreferences* p = QuorPreferences::sharedPreferences();
        p->setShowJoinMessage(true);
        p->setPrivateMsgsInConsole(false);
        ChannelTest::TearDown();
    }
    // The attributes of a line in a separate window of channel; empty when it is not shown.
    AttributedText::Attributes separate(QRMessage::Type type, const QString& from, QRContext* object)
    {
        AttributedText::Attributes attributes;
        // A refused line is marked by an extra "hidden" key, so callers tell it from a shown one
        // with contains().
        if (!Filter::route(Filter::Window::Separate, *QRMessage::make(QStringLiteral("text"), from, type), object,
                           channel.get(), connection.get(), &attributes))
            attributes.insert(QStringLiteral("hidden"), true);
        return attributes;
    }
    // Must be assigned before separate() is called, which passes its raw pointer on.
    IRCChannelPtr channel;
};

} // namespace

TEST_F(QRWindowMessageFilterTest, EachKindOfWindowTakesItsOwnObjects)
{
    channel = joinedChannel(QStringLiteral("#quor"));
    // A real channel that is neither the window's context nor its connection, for the separate
    // window's refused case.
    const IRCChannelPtr other = joinedChannel(QStringLiteral("#other"));
    // A context without a channel or connection behind it. The same connection object that a
    // separate window takes is refused by this one, whose own connection is null.
    QRContext script;
    const struct {
        Filter::Window kind;
        const QObject* object;
        const QRContext* context;
        const QRContext* connection;
        bool taken;
    } cases[] = {
        {Filter::Window::Separate, channel.get(), channel.get(), connection.get(), true},
        {Filter::Window::Separate, connection.get(), channel.get(), connection.get(), true},
        {Filter::Window::Separate, nullptr, channel.get(), connection.get(), true},
        {Filter::Window::Separate, other.get(), channel.get(), connection.get(), false},
        {Filter::Window::Context, &script, &script, nullptr, true},
        {Filter::Window::Context, nullptr, &script, nullptr, true},
        {Filter::Window::Context, connection.get(), &script, nullptr, false},
    };
    // The loop variable is a reference into the array, so the pointer difference is the row: a
    // failure for the other channel prints 3.
    for (const auto& c : cases)
        EXPECT_EQ(Filter::accepts(c.kind, c.object, c.context, c.connection), c.taken) << &c - cases;
}

TEST_F(QRWindowMessageFilterTest, ColoursAndNicksByLineType)
{
    channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana"));
    const QuorPreferences* p = QuorPreferences::sharedPreferences();
    // With the prefix switched off this is empty, which is also what a missing nick attribute
    // reads as.
    const QString prefix = p->useServerMessagePrefix() ? p->serverMessagePrefix() : QString();
    const struct {
        QRMessage::Type type;
        QString from;
        // The object can decide the colour: a Kick on the channel expects kickUserColor, the same
        // type on the connection kickYouColor.
        QRContext* object;
        QColor color;
        QString nick;
        // The attribute expected to hold "1". It also drives the colon check: Notice in row 2
        // names one and must carry QRNoColon, Standard in row 0 names none and must not.
        QString highlight;
    } cases[] = {
        {QRMessage::Standard, QStringLiteral("ana"), channel.get(), p->standardColor(), QStringLiteral("ana"), {}},
        {QRMessage::Standard, QString(), channel.get(), p->standardColor(), QStringLiteral("Info"), {}},
        {QRMessage::Notice, QStringLiteral("ana"), channel.get(), p->standardColor(), QStringLiteral("ana"), QRHighlightNoticeMessage},
        {QRMessage::Action, QStringLiteral("ana"), channel.get(), p->standardColor(), QStringLiteral("ana"), QRHighlightCTCPAction},
        {QRMessage::Private, QString(), channel.get(), p->privateMsgColor(), QStringLiteral("Info"), QRHighlightPrivateMessage},
        {QRMessage::Kick, {}, channel.get(), p->kickUserColor(), prefix, {}},
        {QRMessage::Kick, {}, connection.get(), p->kickYouColor(), prefix, {}},
        {QRMessage::Mode, {}, connection.get(), p->userModeColor(), prefix, {}},
        {QRMessage::Client, QString(), nullptr, p->quorColor(), QStringLiteral("Info"), {}},
        {QRMessage::Topic, QString(), channel.get(), p->serverColor(), prefix, {}},
    };
    for (const auto& c : cases) {
        const AttributedText::Attributes a = separate(c.type, c.from, c.object);
        const int row = int(&c - cases);
        EXPECT_EQ(a.value(TextAttributes::ForegroundColor).value<QColor>(), c.color) << row;
        EXPECT_EQ(a.value(QRNickName).toString(), c.nick) << row;
        EXPECT_EQ(a.contains(QRNoColon), !c.highlight.isEmpty()) << row;
        if (!c.highlight.isEmpty())
            EXPECT_EQ(a.value(c.highlight).toString(), QStringLiteral("1")) << row;
        EXPECT_TRUE(a.contains(QRDate)) << row;
    }
}

TEST_F(QRWindowMessageFilterTest, WithoutTheServerPrefixServerLinesHaveNoNick)
{
    channel = joinedChannel(QStringLiteral("#quor"));
    QuorPreferences* p = QuorPreferences::sharedPreferences();
    // TearDown() does not reset this preference. The checks below are EXPECTs, which do not leave
    // the test, so the restoring call at the end is reached.
    const bool saved = p->useServerMessagePrefix();
    p->setUseServerMessagePrefix(false);
    for (QRMessage::Type type : {QRMessage::Kick, QRMessage::Mode, QRMessage::Topic, QRMessage::Server}) {
        const AttributedText::Attributes a = separate(type, {}, channel.get());
        // The attribute must be absent, not merely empty.
        EXPECT_FALSE(a.contains(QRNickName)) << type << " " << a.value(QRNickName).toString().toStdString();
        EXPECT_TRUE(a.contains(QRNoColon)) << type;
    }
    p->setUseServerMessagePrefix(saved);
}

TEST_F(QRWindowMessageFilterTest, HiddenJoinsStayHidden)
{
    channel = joinedChannel(QStringLiteral("#quor"));
    // Shows that the line passes while the preference is on, so the refusal below comes from the
    // preference and not from the object rule.
    EXPECT_FALSE(separate(QRMessage::Join, {}, channel.get()).contains(QStringLiteral("hidden")));
    QuorPreferences::sharedPreferences()->setShowJoinMessage(false);
    EXPECT_TRUE(separate(QRMessage::Join, {}, channel.get()).contains(QStringLiteral("hidden")));
}

TEST_F(QRWindowMessageFilterTest, TheStatusImageComesFromTheLinesChannel)
{
    channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("@ana +bob carl"));
    // Away changes the image of a voiced member, so bob expects VoiceAwayStatusSmall.
    channel->setAwayTo(true, QStringLiteral("bob"));
    const struct {
        QString from;
        // Empty both for carl, a member without a status, and for a sender who is not in the
        // channel.
        QString image;
    } cases[] = {
        {QStringLiteral("ana"), QStringLiteral("OpStatusSmall")},
        {QStringLiteral("bob"), QStringLiteral("VoiceAwayStatusSmall")},
        {QStringLiteral("carl"), QString()},
        {QStringLiteral("nobody"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(separate(QRMessage::Standard, c.from, channel.get()).value(QRStatusImage).toString(), c.image)
            << c.from.toStdString();
    // A private line kept in the console belongs to the connection there: no member, no image.
    EXPECT_EQ(separate(QRMessage::Private, QStringLiteral("ana"), channel.get()).value(QRStatusImage).toString(),
              QStringLiteral("OpStatusSmall"));
    // Sender and object stay the same as in the check above; only the preference differs.
    // TearDown() switches it off again.
    QuorPreferences::sharedPreferences()->setPrivateMsgsInConsole(true);
    EXPECT_FALSE(separate(QRMessage::Private, QStringLiteral("ana"), channel.get()).contains(QRStatusImage));
}
