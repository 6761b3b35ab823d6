// The floating list of nicks that Ctrl+Space or Alt+Tab opens over the input line, on the offscreen platform:
// what it proposes, how its keys change the line, and how it closes.
#include "input/QRCompletionWindow.h"
#include "input/QuorTextView.h"

#include "TestWait.h"

#include <QTextCursor>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// The nick source reads the nicks member each time the view asks, so a test can change nicks after
// SetUp and before it opens the list. Keys go to the view while the list is closed and to the list
// while it is open; the results are read from the view's text, its selection and the list's row.
class QRCompletionWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        view.setNickSource([this]() -> std::optional<QStringList> { return nicks; });
        view.resize(400, 60);
        view.show();
    }
    // A test that stops at a failed assertion can leave the list open. It is hidden here, while
    // the view and nicks both still exist.
    void TearDown() override
    {
        if (list() && list()->isVisible())
            list()->hide();
    }

    QRCompletionWindow* list() const { return view.completionWindow(); }
    void openWith(const QString& typed)
    {
        QTest::keyClicks(&view, typed);
        QTest::keyClick(&view, Qt::Key_Tab, Qt::AltModifier);
        ASSERT_TRUE(list() && list()->isVisible());
    }
    // Sent to the list, not to the view: the open list handles the key and changes the view's line
    // itself.
    void key(Qt::Key key) { QTest::keyClick(list(), key, Qt::NoModifier); }
    // Closing need not be finished when the key press returns, so this polls for up to 5 seconds
    // instead of checking once.
    bool closed() const
    {
        return waitUntil([this] { return !list()->isVisible(); }, 5000);
    }
    QString selected() const { return view.textCursor().selectedText(); }

    QuorTextView view;
    // Neither sorted nor in one case, so the tests can see the order ignoring case: abby, Abe,
    // Bob, carol. By character code, Abe and Bob would come before abby.
    QStringList nicks{QStringLiteral("carol"), QStringLiteral("Bob"), QStringLiteral("abby"), QStringLiteral("Abe")};
};

} // namespace

TEST_F(QRCompletionWindowTest, IndexOfNickFindsTheFirstAtOrAfterThePrefix)
{
    const QStringList sorted{QStringLiteral("abby"), QStringLiteral("Abe"), QStringLiteral("Bob"), QStringLiteral("carol")};
    const struct {
        const char* prefix;
        int index;
    } cases[] = {{"", 0}, {"ab", 0}, {"ABE", 1}, {"b", 2}, {"bz", 3}, {"c", 3}, {"d", -1}, {"abbyz", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(QRCompletionWindow::indexOfNick(sorted, QString::fromLatin1(c.prefix)), c.index) << c.prefix;
}

TEST_F(QRCompletionWindowTest, OpensOnTheTypedWordsNickAndMovesWithUpAndDown)
{
    openWith(QStringLiteral("hi bo"));
    EXPECT_EQ(list()->nickList(),
              (QStringList{QStringLiteral("abby"), QStringLiteral("Abe"), QStringLiteral("Bob"), QStringLiteral("carol")}));
    EXPECT_EQ(list()->currentRow(), 2);
    // The typed "bo" takes the nick's own spelling "Bo", and just the remainder is selected.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi Bob"));
    EXPECT_EQ(selected(), QStringLiteral("b"));
    key(Qt::Key_Down);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi carol"));
    // The typed length stays 2 while the row moves, so the selection starts after two letters even
    // though carol does not begin with "bo".
    EXPECT_EQ(selected(), QStringLiteral("rol"));
    key(Qt::Key_Down);
    // Down on the last row stays there; the list does not wrap round.
    EXPECT_EQ(list()->currentRow(), 3);
    // From row 3, two steps up pass Bob and end on Abe at row 1.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi Abe"));
    EXPECT_EQ(selected(), QStringLiteral("e"));
    // Return keeps the proposal, as typed text.
    key(Qt::Key_Return);
    ASSERT_TRUE(closed());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi Abe"));
    EXPECT_FALSE(view.textCursor().hasSelection());
}

TEST_F(QRCompletionWindowTest, TypingNarrowsAndEscapeTakesTheProposalBack)
{
    openWith(QStringLiteral("a"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("abby"));
    EXPECT_EQ(selected(), QStringLiteral("bby"));
    // "ab" still fits abby at row 0; the "e" makes it "abe", which moves to row 1 and leaves no
    // remainder to select.
    QTest::keyClicks(list(), QStringLiteral("be"));
    EXPECT_EQ(list()->currentRow(), 1);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Abe"));
    EXPECT_FALSE(view.textCursor().hasSelection());
    // Backspace takes the remainder (none here) and the last typed letter.
    key(Qt::Key_Backspace);
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("abby"));
    EXPECT_EQ(selected(), QStringLiteral("bby"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    // The selected "bby" goes and the typed letter stays.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("a"));
}

TEST_F(QRCompletionWindowTest, SpaceKeepsTheNickAndTypesASpace)
{
    openWith(QStringLiteral("c"));
    // Space does two things: it accepts the proposal as Return does, then adds itself to the line.
    key(Qt::Key_Space);
    ASSERT_TRUE(closed());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("carol "));
}

TEST_F(QRCompletionWindowTest, NothingOpensWithoutNicks)
{
    // The source still returns a list, but an empty one, which differs from having no list at all
    // (nullopt).
    nicks.clear();
    QTest::keyClicks(&view, QStringLiteral("x"));
    QTest::keyClick(&view, Qt::Key_Tab, Qt::AltModifier);
    // Passes both when no list was ever made and when one exists but is hidden.
    EXPECT_FALSE(list() && list()->isVisible());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("x"));
}

// Window managers take Alt+Tab; Ctrl+Space, which desktops leave to the program, opens the list
// as well. A plain space stays text.
TEST_F(QRCompletionWindowTest, CtrlSpaceOpensTheListToo)
{
    QTest::keyClicks(&view, QStringLiteral("hi ca"));
    QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(list() && list()->isVisible());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi carol"));
    EXPECT_EQ(selected(), QStringLiteral("rol"));
    key(Qt::Key_Return);
    ASSERT_TRUE(closed());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi carol"));

    QTest::keyClick(&view, Qt::Key_Space, Qt::NoModifier);
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi carol "));
}
