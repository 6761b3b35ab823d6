// The input bar on the offscreen platform: the style and colour buttons style what is typed and
// the selected text, the line reaches whoever listens with its attributes, and its IRC text
// carries exactly the control codes the styles stand for. The buttons follow the caret.
#include "IRCControlCodes.h"
#include "QRColorsPopup.h"
#include "QRStylesView.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"
#include "input/QuorStylesColorsSheet.h"
#include "input/QuorStylesColorsView.h"
#include "input/QuorTextView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTextCursor>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// With the variable unset the path becomes "/resources/Images", so the tests need it to point at
// the source tree.
QString imagesDir()
{
    return qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources/Images");
}

// The values are the buttons' places from the left, which press() turns into a click position.
enum Button { Plain = 0, Bold, Underline, Reverse };

// The window is the bar's parent and deletes it, so bar is a plain pointer. The helpers are public
// because the case table below calls them through a reference to this class, which protected
// access would not allow from a derived test.
class QuorStylesColorsViewTest : public testing::Test {
protected:
    // The window has to be active before a test types or clicks, hence the wait. The last check
    // stops the test early if the style buttons could not be set up.
    void SetUp() override
    {
        bar = new QuorStylesColorsView(&window, imagesDir());
        window.resize(400, 80);
        bar->resize(400, 80);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(bar->stylesControl()->isValid());
    }

public:
    // A click in the middle of a style button (each 24 pixels wide).
    void press(Button button)
    {
        // Underline, for example, is button 2: 2 * 24 + 12 = 60, the middle of the third button.
        QTest::mouseClick(bar->stylesControl(), Qt::LeftButton, {}, QPoint(int(button) * 24 + 12, 10));
    }
    // Triggers the menu item directly, without opening the menu. Index 0 stands for no chosen
    // colour, and each colour's index is one above its IRC number.
    void chooseForeground(int index) { bar->colorsPopup()->foregroundMenu()->actions().at(index)->trigger(); }
    void chooseBackground(int index) { bar->colorsPopup()->backgroundMenu()->actions().at(index)->trigger(); }
    void type(const QString& text) { QTest::keyClicks(bar->textView(), text); }
    // Puts the anchor at from and the caret at to; with equal values nothing is selected and the
    // caret just moves.
    void select(int from, int to)
    {
        QTextCursor cursor = bar->textView()->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        bar->textView()->setTextCursor(cursor);
    }
    // Return: the line the bar hands on.
    AttributedText returned()
    {
        // The spy must exist before the key press or the signal is missed. The line is the
        // signal's second argument; if none came, the failure is recorded and an empty text is
        // returned instead of reading an empty spy.
        QSignalSpy spy(bar, &QuorStylesColorsView::attributedStringReturned);
        QTest::keyClick(bar->textView(), Qt::Key_Return);
        EXPECT_EQ(spy.count(), 1);
        return spy.isEmpty() ? AttributedText() : spy.first().at(1).value<AttributedText>();
    }

    QWidget window;
    QuorStylesColorsView* bar = nullptr;
};

} // namespace

TEST_F(QuorStylesColorsViewTest, StyledTypingBecomesTheseControlCodes)
{
    struct Case {
        const char* name;
        std::function<void(QuorStylesColorsViewTest&)> typing;
        QString irc;
    };
    // Indexes become IRC numbers by taking one off: foreground 5 gives 4, background 9 gives 8. A
    // background alone is written with black, 1, because the code names the foreground first.
    // Reverse of colour 4 puts white on it: "0,4". A coloured selection ends with the reset code
    // \x0F. Colour 12 already fills the two digits a colour may have, so the "1" of "1st" stays
    // text.
    const std::vector<Case> cases = {
        {"bold red", [](auto& t) { t.press(Bold); t.chooseForeground(5); t.type(QStringLiteral("hi")); },
         QStringLiteral("\x02\x03" "4hi")},
        {"underline", [](auto& t) { t.press(Underline); t.type(QStringLiteral("u")); }, QStringLiteral("\x1Fu")},
        {"background alone takes black text",
         [](auto& t) { t.chooseBackground(9); t.type(QStringLiteral("x")); }, QStringLiteral("\x03" "1,8x")},
        {"reverse is white on black", [](auto& t) { t.press(Reverse); t.type(QStringLiteral("r")); },
         QStringLiteral("\x03" "0,1r")},
        {"reverse swaps chosen colours",
         [](auto& t) { t.chooseForeground(5); t.press(Reverse); t.type(QStringLiteral("r")); },
         QStringLiteral("\x03" "0,4r")},
        {"plain ends bold", [](auto& t) { t.press(Bold); t.type(QStringLiteral("a")); t.press(Plain); t.type(QStringLiteral("b")); },
         QStringLiteral("\x02" "a\x02" "b")},
        {"bold on a selection",
         [](auto& t) { t.type(QStringLiteral("abc")); t.select(1, 2); t.press(Bold); },
         QStringLiteral("a\x02" "b\x02" "c")},
        {"colour on a selection",
         [](auto& t) { t.type(QStringLiteral("xyz")); t.select(1, 2); t.chooseForeground(3); },
         QStringLiteral("x\x03" "2y\x0F" "z")},
        {"digits after a colour", [](auto& t) { t.chooseForeground(13); t.type(QStringLiteral("1st")); },
         QStringLiteral("\x03" "121st")},
    };
    for (const Case& c : cases) {
        c.typing(*this);
        EXPECT_EQ(QuorExtension::ircString(returned()), c.irc) << c.name;
        // The cases share one bar, and Return leaves both text and styles in place. Without these
        // three steps, the bold and colour of one case would show up in the next.
        bar->setString(QString());
        press(Plain);
        bar->resetAllButtons();
    }
}

TEST_F(QuorStylesColorsViewTest, TheReturnedLineCarriesTheStyleAttributes)
{
    press(Bold);
    chooseForeground(5);
    type(QStringLiteral("hot"));
    const AttributedText line = returned();
    ASSERT_EQ(line.string(), QStringLiteral("hot"));
    for (qsizetype i = 0; i < line.length(); ++i) {
        // Bold is kept as the string "1" and the colour as the menu index 5; the change to IRC
        // colour 4 happens only in ircString().
        EXPECT_EQ(line.attributesAt(i).value(QRBold).toString(), QStringLiteral("1"));
        EXPECT_EQ(line.attributesAt(i).value(QRForeground).toInt(), 5);
    }
    // The bar is not emptied by Return: its owner does that, and the styles stay for the next line.
    EXPECT_EQ(bar->textView()->toPlainText(), QStringLiteral("hot"));
    // Emptying the text does not touch the styles, so "x" is bold and red without another click.
    bar->setString(QString());
    type(QStringLiteral("x"));
    EXPECT_EQ(QuorExtension::ircString(bar->attributedString()), QStringLiteral("\x02\x03" "4x"));
}

TEST_F(QuorStylesColorsViewTest, TheButtonsFollowTheCaret)
{
    press(Bold);
    type(QStringLiteral("ab"));
    // Plain ends the bold before Reverse is pressed, so "cd" carries the reverse and the colours
    // alone.
    press(Plain);
    press(Reverse);
    chooseForeground(10);
    type(QStringLiteral("cd"));
    // In reverse the control shows the pair the user chose; the editor draws it swapped.
    EXPECT_EQ(bar->colorsPopup()->indexOfSelectedForegroundColor(), 10u);
    // No background was chosen; reverse fills in index 1, white. The popup therefore shows 10 on
    // 1, while the editor draws 1 on 10.
    EXPECT_EQ(bar->colorsPopup()->indexOfSelectedBackgroundColor(), 1u);
    EXPECT_EQ(bar->textView()->foreground(), 1);
    EXPECT_EQ(bar->textView()->background(), 10);

    // The caret sits inside the bold "ab", which has no colour of its own, so the popup goes back
    // to 0.
    select(1, 1);
    EXPECT_TRUE(bar->stylesControl()->boldIsPressed());
    EXPECT_FALSE(bar->stylesControl()->reverseIsPressed());
    EXPECT_EQ(bar->colorsPopup()->indexOfSelectedForegroundColor(), 0u);
    // At the end of the text the caret takes the style of the character before it, the reversed
    // "d".
    select(4, 4);
    EXPECT_FALSE(bar->stylesControl()->boldIsPressed());
    EXPECT_TRUE(bar->stylesControl()->reverseIsPressed());
    EXPECT_EQ(bar->colorsPopup()->indexOfSelectedForegroundColor(), 10u);
    EXPECT_EQ(bar->colorsPopup()->indexOfSelectedBackgroundColor(), 1u);
    // A reset (a preference changed) leaves selected text as it is.
    select(0, 4);
    bar->resetAllButtons();
    // The drawn pair 1 on 10 becomes "0,9" once each index loses one.
    EXPECT_EQ(QuorExtension::ircString(bar->attributedString()), QStringLiteral("\x02" "ab\x02\x03" "0,9cd"));
    bar->setString(QString());
    // With the line empty there is no text to follow, so the reset brings back Plain and no
    // colour.
    bar->resetAllButtons();
    EXPECT_TRUE(bar->stylesControl()->plainIsPressed());
    EXPECT_EQ(bar->textView()->foreground(), 0);
}

// The sheet for styled text of several lines: Return breaks the line, the text comes back as IRC
// text, shown links become plain editable text, and display-styled text keeps its styles.
TEST(QuorStylesColorsSheetTest, WritesSeveralStyledLinesAndTakesLinksAsPlainText)
{
    QuorStylesColorsSheet sheet(QStringLiteral("Topic for the channel #quor"), nullptr, imagesDir());
    sheet.show();
    QuorTextView* editor = sheet.stylesColorsView()->textView();
    editor->setBold(true);
    QTest::keyClicks(editor, QStringLiteral("one"));
    QTest::keyClick(editor, Qt::Key_Return);
    editor->setBold(false);
    QTest::keyClicks(editor, QStringLiteral("two"));
    // Unlike the input bar, the sheet does not take Return as the end of the text, so it stays
    // open.
    EXPECT_TRUE(sheet.isVisible());
    // No code closes the bold before the line break, as each line starts without styles.
    EXPECT_EQ(sheet.ircString(), QStringLiteral("\x02one\n" "two"));

    // These are display attributes such as fonts and colour objects, not the bold and index
    // attributes used while typing, so setAttributedString() has to translate them.
    AttributedText shown;
    shown.append(QStringLiteral("see "), {});
    shown.append(QStringLiteral("https://x.org"),
                 {{TextAttributes::Link, QStringLiteral("https://x.org")}, {TextAttributes::UnderlineStyle, 1},
                  {TextAttributes::ForegroundColor, QColor(Qt::blue)}});
    // Taken from the editor's own font, so that boldness is the one difference.
    QFont bold = editor->lineFont();
    bold.setBold(true);
    shown.append(QStringLiteral(" now"), {{TextAttributes::Font, bold},
                                         {TextAttributes::ForegroundColor,
                                          QuorPreferences::sharedPreferences()->colorAtIndex(4)}});
    sheet.setAttributedString(shown);
    // The link loses its blue and its underline, so no code stands before it. The bold font
    // becomes \x02, and the preference colour is matched back to IRC colour 4.
    EXPECT_EQ(sheet.ircString(), QStringLiteral("see https://x.org\x02\x03" "4 now"));
    // Setting an empty text does not empty the editor: what it held before stays.
    sheet.setAttributedString({});
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("see https://x.org now"));
}
