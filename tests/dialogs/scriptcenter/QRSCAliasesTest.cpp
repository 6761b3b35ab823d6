// The aliases pane: edits reach the alias manager and "Aliases.plist" when the selection moves,
// the pane changes or OK is pressed; the row chosen is the alias changed even among aliases of one
// name; code is stored exactly as typed; a rename to another alias's name (any case) is refused;
// "temporary" asks first and keeps the alias out of the file.
#include "ScriptCenterFixture.h"
#include "QRSCAliases.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTextDocument>

namespace {

// Drives the aliases pane as a user would, through its outline, code editor and checkbox, then
// reads the result back from the shared alias manager and in some tests from the stored file. A
// code edit lives only in the pane until something commits it, so each test that types code moves
// the selection, changes the pane or closes the window before it checks the manager. Outline rows
// and the manager's list run in the same order, which lets row 1 be compared with the alias at
// index 1.
class AliasesPaneTest : public ScriptCenterFixture {
protected:
    // Looked up on each call because the window can be closed and opened again within a test; the
    // cast gives null while another pane is current.
    QRSCAliases* pane() const { return qobject_cast<QRSCAliases*>(center->currentPane()); }
    static QRAliasManager* aliases() { return QRAliasManager::sharedAliasManager(); }
};

TEST_F(AliasesPaneTest, TheChosenOfTwoAliasesOfOneNameIsTheOneEditedAndRemoved)
{
    openCenter(QRSCenterController::Aliases);
    pane()->addAlias();
    pane()->addAlias();
    ASSERT_EQ(outline()->topLevelItemCount(), 2);
    EXPECT_EQ(outline()->topLevelItem(1)->text(0), QStringLiteral("<alias_name>"));
    select(outline()->topLevelItem(1));
    typeCode(QStringLiteral("echo second"));
    // Moving to the other row is what commits the typed code; read before this, the manager would
    // not have it yet.
    select(outline()->topLevelItem(0));
    QList<QRAlias> list = aliases()->aliases();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).code(), QString(""));
    // Both aliases have the same name, so only their positions show which of them received the
    // code.
    EXPECT_EQ(list.at(1).code(), QStringLiteral("echo second"));

    select(outline()->topLevelItem(1));
    pane()->removeAlias();
    list = aliases()->aliases();
    ASSERT_EQ(list.size(), 1);
    // The survivor's empty code proves that the row with "echo second" went, not merely one of
    // that name.
    EXPECT_EQ(list.at(0).code(), QString(""));
    EXPECT_EQ(stored(QRAliasManager::FileName),
              QJsonDocument::fromJson(R"([{"Version": "1.1"}, {"Name": "<alias_name>", "Code": ""}])").array());
}

TEST_F(AliasesPaneTest, CodeIsStoredAsTypedWhenThePaneChanges)
{
    aliases()->addAlias(QRAlias(QStringLiteral("greet"), QStringLiteral("say hello")));
    openCenter(QRSCenterController::Aliases);
    select(outline()->topLevelItem(0));
    EXPECT_EQ(editor()->string2(), QStringLiteral("say hello"));
    EXPECT_FALSE(editor()->isReadOnly());
    // A change of letter case alone is a change: script strings are case-sensitive.
    typeCode(QStringLiteral("say Hello"));
    // No other row is chosen here, so leaving the pane is the only thing that can commit the edit.
    center->selectType(QRSCenterController::Events);
    EXPECT_EQ(aliases()->aliasCode(QStringLiteral("greet")), QStringLiteral("say Hello"));
    EXPECT_EQ(stored(QRAliasManager::FileName),
              QJsonDocument::fromJson(R"([{"Version": "1.1"}, {"Name": "greet", "Code": "say Hello"}])").array());
}

TEST_F(AliasesPaneTest, RenamesClashingWithAnotherAliasInAnyCaseAreRefused)
{
    aliases()->addAlias(QRAlias(QStringLiteral("foo"), QStringLiteral("echo foo")));
    aliases()->addAlias(QRAlias(QStringLiteral("bar"), QStringLiteral("echo bar")));
    openCenter(QRSCenterController::Aliases);
    QTreeWidgetItem* bar = outline()->topLevelItem(1);
    select(bar);
    struct Case {
        const char* typed;
        const char* shown;
        const char* stored;
    };
    // The cases share one row and run in order: the rename that succeeds must come last, because
    // those before it expect the name to be "bar" still.
    const Case cases[] = {
        {"FOO", "bar", "bar"},      // another alias's name in other case
        {"BAR", "bar", "bar"},      // its own name in other case: nothing changes
        {"with space", "bar", "bar"}, // not a name an alias may have
        {"baz", "baz", "baz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Changing the item's text signals the pane just as a finished inline edit does, and a
        // refused name is already put back when the call returns.
        bar->setText(0, QString::fromUtf8(c.typed));
        EXPECT_EQ(bar->text(0), QString::fromUtf8(c.shown));
        EXPECT_EQ(aliases()->aliases().at(1).name(), QString::fromUtf8(c.stored));
    }
    EXPECT_EQ(aliases()->aliases().at(0).name(), QStringLiteral("foo"));
}

TEST_F(AliasesPaneTest, TemporaryAsksFirstAndKeepsTheAliasOutOfTheFile)
{
    aliases()->addAlias(QRAlias(QStringLiteral("keep"), QStringLiteral("echo kept")));
    openCenter(QRSCenterController::Aliases);
    select(outline()->topLevelItem(0));
    QCheckBox* box = pane()->temporaryBox();

    // The answer is arranged before the click, because the question is asked and answered while
    // the click is still being handled.
    answerNextDialog([](QDialog* d) { clickButton(d, QStringLiteral("No")); });
    box->click();
    EXPECT_FALSE(box->isChecked());
    // Saving makes the next check meaningful: the flag is unset because "No" left nothing to
    // commit, not because the commit was still to come.
    center->saveAllData();
    EXPECT_FALSE(aliases()->aliases().at(0).isTemporary());

    answerNextDialog([](QDialog* d) { clickButton(d, QStringLiteral("Yes")); });
    box->click();
    EXPECT_TRUE(box->isChecked());
    center->okAction();
    // The window may be destroyed only after further turns of the event loop, so this polls until
    // the guarded pointer clears.
    QTRY_VERIFY(center.isNull());
    EXPECT_TRUE(aliases()->aliases().at(0).isTemporary());
    EXPECT_EQ(aliases()->aliasCode(QStringLiteral("keep")), QStringLiteral("echo kept"));
    // The alias still exists in the manager with its code, yet the file holds nothing but the
    // version entry.
    EXPECT_EQ(stored(QRAliasManager::FileName), QJsonDocument::fromJson(R"([{"Version": "1.1"}])").array());
}

TEST_F(AliasesPaneTest, DroppedRowsMoveTogetherAndOntoARowToTheEnd)
{
    for (const char* name : {"a", "b", "c", "d"})
        aliases()->addAlias(QRAlias(QString::fromUtf8(name), QStringLiteral("echo")));
    openCenter(QRSCenterController::Aliases);
    // Reads the manager rather than the outline, so a drop that only rearranged rows would fail.
    const auto names = [] {
        QStringList result;
        for (const QRAlias& alias : aliases()->aliases())
            result.append(alias.name());
        return result;
    };
    // c and d between a and b, in their order.
    ASSERT_TRUE(pane()->dropItems({outline()->topLevelItem(2), outline()->topLevelItem(3)}, nullptr, 1));
    // With no target row, index 1 is the gap after a: taking out rows 2 and 3 leaves a, b, and c,
    // d go in between.
    EXPECT_EQ(names(), (QStringList{"a", "c", "d", "b"}));
    // a onto a row: last.
    ASSERT_TRUE(pane()->dropItems({outline()->topLevelItem(0)}, outline()->topLevelItem(2), -1));
    // Row 2 is now d, but the target row does not set the place: a leaves the front and lands
    // after b.
    EXPECT_EQ(names(), (QStringList{"c", "d", "b", "a"}));
    EXPECT_EQ(outline()->topLevelItem(3)->text(0), QStringLiteral("a"));
}

TEST_F(AliasesPaneTest, ClosingWithTextNotSavedAsksFirst)
{
    aliases()->addAlias(QRAlias(QStringLiteral("greet"), QStringLiteral("echo old")));
    openCenter(QRSCenterController::Aliases);
    select(outline()->topLevelItem(0));
    typeCode(QStringLiteral("echo new"));
    answerNextDialog([](QDialog* d) { clickButton(d, QStringLiteral("Cancel")); });
    center->close();
    // Stops the test if the window is gone, since the lines below use it again.
    ASSERT_FALSE(center.isNull());
    EXPECT_TRUE(center->isVisible());
    answerNextDialog([](QDialog* d) { clickButton(d, QStringLiteral("Save")); });
    center->close();
    QTRY_VERIFY(center.isNull());
    EXPECT_EQ(aliases()->aliasCode(QStringLiteral("greet")), QStringLiteral("echo new"));
}

TEST_F(AliasesPaneTest, TypingAndUndoingBackToTheStoredCodeLeavesNothingToSave)
{
    aliases()->addAlias(QRAlias(QStringLiteral("greet"), QStringLiteral("echo old")));
    openCenter(QRSCenterController::Aliases);
    select(outline()->topLevelItem(0));
    ASSERT_EQ(editor()->string2(), QStringLiteral("echo old"));
    editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor(), QStringLiteral(" and more"));
    ASSERT_EQ(editor()->string2(), QStringLiteral("echo old and more"));
    EXPECT_TRUE(pane()->isDirty());
    // How many undo steps the typing makes is up to the editor, so this undoes until the text
    // matches; the check for available steps ends the loop if it never does.
    while (editor()->document()->isUndoAvailable() && editor()->string2() != QStringLiteral("echo old"))
        editor()->undo();
    ASSERT_EQ(editor()->string2(), QStringLiteral("echo old"));
    EXPECT_FALSE(pane()->isDirty());
    // Closing asks nothing.
    bool asked = false;
    // Closing should raise no dialog, but an unexpected one would block the close. The timer
    // dismisses it and records it, so the test fails instead of hanging.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            clickButton(dialog, QStringLiteral("Discard"));
        }
    });
    poll.start();
    center->close();
    QTRY_VERIFY(center.isNull());
    poll.stop();
    EXPECT_FALSE(asked);
    EXPECT_EQ(aliases()->aliasCode(QStringLiteral("greet")), QStringLiteral("echo old"));
    // The flag of the alias still counts as an edit.
    openCenter(QRSCenterController::Aliases);
    select(outline()->topLevelItem(0));
    EXPECT_FALSE(pane()->isDirty());
    QTest::keyClicks(editor(), QStringLiteral("x"));
    editor()->undo();
    EXPECT_FALSE(pane()->isDirty());
}

} // namespace
