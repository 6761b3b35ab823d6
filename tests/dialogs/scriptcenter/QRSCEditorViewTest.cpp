// The script editor's gutter: which line numbers it shows for a text, with and without the user
// editing, for wrapped lines and after scrolling; and the whole-text accessors.
#include "QRSCEditorView.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QList<int> numbers(const QRSCEditorView& editor)
{
    QList<int> result;
    for (const QRSCEditorView::Label& label : editor.rulerLabels())
        result.append(label.number);
    return result;
}

class EditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        editor.resize(300, 200);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }
    // The user starts or ends editing: the focus comes into the editor or leaves it.
    void setEditing(bool editing)
    {
        QFocusEvent event(editing ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(&editor, &event);
        ASSERT_EQ(editor.isEditing(), editing);
    }
    QRSCEditorView editor;
};

TEST_F(EditorTest, NumbersFollowTheLinesAndTheEditingState)
{
    struct Case {
        const char* text;
        bool editing;
        QList<int> shown;
    };
    const Case cases[] = {
        {"", false, {}},
        {"", true, {1}},
        {"a\nb", false, {1, 2}},
        {"a\nb", true, {1, 2}},
        {"a\nb\n", true, {1, 2, 3}},
        {"a\nb\n", false, {1, 2}},
        {"a\r\nb\rc", false, {1, 2, 3}},
        {"\n\n", false, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << QByteArray(c.text).toPercentEncoding().constData() << " editing " << c.editing);
        editor.setString2(QString::fromUtf8(c.text));
        setEditing(c.editing);
        EXPECT_EQ(numbers(editor), c.shown);
    }
}

TEST_F(EditorTest, AWrappedLineCarriesOneNumber)
{
    editor.resize(300, 600);
    editor.setString2(QString(QStringLiteral("word ")).repeated(40) + QStringLiteral("\nnext"));
    setEditing(false);
    QApplication::processEvents();
    ASSERT_GE(editor.document()->firstBlock().layout()->lineCount(), 3);
    const QList<QRSCEditorView::Label> labels = editor.rulerLabels();
    ASSERT_EQ(numbers(editor), (QList<int>{1, 2}));
    // The second number sits below all the visual lines of the first.
    const int lineHeight = editor.fontMetrics().lineSpacing();
    EXPECT_GE(labels.at(1).top - labels.at(0).top, 3 * lineHeight);
}

TEST_F(EditorTest, AfterScrollingEachNumberStaysLevelWithItsLine)
{
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    editor.setString2(lines.join(QLatin1Char('\n')));
    setEditing(false);
    editor.verticalScrollBar()->setValue(40);
    QApplication::processEvents();
    const QList<QRSCEditorView::Label> labels = editor.rulerLabels();
    ASSERT_FALSE(labels.isEmpty());
    // The first number shown is the line at the top of the view, and each top is that line's.
    QTextCursor top = editor.cursorForPosition(QPoint(5, 1));
    EXPECT_EQ(labels.first().number, top.blockNumber() + 1);
    for (const QRSCEditorView::Label& label : labels) {
        const QTextBlock block = editor.document()->findBlockByNumber(label.number - 1);
        QTextCursor at(block);
        EXPECT_NEAR(editor.cursorRect(at).top(), label.top, 1) << label.number;
    }
}

TEST_F(EditorTest, PastedTextKeepsOneLineBreakPerLine)
{
    setEditing(true);
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb\r\n"));
    editor.paste();
    EXPECT_EQ(editor.string2(), QStringLiteral("a\nb\n"));
    EXPECT_EQ(numbers(editor), (QList<int>{1, 2, 3}));
}

} // namespace
