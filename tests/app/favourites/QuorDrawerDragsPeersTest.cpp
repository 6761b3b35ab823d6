// The drawer's drags in the real program under Xvfb, against ngircd and irssi, with the mouse as a
// person moves it (xdotool): irssi's row of the users table dropped on the Ignores list puts
// irssi on the connection's ignore list, and what irssi says in the channel is not shown; the
// entry dragged from the list onto the desktop is removed, and irssi's next line is shown again.
// The same for the Notifies list: irssi dropped there is watched (the list's file says so and
// the drawer marks irssi on line), and dragged out it is no longer. A row dropped back on its own
// list changes nothing. Screenshots of both lists with the entries, and of the poof when the
// screenshot catches it, go to the test output folder.
#include "PythonTools.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "favourites/DrawerOnScreen.h"
#include "outline/QRUsersTableModel.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using DrawerOnScreen::pixelsOf;

class QuorDrawerDragsPeersTest : public QuorPeersFixture {
protected:
    void startQuor()
    {
        startWithDrawer();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(findWindow());
        // irssi made #quor: its row in the users table carries the operator's mark.
        IRCUser op;
        op.setChanOp(true);
        QList<QPoint> mark;
        ASSERT_TRUE(waitUntil([&] {
            mark = pixelsOf(QImage(quor.screenshot(QStringLiteral("drawer-started"))), QRUsersTableModel::markColor(op),
                            m_window);
            return mark.size() > 3;
        }, 20000)) << "irssi's row is not shown";
        m_irssiRow = QPoint(mark.first().x() + 30, mark.first().y() + 3);
        ASSERT_TRUE(findSelector());
        m_listTop = listTop();
    }

    bool findWindow()
    {
        m_window = DrawerOnScreen::findWindow(quor);
        return m_window.width() > 0;
    }

    bool findSelector()
    {
        m_selector = std::make_unique<DrawerOnScreen::Selector>(quor, m_window);
        return m_selector->find();
    }

    // The middle of the selector's row (0 channels ... 3 ignores).
    QPoint selectorRow(int row) const { return m_selector->row(row); }
    // The top of the first row of the list under the selector, measured while the list is empty.
    int listTop() const { return m_selector->listTop(m_window.right() - 60); }
    // A point in the list's first row, or in its free part below.
    QPoint listFirstRow() const { return {m_window.right() - 150, m_listTop + 7}; }
    QPoint listFreePart() const { return {m_window.right() - 100, m_listTop + 150}; }
    // A point of the desktop, outside the window.
    QPoint desktop() const
    {
        return m_window.bottom() < 760 ? QPoint(m_window.center().x(), 790) : QPoint(m_window.left() / 2 + 2, 400);
    }

    // Whether the list under the selector shows a row's text or selection (dark pixels, darker
    // than the rows' two colours) between from and to pixels below the top of its first row.
    bool textInListBand(int from, int to) const
    {
        const QImage shot(quor.screenshot(QStringLiteral("drawer-list-band")));
        for (int y = m_listTop + from; y <= m_listTop + to; ++y) {
            for (int x = m_window.right() - 250; x < m_window.right() - 10; ++x) {
                if (qGray(shot.pixel(x, y)) < 160)
                    return true;
            }
        }
        return false;
    }

    void click(const QPoint& at) const { DrawerOnScreen::click(quor, at); }
    void drag(const QPoint& from, const QPoint& to) const { DrawerOnScreen::drag(quor, from, to); }

    // irssi says text in #quor, then sends a notice there, which an ignore of public lines lets
    // through: once the notice is shown, the line was shown or not for good.
    bool irssiSays(const QString& text)
    {
        irssi->type(QStringLiteral("/msg #quor ") + text);
        const QString marker = QStringLiteral("notice number %1").arg(++m_notices);
        irssi->type(QStringLiteral("/notice #quor ") + marker);
        return waitUntil([&] { return someFileContains(quor.logsDir(), marker); }, 20000);
    }

    // The nicks of the notify list's file as plistlib reads it.
    QStringList watchedNicks() const
    {
        QStringList nicks;
        const QString path = quor.dataDir() + QStringLiteral("/Notifies.plist");
        if (!QFile::exists(path))
            return nicks;
        const QJsonArray list =
            plistlibDump(path)[QStringLiteral("v")].toObject()[QStringLiteral("Notifies")].toObject()[QStringLiteral("v")].toArray();
        for (const QJsonValue& entry : list)
            nicks.append(entry.toObject()[QStringLiteral("v")].toObject()[QStringLiteral("Nick")].toObject()[QStringLiteral("v")].toString());
        return nicks;
    }

    QRect m_window;
    QPoint m_irssiRow;
    std::unique_ptr<DrawerOnScreen::Selector> m_selector;
    int m_listTop = -1;
    int m_notices = 0;
};

} // namespace

TEST_F(QuorDrawerDragsPeersTest, IrssiDroppedOnTheIgnoresListIsNotShownUntilDraggedOutAgain)
{
    startQuor();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(irssiSays(QStringLiteral("before the ignore")));
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("before the ignore")));

    click(selectorRow(3));
    drag(m_irssiRow, listFreePart());
    QThread::msleep(1000);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("drawer-ignores-irssi")).isEmpty());
    ASSERT_TRUE(irssiSays(QStringLiteral("while ignored")));
    EXPECT_FALSE(someFileContains(quor.logsDir(), QStringLiteral("while ignored")));

    // Dropped back on its own list the entry stays, and nothing is added: no second row.
    drag(listFirstRow(), listFreePart());
    QThread::msleep(800);
    ASSERT_TRUE(irssiSays(QStringLiteral("still ignored")));
    EXPECT_FALSE(someFileContains(quor.logsDir(), QStringLiteral("still ignored")));
    EXPECT_TRUE(textInListBand(0, 14));
    EXPECT_FALSE(textInListBand(15, 60));

    drag(listFirstRow(), desktop());
    quor.screenshot(QStringLiteral("drawer-ignores-poof"));
    ASSERT_TRUE(waitUntil([&] { return !textInListBand(0, 60); }, 10000)) << quor.output().toStdString();
    ASSERT_TRUE(irssiSays(QStringLiteral("shown again")));
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("shown again"))) << quor.output().toStdString();
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("drawer-ignores-removed")).isEmpty());
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorDrawerDragsPeersTest, IrssiDroppedOnTheNotifyListIsWatchedUntilDraggedOutAgain)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    startQuor();
    if (HasFatalFailure())
        return;
    click(selectorRow(2));
    drag(m_irssiRow, listFreePart());
    ASSERT_TRUE(waitUntil([&] { return watchedNicks() == QStringList{QStringLiteral("irssi")}; }, 15000))
        << watchedNicks().join(QLatin1Char(',')).toStdString();
    // The poller asks the server and finds irssi on line: said on the console, marked in the list.
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is on")); }, 20000))
        << quor.output().toStdString();
    const QColor green(0x3C, 0xC8, 0x3C);
    const QRect drawer(m_window.right() - 250, m_window.top(), 250, m_window.height());
    EXPECT_TRUE(waitUntil([&] {
        return pixelsOf(QImage(quor.screenshot(QStringLiteral("drawer-notifies-irssi"))), green, drawer).size() > 10;
    }, 10000));

    drag(listFirstRow(), listFreePart());
    QThread::msleep(800);
    EXPECT_EQ(watchedNicks(), QStringList{QStringLiteral("irssi")});

    drag(listFirstRow(), desktop());
    QThread::msleep(100);
    quor.screenshot(QStringLiteral("drawer-notifies-poof"));
    EXPECT_TRUE(waitUntil([&] { return watchedNicks().isEmpty(); }, 15000))
        << watchedNicks().join(QLatin1Char(',')).toStdString();
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("drawer-notifies-removed")).isEmpty());
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
