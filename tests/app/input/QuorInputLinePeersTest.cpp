// The real program under Xvfb with ngircd and irssi, its input line used with the mouse and the
// keyboard as a person uses it: a line typed bold and red after clicking the Bold button and
// choosing red reaches irssi with exactly those control bytes (irssi's raw log), Up and Down
// recall sent lines with their styles, Tab completes irssi's nick from the users list, and
// Alt+Tab opens the list of nicks (screenshots kept). Where the buttons and the menu items are is
// asked of the program (its test probe).
#include "QuorPeersFixture.h"
#include "TestWait.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>

namespace {

class QuorInputLinePeersTest : public QuorPeersFixture {
protected:
    // The text styles strip above the input line: its buttons and which are pressed.
    std::optional<ShownWidget> styles() const { return quor.widget(QStringLiteral("QRStylesView")); }
    bool pressed(int button) const
    {
        const std::optional<ShownWidget> now = styles();
        return now && now->pressedButtons.value(button);
    }
    // Clicks the styles button (0 Plain, 1 Bold) and waits until it shows pressed. Plain only
    // ever turns itself on: it is clicked until it shows so. Bold turns on and off: it is clicked
    // once.
    testing::AssertionResult press(int button) const
    {
        const std::optional<ShownWidget> strip = styles();
        if (!strip || strip->buttons.size() != 4)
            return testing::AssertionFailure() << "the style buttons are not shown";
        const QPoint at = strip->buttons[button].center();
        if (button == 0)
            return quor.clickUntil(at, [&] { return pressed(button); });
        if (testing::AssertionResult clicked = quor.clickOnce(at); !clicked)
            return clicked;
        if (waitUntil([&] { return pressed(button); }, 15000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the button clicked does not show pressed\n" << quor.describe().toStdString();
    }
    // The raw lines irssi received that hold text.
    int rawCount(const QByteArray& text) const
    {
        QFile file(rawLog);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count(text));
    }
    // What quor said in the channel, as irssi's raw log has it.
    QByteArray sentLines() const
    {
        QFile log(rawLog);
        QByteArray said;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                if (line.contains("PRIVMSG #quor"))
                    said += line + '\n';
            }
        }
        return said;
    }

    bool rawSeen(const QByteArray& text, int times = 1) const
    {
        return waitUntil([&] { return rawCount(text) >= times; }, 15000);
    }

    QString rawLog;
};

} // namespace

TEST_F(QuorInputLinePeersTest, StylesHistoryAndCompletionReachIrssi)
{
    rawLog = QuorRun::outputDir() + QStringLiteral("/irssi-raw.log");
    QFile::remove(rawLog);
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/rawlog open ") + rawLog);
    // The raw log records once it shows irssi's own request.
    irssi->type(QStringLiteral("/quote PING rawlog-is-open"));
    ASSERT_TRUE(rawSeen(QByteArrayLiteral("rawlog-is-open"))) << irssi->logs().toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow());

    // The Bold button, then the colour button's left half: the foreground colours, whose item 5
    // is IRC colour 4.
    ASSERT_TRUE(waitUntil([&] { return styles().has_value() && quor.widget(QStringLiteral("QRColorsPopup")); }, 15000))
        << "the style buttons are not shown";
    quor.screenshot(QStringLiteral("input-start"));
    ASSERT_TRUE(press(1)) << "Bold is not pressed";
    const QRect colours = quor.widget(QStringLiteral("QRColorsPopup"))->rect;
    std::optional<ShownWidget> menu;
    ASSERT_TRUE(quor.clickUntil(QPoint(colours.left() + colours.width() / 4, colours.center().y()),
                                [&] { return (menu = quor.openMenu()) && menu->items.size() > 5; }))
        << "the colours menu did not open";
    ASSERT_TRUE(quor.clickOnce(menu->items[5].rect.center()));
    ASSERT_TRUE(waitUntil([&] { return !quor.openMenu(); }, 15000));
    ASSERT_TRUE(quor.type(QStringLiteral("bold red"), false));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("bold red")));
    quor.screenshot(QStringLiteral("input-bold-red"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    const QByteArray styled = QByteArrayLiteral("PRIVMSG #quor :\x02\x03" "4bold red");
    ASSERT_TRUE(rawSeen(styled)) << irssi->logs().toStdString();

    // Plain again for the next line; Up Up recalls the styled line, Down the plain one.
    ASSERT_TRUE(press(0));
    ASSERT_TRUE(quor.type(QStringLiteral("plain line")));
    ASSERT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :plain line")));
    for (const char* key : {"Up", "Up", "Down", "Return"})
        ASSERT_TRUE(quor.keyOnce(QString::fromLatin1(key)));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :plain line"), 2));
    for (const char* key : {"Up", "Up", "Return"})
        ASSERT_TRUE(quor.keyOnce(QString::fromLatin1(key)));
    EXPECT_TRUE(rawSeen(styled, 2));

    // Tab completes irssi's nick from the users list (in plain text: the recalled line left its
    // styles for what is typed next).
    ASSERT_TRUE(press(0));
    ASSERT_TRUE(quor.type(QStringLiteral("irs"), false));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab")));
    ASSERT_TRUE(quor.type(QStringLiteral(": hello")));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :irssi: hello")));

    // Shift+Return breaks the line: its two lines go out as two messages.
    ASSERT_TRUE(quor.type(QStringLiteral("line one"), false));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("shift+Return")));
    ASSERT_TRUE(quor.type(QStringLiteral("line two")));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :line one\n")));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :line two")));

    // Alt+Tab: the floating list of the channel's nicks by the caret.
    ASSERT_TRUE(quor.type(QStringLiteral("q"), false));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("alt+Tab")));
    ASSERT_TRUE(waitUntil([&] { return quor.widgetNamed(QStringLiteral("QRCompletionWindow")).has_value(); }, 15000))
        << "the list of nicks is not shown";
    quor.screenshot(QStringLiteral("input-completion-list"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    // The list fades out; what is typed next goes to the line. (With no window manager, the
    // display's focus the list had goes to no window when it closes: the keys are given to the
    // main window, as a click on it would.)
    ASSERT_TRUE(waitUntil([&] { return !quor.widgetNamed(QStringLiteral("QRCompletionWindow")).has_value(); }, 15000));
    ASSERT_TRUE(quor.type(QStringLiteral(" talks"), true, QuorWindow::main()));
    EXPECT_TRUE(rawSeen(QByteArrayLiteral("PRIVMSG #quor :quor talks"))) << sentLines().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
