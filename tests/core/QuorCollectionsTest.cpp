/*
 * Runs the collection helpers on small arrays of shared pointers, string lists, variant lists and
 * a variant map, comparing each result with a fixed value or with the standard library. Items are
 * ordered by key through compareItems, while identity is the pointer itself, so two items with one
 * key are equal in order yet different objects. The random test searches, inserts and removes on
 * one sorted array in turn, so each step relies on the state the last one left. The final test
 * compares the reported byte order with a memory probe and with Qt's constant.
 */
#include "QuorCollections.h"
#include "QuorSystemInfo.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace QuorExtension;

namespace {

struct Item {
    int key;
};
using ItemPtr = std::shared_ptr<Item>;

// Gives -1, 0 or 1 by subtracting two comparisons, which cannot overflow as subtracting the keys
// could: for keys 3 and 5 it is 0 - 1 = -1.
int compareItems(const ItemPtr& a, const ItemPtr& b)
{
    return (a->key > b->key) - (a->key < b->key);
}

// Every key gets its own allocation, so repeated keys still give distinct objects. The order is
// kept as given, so tests of sorted helpers must pass ascending keys.
std::vector<ItemPtr> makeItems(std::initializer_list<int> keys)
{
    std::vector<ItemPtr> items;
    for (int key : keys)
        items.push_back(std::make_shared<Item>(Item{key}));
    return items;
}

TEST(QuorCollections, AccessesSafely)
{
    const QStringList strings = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(safeObjectAtIndex(strings, 1), QStringLiteral("b"));
    EXPECT_EQ(safeObjectAtIndex(strings, 5), QString());
    EXPECT_EQ(safeObjectAtIndex(strings, -1), QString());
    const QVariantList values = {1, 2, 3};
    EXPECT_EQ(safeObjectAtIndex(values, 2), QVariant(3));
    // Index 3 is one past the end. The fallback for variants is one holding an empty string, not
    // an invalid variant.
    EXPECT_EQ(safeObjectAtIndex(values, 3), QVariant(QStringLiteral("")));
    const std::vector<ItemPtr> items = makeItems({1});
    EXPECT_EQ(safeObjectAtIndex(items, 1), nullptr);

    EXPECT_EQ(firstObject(strings), QStringLiteral("a"));
    // nullopt tells an empty list from a list whose first string is empty.
    EXPECT_EQ(firstObject(QStringList()), std::nullopt);
    EXPECT_EQ(firstObject(items), items[0]);
}

TEST(QuorCollections, ContainsByIdentity)
{
    const std::vector<ItemPtr> items = makeItems({1, 2});
    const ItemPtr twin = std::make_shared<Item>(Item{2});
    EXPECT_TRUE(myContainsObject(items, items[1]));
    EXPECT_FALSE(myContainsObject(items, twin)); // equal, but another object
    Item raw{3};
    const std::vector<Item*> pointers = {&raw};
    EXPECT_TRUE(myContainsObject(pointers, &raw));
    EXPECT_FALSE(myContainsObject(pointers, twin.get()));
}

TEST(QuorCollections, JoinsStrings)
{
    // Null and empty entries are both dropped along with their separator, so the result has no
    // doubled or trailing comma.
    const QStringList list = {QStringLiteral("a"), QString(), QStringLiteral("b"), QStringLiteral("")};
    EXPECT_EQ(stringComponentsJoinedByString(list, QStringLiteral(",")), QStringLiteral("a,b"));
    // QString's == treats null and empty as equal, so isNull is needed to prove that a null
    // separator gives a null result.
    EXPECT_TRUE(stringComponentsJoinedByString(list, QString()).isNull());
    // The number 5 is left out here, whereas componentsJoinedByString below turns the number 1
    // into text.
    const QVariantList values = {QStringLiteral("x"), 5, QStringLiteral(""), QStringLiteral("y")};
    EXPECT_EQ(stringComponentsJoinedByString(values, QStringLiteral(" ")), QStringLiteral("x y"));

    const QStringList words = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    // The last argument is the index of the first element to join. At or past the end it gives an
    // empty string, and a negative index counts as 0.
    EXPECT_EQ(componentsJoinedByString(words, QStringLiteral(" "), 1), QStringLiteral("two three"));
    EXPECT_EQ(componentsJoinedByString(words, QStringLiteral(" "), 0), QStringLiteral("one two three"));
    EXPECT_EQ(componentsJoinedByString(words, QStringLiteral(" "), 3), QStringLiteral(""));
    EXPECT_EQ(componentsJoinedByString(words, QStringLiteral(" "), 10), QStringLiteral(""));
    EXPECT_EQ(componentsJoinedByString(words, QStringLiteral(" "), -2), QStringLiteral("one two three"));
    const QVariantList mixed = {QStringLiteral("n"), 1, QStringLiteral("m")};
    EXPECT_EQ(componentsJoinedByString(mixed, QStringLiteral(","), 1), QStringLiteral("1,m"));
}

TEST(QuorCollections, InsertsBeforeEqualElements)
{
    std::vector<ItemPtr> items = makeItems({1, 3, 5});
    const ItemPtr three = std::make_shared<Item>(Item{3});
    // The new 3 takes index 1 and pushes the old 3 to index 2; the returned index is where the
    // element now stands.
    EXPECT_EQ(insertObject(items, three, compareItems), 1);
    EXPECT_EQ(items[1], three);

    QList<int> numbers;
    const auto compareInts = [](int a, int b) { return (a > b) - (a < b); };
    EXPECT_EQ(insertObject(numbers, 7, compareInts), 0);
    EXPECT_EQ(insertObject(numbers, 9, compareInts), 1);
    EXPECT_EQ(insertObject(numbers, 8, compareInts), 1);
    EXPECT_EQ(numbers, (QList<int>{7, 8, 9}));
}

// Against std::lower_bound and a linear search, on many random arrays with runs of equal keys.
TEST(QuorCollections, SortedSearchAndInsertionAgreeWithTheStandardLibrary)
{
    // The fixed seed makes every run draw the same arrays, so a failing round can be repeated.
    std::mt19937 random(1106);
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 0 to 39, so empty arrays are covered, and with just eight keys any array
        // of nine or more must repeat one.
        const int count = int(random() % 40);
        std::vector<ItemPtr> items;
        for (int i = 0; i < count; ++i)
            items.push_back(std::make_shared<Item>(Item{int(random() % 8)}));
        std::sort(items.begin(), items.end(), [](const ItemPtr& a, const ItemPtr& b) { return a->key < b->key; });

        // Every element is found at its own index, even among equal keys.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(indexOfObject(items, items[i], compareItems), i) << "round " << round;
        // Keys reach 8, one above the largest in the array, which covers insertion at the end.
        // Even with a matching key this object is not in the array, so the search must report
        // NotFound.
        const ItemPtr stranger = std::make_shared<Item>(Item{int(random() % 9)});
        ASSERT_EQ(indexOfObject(items, stranger, compareItems), NotFound);

        const auto lowerBound = std::lower_bound(items.begin(), items.end(), stranger,
                                                 [](const ItemPtr& a, const ItemPtr& b) { return a->key < b->key; });
        // Turned into an index before the insertion, because inserting into the vector can
        // invalidate the iterator.
        const qsizetype expected = lowerBound - items.begin();
        ASSERT_EQ(insertObject(items, stranger, compareItems), expected);
        ASSERT_EQ(items[expected], stranger);
        ASSERT_TRUE(std::is_sorted(items.begin(), items.end(),
                                   [](const ItemPtr& a, const ItemPtr& b) { return a->key < b->key; }));

        // The insertion left count + 1 elements, so the modulo never divides by zero. The copied
        // pointer keeps the object alive after its removal.
        const ItemPtr victim = items[random() % items.size()];
        removeObject(items, victim, compareItems);
        ASSERT_FALSE(myContainsObject(items, victim));
        ASSERT_EQ(qsizetype(items.size()), count);
    }
}

TEST(QuorCollections, FindsAnElementWhoseKeyChangedSincePlaced)
{
    std::vector<ItemPtr> items = makeItems({1, 2, 2, 3, 3, 3});
    const ItemPtr moved = items[5];
    moved->key = 2; // now out of place behind the 3s
    // The keys now read 1, 2, 2, 3, 3, 2. Ordering alone leads to indexes 1 and 2, which hold
    // other objects, so index 5 can only be found by identity.
    EXPECT_EQ(indexOfObject(items, moved, compareItems), 5);
    removeObject(items, std::make_shared<Item>(Item{2}), compareItems); // absent: nothing happens
    EXPECT_EQ(items.size(), 6u);
    removeObject(items, moved, compareItems);
    EXPECT_FALSE(myContainsObject(items, moved));
}

TEST(QuorCollections, SetsDictionaryNumbers)
{
    QVariantMap dictionary;
    setInteger(dictionary, QStringLiteral("Port"), 6667);
    setBool(dictionary, QStringLiteral("SSL"), true);
    setFloat(dictionary, QStringLiteral("Volume"), 0.5f);
    // The stored type is checked as well as the value, since toInt would also convert from other
    // types.
    EXPECT_EQ(dictionary.value(QStringLiteral("Port")).typeId(), QMetaType::Int);
    EXPECT_EQ(dictionary.value(QStringLiteral("Port")).toInt(), 6667);
    EXPECT_EQ(dictionary.value(QStringLiteral("SSL")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(dictionary.value(QStringLiteral("SSL")).toBool());
    EXPECT_EQ(dictionary.value(QStringLiteral("Volume")).typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(dictionary.value(QStringLiteral("Volume")).toFloat(), 0.5f);
}

TEST(QuorSystemInfo, RecordsTheByteOrder)
{
    const quint32 probe = 0x01020304;
    // The byte at the lowest address is 0x01 when the most significant byte comes first, and 0x04
    // on a little-endian machine.
    const bool bigEndian = *reinterpret_cast<const unsigned char*>(&probe) == 0x01;
    EXPECT_EQ(QuorSystemInfo::isOnBigEndianMachine(), bigEndian);
    EXPECT_EQ(QuorSystemInfo::byteOrder(), bigEndian ? 4321 : 1234);
    EXPECT_EQ(QuorSystemInfo::isOnBigEndianMachine(), QSysInfo::ByteOrder == QSysInfo::BigEndian);
}

} // namespace
