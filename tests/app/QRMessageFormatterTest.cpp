// The formatter against hand-made styles: the runs' text, colours, fonts and marks.
#include "FormatterTestStyle.h"
#include "QREmoticons.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The colour of the character at the start of the first occurrence of word.
QColor foregroundOf(const AttributedText& line, const QString& word)
{
    const qsizetype at = line.string().indexOf(word);
    return at < 0 ? QColor() : line.attributesAt(at).value(TextAttributes::ForegroundColor).value<QColor>();
}

QVariant backgroundOf(const AttributedText& line, const QString& word)
{
    const qsizetype at = line.string().indexOf(word);
    return line.attributesAt(at).value(TextAttributes::BackgroundColor);
}

AttributedText format(const QString& text, AttributedText::Attributes attributes = {}, int indent = 400)
{
    QRMessageFormatter formatter(testStyle());
    return formatter.attributedStringForMessage(text, attributes, indent, true);
}

const QColor lineColour(7, 7, 7);

} // namespace

TEST(QRMessageFormatter, NickPrefixDateAndFinalLineFeed)
{
    const AttributedText line = format(QStringLiteral("hello"), {{QRNickName, QStringLiteral("ana")}, {QRDate, 42}});
    EXPECT_EQ(line.string(), QStringLiteral("ana:hello\n"));
    EXPECT_EQ(line.attributesAt(0).value(QRNickLength).toInt(), 3);
    // The nick and the date sit on the line's head; the text runs carry the rest.
    EXPECT_EQ(line.attributesAt(0).value(QRDate).toInt(), 42);
    EXPECT_EQ(line.attributesAt(0).value(QRNickName).toString(), QStringLiteral("ana"));
    EXPECT_FALSE(line.attributesAt(5).contains(QRNickLength));
    // Without a nick the first run is the head.
    const AttributedText bare = format(QStringLiteral("\x02" "x"), {{QRDate, 7}});
    EXPECT_EQ(bare.attributesAt(0).value(QRDate).toInt(), 7);
}

TEST(QRMessageFormatter, EmptyTextGivesPrefixAndLineFeed)
{
    EXPECT_EQ(format(QString(), {{QRNickName, QStringLiteral("ana")}}).string(), QStringLiteral("ana:\n"));
    EXPECT_EQ(format(QStringLiteral("x"), {{QRNickName, QStringLiteral("ana")}, {QRNoColon, QStringLiteral("1")}})
                  .string(),
              QStringLiteral("anax\n"));
}

TEST(QRMessageFormatter, ColourCodes)
{
    const AttributedText::Attributes base{{TextAttributes::ForegroundColor, lineColour}};
    struct Case {
        const char* name;
        QString text;
        QString word;
        QColor foreground;
        QVariant background; // invalid: none set
    };
    const Case cases[] = {
        {"foreground and background", QStringLiteral("\x03" "4,2red \x03" "after"), QStringLiteral("red"), ircColor(4),
         ircColor(2)},
        {"a bare code returns to the line's colour", QStringLiteral("\x03" "4,2red \x03" "after"),
         QStringLiteral("after"), lineColour, QVariant()},
        {"99 is the default colour", QStringLiteral("\x03" "99word"), QStringLiteral("word"), lineColour, QVariant()},
        {"99 background is the default background", QStringLiteral("\x03" "4,99word"), QStringLiteral("word"), ircColor(4),
         QVariant()},
        {"two digits above 15 give colour 1", QStringLiteral("\x03" "42word"), QStringLiteral("word"), ircColor(1),
         QVariant()},
        {"a third digit is text", QStringLiteral("\x03" "123word"), QStringLiteral("3word"), ircColor(12), QVariant()},
        {"a later foreground keeps the background", QStringLiteral("\x03" "4,2a\x03" "5word"), QStringLiteral("word"),
         ircColor(5), ircColor(2)},
        {"plain resets the colours", QStringLiteral("\x03" "4,2a\x0F" "word"), QStringLiteral("word"), lineColour,
         QVariant()},
        {"reverse swaps the colours", QStringLiteral("\x03" "4,2a\x16" "word"), QStringLiteral("word"), ircColor(2), ircColor(4)},
        {"reverse off swaps them back", QStringLiteral("\x03" "4,2a\x16" "b\x16" "word"), QStringLiteral("word"),
         ircColor(4), ircColor(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedText line = format(c.text, base);
        EXPECT_EQ(foregroundOf(line, c.word), c.foreground);
        const QVariant background = backgroundOf(line, c.word);
        if (c.background.isValid())
            EXPECT_EQ(background.value<QColor>(), c.background.value<QColor>());
        else
            EXPECT_FALSE(background.isValid());
    }
}

TEST(QRMessageFormatter, ACommaWithoutNumberStaysInTheText)
{
    const AttributedText line = format(QStringLiteral("\x03" "4,2a\x03" "4,x"));
    EXPECT_EQ(line.string(), QStringLiteral("a,x\n"));
    EXPECT_EQ(backgroundOf(line, QStringLiteral(",x")).value<QColor>(), ircColor(2));
}

TEST(QRMessageFormatter, BoldAndUnderline)
{
    const AttributedText line = format(QStringLiteral("\x02" "bold\x02 \x1F" "under\x1F" " plain"));
    EXPECT_EQ(line.string(), QStringLiteral("bold under plain\n"));
    EXPECT_TRUE(line.attributesAt(0).value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_FALSE(line.attributesAt(5).value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_EQ(line.attributesAt(5).value(TextAttributes::UnderlineStyle).toInt(), 1);
    EXPECT_FALSE(line.attributesAt(11).contains(TextAttributes::UnderlineStyle));
}

TEST(QRMessageFormatter, ItalicIsDrawnAndCodesNotDrawnAreDropped)
{
    const AttributedText line = format(QStringLiteral("\x1D" "slanted\x1D" " upright"));
    EXPECT_EQ(line.string(), QStringLiteral("slanted upright\n"));
    EXPECT_TRUE(line.attributesAt(0).value(TextAttributes::Font).value<QFont>().italic());
    EXPECT_FALSE(line.attributesAt(8).value(TextAttributes::Font).value<QFont>().italic());
    // Bold and italic together; plain ends both.
    const AttributedText both = format(QStringLiteral("\x02\x1D" "both\x0F" "none"));
    EXPECT_TRUE(both.attributesAt(0).value(TextAttributes::Font).value<QFont>().italic());
    EXPECT_TRUE(both.attributesAt(0).value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_FALSE(both.attributesAt(4).value(TextAttributes::Font).value<QFont>().italic());

    const struct {
        QString text;
        QString shown;
    } dropped[] = {
        {QStringLiteral("\x1E" "struck\x1E" " out"), QStringLiteral("struck out\n")},
        {QStringLiteral("\x11" "mono\x11" " space"), QStringLiteral("mono space\n")},
        {QStringLiteral("a\x07" "b" "c\x1B" "d\r"), QStringLiteral("abcd\n")},
        // A CTCP delimiter (of a request without its closing one) is shown as its symbol.
        {QStringLiteral("\x01" "VERSION"), QStringLiteral("\u2401VERSION\n")},
        {QStringLiteral("\x04" "ff0000red\x04" " \x04" "00FF00,000000on black"), QStringLiteral("red on black\n")},
        {QStringLiteral("\x04" "12 not hex"), QStringLiteral("12 not hex\n")},
        // A tab is text.
        {QStringLiteral("a\tb"), QStringLiteral("a\tb\n")},
    };
    for (const auto& c : dropped)
        EXPECT_EQ(format(c.text, {{QRNickName, QStringLiteral("ana")}}).string(), QStringLiteral("ana:") + c.shown)
            << c.text.toStdString();
}

TEST(QRMessageFormatter, FiltersLeaveTheTextPlain)
{
    QRMessageFormatter::Style style = testStyle();
    style.filterBold = style.filterColors = style.filterUnderline = style.filterItalic = true;
    QRMessageFormatter formatter(style);
    const AttributedText line =
        formatter.attributedStringForMessage(QStringLiteral("\x02\x1F\x1D\x03" "4word"), {}, 100, false);
    EXPECT_EQ(line.string(), QStringLiteral("word"));
    EXPECT_FALSE(line.attributesAt(0).value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_FALSE(line.attributesAt(0).value(TextAttributes::Font).value<QFont>().italic());
    EXPECT_FALSE(line.attributesAt(0).contains(TextAttributes::ForegroundColor));
    EXPECT_FALSE(line.attributesAt(0).contains(TextAttributes::UnderlineStyle));
}

TEST(QRMessageFormatter, OwnMessageNickInBold)
{
    const AttributedText line = format(QStringLiteral("hi"), {{QRNickName, QStringLiteral("me")},
                                                             {QROwnMessage, QStringLiteral("1")}});
    EXPECT_TRUE(line.attributesAt(0).value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_FALSE(line.attributesAt(3).value(TextAttributes::Font).value<QFont>().bold());
}

// However narrow the nick column, a line's nick prefix is the whole nick, on its continuation
// lines too: nicks that differ only at their ends never show alike.
TEST(QRMessageFormatter, NicksAreNeverCut)
{
    QRMessageFormatter formatter(testStyle());
    const QStringList nicks{QStringLiteral("irssiuser"), QStringLiteral("irssiuse1"),
                            QStringLiteral("averyveryverylongnickname"), QStringLiteral("Zo\u00eb|away")};
    for (const int indent : {0, 30, 60, 2000}) {
        for (const bool own : {false, true}) {
            for (const QString& nick : nicks) {
                SCOPED_TRACE(testing::Message() << nick.toStdString() << " own " << own << " indent " << indent);
                AttributedText::Attributes attributes{{QRNickName, nick}};
                if (own)
                    attributes.insert(QROwnMessage, QStringLiteral("1"));
                const AttributedText line =
                    formatter.attributedStringForMessage(QStringLiteral("one\ntwo"), attributes, indent, true);
                EXPECT_EQ(line.string(), nick + QStringLiteral(":one\n") + nick + QStringLiteral(":two\n"));
                EXPECT_EQ(line.attributesAt(0).value(QRNickLength).toInt(), nick.size());
                const qsizetype second = nick.size() + 5;
                EXPECT_EQ(line.attributesAt(second).value(QRNickLength).toInt(), nick.size());
            }
        }
    }
}

// A nick and its colon wider than the column, measured shaped in the nick's font (bold for the
// user's own lines), ask for the column that holds them; one that fits asks for nothing.
// Proportional fonts, nicks just inside and just outside the column, and a new style at the same
// indent, whose fonts decide again.
TEST(QRMessageFormatter, ANickWiderThanItsColumnAsksForTheColumnThatHoldsIt)
{
    QRMessageFormatter::Style sans = testStyle();
    sans.font = QFont(QStringLiteral("DejaVu Sans"), 10);
    sans.boldFont = sans.font;
    sans.boldFont.setBold(true);
    QRMessageFormatter::Style large = sans;
    large.font.setPointSize(20);
    large.boldFont.setPointSize(20);
    const QStringList nicks{QStringLiteral("ana"), QStringLiteral("WWWWWWWW"), QStringLiteral("iiiiiiiiiiiiii"),
                            QStringLiteral("AVATar_To"), QStringLiteral("renamed12345"), QStringLiteral("Zo\u00eb|away")};
    const auto format = [](QRMessageFormatter& formatter, const QString& nick, bool own, int indent) {
        AttributedText::Attributes attributes{{QRNickName, nick}};
        if (own)
            attributes.insert(QROwnMessage, QStringLiteral("1"));
        return formatter.attributedStringForMessage(QStringLiteral("hi"), attributes, indent, true);
    };
    for (const bool own : {false, true}) {
        QRMessageFormatter formatter(sans);
        const QFont& font = own ? sans.boldFont : sans.font;
        const qreal colon = std::ceil(QFontMetricsF(font).horizontalAdvance(QLatin1Char(':')));
        for (const QString& nick : nicks) {
            const qreal width = QFontMetricsF(font).horizontalAdvance(nick);
            const int holds = int(std::ceil(width + colon));
            // Twice each, so a nick the formatter met already is judged as the first time.
            for (const int indent : {holds + 1, holds - 3, holds + 1, holds - 3}) {
                SCOPED_TRACE(testing::Message() << nick.toStdString() << " own " << own << " indent " << indent
                                                << " width " << width);
                const AttributedText line = format(formatter, nick, own, indent);
                EXPECT_TRUE(line.string().startsWith(nick + QLatin1Char(':')));
                if (indent > holds) {
                    EXPECT_FALSE(formatter.lastNickTooWide());
                } else {
                    EXPECT_TRUE(formatter.lastNickTooWide());
                    EXPECT_GE(formatter.lastNickWholeIndent(), width + colon);
                    EXPECT_LE(formatter.lastNickWholeIndent(), holds + 1);
                }
            }
        }
        // A nick with room to spare in the small font does not fit the same indent in the large
        // one, twice as wide.
        const QString nick = QStringLiteral("renamed12345");
        const QFont& largeFont = own ? large.boldFont : large.font;
        const int indent = int(std::ceil(1.5 * QFontMetricsF(font).horizontalAdvance(nick) + colon));
        ASSERT_GT(QFontMetricsF(largeFont).horizontalAdvance(nick), indent);
        format(formatter, nick, own, indent);
        EXPECT_FALSE(formatter.lastNickTooWide());
        formatter.setStyle(large);
        EXPECT_TRUE(format(formatter, nick, own, indent).string().startsWith(nick + QLatin1Char(':')));
        EXPECT_TRUE(formatter.lastNickTooWide());
    }
    // The user's own lines are measured in the bold font, here twice the size of the plain one:
    // the room a plain line's nick fits in is too little for the own line's.
    QRMessageFormatter::Style mixed = sans;
    mixed.boldFont = large.boldFont;
    QRMessageFormatter formatter(mixed);
    const QString nick = QStringLiteral("renamed12345");
    const int indent = int(std::ceil(1.5 * QFontMetricsF(mixed.font).horizontalAdvance(nick))) + 20;
    ASSERT_GT(QFontMetricsF(mixed.boldFont).horizontalAdvance(nick), indent);
    for (int round = 0; round < 2; ++round) {
        format(formatter, nick, false, indent);
        EXPECT_FALSE(formatter.lastNickTooWide());
        format(formatter, nick, true, indent);
        EXPECT_TRUE(formatter.lastNickTooWide());
    }
}

TEST(QRMessageFormatter, LineFeeds)
{
    // With a nick every continuation line carries it; without one the break itself is kept.
    EXPECT_EQ(format(QStringLiteral("one\ntwo"), {{QRNickName, QStringLiteral("ana")}}).string(),
              QStringLiteral("ana:one\nana:two\n"));
    EXPECT_EQ(format(QStringLiteral("one\ntwo")).string(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(format(QStringLiteral("end\n")).string(), QStringLiteral("end\n"));
}

TEST(QRMessageFormatter, LinesThatDifferOnlyInNickAndDateKeepTheirOwnMarks)
{
    QRMessageFormatter formatter(testStyle());
    const AttributedText one = formatter.attributedStringForMessage(
        QStringLiteral("a\x02" "b"), {{QRNickName, QStringLiteral("ana")}, {QRDate, 1}}, 400, true);
    const AttributedText two = formatter.attributedStringForMessage(
        QStringLiteral("a\x02" "b"), {{QRNickName, QStringLiteral("bob")}, {QRDate, 2}}, 400, true);
    const AttributedText three = formatter.attributedStringForMessage(
        QStringLiteral("a"), {{QRNickName, QStringLiteral("bob")}, {QRDate, 3}, {QRNoColon, QStringLiteral("1")}}, 400, true);
    EXPECT_EQ(one.attributesAt(0).value(QRDate).toInt(), 1);
    EXPECT_EQ(two.attributesAt(0).value(QRDate).toInt(), 2);
    EXPECT_EQ(two.attributesAt(0).value(QRNickName).toString(), QStringLiteral("bob"));
    EXPECT_EQ(three.string(), QStringLiteral("boba\n"));
    EXPECT_TRUE(three.attributesAt(3).contains(QRNoColon));
    EXPECT_FALSE(two.attributesAt(5).contains(QRNoColon));
}

TEST(QRMessageFormatter, ASendersLinesInOneSecondEachKeepTheirOwnPrefix)
{
    // One sender, one second: lines that alternate in kind (a status image, the user's own line,
    // another nick column) each get the prefix of their own kind, however often they repeat.
    QRMessageFormatter formatter(testStyle());
    const QString nick = QStringLiteral("somebodywithalongnick");
    const struct {
        int indent;
        bool own;
        bool op;
    } cases[] = {{400, false, false}, {400, false, true}, {400, true, false}, {40, false, false},
                 {400, false, false}, {40, false, true}, {400, true, false}, {400, false, true}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            AttributedText::Attributes attributes{{QRNickName, nick}, {QRDate, 7}};
            if (c.own)
                attributes.insert(QROwnMessage, QStringLiteral("1"));
            if (c.op)
                attributes.insert(QRStatusImage, QStringLiteral("OpStatusSmall"));
            const AttributedText line = formatter.attributedStringForMessage(QStringLiteral("hi"), attributes, c.indent, true);
            const AttributedText::Attributes head = line.attributesAt(0);
            const qsizetype length = head.value(QRNickLength).toInt();
            SCOPED_TRACE(testing::Message() << "indent " << c.indent << " own " << c.own << " op " << c.op);
            EXPECT_EQ(line.string(), line.string().left(length) + QStringLiteral(":hi\n"));
            // Whole in either column; too wide for the narrow one.
            EXPECT_EQ(length, nick.size());
            EXPECT_EQ(formatter.lastNickTooWide(), c.indent == 40);
            EXPECT_EQ(head.value(TextAttributes::Font).value<QFont>().bold(), c.own);
            EXPECT_EQ(head.contains(QRStatusImage), c.op);
            EXPECT_EQ(line.attributesAt(length + 1).contains(QRStatusImage), c.op);
            EXPECT_EQ(head.value(QRDate).toInt(), 7);
            EXPECT_EQ(head.value(QRNickName).toString(), nick);
        }
    }
}

TEST(QRMessageFormatter, LineAttributesOnEveryRun)
{
    const AttributedText line = format(QStringLiteral("a\x02" "b"), {{QRNickName, QStringLiteral("n")},
                                                                     {QRHighlightPrivateMessage, QStringLiteral("1")}});
    for (const AttributedText::Run& run : line.runs())
        EXPECT_TRUE(run.attributes.contains(QRHighlightPrivateMessage));
}

TEST(QRMessageFormatter, EmoticonsStandingAloneBecomeImages)
{
    QREmoticons emoticons;
    ASSERT_TRUE(emoticons.setDefaultEmoticons(QStringLiteral("iChat"),
                                              qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources")));
    ASSERT_TRUE(emoticons.defaultEmoticons().contains(QStringLiteral("Smile")));
    QRMessageFormatter::Style style = testStyle();
    style.emoticons = true;
    QRMessageFormatter formatter(style);
    formatter.setEmoticons(&emoticons);
    const AttributedText::Attributes nick{{QRNickName, QStringLiteral("ana")}};
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    const QString image(QChar(0xFFFC));
    const Case cases[] = {
        {"right after the prefix", QStringLiteral(":) hi"), QStringLiteral("ana:") + image + QStringLiteral(" hi\n")},
        {"at the end after a space", QStringLiteral("hi ;-)"), QStringLiteral("ana:hi ") + image + QStringLiteral("\n")},
        {"glued on the left", QStringLiteral("hi:)"), QStringLiteral("ana:hi:)\n")},
        {"glued on the right", QStringLiteral(":)hi"), QStringLiteral("ana::)hi\n")},
        {"two of them", QStringLiteral(":) :("), QStringLiteral("ana:") + image + QStringLiteral(" ") + image + QStringLiteral("\n")},
        {"after two spaces, then glued", QStringLiteral("hi  :) x:) :)"),
         QStringLiteral("ana:hi  ") + image + QStringLiteral(" x:) ") + image + QStringLiteral("\n")},
        {"no character a form begins with", QStringLiteral("plain words of a chat line"),
         QStringLiteral("ana:plain words of a chat line\n")},
        {"a colon inside words only", QStringLiteral("see http://example.org/:) now"),
         QStringLiteral("ana:see http://example.org/:) now\n")},
        {"the prefix's colon before a parenthesis", QStringLiteral(") hi"), QStringLiteral("ana:) hi\n")},
        {"after long and wide words", QStringLiteral("abcdefghijklmnopqrstuvwxyz h\u00E9llo \u4E2D\u6587 :("),
         QStringLiteral("ana:abcdefghijklmnopqrstuvwxyz h\u00E9llo \u4E2D\u6587 ") + image + QStringLiteral("\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedText line = formatter.attributedStringForMessage(c.text, nick, 400, true);
        EXPECT_EQ(line.string(), c.shown);
    }
    // Wherever the form stands in the text (the text is looked at many characters a step).
    for (qsizetype words = 0; words < 20; ++words) {
        const QString before = QString(words, QLatin1Char('w')) + QLatin1Char(' ');
        SCOPED_TRACE(words);
        EXPECT_EQ(formatter.attributedStringForMessage(before + QStringLiteral(";)"), nick, 400, true).string(),
                  QStringLiteral("ana:") + before + image + QStringLiteral("\n"));
        EXPECT_EQ(formatter.attributedStringForMessage(before + QStringLiteral("x;)"), nick, 400, true).string(),
                  QStringLiteral("ana:") + before + QStringLiteral("x;)\n"));
    }
    const AttributedText line = formatter.attributedStringForMessage(QStringLiteral(":) hi"), nick, 400, true);
    EXPECT_EQ(line.attributesAt(4).value(TextAttributes::Attachment).toString(), QStringLiteral("Smile"));
    EXPECT_EQ(line.attributesAt(0).value(QRNickName).toString(), QStringLiteral("ana"));
}

TEST(QRMessageFormatter, ALineThatCarriesABoldFontIsBoldThroughoutAndTheNextLineIsNot)
{
    QFont bold = testStyle().boldFont;
    QRMessageFormatter formatter(testStyle());
    const AttributedText highlighted = formatter.attributedStringForMessage(
        QStringLiteral("look \x1F" "here"), {{QRNickName, QStringLiteral("ana")}, {TextAttributes::Font, bold}}, 400, true);
    for (const qsizetype at : {qsizetype(0), highlighted.string().indexOf(u"look"), highlighted.string().indexOf(u"here")})
        EXPECT_TRUE(highlighted.attributesAt(at).value(TextAttributes::Font).value<QFont>().bold()) << at;
    const AttributedText plain =
        formatter.attributedStringForMessage(QStringLiteral("look"), {{QRNickName, QStringLiteral("ana")}}, 400, true);
    EXPECT_FALSE(plain.attributesAt(plain.string().indexOf(u"look")).value(TextAttributes::Font).value<QFont>().bold());
}

TEST(QRMessageFormatter, LinesOfMoreKindsThanItKeepsComeOutAsFromAFreshFormatter)
{
    // A formatter keeps the styles of the kinds of line it met lately. Lines of more kinds than it
    // keeps, in an order that comes back to each kind after others, must each be styled exactly
    // as a formatter that never saw a line before styles them; what it answers of the last line
    // (its text and its nick's length, which the log reads) must be that line's. A line whose
    // nick and date are handed apart from its kind's shared style must come out the same.
    QREmoticons emoticons;
    ASSERT_TRUE(emoticons.setDefaultEmoticons(QStringLiteral("iChat"),
                                              qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources")));
    QRMessageFormatter::Style style = testStyle();
    style.emoticons = true;
    QFont bold = style.boldFont;
    std::vector<AttributedText::Attributes> kinds;
    for (int k = 0; k < 12; ++k) {
        AttributedText::Attributes attributes{{TextAttributes::ForegroundColor, QColor(10 * k, 0, 0)}};
        if (k % 3 == 1)
            attributes.insert(QRStatusImage, QStringLiteral("OpStatusSmall"));
        if (k % 4 == 2) {
            attributes.insert(QRHighlightCTCPAction, QStringLiteral("1"));
            attributes.insert(QRNoColon, QStringLiteral("1"));
        }
        if (k == 5)
            attributes.insert(QROwnMessage, QStringLiteral("1"));
        if (k == 7)
            attributes.insert(TextAttributes::Font, bold);
        if (k == 9)
            attributes.insert(QRNickLength, 3);
        kinds.push_back(attributes);
    }
    const QString texts[] = {
        QStringLiteral("plain words"),
        QStringLiteral("\x03" "04,01colour\x03 and \x02" "bold\x02 :) text"),
        QStringLiteral("one\ntwo"),
        QStringLiteral(":) \x1F" "under\x0F" " ;-)"),
        QString(),
        QStringLiteral("\u65e5\u672c and a line longer than the others, to grow the storage it is built in"),
    };
    QRMessageFormatter formatter(style);
    formatter.setEmoticons(&emoticons);
    // The same lines with each kind's style shared from line to line and the nick and date handed
    // apart, as the display road hands its usual lines.
    QRMessageFormatter apart(style);
    apart.setEmoticons(&emoticons);
    // The display road hands each of its lines back once the next one has replaced it: the next
    // line is built in its storage. A copy of a line taken before (a view's, a script's) shares
    // that storage and must keep its own characters.
    AttributedText held;
    AttributedText heldExpected;
    quint32 seed = 3;
    for (int n = 0; n < 300; ++n) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t kind = (seed >> 8) % kinds.size();
        const QString& text = texts[(seed >> 16) % std::size(texts)];
        AttributedText::Attributes attributes = kinds[kind];
        const QString nick = QStringLiteral("n%1").arg(QString(qsizetype((seed >> 12) % 7), QLatin1Char('k')));
        const bool hasNick = (seed >> 4) % 5 != 0;
        const qint64 date = 1700000000 + n / 10;
        if (hasNick)
            attributes.insert(QRNickName, nick);
        attributes.insert(QRDate, date);
        const int indent = (seed >> 20) % 4 == 0 ? 40 : 400;
        SCOPED_TRACE(testing::Message() << "line " << n << " kind " << kind << " text " << text.toStdString());
        const AttributedText line = formatter.attributedStringForMessage(text, attributes, indent, true);
        QRMessageFormatter fresh(style);
        fresh.setEmoticons(&emoticons);
        ASSERT_EQ(line, fresh.attributedStringForMessage(text, attributes, indent, true));
        ASSERT_EQ(formatter.lastText(), line.string());
        // A line without a nick has no prefix, whatever length its attributes give.
        ASSERT_EQ(formatter.lastNickLength(),
                  attributes.contains(QRNickName) ? line.attributesAt(0).value(QRNickLength).toInt() : 0);
        ASSERT_EQ(formatter.lastHasNick(), attributes.contains(QRNickName));
        ASSERT_EQ(formatter.lastNoColon(), attributes.contains(QRNoColon));

        AttributedText apartLine = apart.attributedStringForMessage(text, kinds[kind], hasNick ? &nick : nullptr, date, indent, true);
        ASSERT_EQ(line, apartLine);
        ASSERT_EQ(apart.lastText(), line.string());
        ASSERT_EQ(apart.lastHasNick(), hasNick);
        ASSERT_EQ(apart.lastNickLength(), formatter.lastNickLength());
        if (hasNick) {
            // The head, where the log reads the nick and the date, is the line's first run.
            ASSERT_EQ(apart.lastHeadAttributes(), line.attributesAt(0));
            ASSERT_EQ(apart.lastHeadAttributes().value(QRNickName).toString(), nick);
            ASSERT_EQ(apart.lastHeadAttributes().value(QRDate).toLongLong(), date);
        }
        if (n % 7 == 0) {
            held = apartLine;
            heldExpected = line;
        }
        apart.recycle(std::move(apartLine));
        ASSERT_EQ(held, heldExpected);
        ASSERT_EQ(held.string(), heldExpected.string());
    }
}
