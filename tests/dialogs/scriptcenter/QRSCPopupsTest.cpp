// The popups pane: key equivalents stored with the command bit always set, the code and the
// validation script kept apart, new entries placed by the selected row, and drags that keep their
// order, refuse a submenu dropped into itself and write "Popups.plist" at once.
#include "ScriptCenterFixture.h"
#include "QRSCPopups.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <thread>

namespace {

// The key modifier starts at 0, so a command bit found later in a stored item was put there by the
// pane and not by this helper.
QVariantMap item(const QString& title, const QString& code = {})
{
    return {{QRPopupsManager::ItemTitleKey, title},
            {QRPopupsManager::ItemShortcutKey, QString()},
            {QRPopupsManager::ItemKeyModifierKey, 0},
            {QRPopupsManager::ItemCodeKey, code},
            {QRPopupsManager::ItemValidationKey, QString()}};
}

// The same shape serves a top-level menu and the menu nested under an item's submenu key.
QVariantMap menu(const QString& title, const QVariantList& items)
{
    return {{QRPopupsManager::MenuTitleKey, title}, {QRPopupsManager::MenuItemsKey, items}};
}

// The title is held twice, on the item that stands for the submenu and on the nested menu, so a
// rename has to change both.
QVariantMap submenu(const QString& title, const QVariantList& items)
{
    return {{QRPopupsManager::ItemTitleKey, title}, {QRPopupsManager::ItemSubmenuKey, menu(title, items)}};
}

// The titles of a menu's items, "[...]" around a submenu's.
QString shape(const QVariantList& items)
{
    // Gives a menu as one line for comparison: item a, a separator and submenu S holding s1 become
    // "a - S[s1]", and an empty submenu S becomes "S[]".
    QStringList parts;
    for (const QVariant& v : items) {
        const QVariantMap m = v.toMap();
        // The submenu key is tested first because a submenu's item has a title too and would
        // otherwise be shown as a plain item, without its contents.
        if (m.contains(QRPopupsManager::ItemSubmenuKey))
            parts.append(m.value(QRPopupsManager::ItemTitleKey).toString() + QStringLiteral("[")
                         + shape(m.value(QRPopupsManager::ItemSubmenuKey).toMap().value(QRPopupsManager::MenuItemsKey).toList())
                         + QStringLiteral("]"));
        else if (m.contains(QRPopupsManager::ItemSeparatorKey))
            parts.append(QStringLiteral("-"));
        else
            parts.append(m.value(QRPopupsManager::ItemTitleKey).toString());
    }
    return parts.join(QLatin1Char(' '));
}

// Reads the manager's list and not the outline, so the tests compare what the pane handed over and
// not what it displays.
QStringList menuTitles()
{
    QStringList titles;
    for (const QVariant& m : QRPopupsManager::popupMenus())
        titles.append(m.toMap().value(QRPopupsManager::MenuTitleKey).toString());
    return titles;
}

// The index counts menus in the manager's list and must exist there, since at() does no recovery.
// It shifts when an earlier menu is removed.
QString menuShape(int index)
{
    return shape(QRPopupsManager::popupMenus().at(index).toMap().value(QRPopupsManager::MenuItemsKey).toList());
}

class PopupsPaneTest : public ScriptCenterFixture {
protected:
    // Null unless the popups pane is the current one, so openCenter(QRSCenterController::Popups)
    // has to come first.
    QRSCPopups* pane() const { return qobject_cast<QRSCPopups*>(center->currentPane()); }
    // The row of a path of titles ("Menu", "Menu/Item" ...).
    QTreeWidgetItem* row(const QString& path) const
    {
        // Null stands for the top level of the outline. Each title in the path then moves one
        // level down, so "M/S" looks for M among the top rows and for S among M's children.
        QTreeWidgetItem* at = nullptr;
        for (const QString& title : path.split(QLatin1Char('/'))) {
            QTreeWidgetItem* found = nullptr;
            const int count = at ? at->childCount() : outline()->topLevelItemCount();
            for (int i = 0; i < count && !found; ++i) {
                QTreeWidgetItem* child = at ? at->child(i) : outline()->topLevelItem(i);
                // The first sibling with the title wins, so a later one with the same title can't
                // be reached, nor can a title that contains a slash.
                if (child->text(0) == title)
                    found = child;
            }
            if (!found)
                return nullptr;
            at = found;
        }
        return at;
    }
};

TEST_F(PopupsPaneTest, KeyEquivalentsAreStoredWithTheCommandBit)
{
    struct Case {
        const char* shortcut;
        bool shift, option, control;
        qlonglong mask;
    };
    // With no box checked the mask is 0x100000, the command bit alone. Shift adds 0x20000, giving
    // 0x120000, and option and control together add 0xC0000, giving 0x1C0000. The second case also
    // shows that the bit is stored with an empty shortcut.
    const Case cases[] = {
        {"k", true, false, false, 0x120000},
        {"", false, false, false, 0x100000},
        {"x", false, true, true, 0x1C0000},
    };
    for (const Case& c : cases) {
        // A failure names its case by the mask in decimal, 1179648 for 0x120000.
        SCOPED_TRACE(c.mask);
        QRPopupsManager::setPopupMenus({menu(QStringLiteral("Nicks"), {item(QStringLiteral("Op"))})});
        openCenter(QRSCenterController::Popups);
        // Each round replaces the list through the manager, so the pane reads it again before the
        // row is looked up.
        pane()->loadData();
        select(row(QStringLiteral("Nicks/Op")));
        pane()->shortcutField()->setText(QString::fromUtf8(c.shortcut));
        // QLineEdit emits textEdited only for a user's edit and not for setText, so the test emits
        // it by hand.
        Q_EMIT pane()->shortcutField()->textEdited(pane()->shortcutField()->text());
        // setChecked emits toggled but not clicked; the click() calls below emit both.
        pane()->shiftBox()->setChecked(c.shift);
        pane()->optionBox()->setChecked(c.option);
        pane()->controlBox()->setChecked(c.control);
        pane()->shiftBox()->click();
        pane()->shiftBox()->click(); // clicked twice: as set, and counted as an edit
        center->saveAllData();
        const QVariantMap stored = QRPopupsManager::popupMenus().at(0).toMap().value(QRPopupsManager::MenuItemsKey).toList().at(0).toMap();
        EXPECT_EQ(stored.value(QRPopupsManager::ItemKeyModifierKey).toLongLong(), c.mask);
        EXPECT_EQ(stored.value(QRPopupsManager::ItemShortcutKey).toString(), QString::fromUtf8(c.shortcut));
        // Saving the pane's data puts the edit in the manager's list and leaves that list marked
        // as still to be saved.
        EXPECT_TRUE(QRPopupsManager::popupMenusNeedsSave());
    }
}

TEST_F(PopupsPaneTest, CodeAndValidationAreKeptApart)
{
    QVariantMap op = item(QStringLiteral("Op"), QStringLiteral("mode +o"));
    // Replaces the empty validation script that item() put in, so both texts are present and
    // differ.
    op.insert(QRPopupsManager::ItemValidationKey, QStringLiteral("return 1"));
    QRPopupsManager::setPopupMenus({menu(QStringLiteral("Nicks"), {op})});
    openCenter(QRSCenterController::Popups);
    select(row(QStringLiteral("Nicks/Op")));
    EXPECT_EQ(editor()->string2(), QStringLiteral("mode +o"));
    typeCode(QStringLiteral("mode +o $0"));
    pane()->codeTypePopUp()->setCurrentIndex(1);
    EXPECT_EQ(editor()->string2(), QStringLiteral("return 1"));
    // No saveAllData() comes before this read, so the typed code must have reached the list by the
    // time the pop-up was switched.
    const QVariantMap stored = QRPopupsManager::popupMenus().at(0).toMap().value(QRPopupsManager::MenuItemsKey).toList().at(0).toMap();
    EXPECT_EQ(stored.value(QRPopupsManager::ItemCodeKey).toString(), QStringLiteral("mode +o $0"));
    EXPECT_EQ(stored.value(QRPopupsManager::ItemValidationKey).toString(), QStringLiteral("return 1"));
}

TEST_F(PopupsPaneTest, NewEntriesArePlacedByTheSelectedRow)
{
    QRPopupsManager::setPopupMenus({menu(QStringLiteral("M"), {item(QStringLiteral("a")), submenu(QStringLiteral("S"), {item(QStringLiteral("s1"))})})});
    openCenter(QRSCenterController::Popups);
    // A collapsed submenu: before it.
    select(row(QStringLiteral("M/S")));
    // The expansion state is set explicitly because it decides where the new entry goes: before S
    // when collapsed, inside S when expanded.
    row(QStringLiteral("M/S"))->setExpanded(false);
    pane()->addSeparator();
    EXPECT_EQ(menuShape(0), QStringLiteral("a - S[s1]"));
    // An expanded submenu: its last item.
    select(row(QStringLiteral("M/S")));
    row(QStringLiteral("M/S"))->setExpanded(true);
    pane()->addItem();
    EXPECT_EQ(menuShape(0), QStringLiteral("a - S[s1 <item name>]"));
    // A menu: its last item.
    select(row(QStringLiteral("M")));
    pane()->addSubmenu();
    EXPECT_EQ(menuShape(0), QStringLiteral("a - S[s1 <item name>] <submenu name>[]"));
    // Renaming a submenu item renames its submenu too.
    QTreeWidgetItem* s = row(QStringLiteral("M/S"));
    // Setting the row's text stands for an edit of its name in the outline. The submenu is at
    // index 2 of the list, after "a" and the separator.
    s->setText(0, QStringLiteral("Tools"));
    const QVariantMap tools = QRPopupsManager::popupMenus().at(0).toMap().value(QRPopupsManager::MenuItemsKey).toList().at(2).toMap();
    EXPECT_EQ(tools.value(QRPopupsManager::ItemTitleKey).toString(), QStringLiteral("Tools"));
    EXPECT_EQ(tools.value(QRPopupsManager::ItemSubmenuKey).toMap().value(QRPopupsManager::MenuTitleKey).toString(), QStringLiteral("Tools"));
}

TEST_F(PopupsPaneTest, DragsKeepTheirOrderAndNeverPutASubmenuIntoItself)
{
    QRPopupsManager::setPopupMenus({
        menu(QStringLiteral("A"), {item(QStringLiteral("a1")), item(QStringLiteral("a2")), item(QStringLiteral("a3"))}),
        menu(QStringLiteral("B"), {item(QStringLiteral("b1")), submenu(QStringLiteral("S"), {submenu(QStringLiteral("T"), {})})}),
    });
    openCenter(QRSCenterController::Popups);
    const QString file = QRPopupsManager::popupsFilePath();
    // Setting the menus and opening the pane write no file, so the one found after the drop comes
    // from the drop itself.
    ASSERT_FALSE(QFile::exists(file));
    // a1 and a3 to the top of B, in their order; written at once.
    ASSERT_TRUE(pane()->dropItems({row(QStringLiteral("A/a1")), row(QStringLiteral("A/a3"))}, row(QStringLiteral("B")), 0));
    EXPECT_EQ(menuShape(0), QStringLiteral("a2"));
    EXPECT_EQ(menuShape(1), QStringLiteral("a1 a3 b1 S[T[]]"));
    ASSERT_TRUE(QFile::exists(file));
    const QJsonArray written = stored(QRPopupsManager::FileName).toArray();
    EXPECT_TRUE(QJsonDocument(written).toJson().contains("a3"));
    // Within one menu: b1 after S.
    ASSERT_TRUE(pane()->dropItems({row(QStringLiteral("B/b1"))}, row(QStringLiteral("B")), 4));
    // The drop index 4 counts the rows before the move, a1 a3 b1 S, and so means the end. With b1
    // taken out, it lands at index 3.
    EXPECT_EQ(menuShape(1), QStringLiteral("a1 a3 S[T[]] b1"));
    // S into itself, or into its own T: refused, nothing moves.
    row(QStringLiteral("B/S"))->setExpanded(true);
    EXPECT_FALSE(pane()->dropItems({row(QStringLiteral("B/S"))}, row(QStringLiteral("B/S")), 0));
    // T is a child of S, so the check has to cover everything beneath the dragged row and not just
    // the row itself.
    EXPECT_FALSE(pane()->dropItems({row(QStringLiteral("B/S"))}, row(QStringLiteral("B/S/T")), 0));
    EXPECT_EQ(menuShape(1), QStringLiteral("a1 a3 S[T[]] b1"));
}

TEST_F(PopupsPaneTest, MenusChangedElsewhereWhileThePaneIsOpenAreKept)
{
    QRPopupsManager::setPopupMenus({menu(QStringLiteral("A"), {item(QStringLiteral("a1"))}),
                                    menu(QStringLiteral("B"), {item(QStringLiteral("b1"))})});
    openCenter(QRSCenterController::Popups);
    // After the pane read the list, a script on another thread changes B and defines C.
    std::thread([] {
        // The thread is joined before the pane is used again, so these changes are complete and
        // the test doesn't depend on timing.
        QRPopupsManager::defineMenu(QStringLiteral("B"), {item(QStringLiteral("b1")), item(QStringLiteral("b2"))});
        QRPopupsManager::defineMenu(QStringLiteral("C"), {item(QStringLiteral("c1"))});
    }).join();
    // The pane renames, edits and adds in A, and adds a menu of its own.
    row(QStringLiteral("A/a1"))->setText(0, QStringLiteral("first"));
    // The rename is already in force, so the row is found under its new title.
    select(row(QStringLiteral("A/first")));
    typeCode(QStringLiteral("say hello"));
    pane()->addItem();
    pane()->addPopup();
    // The pane's new menu comes after C, which was defined after the pane read the list.
    EXPECT_EQ(menuTitles(), (QStringList{"A", "B", "C", "<popup name>"}));
    // With a plain item selected, addItem() places the new one before it, which is why "first" is
    // read at index 1 below.
    EXPECT_EQ(menuShape(0), QStringLiteral("<item name> first"));
    EXPECT_EQ(menuShape(1), QStringLiteral("b1 b2"));
    EXPECT_EQ(menuShape(2), QStringLiteral("c1"));
    const QVariantMap first = QRPopupsManager::popupMenus().at(0).toMap().value(QRPopupsManager::MenuItemsKey).toList().at(1).toMap();
    EXPECT_EQ(first.value(QRPopupsManager::ItemCodeKey).toString(), QStringLiteral("say hello"));
    // Removing A in the pane removes A only.
    select(row(QStringLiteral("A")));
    pane()->removeItem();
    EXPECT_EQ(menuTitles(), (QStringList{"B", "C", "<popup name>"}));
    // B has moved from index 1 to 0 and still has b2, so removing A did not write back an older B.
    EXPECT_EQ(menuShape(0), QStringLiteral("b1 b2"));
    // A drag within the pane's B, which the script changed: the pane's B takes its place, C stays.
    ASSERT_TRUE(pane()->dropItems({row(QStringLiteral("B/b1"))}, row(QStringLiteral("<popup name>")), 0));
    EXPECT_EQ(menuTitles(), (QStringList{"B", "C", "<popup name>"}));
    EXPECT_EQ(menuShape(1), QStringLiteral("c1"));
    // The new menu was empty, so b1 is now its only item.
    EXPECT_EQ(menuShape(2), QStringLiteral("b1"));
}

} // namespace
