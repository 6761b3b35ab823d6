// The toolbar's arrangement in the preference store: what is read from each kind of stored value
// (damaged ones included), what plistlib finds in the file after a change, and a damaged
// preference file that is set aside while the toolbar goes on with its default items.
#include "PythonTools.h"
#include "toolbar/QRToolbarConfiguration.h"
#include "QRToolbarItems.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every test runs on a fresh fixture and so on a directory of its own. Nothing one test stores can
// be read by another, and the files go when the fixture does.
class QRToolbarConfigurationTest : public testing::Test {
protected:
    // Several stores are opened over this one path, which is how a test tells what reached the
    // file from what a store only holds in memory.
    QString path() const { return dir.filePath(QStringLiteral("Preferences.plist")); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(QRToolbarConfigurationTest, ReadsEachKindOfStoredValue)
{
    const QStringList defaults = QRToolbarItems::defaultItemIdentifiers();
    struct Case {
        const char* what;
        QVariant stored;
        QStringList expected;
        bool damaged;
    };
    const QVariantMap arranged{{QStringLiteral("ItemIdentifiers"), QVariantList{QStringLiteral("Join"), QStringLiteral("Connection")}}};
    // An empty array is a valid arrangement and gives an empty toolbar, while an array without one
    // usable item counts as damaged and gives the defaults. In the mixed case 5 is not a text, the
    // flexible space is not a known item and the second Connection is a repeat, so Connection and
    // Leave remain in their stored order.
    const QList<Case> cases{
        {"nothing stored", QVariant(), defaults, false},
        {"an arrangement", arranged, {QStringLiteral("Join"), QStringLiteral("Connection")}, false},
        {"an emptied toolbar", QVariantMap{{QStringLiteral("ItemIdentifiers"), QVariantList{}}}, {}, false},
        {"a text in place of the dictionary", QStringLiteral("Connection"), defaults, true},
        {"a text in place of the array", QVariantMap{{QStringLiteral("ItemIdentifiers"), QStringLiteral("Leave")}},
         defaults, true},
        {"numbers, unknown and repeated items",
         QVariantMap{{QStringLiteral("ItemIdentifiers"),
                      QVariantList{QStringLiteral("Connection"), 5, QStringLiteral("NSToolbarFlexibleSpaceItem"),
                                   QStringLiteral("Connection"), QStringLiteral("Leave")}}},
         {QStringLiteral("Connection"), QStringLiteral("Leave")}, true},
        {"nothing usable", QVariantMap{{QStringLiteral("ItemIdentifiers"), QVariantList{1, 2}}}, defaults, true},
    };
    for (const Case& c : cases) {
        // The path is the same in each pass, so the case's value has to be stored before the
        // arrangement is read.
        auto store = std::make_shared<UserDefaults>(path());
        store->setObject(c.stored, QRToolbarConfiguration::ToolbarIdentifier);
        // Declared inside the loop, so a true from an earlier case cannot carry over into one that
        // expects false.
        bool damaged = false;
        EXPECT_EQ(QRToolbarConfiguration(store).itemIdentifiers(&damaged), c.expected) << c.what;
        EXPECT_EQ(damaged, c.damaged) << c.what;
    }
}

TEST_F(QRToolbarConfigurationTest, AChangeIsWrittenAsAnArrayUnderTheToolbarIdentifier)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    auto store = std::make_shared<UserDefaults>(path());
    // An unrelated key, to show that writing the arrangement leaves the other preferences alone.
    store->setObject(QStringLiteral("kept"), QStringLiteral("DefaultNickname"));
    QRToolbarConfiguration configuration(store);
    // The unknown Bogus and the second Leave are dropped without making the call fail, which
    // leaves Leave and then Join.
    ASSERT_TRUE(configuration.setItemIdentifiers(
        {QStringLiteral("Leave"), QStringLiteral("Bogus"), QStringLiteral("Join"), QStringLiteral("Leave")}));

    for (const PlistReader& reader : plistReaders()) {
        // The dump wraps each value in an object with its type under "t" and the value itself
        // under "v", so each level down takes one more "v". A missing key yields an empty object
        // or text here, and the comparisons below then fail instead of crashing.
        const QJsonObject root = reader.dump(path())[QStringLiteral("v")].toObject();
        EXPECT_EQ(root[QStringLiteral("DefaultNickname")].toObject()[QStringLiteral("v")].toString(), QStringLiteral("kept"))
            << reader.name;
        const QJsonObject toolbar = root[QStringLiteral("Quor Toolbar")].toObject();
        ASSERT_EQ(toolbar[QStringLiteral("t")].toString(), QStringLiteral("dict")) << reader.name;
        const QJsonArray items = toolbar[QStringLiteral("v")].toObject()[QStringLiteral("ItemIdentifiers")]
                                     .toObject()[QStringLiteral("v")].toArray();
        // Two entries out of the four given show that the filtering happens before the write and
        // not just on reading.
        ASSERT_EQ(items.size(), 2) << reader.name;
        EXPECT_EQ(items[0].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Leave")) << reader.name;
        EXPECT_EQ(items[1].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Join")) << reader.name;
    }
    // A new store over the file reads the same arrangement; the default set comes back on request.
    EXPECT_EQ(QRToolbarConfiguration(std::make_shared<UserDefaults>(path())).itemIdentifiers(),
              (QStringList{QStringLiteral("Leave"), QStringLiteral("Join")}));
    // The reset goes through the first store and is read through a new one, so it must have
    // reached the file.
    ASSERT_TRUE(configuration.resetToDefault());
    EXPECT_EQ(QRToolbarConfiguration(std::make_shared<UserDefaults>(path())).itemIdentifiers(),
              QRToolbarItems::defaultItemIdentifiers());
}

TEST_F(QRToolbarConfigurationTest, ADamagedPreferenceFileIsSetAsideAndTheDefaultItemsShow)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    QFile damaged(path());
    // The file has to be complete and closed before the store below is made, or the store would
    // not meet these bytes.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The text breaks off inside a string element. It names the toolbar's key, yet no part of it
    // may be taken as an arrangement.
    damaged.write("<?xml version=\"1.0\"?><plist><dict><key>Quor Toolbar</key><array><string>Le");
    damaged.close();

    auto store = std::make_shared<UserDefaults>(path());
    QRToolbarConfiguration configuration(store);
    EXPECT_EQ(configuration.itemIdentifiers(), QRToolbarItems::defaultItemIdentifiers());
    // The user's damaged file is kept beside the new one.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("Preferences.plist.damaged-*")}, QDir::Files);
    // Exactly one copy: neither opening the store nor reading from it sets the file aside twice.
    EXPECT_EQ(aside.size(), 1);
    // The store that met the damage must still be able to write, and the result must be a file
    // plistlib can parse.
    ASSERT_TRUE(configuration.setItemIdentifiers({QStringLiteral("Join")}));
    const QJsonObject root = plistlibDump(path())[QStringLiteral("v")].toObject();
    EXPECT_EQ(root[QStringLiteral("Quor Toolbar")].toObject()[QStringLiteral("v")].toObject()[QStringLiteral("ItemIdentifiers")]
                  .toObject()[QStringLiteral("v")].toArray().size(),
              1);
}
