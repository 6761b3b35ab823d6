// The popup menu list and "Popups.plist": the merge rules of current and older files (written by
// plistlib), the layout written (read back by plistlib and plistutil), menus without items left
// out of the file, saving only when asked, damaged files kept aside and failed saves reported.
#include "Paths.h"
#include "PythonTools.h"
#include "QRPopupsManager.h"
#include "ScriptTestSupport.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Builds a menu item with the four keys of a plain command. The modifier is a qlonglong so that it
// is written as an integer; the empty shortcut and the modifier 0 are written too, as the expected
// file of the save test shows for "Deep".
QVariantMap command(const QString& title, const QString& code)
{
    return {{QRPopupsManager::ItemTitleKey, title}, {QRPopupsManager::ItemShortcutKey, QString()},
            {QRPopupsManager::ItemKeyModifierKey, qlonglong(0)}, {QRPopupsManager::ItemCodeKey, code}};
}

QStringList titles()
{
    QStringList out;
    for (const QVariant& menu : QRPopupsManager::popupMenus())
        out << menu.toMap().value(QRPopupsManager::MenuTitleKey).toString();
    return out;
}

// Returns the code of the first item. "<no menu>" sets a missing menu apart from a menu that has
// no items or no code, for which the chain of value calls ends in an empty string.
QString firstCode(const QString& menuTitle)
{
    const auto menu = QRPopupsManager::popupWithName(menuTitle);
    if (!menu)
        return QStringLiteral("<no menu>");
    return menu->value(QRPopupsManager::MenuItemsKey).toList().value(0).toMap().value(QRPopupsManager::ItemCodeKey).toString();
}

// QRPopupsManager keeps its menus and its needs-save flag in static state, so the fixture resets
// both that state and the data folder around every test. Without this, menus defined by one test
// would show up in the next.
class QRPopupsManagerTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The folder is emptied before the manager is reset, so no Popups.plist of an earlier test
        // can be found. It is made again because the tests write their files straight into it.
        QDir(Paths::appSupportDir()).removeRecursively();
        QDir().mkpath(Paths::appSupportDir());
        QRPopupsManager::load();
        path = QRPopupsManager::popupsFilePath();
    }
    void TearDown() override
    {
        QRPopupsManager::load();
        QDir(Paths::appSupportDir()).removeRecursively();
        ScriptTest::TearDown();
    }
    // What the start-up script would define before the file is read.
    static void defineStartupMenus()
    {
        // Definitions made inside this callback count as the program's own and leave the
        // needs-save flag down. The same defineMenu called outside it raises the flag, as the last
        // test of this file shows.
        QRPopupsManager::defineProgramMenus([] {
            QRPopupsManager::defineMenu(QStringLiteral("Nick"), {command(QStringLiteral("Whois"), QStringLiteral("script"))});
            QRPopupsManager::defineMenu(QStringLiteral("Chan"), {command(QStringLiteral("Part"), QStringLiteral("script"))});
        });
    }
    // The titles of the menus of the file written, as plistlib reads it (after the version row).
    QStringList plistTitles() const
    {
        QStringList out;
        // Starts at 1 because row 0 of the written file is the version and not a menu.
        const QJsonArray file = untagged(plistlibDump(path)).toArray();
        for (qsizetype i = 1; i < file.size(); ++i)
            out << file.at(i).toObject().value(QRPopupsManager::MenuTitleKey).toString();
        return out;
    }
    static QStringList filesBeside(const QString& path)
    {
        return QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files, QDir::Name);
    }
    QString path;
};

TEST_F(QRPopupsManagerTest, NoFileAndNoEditsLeaveTheScriptMenusAndWriteNothing)
{
    defineStartupMenus();
    // The load answers true even though there is no file; the menus defined beforehand stay as
    // they are.
    EXPECT_TRUE(QRPopupsManager::loadPopupMenus());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Nick"), QStringLiteral("Chan")}));
    EXPECT_FALSE(QRPopupsManager::popupMenusNeedsSave());
    // With the flag down a save does nothing, so a user who changed nothing gets no file.
    QRPopupsManager::savePopupMenus();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(QRPopupsManagerTest, FilesMergeByVersion)
{
    // Old files (no version row, or a version below 1.2) keep the script's menu of a title and are
    // rewritten at the next save; a current file replaces it in place.
    const struct {
        const char* name;
        const char* versionRow;
        // The code of the first "Nick" item tells which side won the clash of titles: "script" for
        // the menu defined at start-up, "file" for the one read.
        const char* nickCode;
        bool needsSave;
    } cases[] = {
        {"no version row", "", "script", true},
        {"version 1.1", "{'Version': '1.1'}, ", "script", true},
        {"version 1.2", "{'Version': '1.2'}, ", "file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case resets the manager itself; otherwise
        // the merged menus and the flag of the previous case would be the starting point.
        QRPopupsManager::load();
        defineStartupMenus();
        // %1 takes the version row with its trailing comma, or nothing, in which case the list
        // starts directly with a menu. "Nick" clashes with a start-up menu, and "Extra" is new and
        // goes to the end, so the order is Nick, Chan, Extra whichever side wins.
        plistlibWrite(path, QStringLiteral(
            "[%1{'MenuTitle': 'Nick', 'MenuItems': [{'ItemTitle': 'Op', 'ItemShortcut': 'o', 'ItemKeyModifier': 1179648,"
            " 'ItemCode': 'file', 'ItemValidation': 'return 1'}]},"
            " {'MenuTitle': 'Extra', 'MenuItems': [{'ItemSeparator': '1'}, {'ItemTitle': 'Sub', 'ItemSubmenu':"
            " {'MenuTitle': 'Sub', 'MenuItems': [{'ItemTitle': 'Deep', 'ItemCode': 'deep'}]}}]}]")
                                 .arg(QString::fromLatin1(c.versionRow)));
        EXPECT_TRUE(QRPopupsManager::loadPopupMenus());
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("Nick"), QStringLiteral("Chan"), QStringLiteral("Extra")}));
        EXPECT_EQ(firstCode(QStringLiteral("Nick")), QString::fromLatin1(c.nickCode));
        EXPECT_EQ(QRPopupsManager::popupMenusNeedsSave(), c.needsSave);
        // Item 0 of "Extra" is the separator, so the submenu is in item 1. Following it down to
        // the code "deep" shows that nested menus are loaded with their contents.
        const QVariantMap nested = QRPopupsManager::popupWithName(QStringLiteral("Extra"))
                                       ->value(QRPopupsManager::MenuItemsKey).toList().value(1).toMap();
        EXPECT_EQ(nested.value(QRPopupsManager::ItemSubmenuKey).toMap().value(QRPopupsManager::MenuItemsKey).toList()
                      .value(0).toMap().value(QRPopupsManager::ItemCodeKey).toString(), QStringLiteral("deep"));
    }
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(QRPopupsManagerTest, TwoRowsOfOneTitleInACurrentFileLeaveTheLaterAtTheEarlierPlace)
{
    plistlibWrite(path, QStringLiteral(
        "[{'Version': '1.2'}, {'MenuTitle': 'A', 'MenuItems': [{'ItemTitle': 'x', 'ItemCode': 'first'}]},"
        " {'MenuTitle': 'B', 'MenuItems': [{'ItemTitle': 'y', 'ItemCode': 'b'}]},"
        " {'MenuTitle': 'A', 'MenuItems': [{'ItemTitle': 'x', 'ItemCode': 'second'}]}]"));
    QRPopupsManager::loadPopupMenus();
    // The second "A" replaces the first where it stands, ahead of "B", and brings its own code
    // "second". Titles are compared with case, so looking up "a" finds nothing.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(firstCode(QStringLiteral("A")), QStringLiteral("second"));
    EXPECT_FALSE(QRPopupsManager::popupWithName(QStringLiteral("a")));
}

TEST_F(QRPopupsManagerTest, SavedFileIsReadByPlistlibAndPlistutilAndLeavesEmptyMenusOut)
{
    QVariantMap deep = command(QStringLiteral("Deep"), QStringLiteral("echo deep"));
    deep.insert(QRPopupsManager::ItemValidationKey, QStringLiteral("return 0"));
    // Covers the three shapes an item can take in the file: a command, a separator and a submenu.
    // The modifier 0x120000 is the 1179648 of the expected text below.
    QRPopupsManager::defineMenu(QStringLiteral("Nick"), {
        QVariantMap{{QRPopupsManager::ItemTitleKey, QStringLiteral("Op")}, {QRPopupsManager::ItemShortcutKey, QStringLiteral("o")},
                    {QRPopupsManager::ItemKeyModifierKey, qlonglong(0x120000)}, {QRPopupsManager::ItemCodeKey, QStringLiteral("mode # +o $1")}},
        QVariantMap{{QRPopupsManager::ItemSeparatorKey, QStringLiteral("1")}},
        QVariantMap{{QRPopupsManager::ItemTitleKey, QStringLiteral("More")},
                    {QRPopupsManager::ItemSubmenuKey, QVariantMap{{QRPopupsManager::MenuTitleKey, QStringLiteral("More")},
                                                                  {QRPopupsManager::MenuItemsKey, QVariantList{deep}}}}}});
    // A menu whose last item went stays in memory but not in the file.
    QRPopupsManager::setPopupMenus(QRPopupsManager::popupMenus() << QVariantMap{
        {QRPopupsManager::MenuTitleKey, QStringLiteral("Empty")}, {QRPopupsManager::MenuItemsKey, QVariantList{}}});
    // savePopupMenus writes only while this flag is up and lowers it after a successful write.
    QRPopupsManager::setPopupMenusNeedsSave(true);
    QRPopupsManager::savePopupMenus();
    EXPECT_FALSE(QRPopupsManager::popupMenusNeedsSave());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Nick"), QStringLiteral("Empty")}));

    // The "int:" prefix marks a value that the reader found to be an integer, so a modifier
    // written as text or as a real number would not match. "Empty" is missing on purpose.
    const QJsonValue expected = QJsonDocument::fromJson(R"([{"Version": "1.2"},
        {"MenuTitle": "Nick", "MenuItems": [
            {"ItemTitle": "Op", "ItemShortcut": "o", "ItemKeyModifier": "int:1179648", "ItemCode": "mode # +o $1"},
            {"ItemSeparator": "1"},
            {"ItemTitle": "More", "ItemSubmenu": {"MenuTitle": "More", "MenuItems": [
                {"ItemTitle": "Deep", "ItemShortcut": "", "ItemKeyModifier": "int:0", "ItemCode": "echo deep",
                 "ItemValidation": "return 0"}]}}]}])").array();
    // Two independent readers have to agree on the file, so a peculiarity that one of them accepts
    // does not pass unnoticed.
    const QList<PlistReader> readers = plistReaders();
    ASSERT_EQ(readers.size(), 2) << "plistutil is not installed";
    for (const auto& [reader, dump] : readers)
        EXPECT_EQ(untagged(dump(path), true), expected) << reader;

    // Saving twice in a row writes once.
    ASSERT_TRUE(QFile::remove(path));
    // The flag went down with the first save, so this call must not bring the deleted file back.
    QRPopupsManager::savePopupMenus();
    EXPECT_FALSE(QFileInfo::exists(path));

    // What was written reads back as it was.
    QRPopupsManager::setPopupMenusNeedsSave(true);
    QRPopupsManager::savePopupMenus();
    const QVariantList before = QRPopupsManager::popupMenus();
    QRPopupsManager::load();
    QRPopupsManager::loadPopupMenus();
    // The list before had "Nick" and "Empty" but the file has "Nick" alone, so the reloaded list
    // equals the first entry of the old one.
    EXPECT_EQ(QRPopupsManager::popupMenus(), before.mid(0, 1));
}

TEST_F(QRPopupsManagerTest, DamagedFileIsKeptAsideAndTheUserIsTold)
{
    defineStartupMenus();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An XML property list that breaks off inside a dictionary, so it cannot be parsed.
    file.write("<?xml version=\"1.0\"?><plist><array><dict><key>MenuTitle</key>");
    file.close();
    // The load still answers true and the start-up menus remain; the damage shows in the message
    // and in the renamed file. One file in the folder means it was moved and not copied.
    EXPECT_TRUE(QRPopupsManager::loadPopupMenus());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Nick"), QStringLiteral("Chan")}));
    const QStringList files = filesBeside(path);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("Popups.plist.damaged-")));
    const QString shown = takeShown().join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("cannot be read"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(files.first())) << shown.toStdString();
}

TEST_F(QRPopupsManagerTest, FailedSaveIsShownAndTriedAgain)
{
    defineStartupMenus();
    // A folder where the file should be: no rename can replace it.
    ASSERT_TRUE(QDir().mkpath(path));
    QRPopupsManager::setPopupMenusNeedsSave(true);
    QRPopupsManager::savePopupMenus();
    const QString shown = takeShown().join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("Popups: could not save ") + path)) << shown.toStdString();
    // A failed save leaves the flag up. That is what lets the next call write the menus without
    // any new change; if it were lowered here, the edits would be lost at exit.
    EXPECT_TRUE(QRPopupsManager::popupMenusNeedsSave());
    ASSERT_TRUE(QDir().rmdir(path));
    QRPopupsManager::savePopupMenus();
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_FALSE(QRPopupsManager::popupMenusNeedsSave());
}

TEST_F(QRPopupsManagerTest, ScriptDefinitionsAppendReplaceInPlaceAndRemoveAndAreSaved)
{
    defineStartupMenus();
    // A precondition for the rest: the flag is still down after the start-up definitions, so when
    // it is found up below, the direct defineMenu call raised it.
    ASSERT_FALSE(QRPopupsManager::popupMenusNeedsSave());
    QRPopupsManager::defineMenu(QStringLiteral("Nick"), {command(QStringLiteral("Kick"), QStringLiteral("new"))});
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Nick"), QStringLiteral("Chan")}));
    EXPECT_EQ(firstCode(QStringLiteral("Nick")), QStringLiteral("new"));
    EXPECT_TRUE(QRPopupsManager::popupMenusNeedsSave());
    QRPopupsManager::savePopupMenus();
    EXPECT_EQ(plistTitles(), (QStringList{QStringLiteral("Nick"), QStringLiteral("Chan")}));
    // A removal is a change to keep too.
    QRPopupsManager::defineMenu(QStringLiteral("Nick"), {});
    // Defining a menu with an empty list of items removes it, unlike setPopupMenus, which can keep
    // a menu without items in memory.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Chan")}));
    EXPECT_TRUE(QRPopupsManager::popupMenusNeedsSave());
    QRPopupsManager::savePopupMenus();
    EXPECT_EQ(plistTitles(), QStringList{QStringLiteral("Chan")});
}

} // namespace
