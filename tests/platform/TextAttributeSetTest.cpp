#include "TextAttributeSet.h"
#include "TextAttributes.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Keys with a typed field, each given values of its own type and of others (which the record must
// keep as they came), and keys without one.
const QString TasNick = QStringLiteral("QRNickName");
const QString TasNickLength = QStringLiteral("QRNickLength");
const QString TasDate = QStringLiteral("QRDate");

QStringList tasKeys()
{
    return {TextAttributes::Font, TextAttributes::ForegroundColor, TextAttributes::BackgroundColor,
            TextAttributes::UnderlineStyle, TasNick, TasNickLength, TasDate, TextAttributes::Link,
            QStringLiteral("QRNoColon"), QStringLiteral("QRStatusImage")};
}

QList<QVariant> tasValues()
{
    QFont bold;
    bold.setBold(true);
    return {QVariant::fromValue(QFont()), QVariant::fromValue(bold), QVariant::fromValue(QColor(Qt::red)),
            QVariant::fromValue(QColor(Qt::blue)), QVariant::fromValue(QColor()), QVariant(1), QVariant(0),
            QVariant(qlonglong(7)), QVariant(QStringLiteral("ana")), QVariant(QStringLiteral("1")),
            QVariant(1.5), QVariant(QDateTime::fromSecsSinceEpoch(1700000000)), QVariant()};
}

void expectSameAsMap(const TextAttributeSet& set, const QVariantMap& map)
{
    ASSERT_EQ(set.toMap(), map);
    ASSERT_EQ(set.size(), map.size());
    ASSERT_EQ(set.isEmpty(), map.isEmpty());
    ASSERT_EQ(set.keys(), map.keys());
    ASSERT_EQ(set.containsDate(), map.contains(TasDate));
    for (const QString& key : tasKeys()) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_EQ(set.contains(key), map.contains(key));
        const QVariant value = set.value(key, QStringLiteral("absent"));
        const QVariant expected = map.value(key, QStringLiteral("absent"));
        // The very type comes back, not merely an equal value.
        ASSERT_EQ(value.metaType(), expected.metaType());
        ASSERT_EQ(value, expected);
        const auto found = set.constFind(key);
        ASSERT_EQ(found != set.cend(), map.contains(key));
        if (found != set.cend())
            ASSERT_EQ(*found, map.value(key));
    }
}

// Maps equal key by key in type as well as value: a QVariantMap finds an int and a string of the
// same digits equal, where the record keeps them apart.
bool sameTypesAndValues(const QVariantMap& a, const QVariantMap& b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QVariant& other = b.value(it.key());
        if (it.value().metaType() != other.metaType() || it.value() != other)
            return false;
    }
    return true;
}

// Random inserts and removals, values of every type under every key: the record answers as the
// map does, and two records compare as their maps do.
TEST(TextAttributeSetTest, AnswersAsAVariantMapThroughRandomChanges)
{
    QRandomGenerator random(2024);
    const QStringList keys = tasKeys();
    const QList<QVariant> values = tasValues();
    for (int round = 0; round < 200; ++round) {
        TextAttributeSet a;
        TextAttributeSet b;
        QVariantMap ma;
        QVariantMap mb;
        for (int step = 0; step < 12; ++step) {
            const bool onA = random.bounded(2) == 0;
            TextAttributeSet& set = onA ? a : b;
            QVariantMap& map = onA ? ma : mb;
            const QString key = keys[random.bounded(int(keys.size()))];
            if (random.bounded(6) == 0) {
                // The other set's nick and date, of whatever type, or their absence.
                const TextAttributeSet& from = onA ? b : a;
                const QVariantMap& fromMap = onA ? mb : ma;
                set.setNickAndDateFrom(from);
                for (const QString& mark : {TasNick, TasDate}) {
                    if (fromMap.contains(mark))
                        map.insert(mark, fromMap.value(mark));
                    else
                        map.remove(mark);
                }
            } else if (random.bounded(8) == 0) {
                const QString nick = QStringLiteral("n%1").arg(random.bounded(3));
                // Dates no other value equals: a QVariantMap finds an int and a 64-bit integer of
                // one value equal, where the record keeps them apart.
                const qint64 date = 1000 + random.bounded(3);
                set.setNickAndDate(nick, date);
                map.insert(TasNick, nick);
                map.insert(TasDate, QVariant::fromValue(date));
            } else if (random.bounded(8) == 0) {
                // Another set's (or its own) copy with a nick and a date, whatever that set holds:
                // this set's record written over when it is its own, a new one when shared.
                const bool self = random.bounded(4) == 0;
                const TextAttributeSet& from = self ? set : (onA ? b : a);
                const QVariantMap fromMap = self ? map : (onA ? mb : ma);
                const QString nick = QStringLiteral("m%1").arg(random.bounded(3));
                const qint64 date = 2000 + random.bounded(3);
                set.assignWithNickAndDate(from, nick, date);
                map = fromMap;
                map.insert(TasNick, nick);
                map.insert(TasDate, QVariant::fromValue(date));
            } else if (random.bounded(4) == 0) {
                ASSERT_EQ(set.remove(key), map.remove(key));
            } else {
                const QVariant value = values[random.bounded(int(values.size()))];
                set.insert(key, value);
                map.insert(key, value);
            }
            if (random.bounded(3) == 0)
                b = a, mb = ma; // shared records must part on the next change
            SCOPED_TRACE(round);
            expectSameAsMap(a, ma);
            expectSameAsMap(b, mb);
            ASSERT_EQ(a == b, sameTypesAndValues(ma, mb));
            ASSERT_EQ(TextAttributeSet(ma), a);
        }
    }
}

TEST(TextAttributeSetTest, CopiesShareTheirRecordUntilOneChanges)
{
    TextAttributeSet a{{TextAttributes::ForegroundColor, QColor(Qt::red)}};
    TextAttributeSet b = a;
    EXPECT_TRUE(a.isSharedWith(b));
    b.insert(TasNick, QStringLiteral("bob"));
    EXPECT_FALSE(a.isSharedWith(b));
    EXPECT_FALSE(a.contains(TasNick));
    EXPECT_EQ(b.value(TextAttributes::ForegroundColor).value<QColor>(), QColor(Qt::red));
}

// A set's records count their sharers without locked instructions, so a set must not be copied,
// kept or let go of on another thread than the one that made it: a Debug build stops at the
// first count a thread changes on a record another thread made, the marks' and the style's alike.
TEST(TextAttributeSetTest, ARecordSharedOnAnotherThreadStopsADebugBuild)
{
#if defined(QT_NO_DEBUG)
    GTEST_SKIP() << "the check is in Debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TextAttributeSet marks{{TasNick, QStringLiteral("ana")}};
    const TextAttributeSet styled{{TextAttributes::ForegroundColor, QColor(Qt::red)}};
    const auto onAnotherThread = [](auto work) {
        std::thread other(work);
        other.join();
    };
    EXPECT_DEATH(onAnotherThread([&] { TextAttributeSet copy = marks; }), "another thread");
    // A new record of the other thread's own that shares the style.
    EXPECT_DEATH(onAnotherThread([&] {
                     TextAttributeSet marked;
                     marked.assignWithNickAndDate(styled, QStringLiteral("b"), 1);
                 }),
                 "another thread");
    // Sets made, copied, changed and let go of on another thread count on that thread, and copies
    // here of the sets made here on this one: no stop.
    onAnotherThread([&] {
        TextAttributeSet own{{TasNick, QStringLiteral("c")}};
        own.insert(TextAttributes::UnderlineStyle, 1);
        TextAttributeSet copy = own;
        copy.setNickAndDate(QStringLiteral("d"), 2);
        EXPECT_EQ(copy.value(TasNick).toString(), QStringLiteral("d"));
    });
    const TextAttributeSet copy = marks;
    EXPECT_TRUE(copy.isSharedWith(marks));
#endif
}

TEST(TextAttributeSetTest, EqualExceptNickAndDateLooksAtEverythingElse)
{
    const TextAttributeSet line{{TextAttributes::ForegroundColor, QColor(Qt::red)}, {TasNickLength, 3}};
    TextAttributeSet marked = line;
    marked.insert(TasNick, QStringLiteral("ana"));
    marked.insert(TasDate, 1700000000.0);
    EXPECT_TRUE(line.equalExceptNickAndDate(marked));
    EXPECT_TRUE(marked.equalExceptNickAndDate(line));
    EXPECT_NE(line, marked);

    struct Case {
        const char* name;
        QString key;
        QVariant value;
    };
    const Case cases[] = {
        {"other colour", TextAttributes::ForegroundColor, QColor(Qt::blue)},
        {"other nick length", TasNickLength, 4},
        {"a key of its own", QStringLiteral("QRNoColon"), QStringLiteral("1")},
        {"underline added", TextAttributes::UnderlineStyle, 1},
        {"a status image", QStringLiteral("QRStatusImage"), QStringLiteral("OpStatusSmall")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextAttributeSet other = marked;
        other.insert(c.key, c.value);
        EXPECT_FALSE(line.equalExceptNickAndDate(other));
    }
    EXPECT_TRUE(TextAttributeSet().equalExceptNickAndDate(TextAttributeSet{{TasNick, QStringLiteral("x")}}));
    // A date of another type is still a date.
    TextAttributeSet later = marked;
    later.insert(TasDate, 1700000001.0);
    EXPECT_TRUE(later.equalExceptNickAndDate(marked));
    EXPECT_NE(later, marked);
}

// Sets holding colours compare as the colours do, component by component and across colour models.
TEST(TextAttributeSetTest, SetsWithColoursCompareAsTheColoursDo)
{
    struct Case {
        const char* name;
        QColor a;
        QColor b;
        bool equal;
    };
    const Case cases[] = {
        {"same components", QColor(10, 20, 30, 40), QColor(10, 20, 30, 40), true},
        {"other alpha", QColor(10, 20, 30, 40), QColor(10, 20, 30, 41), false},
        {"other red", QColor(10, 20, 30, 40), QColor(11, 20, 30, 40), false},
        {"other green", QColor(10, 20, 30, 40), QColor(10, 21, 30, 40), false},
        {"other blue", QColor(10, 20, 30, 40), QColor(10, 20, 31, 40), false},
        {"components below the eight bits", QColor::fromRgba64(1000, 2000, 3000), QColor::fromRgba64(1000, 2000, 3001),
         false},
        {"the same colour as HSV", QColor(255, 0, 0), QColor::fromHsv(0, 255, 255), false},
        {"two HSV colours", QColor::fromHsv(120, 200, 100), QColor::fromHsv(120, 200, 100), true},
        {"the same colour as extended RGB", QColor(255, 0, 0), QColor(255, 0, 0).toExtendedRgb(), true},
        {"two invalid colours", QColor(), QColor(), true},
        {"invalid and black", QColor(), QColor(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.a == c.b, c.equal);
        for (const QString& key : {TextAttributes::ForegroundColor, TextAttributes::BackgroundColor}) {
            SCOPED_TRACE(key.toStdString());
            const TextAttributeSet a{{key, c.a}, {TasNickLength, 3}};
            const TextAttributeSet b{{key, c.b}, {TasNickLength, 3}};
            EXPECT_EQ(a == b, c.equal);
            EXPECT_EQ(b == a, c.equal);
            EXPECT_EQ(a.equalExceptNickAndDate(b), c.equal);
        }
    }
}

} // namespace
