// The "Antispam" pane loaded from its real bundle: the boxes, the word list and its file.
#include "PrefsTestFixture.h"

#include "QuorPreferences.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

// Drives the antispam page with mouse and keys, then compares the widgets, the model's word list
// and the word file on disk. A test begins with showAntispam(), since paneChild() searches
// whichever pane the controller currently shows. The word table and its buttons are disabled while
// both message checks are off, so a test that uses them first turns one on with clickBox(). The
// file is read by wordsOnDisk() after leaveAndRead() has left the page and made the model write.
class QRAntispamPaneTest : public PrefsTestFixture {
protected:
    // The editor a table has open on a cell, null without one.
    static QLineEdit* openEditor(const QTableWidget* table)
    {
        // A cell editor is a child of the table's viewport. One whose editing has ended can linger
        // there hidden until Qt deletes it, so just a visible one counts as open.
        for (QLineEdit* editor : table->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    void showAntispam()
    {
        openWindow();
        controller->swapView(QStringLiteral("Antispam"));
        ASSERT_EQ(controller->selectedPage(), QStringLiteral("Antispam")) << controller->loadingMessage().toStdString();
    }
    // A click on a check box's own box.
    void clickBox(const char* name)
    {
        auto* box = paneChild<QCheckBox>(name);
        ASSERT_NE(box, nullptr);
        // The point lies 6 pixels from the left edge at half height, on the box itself. Without a
        // position mouseClick() uses the widget's centre, which can miss box and label when the
        // widget is stretched.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QStringList wordsOnDisk() const
    {
        // The dump wraps each value with its type, so the array lies under "v" and each word under
        // a "v" of its own.
        const QJsonObject dump = plistlibDump(QuorPreferences::antiSpamWordsFile());
        QStringList words;
        for (const QJsonValue& word : dump.value(QStringLiteral("v")).toArray())
            words.append(word.toObject().value(QStringLiteral("v")).toString());
        return words;
    }
};

TEST_F(QRAntispamPaneTest, WithBothChecksOffTheListAndItsButtonsAreDisabled)
{
    showAntispam();
    auto* privmsg = paneChild<QCheckBox>("antiSpamOnPrivmsg");
    auto* notice = paneChild<QCheckBox>("antiSpamOnNotice");
    auto* table = paneChild<QTableWidget>("antiSpamTable");
    const QList<QWidget*> dependents{paneChild<QCheckBox>("silentAntiSpam"), table,
                                     paneChild<QPushButton>("addAntiSpamWord"),
                                     paneChild<QPushButton>("removeAntiSpamWord")};
    ASSERT_FALSE(privmsg->isChecked());
    ASSERT_FALSE(notice->isChecked());
    for (QWidget* widget : dependents)
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_EQ(table->focusPolicy(), Qt::NoFocus);
    // One check is enough to enable the list: privmsg stays off here.
    QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(6, notice->height() / 2));
    for (QWidget* widget : dependents)
        EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_NE(table->focusPolicy(), Qt::NoFocus);
}

TEST_F(QRAntispamPaneTest, AnAddedWordIsEditedInPlaceAndWrittenToItsFileWhenThePageIsLeft)
{
    showAntispam();
    clickBox("antiSpamOnPrivmsg");
    clickBox("silentAntiSpam");
    auto* table = paneChild<QTableWidget>("antiSpamTable");
    // The new word goes to the end, so its row equals the old count: with 5 words in rows 0 to 4
    // it is row 5.
    const int before = table->rowCount();
    QTest::mouseClick(paneChild<QPushButton>("addAntiSpamWord"), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), before + 1);
    EXPECT_EQ(table->item(before, 0)->text(), QStringLiteral("<word>"));
    EXPECT_EQ(table->currentRow(), before);
    auto* editor = openEditor(table);
    ASSERT_NE(editor, nullptr) << "the new word is not open for editing";
    // Selecting the placeholder makes the typed text replace it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("cheap pills"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Return ends the editing on the same row.
    EXPECT_TRUE(waitUntil([&] { return openEditor(table) == nullptr; }));
    EXPECT_EQ(table->currentRow(), before);
    // The match ignores case, and the answer is the word as listed, not the capitals of the
    // message.
    EXPECT_EQ(model->messageContainsSpamWord(QStringLiteral("buy CHEAP PILLS now")), QStringLiteral("cheap pills"));

    const QJsonObject plist = leaveAndRead();
    EXPECT_TRUE(valueOf(plist, "AntiSpamOnPrivmsg", "bool").toBool());
    EXPECT_FALSE(valueOf(plist, "AntiSpamOnNotice", "bool").toBool());
    EXPECT_TRUE(valueOf(plist, "SilentAntiSpam", "bool").toBool());
    const QStringList words = wordsOnDisk();
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words.last(), QStringLiteral("cheap pills"));
}

TEST_F(QRAntispamPaneTest, RemovingWithoutASelectedWordBeepsAndChangesNothing)
{
    showAntispam();
    clickBox("antiSpamOnNotice");
    // Two words at least, so that something is left to compare after the first is removed.
    const QStringList words = model->antiSpamWords();
    ASSERT_GE(words.size(), 2);
    QTest::mouseClick(paneChild<QPushButton>("removeAntiSpamWord"), Qt::LeftButton);
    EXPECT_EQ(controller->beeps, 1);
    EXPECT_EQ(model->antiSpamWords(), words);

    paneChild<QTableWidget>("antiSpamTable")->selectRow(0);
    QTest::mouseClick(paneChild<QPushButton>("removeAntiSpamWord"), Qt::LeftButton);
    // mid(1) drops the first word and keeps the order of the rest.
    EXPECT_EQ(model->antiSpamWords(), words.mid(1));
    leaveAndRead();
    EXPECT_EQ(wordsOnDisk(), words.mid(1));
}

TEST_F(QRAntispamPaneTest, AWordEditedToNothingKeepsTheWordItHad)
{
    showAntispam();
    clickBox("antiSpamOnPrivmsg");
    const QStringList words = model->antiSpamWords();
    auto* table = paneChild<QTableWidget>("antiSpamTable");
    table->item(0, 0)->setText(QStringLiteral("   "));
    // There is no wait here: the old word must be back by the time setText() returns.
    EXPECT_EQ(table->item(0, 0)->text(), words[0]);
    EXPECT_EQ(model->antiSpamWords(), words);
}
