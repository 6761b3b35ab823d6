// The toolbar and the channels bar of the real program under Xvfb, against ngircd and irssi: the
// toolbar's connect item opens the quick connection sheet and connects, and then reads
// Disconnect; the join field joins channels irssi sees; a line irssi says in a channel that is
// not shown puts an orange badge on that channel's button in the channels bar, and a click on the
// button shows the channel and takes the badge off; the connect item then disconnects. Screenshots of each step are kept.
#include "QuorPeersFixture.h"
#include "toolbar/QRChannelsBarCell.h"

#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorToolbarPeersTest : public QuorPeersFixture {
protected:
    // The frame of one of quor's windows on the screen.
    QRect frameOf(const QString& window) const
    {
        const QString text = quor.xdotool({QStringLiteral("getwindowgeometry"), window});
        const QRegularExpressionMatch at = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)")).match(text);
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
        if (!at.hasMatch() || !size.hasMatch())
            return {};
        return {at.captured(1).toInt(), at.captured(2).toInt(), size.captured(1).toInt(), size.captured(2).toInt()};
    }

    // The main window is quor's largest window, the channels bar its smallest.
    QRect mainWindow() const { return pickWindow(true); }
    QRect channelsBar() const { return pickWindow(false); }
    QRect pickWindow(bool largest) const
    {
        QRect picked;
        for (const QString& id : quor.windows()) {
            const QRect frame = frameOf(id);
            const qint64 area = qint64(frame.width()) * frame.height();
            const qint64 pickedArea = qint64(picked.width()) * picked.height();
            if (frame.isValid() && (picked.isNull() || (largest ? area > pickedArea : area < pickedArea)))
                picked = frame;
        }
        return picked;
    }

    void clickAt(const QPoint& point) const
    {
        quor.xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
        QThread::msleep(200);
        quor.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // The toolbar's items, by where they stand in the main window (the default arrangement).
    void clickConnectionItem() const { clickAt(mainWindow().topLeft() + connectionItem); }
    // A click into the field selects the name joined before: the new one replaces it.
    void typeIntoJoinField(const QString& name) const
    {
        clickAt(mainWindow().topLeft() + joinField);
        quor.type(name);
    }

    // The pixels of the screenshot inside frame drawn in the badge's colour.
    static int badgePixels(const QString& screenshot, const QRect& frame)
    {
        const QImage image(screenshot);
        int count = 0;
        for (int y = frame.top(); y <= frame.bottom() && y < image.height(); ++y) {
            for (int x = frame.left(); x <= frame.right() && x < image.width(); ++x)
                count += image.pixelColor(x, y) == QRChannelsBarCell::BadgeColor;
        }
        return count;
    }

    QPoint connectionItem{30, 55};
    QPoint joinField{714, 33};
};

} // namespace

TEST_F(QuorToolbarPeersTest, TheConnectItemConnectsAndTheChannelsBarShowsABadgeForABackgroundChannel)
{
    ASSERT_TRUE(irssi->join(QStringLiteral("#side")));
    // The favourites drawer stays closed: it widens the main window over the bar's place, and no
    // window manager runs here to keep the bar above it.
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("OpenChannelsBar"), true},
                                       {QStringLiteral("ShowFavorites"), false},
                                       {QStringLiteral("QuorChannelsBarWindow"), QStringLiteral("990 120 130 30")}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    QThread::msleep(1500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("toolbar-offline")).isEmpty());

    // Connect: the quick connection sheet, filled in, connects.
    clickConnectionItem();
    ASSERT_TRUE(windowShown(QStringLiteral("Connect to a server"))) << quor.output().toStdString();
    QThread::msleep(500);
    fillQuickConnectionSheet(QStringLiteral("toolbar"), QStringLiteral("Tool Bar"));
    quor.key(QStringLiteral("Return"));
    ASSERT_TRUE(onServer(QStringLiteral("toolbar"))) << irssi->logs().toStdString() << quor.output().toStdString();
    QThread::msleep(1000);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("toolbar-registered")).isEmpty());

    // The join field joins #quor, then #side, which is then shown: #quor is in the background.
    typeIntoJoinField(QStringLiteral("#quor"));
    ASSERT_TRUE(joined(QStringLiteral("toolbar"))) << irssi->logs().toStdString();
    // The channel's own lines that follow a join land while #quor is still shown.
    QThread::msleep(3000);
    typeIntoJoinField(QStringLiteral("#side"));
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#side")).contains(QStringLiteral("-!- toolbar [")); },
                          15000))
        << irssi->logs().toStdString();
    QThread::msleep(2500);
    const QRect bar = channelsBar();
    ASSERT_TRUE(bar.isValid());
    ASSERT_NE(bar, mainWindow());
    EXPECT_EQ(badgePixels(quor.screenshot(QStringLiteral("channels-bar-before")), bar), 0);

    irssi->type(QStringLiteral("/msg #quor a line for the background"));
    irssi->type(QStringLiteral("/msg #quor and another one"));
    QString shot;
    EXPECT_TRUE(waitUntil([&] {
        shot = quor.screenshot(QStringLiteral("channels-bar-badge"));
        return badgePixels(shot, bar) > 50;
    }, 15000)) << shot.toStdString();

    // Clicking #quor's button (the first) shows #quor in the main window: its lines are read, the
    // badge goes.
    clickAt(bar.topLeft() + QPoint(75, 15));
    EXPECT_TRUE(waitUntil([&] {
        shot = quor.screenshot(QStringLiteral("channels-bar-clicked"));
        return badgePixels(shot, bar) == 0;
    }, 15000)) << shot.toStdString();

    // Disconnect: the session quits.
    clickConnectionItem();
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    QThread::msleep(1000);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("toolbar-disconnected")).isEmpty());
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    // The join field's channels, newest first, were saved with the settings at the quit.
    EXPECT_EQ(quor.readPreferences().value(QStringLiteral("RecentChannels")).toStringList(),
              (QStringList{QStringLiteral("#side"), QStringLiteral("#quor")}));
}
