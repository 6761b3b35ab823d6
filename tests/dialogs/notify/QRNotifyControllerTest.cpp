// The notify entry sheet as a person uses it (keys and clicks on the offscreen platform): a new
// entry with its masks and profile reaches the list and its file (read back by plistlib and
// plistutil); an existing entry is changed in place and saved, by OK and by Cancel; a mask
// already in the list blocks OK, Add and Remove until the row is given another text; a nick
// that cannot be one cannot be saved; Return in the mask table ends the edit on its row.
#include "../SheetTestFixture.h"
#include "IRCConnection.h"
#include "PythonTools.h"
#include "QRNotifyList.h"
#include "QStringPrinting.h"
#include "QRNotifyController.h"
#include "QRNotifyMaskTable.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

// Drives the sheet with real key and mouse events and then looks at the widgets, the entry object
// and the plist file. SetUp gives the model two profiles and the list a file in the test's home;
// makeSheet opens a sheet on them, for a new entry or an existing one. A new entry reaches the
// list on OK only. An existing one takes its masks and profile at once, while its nick waits for
// OK. Reading the file through a second QRNotifyList shows what was really saved.
QVariantMap profile(qlonglong id, const QString& name)
{
    return {{QStringLiteral("ConnectionID"), id},
            {QStringLiteral("ConnectionName"), name},
            {QStringLiteral("IRCServerName"), QStringLiteral("irc.example.net")},
            {QStringLiteral("NickName"), QStringLiteral("quor")}};
}

// The sheet gets plain pointers to list and model, so a test must let its sheet go before the
// fixture does. Sheets are locals of the test bodies, which end first.
class QRNotifyControllerTest : public SheetTestFixture {
protected:
    void SetUp() override
    {
        SheetTestFixture::SetUp();
        // Tests rely on these ids: 7 is Libera, 9 is Home, 0 stands for All, and 42 is used as an
        // id that no profile has.
        model->setConnections({profile(7, QStringLiteral("Libera")), profile(9, QStringLiteral("Home"))});
        list = std::make_unique<QRNotifyList>(m_home.filePath(QStringLiteral("data/Notifies.plist")));
    }

    std::unique_ptr<QRNotifyController> makeSheet(const QRNotifyPtr& entry = nullptr)
    {
        auto sheet = std::make_unique<QRNotifyController>(nullptr, list.get(), model.get());
        // The entry is set before the sheet is shown, so the first thing on screen is already the
        // entry's data. Without one the sheet makes a new entry.
        if (entry)
            sheet->setEditNotify(entry);
        sheet->show();
        QApplication::setActiveWindow(sheet.get());
        // Focus and the checks on focusWidget depend on an active window, so the sheet is not
        // handed out until activation has been waited for.
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        return sheet;
    }

    static QPushButton* button(const QRNotifyController& sheet, const char* name)
    {
        return child<QPushButton>(sheet, name);
    }
    static QComboBox* popUp(const QRNotifyController& sheet) { return child<QComboBox>(sheet, "connectionsPopUp"); }

    // Chooses the connection titled title with the arrow keys, as a person does.
    static void chooseConnection(const QRNotifyController& sheet, const QString& title)
    {
        QComboBox* combo = popUp(sheet);
        combo->setFocus();
        const int target = combo->findText(title);
        // A fatal assertion leaves only this helper; the calling test goes on after it.
        ASSERT_GE(target, 0) << title.toStdString();
        // The order is Libera 0, Home 1, separator 2, All 3. Going from All to Home is one Up,
        // because the arrow keys pass over the separator. The limit of six steps ends the loop if
        // the keys do not reach the target, and the assertion below then reports it.
        for (int step = 0; step < 6 && combo->currentIndex() != target; ++step)
            QTest::keyClick(combo, combo->currentIndex() > target ? Qt::Key_Up : Qt::Key_Down);
        ASSERT_EQ(combo->currentText(), title);
    }

    static void typeNick(const QRNotifyController& sheet, const QString& nick)
    {
        QLineEdit* field = child(sheet, "nickField");
        field->setFocus();
        field->selectAll();
        // Backspace empties the field even when nick is empty and keyClicks has nothing to type.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, nick);
    }

    // The editor of the mask table once an edit is open.
    static QLineEdit* maskEditor(const QRNotifyController& sheet)
    {
        // Opening an editor may wait in the event queue, so pending events run before the table is
        // asked for it. The result is null when the current row is not being edited, and several
        // tests check for just that.
        QApplication::processEvents();
        QRNotifyMaskTable* table = sheet.maskTable();
        return qobject_cast<QLineEdit*>(table->indexWidget(table->currentIndex()));
    }

    // Replaces the text of the mask being edited and ends the edit with key.
    static void typeMask(const QRNotifyController& sheet, const QString& text, Qt::Key end = Qt::Key_Return)
    {
        QLineEdit* editor = maskEditor(sheet);
        // ASSERT macros need a function returning void, which is why this helper reports a missing
        // editor itself instead of returning a value.
        ASSERT_NE(editor, nullptr) << "no mask is being edited";
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, end);
        // Lets the end of the edit settle, including a refused text that opens the editor again.
        QApplication::processEvents();
    }

    // Double-clicks the row of the mask table: its edit opens.
    static void doubleClickRow(const QRNotifyController& sheet, int row)
    {
        QRNotifyMaskTable* table = sheet.maskTable();
        // visualRect is in viewport coordinates, so the clicks below go to the viewport and not to
        // the table itself.
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QApplication::processEvents();
    }

    static QStringList shownMasks(const QRNotifyController& sheet)
    {
        QStringList masks;
        // Read from the model behind the table, not from the entry, so a test can compare what is
        // shown with what is stored.
        const QAbstractItemModel* masksModel = sheet.maskTable()->model();
        for (int row = 0; row < masksModel->rowCount(); ++row)
            masks.append(masksModel->index(row, 0).data().toString());
        return masks;
    }

    // The stored entries as each independent reader finds them: {"Nick", "MaskList", "ProfileID"}.
    QList<QJsonObject> storedEntries(const PlistReader& reader) const
    {
        QList<QJsonObject> entries;
        // If the file has no Notifies array this yields an empty list, and the caller's size check
        // fails instead of a later access.
        const QJsonArray stored = untagged(reader.dump(list->path())).toObject()[QStringLiteral("Notifies")].toArray();
        for (const QJsonValue& entry : stored)
            entries.append(entry.toObject());
        return entries;
    }

    std::unique_ptr<QRNotifyList> list;
};

} // namespace

TEST_F(QRNotifyControllerTest, ANewEntryWithTwoMasksAndAProfileReachesTheListAndItsFile)
{
    auto sheet = makeSheet();
    // The placeholder is not a valid nick, which is why OK starts disabled until something is
    // typed.
    EXPECT_EQ(child(*sheet, "nickField")->text(), QStringLiteral("<no nick>"));
    EXPECT_EQ(shownMasks(*sheet), QStringList{QStringLiteral("*@*")});
    EXPECT_EQ(popUp(*sheet)->currentText(), QStringLiteral("All"));
    EXPECT_EQ(popUp(*sheet)->count(), 4); // Libera, Home, the separator, All
    EXPECT_FALSE(button(*sheet, "okButton")->isEnabled());

    typeNick(*sheet, QStringLiteral("pal"));
    EXPECT_TRUE(button(*sheet, "okButton")->isEnabled());
    chooseConnection(*sheet, QStringLiteral("Home"));
    // The first mask is edited in place, a second one added.
    doubleClickRow(*sheet, 0);
    typeMask(*sheet, QStringLiteral("~pal@*.example.org"));
    // Add appends a row and opens its editor at once; typeMask depends on that editor being there.
    QTest::mouseClick(button(*sheet, "addMaskButton"), Qt::LeftButton);
    typeMask(*sheet, QStringLiteral("pal@10.0.0.*"));
    EXPECT_EQ(shownMasks(*sheet), (QStringList{QStringLiteral("~pal@*.example.org"), QStringLiteral("pal@10.0.0.*")}));
    EXPECT_TRUE(list->notifies().isEmpty()) << "nothing is added before OK";
    QTest::mouseClick(button(*sheet, "okButton"), Qt::LeftButton);

    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(list->notifies().size(), 1);
    const QRNotifyPtr added = list->notifies().first();
    EXPECT_EQ(added->nick(), QStringLiteral("pal"));
    // 9 is the id of the Home profile chosen above.
    EXPECT_EQ(added->profileID(), 9);
    EXPECT_EQ(added->maskList(), (QStringList{QStringLiteral("~pal@*.example.org"), QStringLiteral("pal@10.0.0.*")}));
    // The skip stands after the checks on the list, so those run even without Python.
    if (!hasPython())
        GTEST_SKIP() << "python3 is needed to read the file independently";
    for (const PlistReader& reader : plistReaders()) {
        SCOPED_TRACE(reader.name);
        const QList<QJsonObject> stored = storedEntries(reader);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0][QStringLiteral("Nick")].toString(), QStringLiteral("pal"));
        EXPECT_EQ(stored[0][QStringLiteral("ProfileID")].toInt(), 9);
        EXPECT_EQ(stored[0][QStringLiteral("MaskList")].toArray().size(), 2);
        EXPECT_EQ(stored[0][QStringLiteral("MaskList")].toArray()[1].toString(), QStringLiteral("pal@10.0.0.*"));
    }
}

TEST_F(QRNotifyControllerTest, CancellingANewEntryAddsNothing)
{
    auto sheet = makeSheet();
    typeNick(*sheet, QStringLiteral("pal"));
    // Escape goes to the sheet itself and not to an editor, so it cancels the whole sheet.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(list->notifies().isEmpty());
}

TEST_F(QRNotifyControllerTest, AnExistingEntryIsChangedInPlaceAndSavedByOkAndByCancel)
{
    // Both ways of closing must give the same result, because the masks and profile are already in
    // the entry by then.
    for (const char* end : {"okButton", "cancelButton"}) {
        SCOPED_TRACE(end);
        const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("*@*")}, 7);
        ASSERT_TRUE(entry);
        auto sheet = makeSheet(entry);
        EXPECT_TRUE(sheet->editingMode());
        EXPECT_EQ(popUp(*sheet)->currentText(), QStringLiteral("Libera"));
        EXPECT_EQ(child(*sheet, "nickField")->text(), QStringLiteral("pal"));
        EXPECT_TRUE(button(*sheet, "okButton")->isEnabled());

        // All is stored as profile id 0, so the entry moves from 7 to 0.
        chooseConnection(*sheet, QStringLiteral("All"));
        doubleClickRow(*sheet, 0);
        typeMask(*sheet, QStringLiteral("pal@home.example"));
        // Changed at once: the pollers' entry is the one shown.
        EXPECT_EQ(entry->profileID(), 0);
        EXPECT_EQ(entry->maskList(), QStringList{QStringLiteral("pal@home.example")});
        QTest::mouseClick(button(*sheet, end), Qt::LeftButton);
        EXPECT_FALSE(sheet->isVisible());

        ASSERT_EQ(list->notifies().last(), entry) << "the entry is the same, not a copy";
        // The list read again from its file holds the change.
        QRNotifyList reread(list->path());
        ASSERT_FALSE(reread.notifies().isEmpty());
        // This object was built from the file alone, so it shows that Cancel writes the changes
        // too.
        const QRNotifyPtr stored = reread.notifies().last();
        EXPECT_EQ(stored->nick(), QStringLiteral("pal"));
        EXPECT_EQ(stored->profileID(), 0);
        EXPECT_EQ(stored->maskList(), QStringList{QStringLiteral("pal@home.example")});
        // The next round adds its own entry and expects it to be the last one, so this one is
        // taken out.
        list->removeNotify(entry);
    }
}

TEST_F(QRNotifyControllerTest, TheNickOfAnExistingEntryIsRenamedByOkOnly)
{
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("*@*")}, 0);
    {
        // The inner block destroys the first sheet before a second one is opened on the same
        // entry.
        auto sheet = makeSheet(entry);
        typeNick(*sheet, QStringLiteral("friend"));
        // Unlike masks and profile, a typed nick is held in the sheet, so Cancel drops it.
        QTest::mouseClick(button(*sheet, "cancelButton"), Qt::LeftButton);
    }
    EXPECT_EQ(entry->nick(), QStringLiteral("pal"));
    auto sheet = makeSheet(entry);
    typeNick(*sheet, QStringLiteral("friend"));
    QTest::mouseClick(button(*sheet, "okButton"), Qt::LeftButton);
    EXPECT_EQ(entry->nick(), QStringLiteral("friend"));
    EXPECT_EQ(QRNotifyList(list->path()).listOfNotifyNick(), QStringList{QStringLiteral("friend")});
}

TEST_F(QRNotifyControllerTest, AnEntryOfAProfileThatIsGoneIsKeptForEveryConnection)
{
    // The model knows only 7 and 9, so the sheet has no row for profile 42.
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("*@*")}, 42);
    auto sheet = makeSheet(entry);
    EXPECT_EQ(popUp(*sheet)->currentText(), QStringLiteral("All"));
    // Opening the sheet is enough to reset the id to 0; nothing has been chosen or clicked yet. OK
    // then saves that.
    EXPECT_EQ(entry->profileID(), 0);
    QTest::mouseClick(button(*sheet, "okButton"), Qt::LeftButton);
    EXPECT_EQ(QRNotifyList(list->path()).notifies().value(0)->profileID(), 0);
}

TEST_F(QRNotifyControllerTest, AMaskAlreadyInTheListBlocksOkAddAndRemoveUntilEdited)
{
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("*@*")}, 0);
    auto sheet = makeSheet(entry);
    // A new row edited to the text of the first: refused, the row keeps its text and is edited
    // again, and OK is off.
    QTest::mouseClick(button(*sheet, "addMaskButton"), Qt::LeftButton);
    typeMask(*sheet, QStringLiteral("*@*"));
    // The added row is in the entry from the start with its preset text user@host. The refused
    // "*@*" would have repeated row 0, so row 1 stays as it was.
    EXPECT_EQ(entry->maskList(), (QStringList{QStringLiteral("*@*"), QStringLiteral("user@host")}));
    EXPECT_NE(maskEditor(*sheet), nullptr) << "the row is edited again";
    EXPECT_EQ(sheet->maskTable()->currentIndex().row(), 1);
    EXPECT_FALSE(button(*sheet, "okButton")->isEnabled());

    // Left unchanged, the row is pending: Add, Remove and OK only beep, and no other row can be
    // chosen.
    QTest::keyClick(maskEditor(*sheet), Qt::Key_Escape);
    doubleClickRow(*sheet, 1);
    QTest::keyClick(maskEditor(*sheet), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->containsDuplicate());
    // The actions are called directly, because a disabled button would swallow a click and the
    // refusal inside the action would not be tried.
    sheet->addMaskAction();
    sheet->removeMaskAction();
    sheet->okAction();
    EXPECT_TRUE(sheet->isVisible());
    // Still two masks: neither Add nor Remove touched the entry while row 1 is pending.
    EXPECT_EQ(entry->maskList().size(), 2);
    QTest::mouseClick(sheet->maskTable()->viewport(), Qt::LeftButton, {},
                      sheet->maskTable()->visualRect(sheet->maskTable()->model()->index(0, 0)).center());
    QApplication::processEvents();
    // The click on row 0 does not hold: the selection is on row 1 again, and its editor has to be
    // open for the typeMask that follows.
    EXPECT_EQ(sheet->maskTable()->selectionModel()->selectedRows().value(0).row(), 1);

    // A text not yet in the list ends it.
    typeMask(*sheet, QStringLiteral("pal@*.example"));
    EXPECT_FALSE(sheet->containsDuplicate());
    EXPECT_TRUE(button(*sheet, "okButton")->isEnabled());
    QTest::mouseClick(button(*sheet, "okButton"), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // Row 1 now holds the new text, and user@host has not reached the file.
    EXPECT_EQ(QRNotifyList(list->path()).notifies().value(0)->maskList(),
              (QStringList{QStringLiteral("*@*"), QStringLiteral("pal@*.example")}));
}

TEST_F(QRNotifyControllerTest, PressingAddTwiceWithoutEditingOnlyBeepsTheSecondTime)
{
    auto sheet = makeSheet();
    typeNick(*sheet, QStringLiteral("pal"));
    QTest::mouseClick(button(*sheet, "addMaskButton"), Qt::LeftButton);
    // The click on Add ends the edit of the new row unchanged.
    QTest::mouseClick(button(*sheet, "addMaskButton"), Qt::LeftButton);
    QApplication::processEvents();
    // Two presses give one new row. The second press finds user@host still unedited and adds
    // nothing.
    EXPECT_EQ(shownMasks(*sheet), (QStringList{QStringLiteral("*@*"), QStringLiteral("user@host")}));
    EXPECT_TRUE(sheet->containsDuplicate());
    // The nick is valid here, so it is the pending mask alone that keeps the sheet open and the
    // list empty.
    QTest::mouseClick(button(*sheet, "okButton"), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(list->notifies().isEmpty());
}

TEST_F(QRNotifyControllerTest, MasksThatCannotBeOneAreRefused)
{
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("*@*")}, 0);
    auto sheet = makeSheet(entry);
    // The three cases are an empty text, blanks only, and a blank inside an otherwise usable mask.
    for (const QString& bad : {QString(), QStringLiteral("   "), QStringLiteral("pal @host")}) {
        SCOPED_TRACE(bad.toStdString());
        doubleClickRow(*sheet, 0);
        typeMask(*sheet, bad);
        // The entry keeps "*@*" in each round, so the next case starts from the same row.
        EXPECT_EQ(entry->maskList(), QStringList{QStringLiteral("*@*")});
        EXPECT_FALSE(button(*sheet, "okButton")->isEnabled());
        // Closes an editor that was opened again after the refusal, so the next double click
        // starts a new edit.
        if (QLineEdit* editor = maskEditor(*sheet))
            QTest::keyClick(editor, Qt::Key_Escape);
    }
}

TEST_F(QRNotifyControllerTest, ANickThatCannotBeOneCannotBeSaved)
{
    struct Case {
        const char* nick;
        bool saved;
    };
    // Blanks around a nick are trimmed and brackets are allowed. An empty text, an inner blank, a
    // comma, a star, a leading digit and the sheet's own placeholder are refused.
    const Case cases[] = {{"pal", true},        {"  pal  ", true},       {"[pal]", true},  {"", false},
                          {"   ", false},       {"two words", false},    {"a,b", false},   {"pal*", false},
                          {"<no nick>", false}, {"9lives", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nick);
        // Each case gets a new sheet, since a saved one has closed.
        auto sheet = makeSheet();
        typeNick(*sheet, QString::fromUtf8(c.nick));
        EXPECT_EQ(button(*sheet, "okButton")->isEnabled(), c.saved);
        // Called directly because the button is disabled for the refused nicks; the action has to
        // check the nick as well.
        sheet->okAction();
        EXPECT_EQ(sheet->isVisible(), !c.saved);
        EXPECT_EQ(list->notifies().size(), c.saved ? 1 : 0);
        if (c.saved) {
            // "  pal  " is stored as "pal".
            EXPECT_EQ(list->notifies().first()->nick(), QString::fromUtf8(c.nick).trimmed());
            // Empties the list again, so that the expected count of 0 or 1 holds for the next
            // case.
            list->removeNotify(list->notifies().first());
        }
    }
}

TEST_F(QRNotifyControllerTest, ReturnEndsTheMaskEditOnItsRowAndTabMovesOn)
{
    const QRNotifyPtr entry =
        list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("a@*"), QStringLiteral("b@*")}, 0);
    auto sheet = makeSheet(entry);
    doubleClickRow(*sheet, 0);
    typeMask(*sheet, QStringLiteral("c@*"), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Return in the table does not press OK";
    // The edit is over and no other row has opened, unlike after Tab below.
    EXPECT_EQ(maskEditor(*sheet), nullptr);
    EXPECT_EQ(sheet->maskTable()->currentIndex().row(), 0);
    EXPECT_EQ(sheet->maskTable()->selectionModel()->selectedRows().value(0).row(), 0);
    // Focus returns from the closed editor to the table, so further keys act on the row and not on
    // the sheet's buttons.
    EXPECT_EQ(QApplication::focusWidget(), sheet->maskTable());
    EXPECT_EQ(entry->maskList(), (QStringList{QStringLiteral("c@*"), QStringLiteral("b@*")}));

    doubleClickRow(*sheet, 0);
    // Tab commits row 0 just as Return does, then moves the current row to 1 and opens its editor.
    typeMask(*sheet, QStringLiteral("d@*"), Qt::Key_Tab);
    EXPECT_EQ(entry->maskList(), (QStringList{QStringLiteral("d@*"), QStringLiteral("b@*")}));
    EXPECT_EQ(sheet->maskTable()->currentIndex().row(), 1);
    EXPECT_NE(maskEditor(*sheet), nullptr) << "Tab edits the next row";
}

TEST_F(QRNotifyControllerTest, RemoveTakesTheSelectedMaskAndCommitsAnEditFirst)
{
    const QRNotifyPtr entry =
        list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("a@*"), QStringLiteral("b@*")}, 0);
    auto sheet = makeSheet(entry);
    // A newly opened sheet has no mask selected, so the call leaves both masks alone.
    sheet->removeMaskAction(); // no row selected: nothing
    EXPECT_EQ(entry->maskList().size(), 2);
    doubleClickRow(*sheet, 0);
    QLineEdit* editor = maskEditor(*sheet);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // No Return follows: the text is still only in the open editor when Remove is called.
    QTest::keyClicks(editor, QStringLiteral("z@*"));
    sheet->removeMaskAction();
    // Row 0 is gone together with its edit, and b@* has moved up unharmed. An edit committed after
    // the removal could have written z@* over it.
    EXPECT_EQ(entry->maskList(), QStringList{QStringLiteral("b@*")});
    EXPECT_EQ(shownMasks(*sheet), QStringList{QStringLiteral("b@*")});
}

TEST_F(QRNotifyControllerTest, ChoosingAConnectionHasItsPollersSeeTheNickAfresh)
{
    // The ids match the two profiles in the model, which ties these connections to the rows of the
    // pop-up.
    IRCConnection libera(profile(7, QStringLiteral("Libera")));
    IRCConnection home(profile(9, QStringLiteral("Home")));
    const QRNotifyPtr entry = list->addNotifyWithNick(QStringLiteral("pal"), {QStringLiteral("*@*")}, 7);
    // Both records are set by hand, without any server, so the test can see which of them a choice
    // drops.
    entry->setOnStatusTo(true, &libera);
    entry->setOnStatusTo(true, &home);
    auto sheet = makeSheet(entry);

    chooseConnection(*sheet, QStringLiteral("Home"));
    EXPECT_EQ(entry->profileID(), 9);
    EXPECT_FALSE(entry->isOnlineOnConnection(&home)) << "the record of the chosen profile is dropped";
    // Moving the entry from Libera to Home clears Home's record only; the one of the profile it
    // left stays.
    EXPECT_TRUE(entry->isOnlineOnConnection(&libera));

    chooseConnection(*sheet, QStringLiteral("All"));
    EXPECT_EQ(entry->profileID(), 0);
    EXPECT_FALSE(entry->isOnlineOnAnyConnection()) << "for every connection all records are dropped";
    // Set again after the drop, so that there is a record that could be lost below.
    entry->setOnStatusTo(true, &libera);
    chooseConnection(*sheet, QStringLiteral("All"));
    EXPECT_TRUE(entry->isOnlineOnConnection(&libera)) << "choosing the same again changes nothing";
    QTest::mouseClick(button(*sheet, "cancelButton"), Qt::LeftButton);
    // Cancel saves the chosen profile here too, and All reads back as 0.
    EXPECT_EQ(QRNotifyList(list->path()).notifies().value(0)->profileID(), 0);
}
