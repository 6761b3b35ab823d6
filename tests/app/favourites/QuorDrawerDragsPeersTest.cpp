// The drawer's drags in the real program under Xvfb, against ngircd and irssi, with the mouse as a
// person moves it (xdotool): irssi's row of the users table dropped on the Ignores list puts
// irssi on the connection's ignore list, and what irssi says in the channel is not shown; the
// entry dragged from the list onto the desktop is removed, and irssi's next line is shown again.
// The same for the Notifies list: irssi dropped there is watched (the list's file says so and
// the drawer marks irssi on line), and dragged out it is no longer. A row dropped back on its own
// list changes nothing. Where the rows are is asked of the program (its test probe). Screenshots
// of both lists with the entries go to the test output folder.
#include "PythonTools.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "DrawerOnScreen.h"

#include <QFile>
#include <QJsonArray>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

class QuorDrawerDragsPeersTest : public QuorPeersFixture {
protected:
    void startQuor()
    {
        startWithDrawer();
        if (HasFatalFailure())
            return;
        m_window = DrawerOnScreen::findWindow(quor);
        ASSERT_GT(m_window.width(), 0);
        // irssi made #quor: its row in the users table carries the operator's mark.
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
            const ShownRow* row = users ? users->find(QStringLiteral("irssi")) : nullptr;
            if (row && row->cells.value(0) == QStringLiteral("@"))
                m_irssiRow = users->cellOf(QStringLiteral("irssi")).center();
            return !m_irssiRow.isNull();
        }, 20000)) << "irssi's row is not shown";
    }

    // Shows the selector's row (2 notifies, 3 ignores).
    void choose(int row) { ASSERT_TRUE(DrawerOnScreen::choose(quor, row)) << "the selector's row is not chosen"; }

    // The list under the selector, and the texts of its rows' first cell with text.
    ShownItems list() const { return DrawerOnScreen::list(quor).value_or(ShownItems{}); }
    QStringList listNicks() const
    {
        QStringList nicks;
        for (const ShownRow& row : list().rows) {
            for (const QString& cell : row.cells) {
                if (!cell.isEmpty()) {
                    nicks.append(cell);
                    break;
                }
            }
        }
        return nicks;
    }
    // Where irssi's row of the users table is now (the window may have moved since it was shown).
    QPoint irssiRow() const
    {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        return users && users->find(QStringLiteral("irssi")) ? users->cellOf(QStringLiteral("irssi")).center() : QPoint();
    }
    // A point in the list's first row, and in its free part below.
    QPoint listFirstRow() const
    {
        const ShownItems shown = list();
        return shown.rows.isEmpty() ? QPoint() : shown.rows.first().rect.center();
    }
    QPoint listFreePart() const { return DrawerOnScreen::listFreePart(list()); }
    // A point of the desktop, outside the window.
    QPoint desktop() const
    {
        const QRect window = DrawerOnScreen::findWindow(quor);
        return window.bottom() < 760 ? QPoint(window.center().x(), 790) : QPoint(window.left() / 2 + 2, 400);
    }

    // A point where() finds, waited for (a busy program may not answer the probe at once).
    static QPoint found(const std::function<QPoint()>& where)
    {
        QPoint point;
        waitUntil([&] { return !(point = where()).isNull(); }, 15000);
        return point;
    }
    // What the window shows, for a failure's message: the contexts of the message views, and the
    // rows of the users table and of the drawer's list (a chosen row marked with *).
    std::string shown() const
    {
        QStringList parts;
        for (const ShownView& view : quor.views())
            parts.append(QStringLiteral("the view of ") + view.context);
        for (const QString& name : {QStringLiteral("QRUsersTable"), QStringLiteral("QRDrawerTable")}) {
            QStringList rows;
            if (const std::optional<ShownItems> items = quor.itemView(name)) {
                for (const ShownRow& row : items->rows)
                    rows.append(row.cells.join(QLatin1Char(' ')).trimmed() + (row.selected ? QStringLiteral("*") : QString()));
            }
            parts.append(name + QStringLiteral(" [") + rows.join(QStringLiteral(", ")) + QLatin1Char(']'));
        }
        return parts.join(QStringLiteral("; ")).toStdString();
    }

    // Whether the row shown at point is the only chosen row of its list.
    bool chosenAlone(const QPoint& point) const
    {
        for (const ShownItems& items : quor.itemViews()) {
            if (!items.viewport.contains(point))
                continue;
            int chosen = 0;
            bool pointChosen = false;
            for (const ShownRow& row : items.rows) {
                chosen += row.selected ? 1 : 0;
                pointChosen = pointChosen || (row.selected && row.rect.contains(point));
            }
            return pointChosen && chosen == 1;
        }
        return false;
    }

    // Drags from where from() is to where to() is, each asked again before every try: the window
    // can lay out again between tries (a row that moved), and a stale point drags nothing.
    // landed() tells whether the drag's work is shown (none: the drag changes nothing to see).
    void drag(const std::function<QPoint()>& from, const std::function<QPoint()>& to,
              const std::function<bool()>& landed = {}) const
    {
        for (int attempt = 0;; ++attempt) {
            const QPoint start = found(from);
            ASSERT_FALSE(start.isNull()) << "nothing to drag from; the window shows " << shown();
            if (DrawerOnScreen::drag(quor, start, found(to)))
                return;
            // The probe saw no drag run from the press to the release. A loaded program can start
            // one late: Escape ends it while it runs; one that ended with a drop may have done its
            // work, and is not made again.
            ASSERT_TRUE(quor.keyUntil(QStringLiteral("Escape"), [&] { return !quor.dragging(); })) << "a drag does not end";
            if (landed && landed())
                return;
            if (attempt == 3) {
                quor.screenshot(QStringLiteral("drag-not-run"));
                FAIL() << "the drag did not run; the window shows " << shown();
            }
            // The press that started no drag may have swept a selection over other rows: a click
            // leaves the row the only one chosen, so only it is dragged. The click lands beside
            // the next press's place, further than a double click reaches: a press where a click
            // just was is a double click, which opens a query with a member of the users table.
            const QPoint row = found(from);
            ASSERT_FALSE(row.isNull()) << "nothing to drag from; the window shows " << shown();
            ASSERT_TRUE(quor.clickUntil(row - QPoint(8, 0), [&] { return chosenAlone(row); }))
                << "the row is not chosen alone; the window shows " << shown();
        }
    }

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

    // Whether the notify list marks a row on line (only an on-line server row has an icon).
    bool listShowsOnLine() const
    {
        for (const ShownRow& row : list().rows) {
            if (row.icons.value(0))
                return true;
        }
        return false;
    }

    QRect m_window;
    QPoint m_irssiRow;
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

    choose(3);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(listNicks().isEmpty()) << listNicks().join(QLatin1Char(',')).toStdString();
    drag([&] { return irssiRow(); }, [&] { return listFreePart(); }, [&] { return !listNicks().isEmpty(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return listNicks().size() == 1 && listNicks().first().contains(QStringLiteral("irssi")); },
                          15000))
        << listNicks().join(QLatin1Char(',')).toStdString();
    quor.screenshot(QStringLiteral("drawer-ignores-irssi"));
    ASSERT_TRUE(irssiSays(QStringLiteral("while ignored")));
    EXPECT_FALSE(someFileContains(quor.logsDir(), QStringLiteral("while ignored")));

    // Dropped back on its own list the entry stays, and nothing is added: no second row.
    const QStringList ignored = listNicks();
    drag([&] { return listFirstRow(); }, [&] { return listFreePart(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(irssiSays(QStringLiteral("still ignored")));
    EXPECT_FALSE(someFileContains(quor.logsDir(), QStringLiteral("still ignored")));
    EXPECT_EQ(listNicks(), ignored);

    drag([&] { return listFirstRow(); }, [&] { return desktop(); }, [&] { return listNicks().isEmpty(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return listNicks().isEmpty(); }, 10000))
        << listNicks().join(QLatin1Char(',')).toStdString() << quor.output().toStdString();
    ASSERT_TRUE(irssiSays(QStringLiteral("shown again")));
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("shown again"))) << quor.output().toStdString();
    quor.screenshot(QStringLiteral("drawer-ignores-removed"));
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
    // A line from irssi has come through: the channel and its users table have settled, so
    // irssi's row stays where it is read.
    ASSERT_TRUE(irssiSays(QStringLiteral("before the watch")));
    choose(2);
    ASSERT_FALSE(HasFatalFailure());
    drag([&] { return irssiRow(); }, [&] { return listFreePart(); }, [&] { return !list().rows.isEmpty(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return watchedNicks() == QStringList{QStringLiteral("irssi")}; }, 15000))
        << watchedNicks().join(QLatin1Char(',')).toStdString();
    // The poller asks the server and finds irssi on line: said on the console, marked in the list.
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is on")); }, 20000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return listShowsOnLine(); }, 10000)) << "irssi is not marked on line";
    quor.screenshot(QStringLiteral("drawer-notifies-irssi"));

    // Dropped back on its own list: still the one entry.
    drag([&] { return listFirstRow(); }, [&] { return listFreePart(); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(watchedNicks(), QStringList{QStringLiteral("irssi")});
    EXPECT_EQ(listNicks().count(QStringLiteral("irssi")), 1) << listNicks().join(QLatin1Char(',')).toStdString();

    drag([&] { return listFirstRow(); }, [&] { return desktop(); }, [&] { return list().rows.isEmpty(); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitUntil([&] { return watchedNicks().isEmpty(); }, 15000))
        << watchedNicks().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(waitUntil([&] { return list().rows.isEmpty(); }, 10000));
    quor.screenshot(QStringLiteral("drawer-notifies-removed"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
