// The input line's editor on the offscreen platform, typed at as a user types: the history of
// sent lines, Tab completion cycling through the channel's nicks, nicks dropped from the users
// table, and each editor keeping its own completion and history.
#include "IRCControlCodes.h"
#include "PropertyList.h"
#include "QRTextAttributes.h"
#include "input/QuorTextView.h"

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextCursor>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

class QuorTextViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        view.setNickSource([this]() -> std::optional<QStringList> {
            if (!hasChannel)
                return std::nullopt;
            return nicks;
        });
        view.show();
    }

    // Types text and presses Return; the line handed on.
    AttributedText send(const QString& text)
    {
        QSignalSpy returned(&view, &QuorTextView::returnedAttributedString);
        QTest::keyClicks(&view, text);
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(returned.count(), 1);
        view.setString(QString());
        return returned.isEmpty() ? AttributedText() : returned.first().first().value<AttributedText>();
    }

    QStringList historyTexts() const
    {
        QStringList texts;
        for (const AttributedText& entry : view.history())
            texts.append(entry.string());
        return texts;
    }

    QString selectedText() const { return view.textCursor().selectedText(); }

    QuorTextView view;
    QStringList nicks{QStringLiteral("Bob"), QStringLiteral("abby"), QStringLiteral("Abe")};
    bool hasChannel = true;
};

QMimeData* nickDrag(const QStringList& nicks)
{
    QVariantList list;
    for (const QString& nick : nicks)
        list.append(nick);
    auto* data = new QMimeData;
    data->setData(QuorTextView::UserTablePboardType, *PropertyList::toXml(list));
    return data;
}

void drop(QuorTextView& view, QMimeData* data)
{
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    delete data;
}

} // namespace

TEST_F(QuorTextViewTest, TheHistoryKeepsTheNewestDistinctLinesUpToItsCapacity)
{
    view.setHistoryLines(3);
    for (const char* line : {"a", "b", "c", "d"})
        send(QString::fromLatin1(line));
    EXPECT_EQ(historyTexts(), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(view.historyPosition(), 3);

    // The same characters in another colour add nothing and move nothing.
    view.setForeground(5);
    send(QStringLiteral("c"));
    EXPECT_EQ(historyTexts(), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(view.historyPosition(), 3);
    // An empty line is handed on but not kept.
    send(QString());
    EXPECT_EQ(view.history().size(), 3);

    // Nothing is kept with a capacity of 0, and lines are still sent.
    view.setHistoryLines(-4);
    EXPECT_EQ(view.historyLines(), 3);
    view.setHistoryLines(0);
    view.clearHistory();
    EXPECT_EQ(send(QStringLiteral("e")).string(), QStringLiteral("e"));
    EXPECT_TRUE(view.history().isEmpty());
}

TEST_F(QuorTextViewTest, UpAndDownWalkTheHistoryWithItsStyles)
{
    send(QStringLiteral("one"));
    view.setBold(true);
    send(QStringLiteral("two"));
    view.setBold(false);
    QTest::keyClicks(&view, QStringLiteral("draft"));

    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("two"));
    EXPECT_EQ(view.attributedString().attributesAt(1).value(QRBold).toString(), QStringLiteral("1"));
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("one"));
    // Up on the oldest keeps it.
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("one"));
    EXPECT_EQ(view.historyPosition(), 0);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("two"));
    // Down past the newest empties the line.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(view.toPlainText().isEmpty());
    EXPECT_EQ(view.historyPosition(), 2);
}

TEST_F(QuorTextViewTest, ShiftReturnBreaksTheLineAndEnterSendsIt)
{
    QSignalSpy returned(&view, &QuorTextView::returnedAttributedString);
    QTest::keyClicks(&view, QStringLiteral("first"));
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&view, QStringLiteral("second"));
    EXPECT_EQ(returned.count(), 0);
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(returned.count(), 1);
    EXPECT_EQ(returned.first().first().value<AttributedText>().string(), QStringLiteral("first\nsecond"));

    // Out of line mode Return is a line break and Up moves the caret.
    view.setString(QString());
    view.setSendOnReturn(false);
    QTest::keyClicks(&view, QStringLiteral("a"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("a\n"));
    EXPECT_EQ(view.textCursor().position(), 0);
}

TEST_F(QuorTextViewTest, TabCyclesThroughTheMatchingNicksInPlace)
{
    QTest::keyClicks(&view, QStringLiteral("hi ab"));
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi abby"));
    EXPECT_EQ(selectedText(), QStringLiteral("by"));
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi Abe"));
    EXPECT_EQ(selectedText(), QStringLiteral("e"));
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi abby"));
    // Shift+Tab goes back.
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi Abe"));
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi abby"));
    // Any other key takes the proposal.
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi abby "));
    EXPECT_FALSE(view.textCursor().hasSelection());
    EXPECT_FALSE(view.tabCycleActive());

    // An empty word proposes every nick, in order ignoring case.
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi abby abby"));
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hi abby Bob"));
}

TEST_F(QuorTextViewTest, TabDoesNothingWithoutAChannelOrAMatch)
{
    QTest::keyClicks(&view, QStringLiteral("zed"));
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("zed"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    hasChannel = false;
    QTest::keyClicks(&view, QStringLiteral(" ab"));
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("ze ab"));
    EXPECT_FALSE(view.textCursor().hasSelection());
}

// Two input lines (two windows) never share a Tab cycle: a cycle left open in one does not
// decide what the other proposes.
TEST_F(QuorTextViewTest, EachInputLineHasItsOwnTabCycle)
{
    QuorTextView other;
    other.setNickSource([]() -> std::optional<QStringList> { return QStringList{QStringLiteral("bobby")}; });
    other.show();
    QTest::keyClicks(&view, QStringLiteral("ab"));
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_TRUE(view.tabCycleActive());

    QTest::keyClicks(&other, QStringLiteral("see bo"));
    QTest::keyClick(&other, Qt::Key_Tab);
    EXPECT_EQ(other.toPlainText(), QStringLiteral("see bobby"));
    EXPECT_EQ(other.textCursor().selectedText(), QStringLiteral("bby"));
    // The first line's cycle goes on where it was.
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Abe"));
}

TEST_F(QuorTextViewTest, DroppedNicksJoinTheLine)
{
    drop(view, nickDrag({QStringLiteral("ana")}));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("ana: "));
    view.setString(QStringLiteral("hey "));
    view.moveCursor(QTextCursor::End);
    drop(view, nickDrag({QStringLiteral("ana"), QStringLiteral("bob")}));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("hey ana,bob "));
    view.setString(QStringLiteral("ask "));
    view.moveCursor(QTextCursor::End);
    drop(view, nickDrag({QStringLiteral("carl")}));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("ask carl "));
    EXPECT_EQ(view.textCursor().position(), 9);
}
