// Where the real program's windows go, under Xvfb: the main window comes back at the place and
// size it was left at, kept in the preferences as "QuorMainWindow"; Window > Channels Bar opens
// the channels bar as a decorated utility panel with room for its buttons, and the same item
// closes it again; the windows beside the main one end the Window menu in their order.
#include "QuorRun.h"
#include "TestWait.h"

#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

class QuorWindowPlacesTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), false}}));
    }

    void start()
    {
        QString why;
        ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    }

    // The frame of one of quor's windows on the screen.
    QRect frameOf(const QString& window) const
    {
        const QString text = quor.xdotool({QStringLiteral("getwindowgeometry"), window});
        const QRegularExpressionMatch at = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
        if (!at.hasMatch() || !size.hasMatch())
            return {};
        return {at.captured(1).toInt(), at.captured(2).toInt(), size.captured(1).toInt(), size.captured(2).toInt()};
    }

    // The id of quor's visible window named title ("" when there is none).
    QString windowNamed(const QString& title) const
    {
        return quor.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^%1$").arg(title)})
            .section(QLatin1Char('\n'), 0, 0)
            .trimmed();
    }

    // The window's _MOTIF_WM_HINTS as xprop prints it.
    QString motifHints(const QString& window) const
    {
        const QString file = quor.homeDir() + QStringLiteral("/hints");
        quor.runInEnvironment(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                     QStringLiteral("xprop -id %1 _MOTIF_WM_HINTS > '%2'").arg(window, file)});
        QFile out(file);
        return out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()).trimmed() : QString();
    }

    QuorRun quor;
};

} // namespace

TEST_F(QuorWindowPlacesTest, TheMainWindowComesBackWhereItWasLeft)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const QString window = windowNamed(QStringLiteral("Quor"));
    ASSERT_FALSE(window.isEmpty());
    const QRect left(60, 45, 720, 530);
    quor.xdotool({QStringLiteral("windowsize"), window, QString::number(left.width()), QString::number(left.height())});
    quor.xdotool({QStringLiteral("windowmove"), window, QString::number(left.x()), QString::number(left.y())});
    ASSERT_TRUE(waitUntil([&] { return frameOf(window) == left; }, 10000)) << frameOf(window).x();
    // The program has taken the new place before it is told to quit.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> main = quor.widgetNamed(QStringLiteral("QuorMainWindow"));
        return main && main->rect == left;
    }, 10000)) << "the program did not see the window's new place";
    quor.sendSignal(SIGTERM);
    ASSERT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    EXPECT_EQ(quor.readPreferences().value(QStringLiteral("QuorMainWindow")).toString(), QStringLiteral("60 45 720 530"));

    start();
    ASSERT_FALSE(HasFatalFailure());
    QString again;
    EXPECT_TRUE(waitUntil([&] {
        again = windowNamed(QStringLiteral("Quor"));
        return !again.isEmpty() && frameOf(again) == left;
    }, 10000)) << "shown at " << frameOf(again).x() << "," << frameOf(again).y() << " " << frameOf(again).width() << "x"
               << frameOf(again).height();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// The favourites drawer, kept open, opens again at each start inside the window (it takes its room
// from the messages): the window comes back at the size it was left at, not wider at each start.
TEST_F(QuorWindowPlacesTest, TheMainWindowWithItsDrawerOpenComesBackAtTheSizeItWasLeftAt)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true},
                                       {QStringLiteral("QuorMainWindow"), QStringLiteral("20 30 600 500")}}));
    QRect first;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        start();
        ASSERT_FALSE(HasFatalFailure());
        QString window;
        std::optional<ShownWidget> drawer;
        ASSERT_TRUE(waitUntil([&] {
            window = windowNamed(QStringLiteral("Quor"));
            drawer = quor.widget(QStringLiteral("QDockWidget"));
            return !window.isEmpty() && drawer && drawer->rect.width() > 0;
        }, 20000)) << "no main window with its drawer open";
        const QRect frame = frameOf(window);
        if (run == 0) {
            first = frame;
            EXPECT_LT(frame.width(), 650) << "the drawer widens the window";
        } else {
            EXPECT_EQ(frame, first) << "shown at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                    << frame.height() << " after " << first.width() << "x" << first.height();
        }
        quor.sendSignal(SIGTERM);
        ASSERT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    }
}

TEST_F(QuorWindowPlacesTest, TheChannelsBarItemOpensADecoratedPanelAndClosesIt)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    // The keys go to the main window (right after the start, or after the panel opened, it may
    // not be the active one yet: it is given the keys). The item opens and closes the panel: it is
    // chosen once.
    const auto chooseChannelsBar = [&] {
        ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+w"), [&] { return quor.openMenu().has_value(); }, QuorWindow::main()))
            << "the Window menu did not open";
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("b")));
    };
    chooseChannelsBar();
    QString bar;
    ASSERT_TRUE(waitUntil([&] { return !(bar = windowNamed(QStringLiteral("Channels"))).isEmpty(); }, 10000))
        << quor.output().toStdString();
    // A panel with its title bar: the desktop is not told to leave its decorations off.
    const QString hints = motifHints(bar);
    const QRegularExpressionMatch fields =
        QRegularExpression(QStringLiteral("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)")).match(hints);
    if (fields.hasMatch()) {
        EXPECT_NE(fields.captured(3).toUInt(nullptr, 16), 0u) << hints.toStdString();
    }
    const QRect frame = frameOf(bar);
    EXPECT_GE(frame.width(), 126);
    EXPECT_GE(frame.height(), 30);
    quor.screenshot(QStringLiteral("channels-bar-open"));

    chooseChannelsBar();
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("Channels")).isEmpty(); }, 10000))
        << "the same item closes it";
    chooseChannelsBar();
    EXPECT_TRUE(waitUntil([&] { return !windowNamed(QStringLiteral("Channels")).isEmpty(); }, 10000))
        << "and opens it again";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// Under a window manager that places new windows itself: the preferences window and the Address
// Book, shown for the first time beside a large main window, lie wholly on the screen.
TEST_F(QuorWindowPlacesTest, NewWindowsBesideALargeMainWindowLieWhollyOnTheScreen)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("QuorMainWindow"), QStringLiteral("100 120 1100 620")}}));
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return !windowNamed(QStringLiteral("Quor")).isEmpty(); }, 20000));
    const QRect screen(0, 0, 1280, 800);
    const auto liesOnScreen = [&](const QString& title, const std::function<void()>& open) {
        open();
        if (testing::Test::HasFatalFailure())
            return;
        QString window;
        // The preferences window loads its pane bundles first: on a loaded machine that takes a while.
        ASSERT_TRUE(waitUntil([&] { return !(window = windowNamed(title)).isEmpty(); }, 90000))
            << title.toStdString() << " did not open\n" << quor.output().toStdString();
        // The desktop places it once it is mapped: wait for the place to settle.
        QRect frame;
        EXPECT_TRUE(waitUntil([&] { return screen.contains(frame = frameOf(window)); }, 10000))
            << title.toStdString() << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height();
        quor.screenshot(QStringLiteral("placed-") + title.section(QLatin1Char(' '), -1).toLower());
    };
    // Opening a window that is open only brings it up: the keys are pressed until it shows.
    liesOnScreen(QStringLiteral("Show All"), [&] {
        ASSERT_TRUE(quor.keyUntil(QStringLiteral("ctrl+comma"), [&] { return !windowNamed(QStringLiteral("Show All")).isEmpty(); },
                                  QuorWindow::main(), 90000));
    });
    liesOnScreen(QStringLiteral("Address Book"), [&] {
        std::optional<ShownWidget> menu;
        ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+w"), [&] { return (menu = quor.openMenu()).has_value(); }, QuorWindow::main()))
            << "the Window menu did not open";
        // The windows beside the main one end the menu, in this order, whichever file registers them.
        QStringList items;
        for (const ShownMenuItem& item : menu->items)
            items.append(item.text);
        const QStringList beside = {QStringLiteral("Channel &List"), QStringLiteral("&Raw Log"),
                                    QStringLiteral("&DCC Activity"), QStringLiteral("&Address Book")};
        EXPECT_EQ(items.mid(items.indexOf(beside.first())), beside) << items.join(u'|').toStdString();
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("a")));
    });
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
