// The main window among the desktop's windows, in the real program under Xvfb with a window
// manager (openbox), against ngircd and irssi: the tray icon's count of private messages goes
// when the window comes back from the tray; the channels bar first opens below the main window's
// menu bar and beside the connections list, over neither; a question's window is wide enough for its title. What is shown comes
// from the program's test probe.
#include "QuorPeersFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorDesktopPlacesPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    }
    bool mainWindowShown() const { return quor.widget(QStringLiteral("QMainWindow")).has_value(); }
    int trayCount() const { return quor.probe(QStringLiteral("tray")).value(QStringLiteral("tray")).toInt(-2); }
};

} // namespace

TEST_F(QuorDesktopPlacesPeersTest, TheTrayCountGoesWhenTheWindowComesBack)
{
    QString why;
    ASSERT_TRUE(quor.startTray(&why)) << why.toStdString();
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    ASSERT_TRUE(waitUntil([&] { return quor.trayPlace().width() > 1; }, 15000)) << "the tray holds no icon";

    // Closed into the tray; two private messages come meanwhile.
    ASSERT_TRUE(quor.closeUntil(QuorWindow::main()));
    irssi->type(QStringLiteral("/msg quor first while away"));
    irssi->type(QStringLiteral("/msg quor second while away"));
    ASSERT_TRUE(waitUntil([&] { return trayCount() == 2; }, 15000)) << trayCount();

    // A click on the icon brings the window back: the messages are seen, the badge goes.
    ASSERT_TRUE(quor.clickUntil(quor.trayPlace().center(), [&] { return mainWindowShown(); }))
        << "the window did not come back";
    EXPECT_TRUE(waitUntil([&] { return trayCount() == 0; }, 15000)) << "the badge still counts " << trayCount();
    quor.screenshot(QStringLiteral("back-from-tray"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorDesktopPlacesPeersTest, TheChannelsBarOpensBelowTheMenuBarBesideTheConnectionsList)
{
    // The main window away from the screen's top left corner, where a place on the screen taken
    // as is lands on neither its menu bar nor its views.
    startWithDrawer({{QStringLiteral("QuorMainWindow"), QStringLiteral("240 180 900 560")}});
    if (HasFatalFailure())
        return;
    std::optional<ShownWidget> menuBar;
    std::optional<ShownWidget> mainWindow;
    ASSERT_TRUE(waitUntil([&] {
        menuBar = quor.widget(QStringLiteral("QMenuBar"));
        mainWindow = quor.widget(QStringLiteral("QMainWindow"));
        return menuBar && mainWindow && mainWindow->rect.top() > 100;
    }, 15000)) << "the main window is not where it was kept";
    // Window > Channels Bar.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+w"), [&] { return quor.openMenu().has_value(); }, QuorWindow::main()))
        << "the Window menu did not open";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("b")));
    std::optional<ShownWidget> bar;
    ASSERT_TRUE(waitUntil([&] {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.name == QStringLiteral("QRChannelsBar") || widget.text == QStringLiteral("Channels"))
                bar = widget;
        }
        return bar.has_value();
    }, 15000)) << "the channels bar did not open";
    quor.screenshot(QStringLiteral("channels-bar-place"));
    // As openbox placed them: the bar's top left corner over the main window's views, below
    // its menu bar.
    const QRect menus = menuBar->rect;
    const QRect window = mainWindow->rect;
    const QString places = QStringLiteral("the channels bar at %1,%2; the menu bar %3,%4 to %5,%6; the main window %7,%8 to %9,%10")
                               .arg(bar->rect.x()).arg(bar->rect.y()).arg(menus.left()).arg(menus.top())
                               .arg(menus.right()).arg(menus.bottom()).arg(window.left()).arg(window.top())
                               .arg(window.right()).arg(window.bottom());
    EXPECT_GT(bar->rect.top(), menus.bottom()) << places.toStdString();
    EXPECT_FALSE(bar->rect.intersects(menus)) << places.toStdString();
    EXPECT_TRUE(window.contains(bar->rect.topLeft())) << places.toStdString();
    // Beside the connections list, not over the names it lists.
    const std::optional<ShownWidget> outline = quor.widget(QStringLiteral("QRChannelTable"));
    ASSERT_TRUE(outline);
    EXPECT_FALSE(bar->rect.intersects(outline->rect))
        << places.toStdString() << "; the connections list " << outline->rect.x() << "," << outline->rect.y() << " to "
        << outline->rect.right() << "," << outline->rect.bottom();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorDesktopPlacesPeersTest, AQuestionsWindowHoldsItsTitleOnOneLine)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    // ngircd answers a WHOWAS of a nick it never saw with 406: a question of the connection.
    ASSERT_TRUE(quor.type(QStringLiteral("/whowas nosuchnickatall")));
    std::optional<ShownWidget> heading;
    ASSERT_TRUE(waitUntil([&] {
        heading = quor.widgetNamed(QStringLiteral("QuorPromptTitle"));
        // Laid out: a label not yet laid out reports no lines.
        return heading && !heading->text.isEmpty() && heading->lines > 0;
    }, 20000)) << "no question came, or its title was never laid out";
    quor.screenshot(QStringLiteral("question-title"));
    // The heading is the window's title: on one line, the window is as wide as the title.
    EXPECT_EQ(heading->lines, 1) << heading->text.toStdString() << " takes " << heading->lines << " lines in "
                                 << heading->rect.width() << " pixels";

    quor.sendSignal(SIGTERM);
    quor.waitForExit(30000);
}
