// The main window keeping up with what happens to its channels and queries, in the real program
// under Xvfb against ngircd and irssi: leaving a channel or closing a query shows the row that took
// its place, not the last one; a kick takes the user out of the users list; a query follows its
// peer's new nick; the recent channels of the join field are offered only while a connection can
// join them. Rows, menu items and their state are what the program's test probe reports.
#include "ClosedPort.h"
#include "QuorPeersFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorOutlineFollowsPeersTest : public QuorPeersFixture {
protected:
    std::optional<ShownItems> outline() const { return quor.itemView(QStringLiteral("QRChannelTable")); }
    // The outline's rows, top to bottom.
    QStringList rowNames() const
    {
        QStringList names;
        if (const std::optional<ShownItems> shown = outline()) {
            for (const ShownRow& row : shown->rows)
                names.append(row.cells.value(0));
        }
        return names;
    }
    QString selectedRow() const
    {
        if (const std::optional<ShownItems> shown = outline()) {
            for (const ShownRow& row : shown->rows) {
                if (row.selected)
                    return row.cells.value(0);
            }
        }
        return {};
    }
    bool rowsAre(const QStringList& names) const
    {
        return waitUntil([&] { return rowNames().mid(1) == names; }, 15000);
    }
    // Clicks the row of name until it is the one shown (a click that only selects the row).
    testing::AssertionResult show(const QString& name) const
    {
        return quor.clickUntil(
            [&]() -> std::optional<QPoint> {
                const std::optional<ShownItems> shown = outline();
                const ShownRow* row = shown ? shown->find(name) : nullptr;
                return row ? std::optional<QPoint>(row->rect.center()) : std::nullopt;
            },
            [&] { return selectedRow() == name && quor.viewOf(name).has_value(); });
    }
    bool usersListHas(const QString& nick) const
    {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        return users && users->find(nick);
    }
};

} // namespace

TEST_F(QuorOutlineFollowsPeersTest, LeavingOrClosingShowsTheRowThatTookItsPlace)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.type(QStringLiteral("/join #one")));
    ASSERT_TRUE(rowsAre({QStringLiteral("#quor"), QStringLiteral("#one")})) << rowNames().join(u' ').toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("/join #two")));
    ASSERT_TRUE(rowsAre({QStringLiteral("#quor"), QStringLiteral("#one"), QStringLiteral("#two")}))
        << rowNames().join(u' ').toStdString();

    // Leaving the first channel shows the one below it (the last row is another).
    ASSERT_TRUE(show(QStringLiteral("#quor")));
    ASSERT_TRUE(quor.type(QStringLiteral("/part #quor")));
    ASSERT_TRUE(rowsAre({QStringLiteral("#one"), QStringLiteral("#two")})) << rowNames().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return selectedRow() == QStringLiteral("#one"); }, 15000))
        << selectedRow().toStdString();
    EXPECT_TRUE(quor.viewOf(QStringLiteral("#one")).has_value());

    // Three queries; closing the first (Ctrl+W) shows the one that took its row.
    ASSERT_TRUE(quor.type(QStringLiteral("/query irssi")));
    ASSERT_TRUE(quor.type(QStringLiteral("/query nobody")));
    ASSERT_TRUE(quor.type(QStringLiteral("/query third")));
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("third")); }, 15000))
        << rowNames().join(u' ').toStdString();
    const QStringList before = rowNames();
    const qsizetype closed = before.indexOf(QStringLiteral("irssi"));
    ASSERT_GE(closed, 0);
    ASSERT_LT(closed + 1, before.size() - 1) << "the row below the query closed is the last: "
                                             << before.join(u' ').toStdString();
    const QString next = before.at(closed + 1);
    ASSERT_TRUE(show(QStringLiteral("irssi")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+w")));
    ASSERT_TRUE(waitUntil([&] { return !rowNames().contains(QStringLiteral("irssi")); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return selectedRow() == next; }, 15000))
        << selectedRow().toStdString() << " of " << rowNames().join(u' ').toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// The server ends and starts again under a session in two channels: the program reconnects and
// joins both again, and the window still shows the channel the user was in, so the next line typed
// goes there, as another client in the channel sees. A channel the user joins by typing comes
// forward.
TEST_F(QuorOutlineFollowsPeersTest, AReconnectLeavesTheUserInTheChannelTheyWereIn)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(quor.type(QStringLiteral("/join #logtest")));
    ASSERT_TRUE(rowsAre({QStringLiteral("#quor"), QStringLiteral("#logtest")})) << rowNames().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return selectedRow() == QStringLiteral("#logtest"); }, 15000))
        << selectedRow().toStdString();
    ASSERT_TRUE(show(QStringLiteral("#quor")));

    const quint16 port = server->port();
    server->stop();
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("Disconnected from 127.0.0.1"), 30000));
    QString why;
    ASSERT_TRUE(server->start(Peers::findProgram(QStringLiteral("ngircd")),
                              {QStringLiteral("-n"), QStringLiteral("-f"), server->filePath(QStringLiteral("ngircd.conf"))},
                              port, &why))
        << why.toStdString();
    // The first irssi lost the server too: another one takes its place, in both channels.
    irssi = IrssiPeer::start(port, QStringLiteral("irssi"), &why);
    ASSERT_TRUE(irssi) << why.toStdString();
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    ASSERT_TRUE(irssi->join(QStringLiteral("#logtest")));
    const auto isIn = [&](const QString& channel) {
        const std::optional<QStringList> names = irssi->names(channel);
        return names && names->contains(QStringLiteral("quor"));
    };
    ASSERT_TRUE(waitUntil([&] { return isIn(QStringLiteral("#quor")) && isIn(QStringLiteral("#logtest")); }, 90000))
        << irssi->logs().toStdString();
    // The window has taken #logtest's join: its row counts the two members the join's names gave.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownItems> shown = outline();
        const ShownRow* row = shown ? shown->find(QStringLiteral("#logtest")) : nullptr;
        return row && row->cells.value(1) == QStringLiteral("2");
    }, 30000)) << rowNames().join(u' ').toStdString();

    ASSERT_TRUE(quor.type(QStringLiteral("back after the server came back")));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("back after the server came back"));
    }, 15000)) << "#quor: " << irssi->windowLog(QStringLiteral("#quor")).toStdString()
               << "\nirssi: " << irssi->logs().toStdString();
    EXPECT_EQ(selectedRow(), QStringLiteral("#quor"));
    EXPECT_TRUE(quor.viewOf(QStringLiteral("#quor")).has_value());

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// A server typed in the console: its connection is shown at once, so one that is refused says
// so where the user looks; one written "host:port", as other clients take it, connects.
TEST_F(QuorOutlineFollowsPeersTest, ANewServerIsShownAtOnceAndHostColonPortConnects)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("typed")}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const auto shownViewHas = [&](const QString& text) {
        return waitUntil([&] {
            for (const ShownView& view : quor.views()) {
                if (view.find(text))
                    return true;
            }
            return false;
        });
    };
    ASSERT_TRUE(quor.type(QStringLiteral("/server 127.0.0.1 %1").arg(closed.port())));
    EXPECT_TRUE(shownViewHas(QStringLiteral("Connection refused"))) << selectedRow().toStdString();
    EXPECT_EQ(selectedRow(), QStringLiteral("127.0.0.1"));

    ASSERT_TRUE(quor.type(QStringLiteral("/server 127.0.0.1:%1").arg(server->port())));
    ASSERT_TRUE(onServer(QStringLiteral("typed"))) << irssi->logs().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("/join #quor")));
    EXPECT_TRUE(joined(QStringLiteral("typed"))) << irssi->logs().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorOutlineFollowsPeersTest, AQueryFollowsItsPeersNickAndAKickTakesTheUserOutOfTheList)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return usersListHas(QStringLiteral("quor")) && usersListHas(QStringLiteral("irssi")); },
                          15000));
    // A query with irssi, renamed by irssi's NICK (seen through #quor), shows the new name in the
    // outline.
    ASSERT_TRUE(quor.type(QStringLiteral("/query irssi")));
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("irssi")); }, 15000))
        << rowNames().join(u' ').toStdString();
    irssi->type(QStringLiteral("/nick irssi2"));
    EXPECT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("irssi2")); }, 15000))
        << rowNames().join(u' ').toStdString();
    EXPECT_FALSE(rowNames().contains(QStringLiteral("irssi")));

    // irssi made #quor: its operator kicks quor, while #quor is shown.
    ASSERT_TRUE(show(QStringLiteral("#quor")));
    ASSERT_TRUE(waitUntil([&] { return usersListHas(QStringLiteral("quor")); }, 15000));
    irssi->type(QStringLiteral("/kick #quor quor out you go"));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("out you go"))) << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !usersListHas(QStringLiteral("quor")); }, 15000))
        << "the users list still lists the user who was kicked";
    quor.screenshot(QStringLiteral("kicked"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorOutlineFollowsPeersTest, RecentChannelsAreOfferedOnlyWhileAConnectionCanJoin)
{
    startWithDrawer({{QStringLiteral("RecentChannels"), QStringList{QStringLiteral("#two")}}});
    if (HasFatalFailure())
        return;
    // The recent channels of the join field, and whether they can be chosen. The menu's button
    // sits at the field's left end; a click that opens a menu is made again should it be lost.
    const auto recentItems = [&](QList<ShownMenuItem>* items) {
        std::optional<ShownWidget> field;
        if (!waitUntil([&] { return (field = quor.widgetNamed(QStringLiteral("QuorJoinField"))).has_value(); }, 15000))
            return testing::AssertionFailure() << "the join field is not shown";
        return quor.clickUntil(QPoint(field->rect.left() + 9, field->rect.center().y()), [&] {
            const std::optional<ShownWidget> menu = quor.openMenu();
            if (!menu || menu->name != QStringLiteral("QuorRecentChannels"))
                return false;
            *items = menu->items;
            return true;
        });
    };
    const auto enabled = [](const QList<ShownMenuItem>& items, const QString& text) {
        for (const ShownMenuItem& item : items) {
            if (item.text.trimmed() == text)
                return std::optional<bool>(item.enabled);
        }
        return std::optional<bool>();
    };
    const auto registered = [&](const QString& nick) {
        return waitUntil([&] {
            const std::optional<ShownWidget> button = quor.widgetNamed(QStringLiteral("nickButton"));
            return button && button->text == nick;
        }, 30000);
    };

    // Registered: the channel is offered, and choosing it joins it.
    ASSERT_TRUE(registered(QStringLiteral("quor")));
    QList<ShownMenuItem> items;
    ASSERT_TRUE(recentItems(&items)) << "the recent channels menu did not open";
    EXPECT_EQ(enabled(items, QStringLiteral("#two")), std::optional<bool>(true));
    EXPECT_EQ(enabled(items, QStringLiteral("Clear Menu")), std::optional<bool>(true));
    for (const ShownMenuItem& item : items) {
        if (item.text.trimmed() == QStringLiteral("#two"))
            ASSERT_TRUE(quor.clickOnce(item.rect.center()));
    }
    EXPECT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("#two")); }, 15000))
        << rowNames().join(u' ').toStdString();

    // No connection any more: nothing to join on.
    ASSERT_TRUE(quor.type(QStringLiteral("/quit")));
    ASSERT_TRUE(registered(QStringLiteral("????"))) << "the connection is still shown";
    ASSERT_TRUE(recentItems(&items)) << "the recent channels menu did not open";
    quor.screenshot(QStringLiteral("recent-channels-unconnected"));
    EXPECT_EQ(enabled(items, QStringLiteral("#two")), std::optional<bool>(false));
    EXPECT_EQ(enabled(items, QStringLiteral("Clear Menu")), std::optional<bool>(false));
    EXPECT_TRUE(quor.keyUntil(QStringLiteral("Escape"), [&] { return !quor.openMenu(); }));

    quor.sendSignal(SIGTERM);
    quor.waitForExit(30000);
}
