// The drawer's actions tab on the offscreen platform, over a manager of its own file: the rules in
// the manager's order with their "Active" check boxes, the count line, the buttons and their
// tips, the stored sort indicator, the check box that rewrites the file, rows dragged onto
// others, and the commands that act on the rule picked even after the list changed under it.
#include "QRActionManager.h"
#include "QRActionEditorOpener.h"
#include "QRServices.h"
#include "QStringPrinting.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "favourites/QRDrawerTable.h"
#include "favourites/QRFavoritesTable.h"
#include "favourites/QuorDrawerController.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

class QuorDrawerActionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        manager = std::make_unique<QRActionManager>(dir.filePath(QRActionManager::FileName));
        preferences()->setActionsTableSettings({});
    }
    void TearDown() override
    {
        drawer.reset();
        manager.reset();
        QRServices::set<QRActionEditorOpener>(nullptr);
    }

    static QuorPreferences* preferences() { return QuorPreferences::sharedPreferences(); }

    // Rules with these descriptions, in this order; "-" before a description makes it inactive.
    void addRules(const QStringList& descriptions)
    {
        for (const QString& text : descriptions) {
            auto rule = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
            rule->setIsActive(!text.startsWith(QLatin1Char('-')));
            rule->setActionDescription(text.startsWith(QLatin1Char('-')) ? text.mid(1) : text);
            manager->addAction(rule);
        }
        ASSERT_TRUE(manager->saveActions());
    }

    void makeDrawer()
    {
        drawer = std::make_unique<QuorDrawerController>(nullptr, &registry, preferences());
        drawer->setActionManager(manager.get());
        drawer->contentView()->resize(320, 480);
        drawer->contentView()->show();
        drawer->showTab(QuorDrawerController::ActionsTab);
        QApplication::processEvents();
    }

    QRDrawerTable* table() const { return drawer->actionsTable(); }

    // The rows as shown: the description, with "-" before it when unchecked.
    QStringList shownRows() const
    {
        QStringList rows;
        for (int row = 0; row < table()->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = table()->topLevelItem(row);
            rows.append((item->checkState(0) == Qt::Checked ? QString() : QStringLiteral("-")) + item->text(1));
        }
        return rows;
    }

    // The rules of a manager as described above.
    static QStringList rulesOf(const QList<QRActionPtr>& rules)
    {
        QStringList texts;
        for (const QRActionPtr& rule : rules)
            texts.append((rule->isActive() ? QString() : QStringLiteral("-")) + rule->actionDescription());
        return texts;
    }

    // What the file holds, read by a manager of its own.
    QStringList storedRules() const
    {
        QRActionManager reader(manager->filePath());
        if (!reader.loadActions())
            return {QStringLiteral("(unreadable)")};
        return rulesOf(reader.actions());
    }

    QString actionsSubtitle() const { return drawer->favoritesTable()->subtitle(QuorDrawerController::ActionsTab); }

    void select(int row) { table()->setCurrentItem(table()->topLevelItem(row)); }

    static std::unique_ptr<QMimeData> text(const QString& text)
    {
        auto data = std::make_unique<QMimeData>();
        data->setText(text);
        return data;
    }

    QTemporaryDir dir;
    std::unique_ptr<QRActionManager> manager;
    QuorConnectionController registry;
    std::unique_ptr<QuorDrawerController> drawer;
};

} // namespace

TEST_F(QuorDrawerActionsTest, ShowsTheRulesInTheirOrderWithTheirCheckBoxesAndCountsThem)
{
    addRules({"Beep on my nick", "-Speak joins", "Highlight ops"});
    makeDrawer();
    EXPECT_EQ(shownRows(), QStringList({"Beep on my nick", "-Speak joins", "Highlight ops"}));
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(table()->topLevelItem(row)->flags() & Qt::ItemIsUserCheckable) << row;
    EXPECT_FALSE(table()->headerItem()->icon(0).isNull());
    EXPECT_EQ(table()->headerItem()->text(1), QStringLiteral("Description"));
    EXPECT_EQ(actionsSubtitle(), QStringLiteral("3 actions"));

    // A rule added elsewhere (the editor) is shown and counted at once.
    addRules({"Greet friends"});
    EXPECT_EQ(shownRows().last(), QStringLiteral("Greet friends"));
    EXPECT_EQ(actionsSubtitle(), QStringLiteral("4 actions"));
    for (const QRActionPtr& rule : manager->actions())
        manager->removeAction(rule);
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_EQ(actionsSubtitle(), QStringLiteral("No actions"));
}

TEST_F(QuorDrawerActionsTest, ButtonsNeedASelectedRuleAndTellWhatTheyDo)
{
    addRules({"One", "Two"});
    makeDrawer();
    QPushButton* add = drawer->addButton();
    QPushButton* edit = drawer->editButton();
    QPushButton* remove = drawer->removeButton();
    EXPECT_EQ(add->toolTip(), QStringLiteral("Add an action"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Edit the selected action"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove the selected action"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    select(1);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(remove->isEnabled());

    // The editor opens for a new rule, and for the rule selected.
    struct Editor : QRActionEditorOpener {
        void openActionEditor(const QRActionPtr& rule) override { opened.append(rule); }
        QList<QRActionPtr> opened;
    } editor;
    QList<QRActionPtr>& opened = editor.opened;
    QRServices::set<QRActionEditorOpener>(&editor);
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0), nullptr);
    EXPECT_EQ(opened.at(1), manager->actions().at(1));

    // Removed without a question; the list left has no selection.
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(rulesOf(manager->actions()), QStringList({"One"}));
    EXPECT_EQ(shownRows(), QStringList({"One"}));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(QuorDrawerActionsTest, RemoveTakesTheRulePickedAfterTheListChangedUnderIt)
{
    addRules({"A", "B", "C"});
    makeDrawer();
    select(1);
    // Another window exchanges the first two rules: "A" is now where "B" was picked.
    manager->moveActionAtIndex(0, 1);
    EXPECT_EQ(shownRows(), QStringList({"B", "A", "C"}));
    drawer->removeButtonAction();
    EXPECT_EQ(rulesOf(manager->actions()), QStringList({"A", "C"}));

    // The rule picked is replaced by an unrelated one at its place: nothing is removed.
    select(1);
    auto other = std::make_shared<QRAction>(QRAction::Join, std::nullopt);
    other->setActionID(manager->actions().at(1)->actionID() + 1);
    other->setActionDescription(QStringLiteral("Other"));
    manager->replaceAction(manager->actions().at(1), other);
    EXPECT_EQ(drawer->selectedAction(), nullptr);
    EXPECT_FALSE(drawer->removeButton()->isEnabled());
    drawer->removeButtonAction();
    EXPECT_EQ(rulesOf(manager->actions()), QStringList({"A", "Other"}));
}

TEST_F(QuorDrawerActionsTest, UncheckingActiveRewritesTheFileWithTheRuleInactive)
{
    addRules({"Beep", "Speak", "Highlight"});
    makeDrawer();
    select(1);
    table()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QApplication::processEvents();
    EXPECT_EQ(rulesOf(manager->actions()), QStringList({"Beep", "-Speak", "Highlight"}));
    EXPECT_EQ(storedRules(), QStringList({"Beep", "-Speak", "Highlight"}));
    EXPECT_EQ(shownRows(), QStringList({"Beep", "-Speak", "Highlight"}));
    // The changed rule stays selected: the buttons still act on it.
    ASSERT_NE(drawer->selectedAction(), nullptr);
    EXPECT_EQ(drawer->selectedAction()->actionDescription(), QStringLiteral("Speak"));

    table()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QApplication::processEvents();
    EXPECT_EQ(storedRules(), QStringList({"Beep", "Speak", "Highlight"}));

    // A rule removed before its change reached the manager is not brought back.
    table()->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    manager->removeAction(manager->actions().at(2));
    QApplication::processEvents();
    EXPECT_EQ(rulesOf(manager->actions()), QStringList({"Beep", "Speak"}));
    EXPECT_EQ(shownRows(), QStringList({"Beep", "Speak"}));
}

TEST_F(QuorDrawerActionsTest, ARowDroppedOnAnotherExchangesTheTwoRules)
{
    struct Case {
        const char* dropped;
        int targetRow; // -1: below the rows
        bool taken;
        QStringList after;
    };
    const Case cases[] = {
        {"0", 2, true, {"C", "B", "A", "D"}}, // row 1 stays
        {"3", 0, true, {"D", "B", "C", "A"}},
        {"0", -1, true, {"D", "B", "C", "A"}},  // below the rows: the last one
        {"1", 9, true, {"A", "D", "C", "B"}},   // past the end: the last one
        {"2", 2, true, {"A", "B", "C", "D"}},   // on itself: nothing changes
        {"4", 0, false, {"A", "B", "C", "D"}},  // no such row
        {"x", 0, false, {"A", "B", "C", "D"}},
        {"", 0, false, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        drawer.reset();
        manager = std::make_unique<QRActionManager>(dir.filePath(QRActionManager::FileName));
        addRules({"A", "B", "C", "D"});
        makeDrawer();
        const auto data = text(QString::fromLatin1(c.dropped));
        EXPECT_EQ(drawer->dropOnActions(data.get(), c.targetRow, false), c.taken) << c.dropped;
        EXPECT_EQ(drawer->dropOnActions(data.get(), c.targetRow, true), c.taken) << c.dropped;
        EXPECT_EQ(rulesOf(manager->actions()), c.after) << c.dropped << " on " << c.targetRow;
        EXPECT_EQ(shownRows(), c.after) << c.dropped << " on " << c.targetRow;
    }
}

TEST_F(QuorDrawerActionsTest, DragsCarryTheRowNumberAndOnlyTheListsOwnRowsAreTaken)
{
    addRules({"A", "B", "C"});
    makeDrawer();
    const std::unique_ptr<QMimeData> dragged(drawer->actionsDragData({table()->topLevelItem(2)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text(), QStringLiteral("2"));

    // Text from elsewhere (another list, another program) names no row of this list: refused,
    // whether offered as a copy or as a move.
    const QPoint onFirstRow = table()->visualItemRect(table()->topLevelItem(0)).center();
    for (Qt::DropActions actions : {Qt::DropActions(Qt::CopyAction), Qt::DropActions(Qt::MoveAction)}) {
        QDragEnterEvent enter(onFirstRow, actions, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table()->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(onFirstRow, actions, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table()->viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    EXPECT_EQ(rulesOf(manager->actions()), QStringList({"A", "B", "C"}));
}

TEST_F(QuorDrawerActionsTest, TheHeaderShowsTheStoredOrderAndAClickChangesNothing)
{
    addRules({"B", "A"});
    struct Case {
        QVariantMap settings;
        int column; // -1: no indicator
        Qt::SortOrder order;
    };
    const Case cases[] = {
        {{}, 0, Qt::AscendingOrder},
        {{{"OrderedColumn", ""}, {"AscendingOrder", false}}, 0, Qt::DescendingOrder},
        {{{"OrderedColumn", "Description"}, {"AscendingOrder", false}}, 1, Qt::DescendingOrder},
        {{{"OrderedColumn", "Mask"}}, -1, Qt::AscendingOrder},
    };
    for (const Case& c : cases) {
        preferences()->setActionsTableSettings(c.settings);
        makeDrawer();
        QHeaderView* header = table()->header();
        EXPECT_EQ(header->isSortIndicatorShown(), c.column >= 0) << c.column;
        if (c.column >= 0) {
            EXPECT_EQ(header->sortIndicatorSection(), c.column);
            EXPECT_EQ(header->sortIndicatorOrder(), c.order);
        }
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        EXPECT_EQ(shownRows(), QStringList({"B", "A"}));
        EXPECT_EQ(preferences()->actionsTableSettings(), c.settings);
    }
}
