// The channels bar, offscreen, over a connection without a transport: a button per channel and
// query in the order they came, the selection rules, the orange badge drawn from the first unread
// line until the count is back to 0, rows that wrap at the screen's edge and grow the panel
// downward, the main window keeping the bar in step (joins, parts, closed connections, contexts
// that went), the grip's resizing, and the panel's place kept when it closes.
#include "../irc/ChannelTestSupport.h"
#include "ScriptHostFakes.h"
#include "IRCQuery.h"
#include "QRScriptHost.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "UserDefaults.h"
#include "toolbar/QRChannelsBarCell.h"
#include "toolbar/QRChannelsBarController.h"
#include "toolbar/QRChannelsBarKeeper.h"
#include "toolbar/QRChannelsBarResizeButton.h"
#include "toolbar/QRChannelsMatrix.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace {

// The pixels of the button drawn in the badge's colour.
int badgePixels(QRChannelsBarCell* button)
{
    const QImage image = button->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == QRChannelsBarCell::BadgeColor;
    }
    return count;
}

class QRChannelsBarTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        store = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("Preferences.plist")));
        registry.addContext(connection.get());
        windows = std::make_unique<QuorWindowController>(&registry, &scripts);
        connection->setStatus(QRContext::stsR);
    }
    void TearDown() override
    {
        delete QRChannelsBarController::existingChannelsBar();
        windows.reset();
        registry.removeContext(connection.get());
        ChannelTest::TearDown();
    }

    QRChannelsBarController* openBar()
    {
        return QRChannelsBarController::sharedChannelsBar(windows.get(), &registry, store);
    }

    QStringList titles(QRChannelsBarController* bar) const
    {
        QStringList names;
        for (const QRChannelsBarCell* button : bar->matrix()->buttons())
            names.append(button->context() ? button->context()->contextName() : QStringLiteral("<gone>"));
        return names;
    }

    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> store;
    QuorConnectionController registry;
    NoScripts scripts;
    std::unique_ptr<QuorWindowController> windows;
};

// The widgets that received a paint event.
struct PaintCounter : QObject {
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        return false;
    }
    QSet<QObject*> painted;
};

} // namespace

TEST_F(QRChannelsBarTest, AButtonPerChannelAndQueryAndAClickShowsThatContextOnce)
{
    const IRCChannelPtr one = joinedChannel(QStringLiteral("#one"), QStringLiteral("ana"));
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("ana"));
    const IRCChannelPtr two = joinedChannel(QStringLiteral("#two"), QStringLiteral("bob"));
    windows->toggleContext(two.get());
    QRChannelsBarController* bar = openBar();
    EXPECT_EQ(titles(bar), (QStringList{QStringLiteral("#one"), QStringLiteral("ana"), QStringLiteral("#two")}));
    EXPECT_EQ(bar->matrix()->selectedChannel(), two.get());
    EXPECT_EQ(bar->matrix()->buttonForChannel(one.get())->toolTip(), QStringLiteral("#one: %1").arg(connection->realIRCHostName()));

    QSignalSpy activated(bar->matrix(), &QRChannelsMatrix::activated);
    QTest::mouseClick(bar->matrix()->buttonForChannel(one.get()), Qt::LeftButton);
    EXPECT_EQ(windows->currentContext(), one.get());
    EXPECT_EQ(bar->matrix()->selectedChannel(), one.get());
    EXPECT_FALSE(bar->matrix()->buttonForChannel(two.get())->isChecked());
    // The button that is on stays on and shows nothing again.
    QTest::mouseClick(bar->matrix()->buttonForChannel(one.get()), Qt::LeftButton);
    EXPECT_TRUE(bar->matrix()->buttonForChannel(one.get())->isChecked());
    EXPECT_EQ(activated.count(), 1);

    // A context without a button: selecting and refreshing it change nothing.
    bar->selectChannel(connection.get());
    EXPECT_EQ(bar->matrix()->selectedChannel(), nullptr);
    bar->refreshChannel(connection.get());
    EXPECT_EQ(bar->matrix()->buttons().size(), 3);
}

TEST_F(QRChannelsBarTest, TheBadgeShowsTheUnreadLinesOfABackgroundContextUntilItIsShown)
{
    const IRCChannelPtr shown = joinedChannel(QStringLiteral("#shown"), QStringLiteral("ana"));
    const IRCChannelPtr other = joinedChannel(QStringLiteral("#other"), QStringLiteral("ana"));
    windows->toggleContext(shown.get());
    QRChannelsBarController* bar = openBar();
    QRChannelsBarCell* button = bar->matrix()->buttonForChannel(other.get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(badgePixels(button), 0);
    EXPECT_EQ(button->titleOffset(), 3);

    // Lines said in the channel that is not shown are counted and drawn on its button; those of
    // the channel shown are read as they come.
    for (int i = 0; i < 3; ++i)
        line(QStringLiteral(":ana!ana@host PRIVMSG #other :line %1").arg(i));
    line(QStringLiteral(":ana!ana@host PRIVMSG #shown :read here"));
    EXPECT_EQ(button->unreadMessages(), 3u);
    EXPECT_GT(badgePixels(button), 100);
    EXPECT_EQ(button->titleOffset(), 27);
    EXPECT_EQ(badgePixels(bar->matrix()->buttonForChannel(shown.get())), 0);

    // Shown, the count goes back to 0 and the badge with it.
    windows->toggleContext(other.get());
    EXPECT_EQ(bar->matrix()->selectedChannel(), other.get());
    EXPECT_EQ(badgePixels(button), 0);
}

// The connection counts a line as unread when it receives it; the window sets the count of the
// channel being read back to 0 when it shows the line. In between (a burst), that channel's
// button must not flash the passing count, and lines that change no count draw nothing again.
TEST_F(QRChannelsBarTest, TheButtonBeingReadShowsNoCountAndLinesRedrawAButtonOnlyWhenItsCountChanged)
{
    const IRCChannelPtr shown = joinedChannel(QStringLiteral("#shown"), QStringLiteral("ana"));
    const IRCChannelPtr other = joinedChannel(QStringLiteral("#other"), QStringLiteral("ana"));
    windows->toggleContext(shown.get());
    QRChannelsBarController* bar = openBar();
    QWidget* panel = bar->matrix()->window();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QRChannelsBarCell* read = bar->matrix()->buttonForChannel(shown.get());
    QRChannelsBarCell* background = bar->matrix()->buttonForChannel(other.get());
    ASSERT_TRUE(read && background);

    shown->setStatistic(QRContext::Statistic::UnreadMessages, 312);
    EXPECT_EQ(read->unreadMessages(), 0u);
    EXPECT_EQ(read->titleOffset(), 3);
    EXPECT_EQ(badgePixels(read), 0);

    PaintCounter paints;
    read->installEventFilter(&paints);
    background->installEventFilter(&paints);
    struct Case {
        QRContext* context;
        quint32 count;
        bool drawn;
    };
    const Case cases[] = {
        {shown.get(), 313, false},   // the button being read: no count shows
        {other.get(), 1, true},      // a pill appears
        {other.get(), 1, false},     // the same count
        {other.get(), 2, true},      // a new number
        {other.get(), 0, true},      // the pill goes
    };
    for (const Case& c : cases) {
        c.context->setStatistic(QRContext::Statistic::UnreadMessages, c.count);
        paints.painted.clear();
        bar->refreshChannel(c.context);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        SCOPED_TRACE(c.context->contextName().toStdString() + " " + std::to_string(c.count));
        EXPECT_EQ(paints.painted.contains(bar->matrix()->buttonForChannel(c.context)), c.drawn);
    }

    // Read elsewhere, the channel's count shows on its button again.
    windows->toggleContext(other.get());
    shown->setStatistic(QRContext::Statistic::UnreadMessages, 4);
    EXPECT_EQ(read->unreadMessages(), 4u);
    EXPECT_EQ(background->unreadMessages(), 0u);
}

TEST_F(QRChannelsBarTest, ManyChannelsWrapAtTheScreensEdgeAndGrowThePanelDownward)
{
    QRChannelsBarController* bar = openBar();
    QWidget* panel = bar->window();
    const int screenRight = QGuiApplication::primaryScreen()->availableGeometry().right();
    const int firstHeight = panel->height();
    QList<IRCChannelPtr> channels;
    for (int i = 0; i < 14; ++i) {
        channels.append(joinedChannel(QStringLiteral("#c%1").arg(i)));
        bar->addChannel(channels.last().get());
    }
    int rows = 0;
    for (const QRChannelsBarCell* button : bar->matrix()->buttons()) {
        EXPECT_LE(button->mapToGlobal(QPoint(button->width() - 1, 0)).x(), screenRight);
        rows = std::max(rows, button->y() / QRChannelsBarCell::ButtonHeight + 1);
    }
    ASSERT_GE(rows, 2);
    EXPECT_EQ(panel->height(), firstHeight + (rows - 1) * QRChannelsBarCell::ButtonHeight);
    EXPECT_EQ(bar->matrix()->boundingRect().height(), rows * QRChannelsBarCell::ButtonHeight);

    // Removing buttons lays them out again and gives the room back.
    for (int i = 0; i < 13; ++i)
        bar->removeChannel(channels[i].get());
    ASSERT_EQ(bar->matrix()->buttons().size(), 1);
    EXPECT_EQ(bar->matrix()->buttons().first()->pos(), QPoint(0, 0));
    EXPECT_EQ(panel->height(), firstHeight);
    EXPECT_EQ(panel->width(), panel->minimumWidth());
}

TEST_F(QRChannelsBarTest, TheMainWindowKeepsTheBarInStep)
{
    QRChannelsBarController* bar = openBar();
    // A channel that opens gets its button and the selection; a query only its button.
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#joined"));
    EXPECT_EQ(titles(bar), QStringList{QStringLiteral("#joined")});
    EXPECT_EQ(bar->matrix()->selectedChannel(), channel.get());
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("bob"));
    EXPECT_EQ(titles(bar), (QStringList{QStringLiteral("#joined"), QStringLiteral("bob")}));
    EXPECT_EQ(bar->matrix()->selectedChannel(), channel.get());
    // The context the window shows is selected.
    windows->toggleContext(query.get());
    EXPECT_EQ(bar->matrix()->selectedChannel(), query.get());
    // One that closes loses its button.
    connection->removeChannel(query.get());
    EXPECT_EQ(titles(bar), QStringList{QStringLiteral("#joined")});

    // A context that is gone without a word leaves no button behind, and nothing to click.
    {
        const IRCChannelPtr fleeting = joinedChannel(QStringLiteral("#fleeting"));
        bar->addChannel(fleeting.get());
        connection->removeChannel(fleeting.get());
    }
    IRCChannelPtr lost = IRCChannel::channelWithName(QStringLiteral("#lost"));
    bar->addChannel(lost.get());
    lost.reset();
    flushMainThread();
    NotificationCenter::defaultCenter()->post(QuorConnectionController::ConnectionDidClose, nullptr);
    EXPECT_EQ(titles(bar), QStringList{QStringLiteral("#joined")});

    // The buttons of a closed connection go.
    NotificationCenter::defaultCenter()->post(QuorConnectionController::ConnectionDidClose, connection.get());
    EXPECT_TRUE(bar->matrix()->buttons().isEmpty());
}

TEST_F(QRChannelsBarTest, TheGripResizesWithinTheLimitsAndThePlaceIsKeptWhenTheBarCloses)
{
    QRChannelsBarController* bar = openBar();
    QWidget* panel = bar->window();
    panel->move(40, 60);
    const QSize start = panel->size();
    QRChannelsBarResizeButton* grip = bar->resizeButton();
    const QPoint corner = panel->geometry().bottomRight();
    grip->dragTo(corner);
    grip->dragTo(corner + QPoint(50, 0));
    grip->dragTo(corner + QPoint(50, 30));
    EXPECT_EQ(panel->size(), start + QSize(50, 30));
    // Back to the minimum width, and no further.
    grip->dragTo(corner + QPoint(0, 30));
    EXPECT_EQ(panel->width(), panel->minimumWidth());
    grip->dragTo(corner + QPoint(-40, 30));
    EXPECT_EQ(panel->width(), panel->minimumWidth());
    // At the minimum, a pointer inside the panel must come back past its edge before the panel
    // follows it again.
    grip->dragTo(corner + QPoint(-20, 30));
    EXPECT_EQ(panel->width(), panel->minimumWidth());
    grip->dragTo(corner + QPoint(10, 30));
    EXPECT_GT(panel->width(), panel->minimumWidth());
    grip->endDrag();

    // Closing saves the place and ends the bar; the next one opens there.
    const QPoint place = panel->pos();
    bar->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QRChannelsBarController::existingChannelsBar(), nullptr);
    EXPECT_TRUE(store->persistentValue(QRChannelsBarController::FrameKey).toString().startsWith(
        QStringLiteral("%1 %2 ").arg(place.x()).arg(place.y())));
    QRChannelsBarController* next = openBar();
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(next->window()->pos(), place);
    EXPECT_EQ(next->window()->width(), next->window()->minimumWidth());
}
