// The channel bar of the real program under Xvfb, against ngircd and irssi. Through a relay whose
// delay the test sets: the lag meter fills to about a quarter when the server's answers come 2.5 s
// late and empties again when they come at once; a click on the "m" disc sends the MODE irssi
// sees, and the disc lights. Directly: the users table marks the member irssi makes operator and
// voices; resting the mouse on a nick shows the user tip; the channel's row dropped back on the
// outline does nothing, dropped outside the window it asks for a window of its own; a right click
// on a member runs the script's users-list popup with that member's nick; a member dragged from the
// users list onto another channel's row is invited there. The screenshots are kept.
#include "PythonTools.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Accepts on argv[1] and connects each client to 127.0.0.1:argv[2]; what the server sends is
// handed on, in order, as many seconds after it came as the file argv[3] says at that moment.
const char* const delayRelay = R"(
import socket, sys, threading, time, collections
listen = socket.socket(); listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listen.bind(("127.0.0.1", int(sys.argv[1]))); listen.listen(4)
def delay():
    try: return float(open(sys.argv[3]).read().strip() or 0)
    except (OSError, ValueError): return 0.0
def close(*socks):
    for s in socks:
        try: s.shutdown(socket.SHUT_RDWR)
        except OSError: pass
def upstream(a, b):
    try:
        while True:
            data = a.recv(4096)
            if not data: break
            b.sendall(data)
    except OSError: pass
    close(a, b)
def downstream(a, b):
    queue = collections.deque(); cond = threading.Condition(); done = [False]
    def sender():
        while True:
            with cond:
                while not queue and not done[0]: cond.wait()
                if not queue: break
                due, data = queue.popleft()
            wait = due - time.time()
            if wait > 0: time.sleep(wait)
            try: b.sendall(data)
            except OSError: break
        close(a, b)
    threading.Thread(target=sender, daemon=True).start()
    try:
        while True:
            data = a.recv(4096)
            if not data: break
            with cond: queue.append((time.time() + delay(), data)); cond.notify()
    except OSError: pass
    with cond: done[0] = True; cond.notify()
while True:
    client, _ = listen.accept()
    server = socket.create_connection(("127.0.0.1", int(sys.argv[2])))
    threading.Thread(target=upstream, args=(client, server), daemon=True).start()
    threading.Thread(target=downstream, args=(server, client), daemon=True).start()
)";

class QRChannelBarPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        if (!hasPython())
            GTEST_SKIP() << "python3 is not installed";
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("discs")}}));
    }

    // The users table's row of nick once it shows that status mark.
    std::optional<ShownRow> member(const QString& nick, const QString& mark) const
    {
        std::optional<ShownRow> row;
        waitUntil([&] {
            const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
            const ShownRow* found = users ? users->find(nick) : nullptr;
            if (found && found->cells.value(0) == mark)
                row = *found;
            return row.has_value();
        }, 15000);
        return row;
    }
    // The outline's row of the context named name once condition holds for it.
    std::optional<ShownRow> outlineRow(const QString& name, const std::function<bool(const ShownRow&)>& condition) const
    {
        std::optional<ShownRow> row;
        waitUntil([&] {
            const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
            const ShownRow* found = outline ? outline->find(name) : nullptr;
            if (found && condition(*found))
                row = *found;
            return row.has_value();
        }, 15000);
        return row;
    }
    // The place of the name cell of an outline row.
    static QRect nameCell(const ShownRow& row, const QString& name)
    {
        return row.cellRects.value(row.cells.indexOf(name));
    }
    // The lag meter once condition holds for it.
    std::optional<ShownWidget> meter(const std::function<bool(const ShownWidget&)>& condition, int timeoutMs) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            const std::optional<ShownWidget> shown = quor.widget(QStringLiteral("QRLagMeterModeView"));
            if (shown && condition(*shown))
                found = shown;
            return found.has_value();
        }, timeoutMs);
        return found;
    }

    // A drag with the mouse as a person makes it, ended before the next step.
    void drag(const QPoint& from, const QPoint& to) const { ASSERT_TRUE(quor.drag(from, to)); }

};

} // namespace

TEST_F(QRChannelBarPeersTest, TheLagMeterFollowsTheRelaysDelayAndTheMDiscSendsTheMode)
{
    RunningPeer relay;
    ASSERT_TRUE(relay.writeFile(QStringLiteral("relay.py"), QString::fromUtf8(delayRelay)));
    const QString delayFile = relay.filePath(QStringLiteral("delay"));
    ASSERT_TRUE(relay.writeFile(QStringLiteral("delay"), QStringLiteral("0")));
    const quint16 port = Peers::freePort();
    QString why;
    ASSERT_TRUE(relay.start(pythonProgram(),
                            {relay.filePath(QStringLiteral("relay.py")), QString::number(port),
                             QString::number(server->port()), delayFile},
                            port, &why))
        << why.toStdString();
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(port)}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("discs"))) << irssi->logs().toStdString();

    // The next lag probe (one every 30 s) comes back 2.5 s late: a quarter of the meter.
    ASSERT_TRUE(relay.writeFile(QStringLiteral("delay"), QStringLiteral("2.5")));
    const std::optional<ShownWidget> late = meter([](const ShownWidget& m) { return m.meterWidth > 10; }, 75000);
    ASSERT_TRUE(late) << "the meter did not fill";
    quor.screenshot(QStringLiteral("lagmeter-late"));
    // The lag is at least the relay's delay (a busy machine only adds to it); the meter's fill is
    // that lag's share of its 10 seconds.
    EXPECT_GE(late->lag, 2.4);
    const int quarter = late->thickness / 4;
    EXPECT_GE(late->meterWidth, quarter - 4) << late->meterWidth;
    EXPECT_LE(late->meterWidth, int(late->thickness * std::min(late->lag, 10.0) / 10) + 8)
        << late->meterWidth << " for a lag of " << late->lag;
    ASSERT_GE(late->discs.size(), 7);

    // The "m" disc is the seventh. Only a channel operator may set the mode: irssi, who made the
    // channel, makes discs one; the relay may still hold lines from the late stretch, so the
    // click waits until quor shows itself as operator.
    ASSERT_TRUE(relay.writeFile(QStringLiteral("delay"), QStringLiteral("0")));
    irssi->type(QStringLiteral("/mode #quor +o discs"));
    ASSERT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("[+o discs] by irssi"));
    }, 15000)) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    ASSERT_TRUE(member(QStringLiteral("discs"), QStringLiteral("@"))) << "discs is not shown as operator";
    ASSERT_TRUE(meter([](const ShownWidget& m) { return m.enabled; }, 15000)) << "the discs stay disabled";
    // A click on a disc toggles the mode: made once.
    ASSERT_TRUE(quor.clickOnce(late->discs[6].center()));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("[+m] by discs"));
    }, 15000)) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_TRUE(meter([](const ShownWidget& m) { return m.litDiscs.value(6); }, 15000)) << "the m disc is not lit";
    quor.screenshot(QStringLiteral("modediscs-moderated"));

    // Answers at once again: the meter empties at the next probe.
    const std::optional<ShownWidget> prompt = meter([](const ShownWidget& m) { return m.meterWidth < 4; }, 75000);
    EXPECT_TRUE(prompt) << "the meter stayed filled";
    quor.screenshot(QStringLiteral("lagmeter-prompt"));
}

TEST_F(QRChannelBarPeersTest, TheUsersTableMarksOperatorsAndVoicesAndShowsTheUserTip)
{
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("discs"))) << irssi->logs().toStdString();

    // irssi made the channel, so it shows as operator; then it voices discs.
    irssi->type(QStringLiteral("/mode #quor +v discs"));
    ASSERT_TRUE(member(QStringLiteral("irssi"), QStringLiteral("@"))) << "no @ mark shown";
    ASSERT_TRUE(member(QStringLiteral("discs"), QStringLiteral("+"))) << "no + mark shown";
    quor.screenshot(QStringLiteral("users-marks"));
    irssi->type(QStringLiteral("/mode #quor -o irssi"));
    EXPECT_TRUE(member(QStringLiteral("irssi"), QString())) << "the @ mark stayed";
    const std::optional<ShownRow> voiced = member(QStringLiteral("discs"), QStringLiteral("+"));
    ASSERT_TRUE(voiced) << "the + mark went";
    quor.screenshot(QStringLiteral("users-deopped"));

    // Resting on the voiced nick shows the tip, about discs.
    const QPoint onNick = voiced->cellRects.value(1, voiced->rect).center();
    quor.moveMouse(onNick);
    QString tip;
    int nudge = 0;
    EXPECT_TRUE(waitUntil([&] {
        // A hand on the mouse is never quite still: a pixel to the side and back.
        quor.moveMouse(onNick + QPoint(++nudge % 2, 0));
        const std::optional<ShownWidget> shown = quor.widget(QStringLiteral("QRToolTipView"));
        tip = shown ? shown->text : QString();
        return tip.contains(QStringLiteral("discs"));
    }, 15000)) << "no tip about discs shown: " << tip.toStdString();
    quor.screenshot(QStringLiteral("users-tip"));
}

TEST_F(QRChannelBarPeersTest, AChannelRowDroppedBackOnTheOutlineDoesNothingAndDroppedOutsideAsksForAWindow)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("discs")},
                                       {QStringLiteral("EnableLogs"), true},
                                       {QStringLiteral("ChannelLog"), true},
                                       {QStringLiteral("LogsPath"), quor.logsDir()}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("discs"))) << irssi->logs().toStdString();
    // Windows that show the channel (the main window's title names it too); a drag's picture is a
    // window without a name.
    const auto channelWindows = [&] {
        int count = 0;
        for (const QString& id : quor.windows()) {
            if (quor.xdotool({QStringLiteral("getwindowname"), id}).contains(QStringLiteral("#quor")))
                ++count;
        }
        return count;
    };
    // The main window shows #quor (its title names it) and its row is the selected one.
    ASSERT_TRUE(waitUntil([&] { return channelWindows() >= 1; }, 15000)) << "the channel is not shown";
    const int windowsBefore = channelWindows();
    const std::optional<ShownRow> selected =
        outlineRow(QStringLiteral("#quor"), [](const ShownRow& row) { return row.selected; });
    ASSERT_TRUE(selected) << "#quor's row is not selected";
    quor.screenshot(QStringLiteral("outline-selected"));
    const QPoint row = nameCell(*selected, QStringLiteral("#quor")).center();

    // Dropped back on the outline, then outside the window: only the second drop asks for a
    // window (the first one was handled before the second drag began).
    drag(row, row + QPoint(20, 40));
    drag(row, QPoint(1150, 720));
    EXPECT_TRUE(waitUntil([&] { return channelWindows() > windowsBefore; }, 15000))
        << "the row dropped outside was not noticed" << quor.output().toStdString();
    EXPECT_EQ(channelWindows() - windowsBefore, 1) << "the row dropped on the outline asked for a window too";
    quor.screenshot(QStringLiteral("outline-dragged-out"));
}

TEST_F(QRChannelBarPeersTest, ARightClickOnAMemberShowsTheScriptsPopupForThatNick)
{
    const QString script = quor.homeDir() + QStringLiteral("/users.qrs");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("defmenu(UsersMenu) {\n"
               "  item(Greet, , ) { action { msg $0 hello from the users list in $1 } }\n"
               "}\n"
               "event(OnUsersListPopup, users) { popup UsersMenu $0 $1 }\n");
    file.close();
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()), script}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("discs"))) << irssi->logs().toStdString();
    const std::optional<ShownRow> irssiRow = member(QStringLiteral("irssi"), QStringLiteral("@"));
    ASSERT_TRUE(irssiRow) << "irssi's row is not shown";
    quor.screenshot(QStringLiteral("users-before-popup"));

    // The row chosen, then the right click that opens the popup (both harmless to repeat).
    ASSERT_TRUE(quor.clickUntil(irssiRow->rect.center(), [&] {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        const ShownRow* row = users ? users->find(QStringLiteral("irssi")) : nullptr;
        return row && row->selected;
    }));
    std::optional<ShownMenuItem> greet;
    ASSERT_TRUE(quor.clickUntil(irssiRow->rect.center(), [&] {
        const std::optional<ShownWidget> menu = quor.openMenu();
        for (const ShownMenuItem& item : menu ? menu->items : QList<ShownMenuItem>()) {
            if (item.text == QStringLiteral("Greet"))
                greet = item;
        }
        return greet.has_value();
    }, 3)) << "the script's popup did not open";
    quor.screenshot(QStringLiteral("users-popup"));
    ASSERT_TRUE(quor.clickOnce(greet->rect.center()));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("discs")).contains(QStringLiteral("hello from the users list in #quor"));
    }, 15000)) << irssi->logs().toStdString() << quor.output().toStdString();
}

TEST_F(QRChannelBarPeersTest, AMemberDraggedFromTheUsersListOntoAnotherChannelIsInvitedThere)
{
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("discs"))) << irssi->logs().toStdString();
    // The members' list is read again whole once the server has told who they are: a press on a
    // row while that happens loses its row, as a person's would.
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("Channel synchronized"), 30000)) << quor.describe().toStdString();
    ASSERT_TRUE(outlineRow(QStringLiteral("#quor"), [](const ShownRow& row) { return row.selected; }))
        << "#quor is not shown";
    ASSERT_TRUE(quor.type(QStringLiteral("/join #side")));
    // #side is shown now; a click on #quor's row shows #quor again.
    const std::optional<ShownRow> side =
        outlineRow(QStringLiteral("#side"), [](const ShownRow& row) { return row.selected; });
    ASSERT_TRUE(side) << "#side is not shown";
    quor.screenshot(QStringLiteral("drag-side-joined"));
    const std::optional<ShownRow> quorRow = outlineRow(QStringLiteral("#quor"), [](const ShownRow&) { return true; });
    ASSERT_TRUE(quorRow);
    ASSERT_TRUE(quor.clickUntil(nameCell(*quorRow, QStringLiteral("#quor")).center(), [&] {
        const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
        const ShownRow* row = outline ? outline->find(QStringLiteral("#quor")) : nullptr;
        return row && row->selected;
    })) << "#quor is not shown again";
    const std::optional<ShownRow> irssiRow = member(QStringLiteral("irssi"), QStringLiteral("@"));
    ASSERT_TRUE(irssiRow) << "irssi's row is not shown";
    quor.screenshot(QStringLiteral("drag-quor-shown"));
    // The outline does not move when #quor is shown: #side's row is where it was.
    const std::optional<ShownRow> target = outlineRow(QStringLiteral("#side"), [](const ShownRow&) { return true; });
    ASSERT_TRUE(target);

    drag(irssiRow->cellRects.value(1, irssiRow->rect).center(), nameCell(*target, QStringLiteral("#side")).center());
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("invites you to #side"))) << irssi->logs().toStdString();
    quor.screenshot(QStringLiteral("drag-invited"));
}
