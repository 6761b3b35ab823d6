/*
 * Checks the conversion between IRC lines with formatting codes and attributed text in both
 * directions, the removal of those codes, and the shortening of strings to a pixel width. Decoder
 * results are flattened by describe() into a short notation, so tables can hold them as plain
 * strings, while styled() builds the input for the encoder. Colours are turned back into numbers
 * by comparing them with the palette, so the decoder and describe() must be given the same one.
 * Random lines with fixed seeds then tie the functions together: encoded text has to decode to the
 * styles it started from, and stripped text has to equal the decoder's text.
 */
#include "IRCControlCodes.h"

#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QFontMetricsF>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace QuorExtension;
using namespace Qt::StringLiterals;

namespace {

using Attributes = AttributedText::Attributes;

// The red parts 1 and 4 lie outside the palette's range of 10 to 25, so colorName() can never take
// a base colour for a palette entry.
const QColor BaseForeground(1, 2, 3);
const QColor BaseBackground(4, 5, 6);

// The sixteen colours differ in their red part alone: index 4 is (14, 100, 200), index 15 is (25,
// 100, 200). They must stay distinct, because colorName() returns the first match.
IRCPalette testPalette()
{
    IRCPalette palette;
    for (int i = 0; i < 16; ++i)
        palette.colors[std::size_t(i)] = QColor(10 + i, 100, 200);
    palette.boldFont = QFont(QStringLiteral("DejaVu Sans"), 12);
    palette.boldFont.setBold(true);
    return palette;
}

// Turns a colour back into its palette index, then tries the two base colours. Anything else,
// including a value that holds no colour, becomes "?", which no expected string contains, so the
// comparison fails visibly.
QString colorName(const QVariant& value, const IRCPalette& palette)
{
    const QColor color = value.value<QColor>();
    for (int i = 0; i < 16; ++i) {
        if (palette.colors[std::size_t(i)] == color)
            return QString::number(i);
    }
    if (color == BaseForeground)
        return QStringLiteral("F");
    if (color == BaseBackground)
        return QStringLiteral("K");
    return QStringLiteral("?");
}

// Each run as text{styles}: fgN / bgN (palette index, F/K for the base colours), B for the bold
// font, R for another font (the base one), U for underline, u for an explicit "no underline".
QString describe(const AttributedText& text, const IRCPalette& palette)
{
    // The order of the checks below fixes the order of the styles in every expected string:
    // foreground, background, font, underline. A run without any of them still gets its braces, as
    // in "plain{}", so run boundaries stay visible.
    QString out;
    for (const auto& run : text.runs()) {
        QStringList styles;
        const Attributes& a = run.attributes;
        if (a.contains(TextAttributes::ForegroundColor))
            styles << QStringLiteral("fg") + colorName(a.value(TextAttributes::ForegroundColor), palette);
        if (a.contains(TextAttributes::BackgroundColor))
            styles << QStringLiteral("bg") + colorName(a.value(TextAttributes::BackgroundColor), palette);
        if (a.contains(TextAttributes::Font))
            styles << QString(QChar(a.value(TextAttributes::Font).value<QFont>().bold() ? u'B' : u'R'));
        // Presence and value are told apart here: an underline attribute of 0 prints "u", a
        // missing one prints nothing. Tests with a base rely on that to see that the base's
        // explicit value came back.
        if (a.contains(TextAttributes::UnderlineStyle))
            styles << QString(QChar(a.value(TextAttributes::UnderlineStyle).toInt() ? u'U' : u'u'));
        out += text.string().mid(run.range.location, run.range.length);
        out += u'{' + styles.join(u' ') + u'}';
    }
    return out;
}

// Both strings are read with QString::fromUtf16() without a length, so they end at the first zero
// character and a case cannot contain one.
struct DecodeCase {
    const char16_t* input;
    const char16_t* expected;
};

TEST(IRCControlCodes, DecodesStylesAndColours)
{
    // The literals are split after a code because a hex escape swallows every hex digit that
    // follows: "\x034" would be the single character 0x34. In the table a foreground without a
    // background gets background 0, and reverse with no colours set swaps 1 on 0 into "fg0 bg1".
    // The numbers 99 and 16 differ as foregrounds, giving 0 and 1, but both give background 0.
    // Plain after a colour leaves an explicit "bg0", whereas a lone colour code removes both
    // attributes.
    const DecodeCase cases[] = {
        {u"plain", u"plain{}"},
        {u"\x03" u"4text", u"text{fg4 bg0}"},
        {u"\x03" u"12,99x", u"x{fg12 bg0}"},
        {u"\x03" u"04,02x", u"x{fg4 bg2}"},
        {u"\x03" u"99,99x", u"x{fg0 bg0}"},
        {u"\x03" u"16,16x", u"x{fg1 bg0}"},
        {u"\x02" u"a\x02" u"b", u"a{B}b{}"},
        {u"\x1f" u"u\x1f" u"n", u"u{U}n{}"},
        {u"\x16" u"rev", u"rev{fg0 bg1}"},
        {u"\x03" u"4,2\x16" u"ab\x16" u"cd", u"ab{fg2 bg4}cd{fg4 bg2}"},
        {u"\x02\x1f\x03" u"4,5all\x0f" u"none", u"all{fg4 bg5 B U}none{bg0}"},
        {u"\x03" u"4,2r\x0f" u"p", u"r{fg4 bg2}p{bg0}"},
        // Plain also resets the colour numbers, so a reverse after it swaps the defaults.
        {u"\x03" u"4,2a\x0f\x16" u"b", u"a{fg4 bg2}b{fg0 bg1}"},
        // A colour code alone ends colouring.
        {u"\x03" u"4red\x03" u"plain", u"red{fg4 bg0}plain{}"},
        {u"\x03" u"4,2a\x03\x16" u"b", u"a{fg4 bg2}b{fg0 bg1}"},
        // Codes with no text after them add nothing.
        {u"\x03" u"4\x02\x02\x1f", u""},
    };
    const IRCPalette palette = testPalette();
    for (const DecodeCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(describe(attributedStringWithAttributes(input, nullptr, palette), palette).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << input.toHtmlEscaped().toStdString();
    }
}

// Malformed and hostile colour codes: nothing is read past the end, no digit or comma of the
// text is lost to a colour number that peers would not read either.
TEST(IRCControlCodes, DecodesDanglingAndOverlongColourCodesWithoutLosingText)
{
    // A colour number takes at most two digits, so "12345 users" is colour 12 followed by "345
    // users", and "004" is colour 0 followed by "4". The comma belongs to the code only between a
    // foreground and a digit: "3,456" reads 3 and 45, shows background 0 for the 45 and leaves
    // "6", while "4,text" keeps its comma as text.
    const DecodeCase cases[] = {
        {u"\x03", u""},
        {u"a\x03", u"a{}"},
        {u"\x03,", u",{}"},
        {u"\x03,5x", u",5x{}"},
        {u"\x03" u"12,", u",{fg12 bg0}"},
        {u"\x03" u"4,text", u",text{fg4 bg0}"},
        {u"\x03" u"4,", u",{fg4 bg0}"},
        {u"\x03" u"12345 users", u"345 users{fg12 bg0}"},
        {u"\x03" u"100x", u"0x{fg10 bg0}"},
        {u"\x03" u"004", u"4{fg0 bg0}"},
        {u"\x03" u"3,456", u"6{fg3 bg0}"},
        {u"\x03" u"99999999999999999999999x", u"999999999999999999999x{fg0 bg0}"},
        {u"\x03" u"1,99999999999999999999999", u"999999999999999999999{fg1 bg0}"},
        {u"\x03-5x", u"-5x{}"},
        {u"\x03\x0664x", u"\x0664x{}"},          // only ASCII digits are colour numbers
        {u"\x03,,,", u",,,{}"},
        {u"\x03\x03\x03", u""},
        {u"\x0f\x0f", u""},
    };
    const IRCPalette palette = testPalette();
    for (const DecodeCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(describe(attributedStringWithAttributes(input, nullptr, palette), palette).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << input.toHtmlEscaped().toStdString();
    }
}

// A line with more colour states than the decoder keeps at hand: every piece keeps its own
// colours, also when the states come back after others pushed them out.
TEST(IRCControlCodes, LinesWithManyColourStatesKeepEachPiecesColours)
{
    const IRCPalette palette = testPalette();
    QString input;
    QString expected;
    // Sixteen foregrounds with two backgrounds make 32 different states. The second round brings
    // each one back after 31 others, which is what tests a state that is no longer at hand.
    for (int round = 0; round < 2; ++round) {
        for (int fg = 0; fg < 16; ++fg) {
            for (int bg : {2, 7}) {
                // The letter after the background number ends that number. For foreground 12 and
                // background 7 the piece is the colour code, "12,7m", and the expected run is
                // "m{fg12 bg7}". Neighbouring pieces always differ in colour, so their runs cannot
                // merge.
                input += QStringLiteral("\x03%1,%2%3").arg(fg).arg(bg).arg(QChar(u'a' + fg));
                expected += QStringLiteral("%1{fg%2 bg%3}").arg(QChar(u'a' + fg)).arg(fg).arg(bg);
            }
        }
    }
    EXPECT_EQ(describe(attributedStringWithAttributes(input, nullptr, palette), palette).toStdString(),
              expected.toStdString());
}

TEST(IRCControlCodes, DecodingOnABaseRevertsToTheBaseStyles)
{
    const IRCPalette palette = testPalette();
    const QFont regular(QStringLiteral("DejaVu Sans"), 12);
    // The base sets an explicit font, foreground and underline of 0. When a code ends, the decoder
    // therefore has to put these values back; merely removing its own attributes would lose them.
    const Attributes base{{TextAttributes::Font, regular},
                          {TextAttributes::ForegroundColor, BaseForeground},
                          {TextAttributes::UnderlineStyle, 0}};
    Attributes baseWithBackground = base;
    baseWithBackground.insert(TextAttributes::BackgroundColor, BaseBackground);

    // The cases point to the attribute sets above instead of copying them, so those sets must
    // outlive the table.
    struct Case {
        const Attributes* base;
        const char16_t* input;
        const char16_t* expected;
    };
    // The endings of a colour differ in the background. Without a base background, a lone colour
    // code and plain both leave "bg0". With one, the lone colour code restores it ("bgK"), but
    // plain still writes "bg0". Ending reverse on a base without a background removes the
    // background altogether.
    const Case cases[] = {
        {&base, u"x", u"x{fgF R u}"},
        {&base, u"\x02" u"b\x02" u"n", u"b{fgF B u}n{fgF R u}"},
        {&base, u"\x1f" u"u\x1f" u"n", u"u{fgF R U}n{fgF R u}"},
        {&base, u"\x16" u"r\x16" u"n", u"r{fg0 bg1 R u}n{fgF R u}"},
        {&base, u"\x03" u"4c\x03" u"d", u"c{fg4 bg0 R u}d{fgF bg0 R u}"},
        {&base, u"\x03" u"4c\x0f" u"d", u"c{fg4 bg0 R u}d{fgF bg0 R u}"},
        {&baseWithBackground, u"\x03" u"4c\x03" u"d", u"c{fg4 bg0 R u}d{fgF bgK R u}"},
        {&baseWithBackground, u"\x03" u"4c\x0f" u"d", u"c{fg4 bg0 R u}d{fgF bg0 R u}"},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(describe(attributedStringWithAttributes(input, c.base, palette), palette).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << input.toHtmlEscaped().toStdString();
    }
}

// Without a palette the user's colours and input-line font are used.
TEST(IRCControlCodes, DecodesWithThePreferenceColoursAndFont)
{
    // Keep the shared model, if this test makes it, away from the user's real settings.
    static QTemporaryDir home;
    // The directory is static so that it lasts until the process exits: the environment variables
    // set below keep pointing into it for tests that run later.
    ASSERT_TRUE(home.isValid());
    // Both variables have to be set before the call to sharedPreferences() below, since a model
    // created earlier would already have looked elsewhere.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The palette argument is left out on purpose. The text is bold and has colour 4 on 12, so one
    // character is enough to check both colours and the font against the preferences.
    const AttributedText decoded = attributedStringWithAttributes(
        QStringLiteral("\x02\x03" "4,12x"), nullptr);
    const Attributes a = decoded.attributesAt(0);
    EXPECT_EQ(a.value(TextAttributes::ForegroundColor).value<QColor>(),
              preferences->colorAtIndex(4));
    EXPECT_EQ(a.value(TextAttributes::BackgroundColor).value<QColor>(),
              preferences->colorAtIndex(12));
    QFont bold = preferences->lineViewFont();
    bold.setBold(true);
    EXPECT_EQ(a.value(TextAttributes::Font).value<QFont>(), bold);
}

struct Piece {
    const char16_t* text;
    int fg = 0;           // QRForeground: IRC index + 1, 0 none
    int bg = 0;           // QRBackground
    bool bold = false;
    bool underline = false;
};

// A zero or false field adds no attribute at all, which is how a piece goes without a style. Other
// out-of-range numbers, such as 17 or -4, are passed on so that the encoder has to deal with them.
AttributedText styled(std::initializer_list<Piece> pieces)
{
    AttributedText text;
    for (const Piece& piece : pieces) {
        Attributes a;
        if (piece.fg)
            a.insert(QRForeground, piece.fg);
        if (piece.bg)
            a.insert(QRBackground, piece.bg);
        if (piece.bold)
            a.insert(QRBold, 1);
        if (piece.underline)
            a.insert(TextAttributes::UnderlineStyle, 1);
        text.append(QString::fromUtf16(piece.text), a);
    }
    return text;
}

TEST(IRCControlCodes, EncodesRunsAsEveryReceiverWillSeeThem)
{
    struct Case {
        AttributedText input;
        const char16_t* expected;
    };
    // Piece colours are one above the number sent: {u"hi", 5, 3} is written as "4,2hi". With "1st"
    // the single-digit form would read as background 21, hence "4,021st"; number 11 already has
    // two digits and needs no zero. Styles are opened again after a line break, because each line
    // is sent by itself. Before ",5 apples" two bold codes cancel each other and only keep the
    // comma away from the colour number; once a background has been written, as in "4,2,5", the
    // second comma cannot be misread.
    const Case cases[] = {
        {styled({}), u""},
        {styled({{u"hi"}}), u"hi"},
        {styled({{u"hi", 5, 3}}), u"\x03" u"4,2hi"},
        // A digit after the code is kept apart by a two-digit number, never by a visible blank.
        {styled({{u"1st", 5, 3}}), u"\x03" u"4,021st"},
        {styled({{u"1st", 5}}), u"\x03" u"041st"},
        {styled({{u"5", 12}}), u"\x03" u"115"},
        {styled({{u"a", 5}, {u"b"}}), u"\x03" u"4a\x0f" u"b"},
        {styled({{u"a", 5}, {u"b", 6}}), u"\x03" u"4a\x03" u"5b"},
        {styled({{u"a\nb", 5}}), u"\x03" u"4a\n\x03" u"4b"},
        {styled({{u"a\nb", 0, 0, true}}), u"\x02" u"a\n\x02" u"b"},
        {styled({{u"a", 0, 0, true}, {u"b"}}), u"\x02" u"a\x02" u"b"},
        {styled({{u"a", 0, 0, false, true}, {u"b"}}), u"\x1f" u"a\x1f" u"b"},
        {styled({{u"a", 1}}), u"\x03" u"0a"},
        // White (index 0) as a background counts as none.
        {styled({{u"a", 0, 1}}), u"a"},
        {styled({{u"a", 5, 1}}), u"\x03" u"4a"},
        // Plain ends bold and underline at the receiver: they are written again after it.
        {styled({{u"a", 5, 0, true}, {u"b", 0, 0, true}}), u"\x02\x03" u"4a\x0f\x02" u"b"},
        {styled({{u"a", 5, 0, true, true}, {u"b", 0, 0, false, true}}),
         u"\x02\x1f\x03" u"4a\x0f\x1f" u"b"},
        // A background is taken back with plain, not left behind at the receiver.
        {styled({{u"a", 5, 3}, {u"b", 5}}), u"\x03" u"4,2a\x0f\x03" u"4b"},
        {styled({{u"a", 5, 3, true}, {u"b", 5, 1, true}}), u"\x02\x03" u"4,2a\x0f\x02\x03" u"4b"},
        // A background without a foreground keeps the default foreground.
        {styled({{u"a", 0, 3}}), u"\x03" u"99,2a"},
        {styled({{u"a", 5, 3}, {u"b", 0, 3}}), u"\x03" u"4,2a\x03" u"99,2b"},
        // A comma and digit after a code without background would be read as one.
        {styled({{u",5 apples", 5}}), u"\x03" u"4\x02\x02,5 apples"},
        {styled({{u",5", 5, 3}}), u"\x03" u"4,2,5"},
        {styled({{u",x", 5}}), u"\x03" u"4,x"},
        // Values no IRC colour has are not sent.
        {styled({{u"a", 17}, {u"b", -4}}), u"ab"},
    };
    // The unencoded text is printed on failure, since the table entries have no names.
    for (const Case& c : cases) {
        EXPECT_EQ(ircString(c.input).toStdString(), QString::fromUtf16(c.expected).toStdString())
            << c.input.string().toStdString();
    }
}

TEST(IRCControlCodes, EncodingSkipsReverseFontsAndMarks)
{
    // The three runs have the same colour and differ only in date, reverse and font, none of which
    // is sent. The encoder must compare what it would write, not whole attribute sets, or the
    // colour code would be repeated before "b" and "c".
    AttributedText text;
    text.append(QStringLiteral("a"), Attributes{{QRForeground, 5}, {QRDate, 1}});
    text.append(QStringLiteral("b"), Attributes{{QRForeground, 5}, {QRDate, 2}, {QRReverse, 1}});
    text.append(QStringLiteral("c"), Attributes{{QRForeground, 5},
                                                {TextAttributes::Font, QFont()}});
    EXPECT_EQ(ircString(text), QStringLiteral("\x03" "4abc"));
}

// Per character: what a receiver decoding the encoded line shows.
struct Style {
    // -1 stands for no colour, because 0 is a valid colour number.
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool underline = false;
    friend bool operator==(const Style&, const Style&) = default;
};

// Spreads each run over its characters, one entry per UTF-16 unit. Encoder and decoder may cut the
// text into different runs, so only a comparison by character is meaningful.
std::vector<Style> stylesOf(const AttributedText& decoded, const IRCPalette& palette)
{
    std::vector<Style> styles;
    for (const auto& run : decoded.runs()) {
        Style s;
        const Attributes& a = run.attributes;
        if (a.contains(TextAttributes::ForegroundColor))
            s.fg = colorName(a.value(TextAttributes::ForegroundColor), palette).toInt();
        if (a.contains(TextAttributes::BackgroundColor))
            s.bg = colorName(a.value(TextAttributes::BackgroundColor), palette).toInt();
        // The decoder reports background 0 when a colour code names none, as "fg4 bg0" for a bare
        // 4. Sender and receiver mean the same by it, so it is folded into "none".
        if (s.bg == 0)
            s.bg = -1;
        // Without a base the decoder sets a font for bold text only, so the presence of the
        // attribute is enough here. This would not hold for text decoded on a base with a font.
        s.bold = a.contains(TextAttributes::Font);
        s.underline = a.value(TextAttributes::UnderlineStyle).toInt() != 0;
        styles.insert(styles.end(), std::size_t(run.range.length), s);
    }
    return styles;
}

// Encoding random styled lines and decoding each sent line gives back every character's styles.
TEST(IRCControlCodes, EncodedLinesDecodeToTheSameStyles)
{
    const IRCPalette palette = testPalette();
    // The fixed seed produces the same 500 rounds on each run, so a failure can be repeated.
    QRandomGenerator random(77);
    // The words aim at the boundaries between code and text: "4h" starts with a digit, ",5i" with
    // a comma and digit that could pass for a background, and "e\nf" forces the styles to be
    // opened again on a new line.
    const char16_t* words[] = {u"ab", u"c1", u"d,2", u"e\nf", u"g 3", u"4h", u",5i"};
    for (int round = 0; round < 500; ++round) {
        AttributedText input;
        std::vector<Style> expected;
        const int pieces = 1 + random.bounded(6);
        for (int i = 0; i < pieces; ++i) {
            Style s;
            s.fg = random.bounded(3) == 0 ? -1 : random.bounded(16);
            // A background is drawn only together with a foreground, because the encoder would
            // otherwise send foreground 99, which the decoder shows as colour 0 and not as none.
            // Index 0 is left out since it counts as no background.
            s.bg = s.fg >= 0 && random.bounded(2) ? 1 + random.bounded(15) : -1;
            s.bold = random.bounded(2);
            s.underline = random.bounded(3) == 0;
            Attributes a;
            if (s.fg >= 0)
                a.insert(QRForeground, s.fg + 1);
            if (s.bg >= 0)
                a.insert(QRBackground, s.bg + 1);
            // Bold and underline are inserted even when off, so the encoder also has to treat an
            // explicit 0 like a missing attribute.
            a.insert(QRBold, s.bold ? 1 : 0);
            a.insert(TextAttributes::UnderlineStyle, s.underline ? 1 : 0);
            const QString word = QString::fromUtf16(words[random.bounded(7)]);
            input.append(word, a);
            for (QChar c : word)
                expected.push_back(c == u'\n' ? Style{} : s);
        }
        const QString encoded = ircString(input);
        std::vector<Style> received;
        QString receivedText;
        // Each line is decoded from a fresh state, as separate messages are. A style the encoder
        // failed to open again after a line break would be missing from the second line.
        const QStringList lines = encoded.split(u'\n');
        for (qsizetype l = 0; l < lines.size(); ++l) {
            const AttributedText decoded = attributedStringWithAttributes(lines[l], nullptr, palette);
            const auto styles = stylesOf(decoded, palette);
            received.insert(received.end(), styles.begin(), styles.end());
            receivedText += decoded.string();
            // Splitting removed the line breaks. One is put back between lines, but not after the
            // last, so that positions match the input again.
            if (l + 1 < lines.size()) {
                received.push_back(Style{});
                receivedText += u'\n';
            }
        }
        // The text and the sizes are asserted before the styles, because the loop below uses one
        // index for all three sequences.
        ASSERT_EQ(receivedText, input.string()) << encoded.toHtmlEscaped().toStdString();
        ASSERT_EQ(received.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (receivedText[qsizetype(i)] == u'\n')
                continue;
            ASSERT_EQ(received[i], expected[i])
                << "character " << i << " of " << encoded.toHtmlEscaped().toStdString();
        }
    }
}

TEST(IRCControlCodes, StrippedTextIsTheTextTheDecoderShows)
{
    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"bold splitting a word", u"hel\x02lo\x02 you"_s, u"hello you"_s},
        {"every code", u"\x02" "a\x1F" "b\x16" "c\x0F"_s, u"abc"_s},
        {"colour with background", u"\x03" "4,12red"_s, u"red"_s},
        {"two-digit colour before digits", u"\x03" "12345"_s, u"345"_s},
        {"background before digits", u"\x03" "1,02345"_s, u"345"_s},
        {"comma without digits stays", u"\x03" "4,x"_s, u",x"_s},
        {"colour without number", u"\x03,5 text"_s, u",5 text"_s},
        {"dangling colour at the end", u"end\x03"_s, u"end"_s},
        {"dangling comma at the end", u"end\x03" "4,"_s, u"end,"_s},
        {"no codes", u"plain, text 12"_s, u"plain, text 12"_s},
        {"empty", QString(), QString()},
    };
    // Each case is checked against both functions, so the table fixes the expected text itself.
    // The random part below can only show that the two agree.
    const IRCPalette palette = testPalette();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stringWithoutControlCodes(c.text), c.expected);
        EXPECT_EQ(attributedStringWithAttributes(c.text, nullptr, palette).string(), c.expected);
    }
    // Random lines of codes, digits, commas and letters: the same text as the decoder's.
    QRandomGenerator random(103);
    // Of the 20 characters five are codes, ten are digits and two are commas. Listing the comma
    // twice makes sequences like number, comma, number more frequent. Lengths run from 0 to 23, so
    // empty lines occur too.
    const QString alphabet = u"\x02\x03\x0F\x16\x1F" "0123456789,,ab "_s;
    for (int line = 0; line < 2000; ++line) {
        QString text;
        const int length = int(random.bounded(24));
        for (int i = 0; i < length; ++i)
            text.append(alphabet.at(int(random.bounded(int(alphabet.size())))));
        ASSERT_EQ(stringWithoutControlCodes(text), attributedStringWithAttributes(text, nullptr, palette).string())
            << text.toStdString();
    }
}

TEST(IRCControlCodes, TruncatesToAPixelWidthWithAnEllipsis)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QFontMetricsF metrics(font);
    const QString nick = QStringLiteral("averyverylongnickname");
    const qreal full = metrics.horizontalAdvance(nick);

    QString half = nick;
    truncateStringToWidth(half, int(full / 2), &font);
    ASSERT_TRUE(half.endsWith(QChar(0x2026)));
    EXPECT_TRUE(nick.startsWith(half.chopped(1)));
    // The ellipsis is not counted. The name has 21 characters, so half is 10, and 8 to 12 kept
    // characters pass, which leaves room for letters of uneven width.
    EXPECT_NEAR(half.size() - 1, nick.size() / 2, 2);

    QString fits = nick;
    // The conversion to int rounds the width down, so one pixel is added to be sure that the whole
    // name fits.
    truncateStringToWidth(fits, int(full) + 1, &font);
    EXPECT_EQ(fits, nick);

    QString noFont = nick;
    // Which font applies here is not chosen by the test, so only the ellipsis and a shorter result
    // are checked, not where the cut falls.
    truncateStringToWidth(noFont, 20, nullptr);
    EXPECT_TRUE(noFont.endsWith(QChar(0x2026)));
    EXPECT_LT(noFont.size(), nick.size());
}

// A string is left whole exactly when its shaped width fits, and cut where its shaped width says,
// whatever the font: kerned pairs, fixed-pitch, spaced and capitalised fonts, and widths a pixel
// either side of the measure.
TEST(IRCControlCodes, TruncationKeepsExactlyTheStringsWhoseShapedWidthFits)
{
    // Letter spacing, capitals and word spacing change the width of the shaped string without
    // changing its characters, so a measure that ignores these font settings would give other
    // cuts.
    QFont spaced(QStringLiteral("DejaVu Sans"), 12);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    QFont capitals(QStringLiteral("DejaVu Sans"), 12);
    capitals.setCapitalization(QFont::AllUppercase);
    QFont wordSpaced(QStringLiteral("DejaVu Serif"), 9);
    wordSpaced.setWordSpacing(12);
    const QFont fonts[] = {QFont(QStringLiteral("DejaVu Sans"), 12), QFont(QStringLiteral("DejaVu Serif"), 24),
                           QFont(QStringLiteral("DejaVu Sans Mono"), 10), spaced, capitals, wordSpaced};
    const QString strings[] = {QStringLiteral("user12345"), QStringLiteral("AVAVAVAV"), QStringLiteral("T.Y.T.Y"),
                               QStringLiteral("-J-J-J-J-J-J"), QStringLiteral("O-O-S-S-Q-Q-"), QStringLiteral("iiiiiiiiiiii"), QStringLiteral("WWWWW"),
                               QStringLiteral("a b c d e"), QStringLiteral("x"), QStringLiteral("caf\u00e9 nick"),
                               QStringLiteral("[]{}|\\^_`")};
    for (const QFont& font : fonts) {
        const QFontMetricsF metrics(font);
        for (const QString& text : strings) {
            const qreal measured = metrics.horizontalAdvance(text);
            // A third and a half of the width force a cut well inside the string. The seven widths
            // around the measure test the border between leaving the string whole and cutting it.
            std::vector<int> widths{int(measured / 3), int(measured / 2)};
            for (int width = int(measured) - 3; width <= int(measured) + 3; ++width)
                widths.push_back(width);
            for (const int width : widths) {
                // Narrow strings such as "x" can produce widths of zero or less here. The
                // truncation leaves a string alone at such widths, so the formula below does not
                // apply.
                if (width <= 0)
                    continue;
                QString s = text;
                truncateStringToWidth(s, width, &font);
                // Cut at the average character of the shaped text.
                const qsizetype keep = std::clamp<qsizetype>(
                    qsizetype(std::ceil(width / (measured / qreal(text.size())))) - 1, 0, text.size() - 1);
                // For nine characters measuring 90 the average is 10: width 45 keeps ceil(4.5) - 1
                // = 4 characters and width 40 keeps 3, each followed by the ellipsis. The clamp
                // allows the ellipsis alone but never all characters plus an ellipsis. It needs a
                // text that is not empty, as all of these are.
                const QString expected = measured <= width ? text : text.left(keep) + QChar(0x2026);
                EXPECT_EQ(s, expected) << text.toStdString() << " in " << font.toString().toStdString() << " at "
                                       << width << " (measured " << measured << ")";
            }
        }
    }
}

TEST(IRCControlCodes, TruncationEdgeCasesNeverGrowOrSplitCharacters)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    struct Case {
        QString input;
        int width;
        QString expected;
    };
    // Each of the four characters takes two UTF-16 units, so the string has size 8 and an odd cut
    // position would fall inside a character.
    const QString emoji = QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600");
    // A width of zero or less leaves the string as it is, while one pixel leaves just the
    // ellipsis, even though that is wider than the pixel.
    const Case cases[] = {
        {QString(), 10, QString()},
        {QString(), 0, QString()},
        {QStringLiteral("nick"), 0, QStringLiteral("nick")},
        {QStringLiteral("nick"), -7, QStringLiteral("nick")},
        {QStringLiteral("W"), 1, QString(QChar(0x2026))},
        {QStringLiteral("WW"), 1, QString(QChar(0x2026))},
    };
    for (const Case& c : cases) {
        QString s = c.input;
        truncateStringToWidth(s, c.width, &font);
        EXPECT_EQ(s, c.expected) << c.input.toStdString() << " at " << c.width;
    }
    for (int width = 1; width < 80; ++width) {
        QString s = emoji;
        truncateStringToWidth(s, width, &font);
        if (s == emoji)
            continue;
        EXPECT_LE(s.size(), emoji.size());
        // Two kept characters and the ellipsis give size 5. A cut through the middle of a pair
        // would make the size even.
        EXPECT_EQ(s.size() % 2, 1) << "whole surrogate pairs plus the ellipsis, at " << width;
        EXPECT_TRUE(emoji.startsWith(s.chopped(1)));
    }
}

} // namespace
