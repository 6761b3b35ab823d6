#include "AttributedText.h"

#include <QRandomGenerator>
#include <limits>
#include <gtest/gtest.h>

namespace {

using Attributes = AttributedText::Attributes;

Attributes attrs(const QString& key, const QVariant& value)
{
    return Attributes{{key, value}};
}

// A plain model: one attribute set per character. Its runs are the maximal groups of equal
// neighbours, which is what AttributedText must answer.
struct Model {
    QString text;
    std::vector<Attributes> perChar;

    void append(const QString& s, const Attributes& a)
    {
        text += s;
        perChar.insert(perChar.end(), std::size_t(s.size()), a);
    }
    void replace(qsizetype from, qsizetype count, const Model& other)
    {
        text.replace(from, count, other.text);
        perChar.erase(perChar.begin() + from, perChar.begin() + from + count);
        perChar.insert(perChar.begin() + from, other.perChar.begin(), other.perChar.end());
    }
    std::vector<AttributedText::Run> runs() const
    {
        std::vector<AttributedText::Run> result;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!result.empty() && result.back().attributes == perChar[std::size_t(i)])
                ++result.back().range.length;
            else
                result.push_back({TextRange{i, 1}, perChar[std::size_t(i)]});
        }
        return result;
    }
    qsizetype lines() const
    {
        if (text.isEmpty())
            return 0;
        return text.count(u'\n') + (text.endsWith(u'\n') ? 0 : 1);
    }
};

void expectMatches(const AttributedText& text, const Model& model, const char* step)
{
    SCOPED_TRACE(step);
    ASSERT_EQ(text.string(), model.text);
    ASSERT_EQ(text.length(), model.text.size());
    ASSERT_EQ(text.lineCount(), model.lines());
    const auto actual = text.runs();
    const auto expected = model.runs();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].range, expected[i].range) << "run " << i;
        ASSERT_EQ(actual[i].attributes, expected[i].attributes) << "run " << i;
    }
}

TEST(AttributedText, AppendMergesEqualNeighboursAndAnswersRunRanges)
{
    AttributedText text;
    const Attributes red = attrs("Color", 4);
    text.append(QStringLiteral("ab"), red);
    text.append(QStringLiteral("cd"), red);
    text.append(QStringLiteral("ef"));
    text.append(AttributedText(QStringLiteral("gh"), red));

    EXPECT_EQ(text.string(), QStringLiteral("abcdefgh"));
    ASSERT_EQ(text.runs().size(), 3u);
    TextRange range;
    EXPECT_EQ(text.attributesAt(3, &range), red);
    EXPECT_EQ(range, (TextRange{0, 4}));
    EXPECT_TRUE(text.attributesAt(5, &range).isEmpty());
    EXPECT_EQ(range, (TextRange{4, 2}));
    EXPECT_EQ(text.attributesAt(8, &range), Attributes());
    EXPECT_TRUE(range.isNotFound());
    EXPECT_TRUE(text.attributesAt(-1, &range).isEmpty());
    EXPECT_TRUE(range.isNotFound());
}

TEST(AttributedText, AttributeRangeSpansRunsWithTheSameValueWithinTheLine)
{
    AttributedText text;
    text.append(QStringLiteral("12:00 "), Attributes{{"Mark", 1}, {"Date", 1}});
    text.append(QStringLiteral("nick: hi\n"), Attributes{{"Mark", 1}, {"Nick", "n"}});
    text.append(QStringLiteral("next\n"), attrs("Mark", 1));
    text.append(QStringLiteral("plain"));

    TextRange range;
    EXPECT_EQ(text.attribute("Mark", 0, &range), QVariant(1));
    EXPECT_EQ(range, (TextRange{0, 15})) << "the whole first line, not beyond it";
    EXPECT_EQ(text.attribute("Mark", 16, &range), QVariant(1));
    EXPECT_EQ(range, (TextRange{15, 5}));
    // Absent throughout: the range still ends at the line.
    EXPECT_FALSE(text.attribute("Nick", 2, &range).isValid());
    EXPECT_EQ(range, (TextRange{0, 6}));
    EXPECT_FALSE(text.attribute("Mark", 21, &range).isValid());
    EXPECT_EQ(range, (TextRange{20, 5}));
    EXPECT_FALSE(text.attribute("Mark", 25, &range).isValid());
    EXPECT_TRUE(range.isNotFound());
}

TEST(AttributedText, LinesRangesAndFirstLineRemoval)
{
    AttributedText text(QStringLiteral("one\ntwo\n\nlast"));
    EXPECT_EQ(text.lineCount(), 4);
    EXPECT_EQ(text.lineRange(0), (TextRange{0, 4}));
    EXPECT_EQ(text.lineRange(3), (TextRange{0, 4})) << "the terminator belongs to its line";
    EXPECT_EQ(text.lineRange(8), (TextRange{8, 1}));
    EXPECT_EQ(text.lineRange(10), (TextRange{9, 4}));
    EXPECT_TRUE(text.lineRange(13).isNotFound());

    EXPECT_EQ(text.removeFirstLine(), 4);
    EXPECT_EQ(text.string(), QStringLiteral("two\n\nlast"));
    EXPECT_EQ(text.lineRange(0), (TextRange{0, 4}));
    EXPECT_EQ(text.removeFirstLine(), 4);
    EXPECT_EQ(text.removeFirstLine(), 1);
    EXPECT_EQ(text.lineCount(), 1);
    EXPECT_EQ(text.removeFirstLine(), 4) << "a last line without terminator goes whole";
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(text.lineCount(), 0);
    EXPECT_EQ(text.removeFirstLine(), 0);
}

// The scroll-back trim as a context does it: the unread mark of the first line is found with its
// range, removed there, and the line dropped; the buffer keeps its limit over many appends.
TEST(AttributedText, PartsAndRemovalsCountTheLineFeedsAtEveryPosition)
{
    // Line feeds are counted many bytes a step: each one is met at every place within a step and
    // at either side of a step's edge, by parts and removals starting and ending anywhere.
    const QString samples[] = {
        QStringLiteral("ab\ncdefghijklmnop\nqrstuvwxyz0123\n\n456789ABCDEFGHIJ\nKLMNOPQRSTUVWXYZ!?\n"),
        QStringLiteral("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nx\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"),
        QStringLiteral("no line feed at all in the thirty-nine"),
    };
    for (const QString& sample : samples) {
        const AttributedText text(sample, attrs("A", 1));
        for (qsizetype from = 0; from <= sample.size(); ++from) {
            for (qsizetype to = from; to <= sample.size(); ++to) {
                Model expected;
                expected.append(sample.mid(from, to - from), attrs("A", 1));
                ASSERT_EQ(text.mid(TextRange{from, to - from}).lineCount(), expected.lines()) << from << " " << to;
                AttributedText removed = text;
                removed.remove(TextRange{from, to - from});
                Model rest;
                rest.append(sample.left(from) + sample.mid(to), attrs("A", 1));
                ASSERT_EQ(removed.lineCount(), rest.lines()) << from << " " << to;
            }
        }
    }
}

TEST(AttributedText, ScrollBackTrimKeepsContentAndAttributesAcrossCompaction)
{
    AttributedText buffer;
    const int limit = 50;
    int unread = 0;
    for (int i = 0; i < 2000; ++i) {
        if (buffer.lineCount() > limit) {
            TextRange range;
            if (buffer.attribute("Unread", 0, &range).isValid()) {
                --unread;
                buffer.removeAttribute("Unread", range);
                EXPECT_EQ(range.location, 0);
                EXPECT_TRUE(buffer.string().first(range.length).endsWith(u"> "));
            }
            buffer.removeFirstLine();
        }
        Attributes line{{"Date", i}};
        if (i % 7 == 0) {
            line.insert("Unread", true);
            ++unread;
        }
        buffer.append(QStringLiteral("<n%1> ").arg(i), line);
        buffer.append(QStringLiteral("message %1\n").arg(i), attrs("Date", i));
    }
    EXPECT_EQ(buffer.lineCount(), limit + 1);
    EXPECT_EQ(buffer.string().count(u'\n'), limit + 1);
    EXPECT_TRUE(buffer.string().startsWith(QStringLiteral("<n1949> message 1949\n")));
    int marked = 0;
    for (const auto& run : buffer.runs())
        marked += run.attributes.contains("Unread") ? 1 : 0;
    EXPECT_EQ(marked, unread);
    // Every line still starts a run of its own date.
    for (qsizetype i = 0; i < buffer.length(); i = buffer.lineRange(i).end()) {
        TextRange range;
        const int date = buffer.attribute("Date", i, &range).toInt();
        EXPECT_EQ(range, buffer.lineRange(i));
        EXPECT_TRUE(buffer.string().mid(i).startsWith(QStringLiteral("<n%1> ").arg(date)));
    }
}

// Lines built as the display builds them: a few styles, each line's head a copy of one with the
// line's own nick, nick length and date set on it, the body in shared styles (a link, an
// underline, an action's key of its own). Kept in a buffer trimmed at its limit and after a mark
// was set on some lines, every kept line reads back its nick, date, styles and links, and the
// marks set on one line reach no other line drawn in the same style.
TEST(AttributedText, KeptLinesReadBackTheirNickDateStylesAndLinks)
{
    QFont bold;
    bold.setBold(true);
    const QList<Attributes> styles = {
        Attributes{{"Font", QVariant::fromValue(QFont())}, {"ForegroundColor", QVariant::fromValue(QColor(Qt::black))}},
        Attributes{{"Font", QVariant::fromValue(bold)}, {"ForegroundColor", QVariant::fromValue(QColor(Qt::red))},
                   {"BackgroundColor", QVariant::fromValue(QColor(Qt::yellow))}},
        Attributes{{"Font", QVariant::fromValue(QFont())}, {"UnderlineStyle", 1}, {"QRNoColon", QStringLiteral("1")}},
    };
    auto head = [&](int i) {
        Attributes attributes = styles[i % 3];
        attributes.insert("QRNickName", QStringLiteral("nick%1").arg(i % 13));
        attributes.insert("QRNickLength", int(QStringLiteral("nick%1").arg(i % 13).size()));
        attributes.insert("QRDate", qlonglong(1700000000 + i));
        return attributes;
    };
    auto link = [&](int i) {
        Attributes attributes = styles[(i + 1) % 3];
        attributes.insert("Link", QStringLiteral("http://example.org/%1").arg(i));
        return attributes;
    };
    const int limit = 40;
    AttributedText buffer;
    for (int i = 0; i < 500; ++i) {
        if (buffer.lineCount() >= limit)
            buffer.removeFirstLine();
        buffer.append(QStringLiteral("nick%1:").arg(i % 13), head(i));
        buffer.append(QStringLiteral(" see "), styles[(i + 2) % 3]);
        buffer.append(QStringLiteral("link%1").arg(i), link(i));
        buffer.append(QStringLiteral(" now\n"), styles[(i + 2) % 3]);
        // A mark on a head run alone, as a highlight is set on one line.
        if (i % 5 == 0)
            buffer.addAttribute("Unread", true, TextRange{buffer.lineRange(buffer.length() - 1).location, 1});
    }
    ASSERT_EQ(buffer.lineCount(), limit);
    const int first = 500 - limit;
    qsizetype at = 0;
    for (int i = first; i < 500; ++i) {
        SCOPED_TRACE(i);
        const TextRange line = buffer.lineRange(at);
        ASSERT_EQ(line.location, at);
        Attributes expectedHead = head(i);
        if (i % 5 == 0)
            expectedHead.insert("Unread", true);
        TextRange range;
        const Attributes readHead = buffer.attributesAt(at, &range);
        EXPECT_EQ(readHead, expectedHead);
        EXPECT_EQ(readHead.toMap(), expectedHead.toMap());
        EXPECT_EQ(range.length, (i % 5 == 0) ? 1 : QStringLiteral("nick%1:").arg(i % 13).size());
        EXPECT_EQ(buffer.attribute("QRNickName", at).toString(), QStringLiteral("nick%1").arg(i % 13));
        EXPECT_EQ(buffer.attribute("QRDate", at).toLongLong(), 1700000000 + i);
        const qsizetype linkAt = at + buffer.string().mid(at, line.length).indexOf(u"link");
        EXPECT_EQ(buffer.attribute("Link", linkAt, &range).toString(), QStringLiteral("http://example.org/%1").arg(i));
        EXPECT_EQ(range.length, QStringLiteral("link%1").arg(i).size());
        EXPECT_EQ(buffer.attributesAt(linkAt).toMap(), link(i).toMap());
        EXPECT_EQ(buffer.attributesAt(line.end() - 1), styles[(i + 2) % 3]);
        EXPECT_FALSE(buffer.attributesAt(linkAt).contains("QRNickName"));
        at = line.end();
    }
    EXPECT_EQ(at, buffer.length());
    // The styles the lines were drawn in are as they were.
    EXPECT_FALSE(styles[0].contains("QRDate"));
    EXPECT_FALSE(styles[1].contains("Unread"));
    EXPECT_EQ(styles[2].size(), 3);
}

TEST(AttributedText, RandomEditsMatchAPerCharacterModel)
{
    QRandomGenerator random(20240611);
    const Attributes sets[] = {{}, attrs("A", 1), attrs("A", 2), Attributes{{"A", 1}, {"B", "x"}}};
    // Pieces of one byte a character and pieces that need two (an emoji is two units), so edits
    // widen the storage and trims narrow it again.
    const QString pieces[] = {QStringLiteral("ab"), QStringLiteral("c\n"), QStringLiteral("\n"),
                              QStringLiteral("defg"), QStringLiteral("h\ni\n"), QStringLiteral("\u00e9t\u00e9\n"),
                              QStringLiteral("\u20ac\n"), QStringLiteral("x\U0001F600y")};
    const int pieceCount = int(std::size(pieces));
    auto randomText = [&](Model* model) {
        AttributedText text;
        const int count = random.bounded(3);
        for (int i = 0; i < count; ++i) {
            const QString& piece = pieces[random.bounded(pieceCount)];
            const Attributes& set = sets[random.bounded(4)];
            text.append(piece, set);
            model->append(piece, set);
        }
        return text;
    };
    AttributedText text;
    Model model;
    for (int step = 0; step < 4000; ++step) {
        const qsizetype len = model.text.size();
        const qsizetype from = random.bounded(int(len) + 1);
        const qsizetype count = random.bounded(int(len - from) + 1);
        switch (random.bounded(9)) {
        case 0:
        case 1: {
            const QString& piece = pieces[random.bounded(pieceCount)];
            const Attributes& set = sets[random.bounded(4)];
            text.append(piece, set);
            model.append(piece, set);
            break;
        }
        case 2: {
            const qsizetype removed = text.removeFirstLine();
            const qsizetype lineFeed = model.text.indexOf(u'\n');
            const qsizetype expected = lineFeed < 0 ? len : lineFeed + 1;
            ASSERT_EQ(removed, expected);
            model.replace(0, expected, Model());
            break;
        }
        case 3: {
            Model inserted;
            const AttributedText other = randomText(&inserted);
            text.replace(TextRange{from, count}, other);
            model.replace(from, count, inserted);
            break;
        }
        case 4:
            text.remove(TextRange{from, count});
            model.replace(from, count, Model());
            break;
        case 5: {
            const Attributes& set = sets[random.bounded(4)];
            text.setAttributes(set, TextRange{from, count});
            std::fill_n(model.perChar.begin() + from, count, set);
            break;
        }
        case 6:
            text.addAttribute("B", "y", TextRange{from, count});
            for (qsizetype i = from; i < from + count; ++i)
                model.perChar[std::size_t(i)].insert("B", "y");
            break;
        case 7:
            text.removeAttribute("A", TextRange{from, count});
            for (qsizetype i = from; i < from + count; ++i)
                model.perChar[std::size_t(i)].remove("A");
            break;
        case 8: {
            // A styled text appended whole (as a formatted line joins the kept buffer): a part of
            // this text or a fresh one restyled, whose first run may equal the last one here.
            Model appended;
            AttributedText other;
            if (random.bounded(2) == 0) {
                other = text.mid(TextRange{from, count});
                appended.text = model.text.mid(from, count);
                appended.perChar.assign(model.perChar.begin() + from, model.perChar.begin() + from + count);
            } else {
                other = randomText(&appended);
                const qsizetype size = appended.text.size();
                const qsizetype at = random.bounded(int(size) + 1);
                const qsizetype span = random.bounded(int(size - at) + 1);
                const Attributes& set = sets[random.bounded(4)];
                other.setAttributes(set, TextRange{at, span});
                std::fill_n(appended.perChar.begin() + at, span, set);
            }
            text.append(other);
            model.replace(model.text.size(), 0, appended);
            break;
        }
        }
        ASSERT_NO_FATAL_FAILURE(expectMatches(text, model, "after edit"));
        if (step % 50 == 0) {
            const qsizetype size = model.text.size();
            const qsizetype from = random.bounded(int(size) + 1);
            const qsizetype count = random.bounded(int(size - from) + 1);
            Model part;
            part.text = model.text.mid(from, count);
            part.perChar.assign(model.perChar.begin() + from, model.perChar.begin() + from + count);
            ASSERT_NO_FATAL_FAILURE(expectMatches(text.mid(TextRange{from, count}), part, "mid"));
        }
    }
}

// A buffer kept at its limit, as a channel's is, with now and then a line that needs two bytes a
// character: every kept line reads back its characters, styles and links exactly, whatever the
// width of the lines around it, and once the wide lines have gone the buffer is one byte a
// character again.
TEST(AttributedText, KeptLinesOfEveryScriptReadBackExactly)
{
    const QString bodies[] = {QStringLiteral("plain ascii"), QStringLiteral("caf\u00e9 \u00e0 \u00ff"),
                              QStringLiteral("emoji \U0001F600 and \U0001F44D"), QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442"),
                              QStringLiteral("\u65e5\u672c\u8a9e \u20ac")};
    const Attributes bold = attrs("Font", QStringLiteral("bold"));
    auto head = [](int i) {
        return Attributes{{"QRNickName", QStringLiteral("n\u00f6ck%1").arg(i % 3)}, {"QRDate", qlonglong(i)}};
    };
    auto link = [](int i) { return attrs("Link", QStringLiteral("http://example.org/\u00e9/%1").arg(i)); };
    auto body = [&](int i) { return bodies[std::size_t(i) % std::size(bodies)]; };
    const int limit = 30;
    AttributedText buffer;
    Model model;
    auto add = [&](const QString& text, const Attributes& attributes) {
        buffer.append(text, attributes);
        model.append(text, attributes);
    };
    for (int i = 0; i < 400; ++i) {
        if (buffer.lineCount() >= limit) {
            const qsizetype removed = buffer.removeFirstLine();
            model.replace(0, removed, Model());
        }
        // Wide lines only for a while: the last hundred are all one byte a character.
        const QString text = i < 300 ? body(i) : bodies[i % 2];
        add(QStringLiteral("n\u00f6ck%1:").arg(i % 3), head(i));
        add(QStringLiteral(" ") + text + QStringLiteral(" "), bold);
        add(QStringLiteral("link%1").arg(i), link(i));
        add(QStringLiteral("\n"), {});
        if (i == 299)
            EXPECT_FALSE(buffer.isNarrow());
        ASSERT_NO_FATAL_FAILURE(expectMatches(buffer, model, "kept"));
    }
    EXPECT_TRUE(buffer.isNarrow()) << "the wide lines have gone and the storage is compacted";
    // Each line as a view takes it: its own text, its head's marks and its link.
    qsizetype at = 0;
    for (int i = 400 - limit; i < 400; ++i) {
        const TextRange line = buffer.lineRange(at);
        const AttributedText copy = buffer.mid(line);
        EXPECT_EQ(copy.string(), model.text.mid(at, line.length));
        EXPECT_EQ(copy.attributesAt(0), head(i));
        const qsizetype linkAt = copy.string().indexOf(u"link");
        EXPECT_EQ(copy.attributesAt(linkAt), link(i));
        EXPECT_EQ(buffer.string(line), copy.string());
        at = line.end();
    }

    // Equal texts are equal whatever width each is stored in.
    AttributedText widened(QStringLiteral("\u041fame \u00e9\n"), bold);
    widened.replace(TextRange{0, 1}, AttributedText(QStringLiteral("s"), bold));
    EXPECT_FALSE(widened.isNarrow());
    AttributedText narrow(QStringLiteral("same \u00e9\n"), bold);
    EXPECT_TRUE(narrow.isNarrow());
    EXPECT_EQ(widened, narrow);
    EXPECT_EQ(widened.at(5), QChar(0xe9));
    narrow.replace(TextRange{0, 4}, AttributedText(QStringLiteral("\u20ac"), bold));
    EXPECT_EQ(narrow.string(), QStringLiteral("\u20ac \u00e9\n"));
    EXPECT_NE(widened, narrow);
}

// Which texts are kept one byte a character: Latin-1 and the few others the display and chat
// text use most (a shortened nick's ellipsis, an emoticon's object character, typographic quotes
// and dashes), never a C1 control itself; each reads back as it was given, alone and appended to
// a text of the other width.
TEST(AttributedText, OneByteFormCoversLatin1AndTheDisplaysOwnCharacters)
{
    const struct {
        const char* name;
        QString text;
        bool narrow;
    } cases[] = {
        {"ascii", QStringLiteral("plain text\n"), true},
        {"ascii lines", QStringLiteral("\nfirst line\nsecond line, long enough for a few blocks\nlast"), true},
        {"ascii lines, then latin-1", QStringLiteral("first line\nsecond line, long enough for a few blocks\n\u00e9\n"), true},
        {"latin-1", QStringLiteral("caf\u00e9 \u00ff \u00a0 \u00bf?"), true},
        {"shortened nick", QStringLiteral("averylongn\u2026: hi"), true},
        {"emoticon", QStringLiteral("smile \ufffc now"), true},
        {"quotes and dashes", QStringLiteral("\u2018a\u2019 \u201cb\u201d \u2013 \u2014 \u2022 \u20ac \u2122 \ufffd"), true},
        {"c1 control", QStringLiteral("bad \u0085 byte"), false},
        {"c1 control after a block", QStringLiteral("0123456789abcdefghij\u009f"), false},
        {"cyrillic", QStringLiteral("\u041f\u0440\u0438"), false},
        {"emoji", QStringLiteral("x\U0001F600"), false},
        {"cyrillic after ascii lines", QStringLiteral("one\ntwo, long enough for a few blocks of text\n\u041f\n"), false},
        {"lone surrogate", QString(QChar(0xD800)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedText text(c.text, attrs("A", 1));
        EXPECT_EQ(text.isNarrow(), c.narrow);
        EXPECT_EQ(text.string(), c.text);
        const qsizetype lines = c.text.count(u'\n') + (c.text.endsWith(u'\n') ? 0 : 1);
        EXPECT_EQ(text.lineCount(), lines);
        for (qsizetype i = 0; i < c.text.size(); ++i)
            ASSERT_EQ(text.at(i), c.text.at(i)) << i;
        AttributedText wide(QStringLiteral("\u4e2d|"), attrs("B", 1));
        wide.append(text);
        EXPECT_EQ(wide.string(), QStringLiteral("\u4e2d|") + c.text);
        EXPECT_EQ(wide.mid(TextRange{2, c.text.size()}).string(), c.text);
        EXPECT_EQ(wide.lineCount(), lines);
        AttributedText narrow(QStringLiteral("\u2026|"), attrs("B", 1));
        narrow.append(text);
        EXPECT_EQ(narrow.string(), QStringLiteral("\u2026|") + c.text);
        EXPECT_EQ(narrow.lineCount(), lines);
        EXPECT_EQ(narrow.isNarrow(), c.narrow);
        narrow.replace(TextRange{0, 1}, AttributedText(QStringLiteral("\u00e9"), attrs("B", 1)));
        EXPECT_EQ(narrow.string(), QStringLiteral("\u00e9|") + c.text);
        AttributedText expected(QStringLiteral("\u00e9|"), attrs("B", 1));
        expected.append(text);
        EXPECT_EQ(narrow, expected);
        // The characters appended to a narrow text that already holds a line.
        AttributedText appended(QStringLiteral("first\n"), attrs("B", 1));
        appended.append(QStringView(c.text), attrs("A", 1));
        EXPECT_EQ(appended.string(), QStringLiteral("first\n") + c.text);
        EXPECT_EQ(appended.lineCount(), lines + (c.text.isEmpty() ? 0 : 1));
        EXPECT_EQ(appended.isNarrow(), c.narrow);
        EXPECT_EQ(appended.attributesAt(6), attrs("A", 1));
    }
}

TEST(AttributedText, OutOfRangeArgumentsAreClampedOrRefused)
{
    AttributedText text(QStringLiteral("abc"), attrs("A", 1));
    text.addAttribute("B", 1, TextRange{2, 100});
    text.removeAttribute("A", TextRange{-5, 6});
    text.setAttributes(attrs("C", 1), TextRange{10, 3});
    text.replace(TextRange{3, 0}, AttributedText(QStringLiteral("d")));
    text.replace(TextRange{-3, 1}, AttributedText(QStringLiteral("Z")));
    text.remove(TextRange{std::numeric_limits<qsizetype>::max() - 1, 5});
    text.remove(TextRange{1, -4});
    EXPECT_EQ(text.string(), QStringLiteral("Zabcd")) << "ranges are cut at the ends of the text";
    EXPECT_EQ(text.at(5), QChar());
    EXPECT_EQ(text.at(-1), QChar());
    const auto runs = text.runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].range, (TextRange{0, 2}));
    EXPECT_EQ(runs[1].attributes, attrs("A", 1));
    EXPECT_EQ(runs[2].attributes, (Attributes{{"A", 1}, {"B", 1}}));
    EXPECT_EQ(text.mid(TextRange{2, 50}).string(), QStringLiteral("bcd"));
    EXPECT_TRUE(text.mid(TextRange{9, 2}).isEmpty());

    text.replace(TextRange{0, 2}, text);
    EXPECT_EQ(text.string(), QStringLiteral("Zabcdbcd")) << "replacing with itself uses a copy";
    text.append(text);
    EXPECT_EQ(text.string(), QStringLiteral("ZabcdbcdZabcdbcd"));
}

TEST(AttributedText, CopiesTakenBeforeTrimmingStayIntact)
{
    AttributedText buffer(QStringLiteral("aa\nbb\ncc\ndd\n"), attrs("A", 1));
    const QString snapshot = buffer.string();
    const AttributedText copy = buffer;
    buffer.removeFirstLine();
    buffer.removeFirstLine();   // each dead front is a quarter of the rest or more: storage is compacted
    buffer.append(QStringLiteral("ee\n"), attrs("A", 2));
    EXPECT_EQ(buffer.string(), QStringLiteral("cc\ndd\nee\n"));
    EXPECT_EQ(snapshot, QStringLiteral("aa\nbb\ncc\ndd\n"));
    EXPECT_EQ(copy, AttributedText(QStringLiteral("aa\nbb\ncc\ndd\n"), attrs("A", 1)));
    TextRange range;
    EXPECT_EQ(buffer.attributesAt(7, &range), attrs("A", 2));
    EXPECT_EQ(range, (TextRange{6, 3}));
}

TEST(AttributedText, EqualityIgnoresHowTheStorageWasReached)
{
    AttributedText trimmed;
    for (int i = 0; i < 100; ++i)
        trimmed.append(QStringLiteral("line %1\n").arg(i), attrs("N", i));
    for (int i = 0; i < 98; ++i)
        trimmed.removeFirstLine();

    AttributedText fresh;
    fresh.append(QStringLiteral("line 98\n"), attrs("N", 98));
    fresh.append(QStringLiteral("line 99\n"), attrs("N", 99));
    EXPECT_EQ(trimmed, fresh);
    fresh.addAttribute("X", 1, TextRange{0, 1});
    EXPECT_NE(trimmed, fresh);
}

// The scroll-back path: whole display lines (a head with its own nick and date, a body in shared
// styles, some lines not one byte a character) appended to a buffer that grows far past its first
// allocations and is trimmed at its limit, with copies taken on the way. Every kept line reads
// back its text and runs, and no copy sees what the buffer did after it was taken, nor the buffer
// what was done to a copy.
TEST(AttributedText, WholeLinesReadBackAcrossGrowthTrimsAndCopies)
{
    const Attributes body = attrs("Font", QStringLiteral("body"));
    const Attributes link = Attributes{{"Font", QStringLiteral("body")}, {"Link", QStringLiteral("http://x")}};
    auto lineText = [](int i) {
        const QString nick = QStringLiteral("nick%1").arg(i % 97);
        return i % 101 == 0 ? nick + QStringLiteral(": \u4e16\u754c line %1 x\n").arg(i)
                            : nick + QStringLiteral(": plain line %1 of ordinary length, see x\n").arg(i);
    };
    auto makeLine = [&](int i) {
        const QString text = lineText(i);
        const qsizetype colon = text.indexOf(u':') + 1;
        Attributes head = body;
        head.setNickAndDate(QStringLiteral("nick%1").arg(i % 97), qint64(1700000000) + i);
        head.insert("QRNickLength", int(colon - 1));
        AttributedText line;
        line.append(QStringView(text).first(colon), head);
        line.append(QStringView(text).mid(colon, text.size() - colon - 2), body);
        line.append(QStringView(text).last(2).first(1), link);
        line.append(QStringView(text).last(1), body);
        return line;
    };
    auto checkLines = [&](const AttributedText& text, int first, int last, const char* step) {
        SCOPED_TRACE(step);
        QString expected;
        for (int i = first; i < last; ++i)
            expected += lineText(i);
        ASSERT_EQ(text.string(), expected);
        ASSERT_EQ(text.lineCount(), last - first);
        const auto runs = text.runs();
        ASSERT_EQ(runs.size(), std::size_t(last - first) * 4);
        qsizetype at = 0;
        for (int i = first; i < last; ++i) {
            const std::size_t r = std::size_t(i - first) * 4;
            const qsizetype length = lineText(i).size();
            ASSERT_EQ(runs[r].range.location, at) << i;
            ASSERT_EQ(runs[r].attributes.value("QRDate").toLongLong(), 1700000000 + i) << i;
            ASSERT_EQ(runs[r].attributes.value("QRNickName").toString(), QStringLiteral("nick%1").arg(i % 97));
            ASSERT_EQ(runs[r + 1].attributes, body) << i;
            ASSERT_EQ(runs[r + 2].attributes, link) << i;
            ASSERT_EQ(runs[r + 2].range, (TextRange{at + length - 2, 1})) << i;
            ASSERT_EQ(runs[r + 3].attributes, body) << i;
            at += length;
        }
    };

    const int limit = 3000;
    AttributedText buffer;
    struct Snapshot {
        AttributedText text;
        int first;
        int last;
    };
    std::vector<Snapshot> snapshots;
    int first = 0;
    for (int i = 0; i < 20000; ++i) {
        if (buffer.lineCount() >= limit) {
            buffer.removeFirstLine();
            ++first;
        }
        buffer.append(makeLine(i));
        if (i == 0 || i == 1 || i == 2999 || i == 3000 || i == 11111)
            snapshots.push_back({buffer, first, i + 1});
    }
    checkLines(buffer, first, 20000, "buffer");
    for (const Snapshot& snapshot : snapshots)
        checkLines(snapshot.text, snapshot.first, snapshot.last, "snapshot");

    // A change to a copy stays there.
    AttributedText copy = buffer;
    copy.addAttribute("Unread", true, TextRange{0, 1});
    copy.removeFirstLine();
    copy.append(makeLine(20000));
    checkLines(buffer, first, 20000, "after the copy changed");
    EXPECT_FALSE(buffer.attributesAt(0).contains("Unread"));
    checkLines(copy, first + 1, 20001, "the copy");
}

} // namespace

TEST(AttributedText, AppendedTextKeepsItsCharactersAndLinesWhereverItsOtherCharactersFall)
{
    // Text is narrowed eight characters a step: a character other than ASCII, and a line feed,
    // at every place in and around those steps, in texts of every length up to 40.
    const struct {
        const char* name;
        char16_t special;
        bool narrow;
    } specials[] = {
        {"latin-1", u'\u00e9', true},
        {"ellipsis", u'\u2026', true},
        {"line feed", u'\n', true},
        {"c1 control", u'\u0085', false},
        {"cyrillic", u'\u041f', false},
    };
    for (const auto& special : specials) {
        for (qsizetype length = 1; length <= 40; ++length) {
            for (qsizetype place = 0; place < length; ++place) {
                SCOPED_TRACE(testing::Message() << special.name << " length " << length << " at " << place);
                QString text;
                for (qsizetype i = 0; i < length; ++i)
                    text.append(QChar(char16_t(u'a' + i % 26)));
                text[place] = QChar(special.special);
                // A line feed in every text too, so the count of the other steps is checked.
                if (length > 20)
                    text[(place + 13) % length] = QChar(u'\n');
                AttributedText appended(QStringLiteral("first\n"), attrs("B", 1));
                appended.append(QStringView(text), attrs("A", 1));
                const QString whole = QStringLiteral("first\n") + text;
                ASSERT_EQ(appended.string(), whole);
                EXPECT_EQ(appended.isNarrow(), special.narrow);
                EXPECT_EQ(appended.lineCount(), whole.count(u'\n') + (whole.endsWith(u'\n') ? 0 : 1));
                EXPECT_EQ(appended.attributesAt(6), attrs("A", 1));
            }
        }
    }
}

TEST(AttributedText, ATextClearedForReuseReadsBackOnlyWhatIsAppendedAfter)
{
    // A spare text emptied for reuse keeps its storage: whatever it held before (narrow or wide
    // characters, a front already removed, storage shared with a copy), what is appended after
    // must read back as in a fresh text, and a copy taken before must not change.
    const Attributes bold = attrs(QStringLiteral("bold"), true);
    const Attributes link = attrs(QStringLiteral("link"), QStringLiteral("u"));
    struct Case {
        const char* name;
        QString before;       // what the text held
        bool removeFirstLine; // its first line removed before the reuse
        bool copied;          // a copy of it taken before the reuse
        QString after;        // appended after the reuse
    };
    const Case cases[] = {
        {"narrow to narrow", QStringLiteral("a long first line of plain text\nsecond\n"), false, false,
         QStringLiteral("short\n")},
        {"narrow to longer", QStringLiteral("x\n"), false, false, QStringLiteral("a line much longer than the last\n")},
        {"front removed", QStringLiteral("gone\nkept line\n"), true, false, QStringLiteral("new\n")},
        {"wide to narrow", QStringLiteral("\u65e5\u672c line\n"), false, false, QStringLiteral("plain\n")},
        {"narrow to wide", QStringLiteral("plain\n"), false, false, QStringLiteral("\u65e5\u672c again\n")},
        {"shared with a copy", QStringLiteral("held elsewhere\n"), false, true, QStringLiteral("other\n")},
        {"to nothing", QStringLiteral("anything\n"), false, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttributedText text;
        text.append(c.before.left(3), bold);
        text.append(c.before.mid(3), link);
        if (c.removeFirstLine)
            text.removeFirstLine();
        const AttributedText copy = c.copied ? text : AttributedText();
        const AttributedText copyExpected = c.copied ? AttributedText(text) : AttributedText();
        const QString copyString = copy.string();

        text.clearForReuse();
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(text.lineCount(), 0);
        EXPECT_TRUE(text.runs().empty());
        // Built from pieces, as the formatter builds a line.
        const Attributes* pieceSets[] = {&link, &bold};
        std::vector<AttributedText::Piece> pieces{{0, pieceSets[0]}};
        if (c.after.size() > 2)
            pieces.push_back({2, pieceSets[1]});
        text.append(QStringView(c.after), pieces);

        AttributedText fresh;
        fresh.append(QStringView(c.after), pieces);
        EXPECT_EQ(text, fresh);
        EXPECT_EQ(text.string(), c.after);
        EXPECT_EQ(text.lineCount(), fresh.lineCount());
        ASSERT_EQ(text.runs().size(), fresh.runs().size());
        for (std::size_t k = 0; k < fresh.runs().size(); ++k) {
            EXPECT_EQ(text.runs()[k].range, fresh.runs()[k].range);
            EXPECT_EQ(text.runs()[k].attributes, fresh.runs()[k].attributes);
        }
        EXPECT_EQ(copy, copyExpected);
        EXPECT_EQ(copy.string(), copyString);
    }
}

TEST(AttributedText, PartsOfALineCarryTheRunsTheyCross)
{
    // mid takes its runs' room for the runs the range crosses: a range starting inside a run,
    // ending inside another, covering one run whole or part of a single one.
    AttributedText text;
    text.append(QStringLiteral("one "), attrs(QStringLiteral("a"), 1));
    text.append(QStringLiteral("two "), attrs(QStringLiteral("a"), 2));
    text.append(QStringLiteral("three\n"), attrs(QStringLiteral("a"), 3));
    text.append(QStringLiteral("four\n"), attrs(QStringLiteral("a"), 4));
    for (qsizetype from = 0; from < text.length(); ++from) {
        for (qsizetype to = from + 1; to <= text.length(); ++to) {
            const AttributedText part = text.mid({from, to - from});
            ASSERT_EQ(part.string(), text.string().mid(from, to - from));
            for (qsizetype i = 0; i < part.length(); ++i)
                ASSERT_EQ(part.attributesAt(i), text.attributesAt(from + i)) << from << " " << to << " " << i;
            ASSERT_EQ(part.lineCount(), part.string().count(u'\n') + (part.string().endsWith(u'\n') ? 0 : 1));
        }
    }
}
