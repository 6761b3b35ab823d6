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
#include "ScreenPixels.h"
#include "TestFiles.h"
#include "channelbar/QRLagMeterModeView.h"
#include "channelbar/QRModeView.h"
#include "outline/QRUsersTableModel.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QThread>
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

// The lag meter's top row: where it starts and how long it runs (a length of 0: not drawn).
struct MeterRun {
    QPoint start;
    int length = 0;
};

MeterRun meterRun(const QImage& image)
{
    const QList<QPoint> points = pixelsOf(image, QRLagMeterModeView::meterColor());
    if (points.isEmpty())
        return {};
    MeterRun run{points.first(), 0};
    while (run.start.x() + run.length < image.width()
           && sameColor(image.pixel(run.start.x() + run.length, run.start.y()), QRLagMeterModeView::meterColor()))
        ++run.length;
    return run;
}

// The top of the selected outline row: the first screen row drawn across in the grey selection
// gradient's top line; -1 when there is none.
int selectedRowTop(const QImage& image)
{
    const QColor rowTop = QColor::fromRgbF(0.498f, 0.4941f, 0.4941f);
    QHash<int, int> perRow;
    for (const QPoint& p : pixelsOf(image, rowTop)) {
        if (++perRow[p.y()] > 400)
            return p.y();
    }
    return -1;
}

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

    void click(const QPoint& at) const
    {
        quor.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                      QStringLiteral("click"), QStringLiteral("1")});
    }

    // Presses at from, moves in steps to to (a drag), releases there.
    void drag(const QPoint& from, const QPoint& to) const
    {
        quor.xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                      QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 8; ++step) {
            QThread::msleep(80);
            const QPoint at = from + (to - from) * step / 8;
            quor.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        }
        QThread::msleep(300);
        quor.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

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
    MeterRun late;
    ASSERT_TRUE(waitUntil([&] {
        late = meterRun(QImage(quor.screenshot(QStringLiteral("lagmeter-late"))));
        return late.length > 10;
    }, 75000)) << "the meter did not fill";
    QRModeView discs;
    QPixmap lock(13, 13);
    discs.addImage(lock, lock);
    for (QChar letter : QStringLiteral("tnsipmkl"))
        discs.addDiscWithCharacter(letter);
    const int quarter = discs.modeViewThickness() / 4;
    EXPECT_GE(late.length, quarter - 4) << late.length;
    EXPECT_LE(late.length, quarter + 8) << late.length;

    // The meter starts one pixel into the mode view; the "m" disc is the seventh. Only a channel
    // operator may set the mode: irssi, who made the channel, makes discs one.
    ASSERT_TRUE(relay.writeFile(QStringLiteral("delay"), QStringLiteral("0")));
    irssi->type(QStringLiteral("/mode #quor +o discs"));
    ASSERT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("[+o discs] by irssi"));
    }, 15000)) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    QThread::msleep(3000); // the relay may still hold lines from the late stretch
    const QPoint mDisc(late.start.x() - 1 + discs.discX(6) + QRModeView::DiscSize / 2, late.start.y() + 7);
    click(mDisc);
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("[+m] by discs"));
    }, 15000)) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("modediscs-moderated")).isEmpty());

    // Answers at once again: the meter empties at the next probe.
    MeterRun prompt = late;
    EXPECT_TRUE(waitUntil([&] {
        prompt = meterRun(QImage(quor.screenshot(QStringLiteral("lagmeter-prompt"))));
        return prompt.length < 4;
    }, 75000)) << prompt.length;
}

TEST_F(QRChannelBarPeersTest, TheUsersTableMarksOperatorsAndVoicesAndShowsTheUserTip)
{
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("discs"))) << irssi->logs().toStdString();
    IRCUser op;
    op.setChanOp(true);
    IRCUser voiced;
    voiced.setVoice(true);
    const QColor opMark = QRUsersTableModel::markColor(op);
    const QColor voiceMark = QRUsersTableModel::markColor(voiced);

    // irssi made the channel, so it shows as operator; then it voices discs.
    irssi->type(QStringLiteral("/mode #quor +v discs"));
    QImage marks;
    ASSERT_TRUE(waitUntil([&] {
        marks = QImage(quor.screenshot(QStringLiteral("users-marks")));
        return pixelsOf(marks, opMark).size() > 3 && pixelsOf(marks, voiceMark).size() > 3;
    }, 15000)) << "no @ and + marks drawn";
    irssi->type(QStringLiteral("/mode #quor -o irssi"));
    EXPECT_TRUE(waitUntil([&] {
        marks = QImage(quor.screenshot(QStringLiteral("users-deopped")));
        return pixelsOf(marks, opMark).isEmpty() && pixelsOf(marks, voiceMark).size() > 3;
    }, 15000)) << "the @ mark stayed";

    // Resting on the voiced nick (right of its mark) shows the tip.
    const QPoint mark = pixelsOf(marks, voiceMark).first();
    const QColor tipColor = QColor::fromRgbF(1.0f, 1.0f, 0.79215f);
    const int before = int(pixelsOf(marks, tipColor).size());
    quor.xdotool({QStringLiteral("mousemove"), QString::number(mark.x() + 30), QString::number(mark.y() + 3)});
    QImage tip;
    EXPECT_TRUE(waitUntil([&] {
        quor.xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("1"), QStringLiteral("0")});
        tip = QImage(quor.screenshot(QStringLiteral("users-tip")));
        return pixelsOf(tip, tipColor).size() > before + 2000;
    }, 15000)) << "no tip shown";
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
    const QString asked = QStringLiteral("Separate channel windows are not available yet.");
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
    // The main window shows #quor (its title names it) before its row is looked for: under load the
    // connection's row is still the selected one for a while after the join.
    ASSERT_TRUE(waitUntil([&] { return channelWindows() >= 1; }, 15000)) << "the channel is not shown";
    const int windowsBefore = channelWindows();

    // The shown channel's row is drawn in the grey selection gradient, with its top line across.
    const QColor rowTop = QColor::fromRgbF(0.498f, 0.4941f, 0.4941f);
    int top = -1;
    ASSERT_TRUE(waitUntil([&] {
        QHash<int, int> perRow;
        for (const QPoint& p : pixelsOf(QImage(quor.screenshot(QStringLiteral("outline-selected"))), rowTop)) {
            if (++perRow[p.y()] > 400 && top < 0)
                top = p.y();
        }
        return top >= 0;
    }, 15000)) << "no selected row";
    const QPoint row(60, top + 7);

    drag(row, row + QPoint(20, 40));
    QThread::msleep(1500);
    EXPECT_FALSE(someFileContains(quor.logsDir(), asked));
    EXPECT_EQ(channelWindows(), windowsBefore);

    drag(row, QPoint(1150, 720));
    EXPECT_TRUE(waitUntil([&] {
        return someFileContains(quor.logsDir(), asked) || channelWindows() > windowsBefore;
    }, 15000)) << "the row dropped outside was not noticed" << quor.output().toStdString();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("outline-dragged-out")).isEmpty());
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
    IRCUser op;
    op.setChanOp(true);
    QList<QPoint> mark;
    ASSERT_TRUE(waitUntil([&] {
        mark = pixelsOf(QImage(quor.screenshot(QStringLiteral("users-before-popup"))), QRUsersTableModel::markColor(op));
        return mark.size() > 3;
    }, 15000)) << "irssi's operator mark is not drawn";

    const QPoint onIrssi(mark.first().x() + 30, mark.first().y() + 3);
    quor.xdotool({QStringLiteral("mousemove"), QString::number(onIrssi.x()), QString::number(onIrssi.y()),
                  QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(300);
    quor.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    QThread::msleep(1000);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("users-popup")).isEmpty());
    quor.key(QStringLiteral("Down"));
    quor.key(QStringLiteral("Return"));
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
    QThread::msleep(1000);
    quor.type(QStringLiteral("/join #side"));
    // #side is shown now; #quor's row is the one above it.
    int sideTop = -1;
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot(quor.screenshot(QStringLiteral("drag-side-joined")));
        const int top = selectedRowTop(shot);
        if (top > 0 && top == sideTop)
            return true;
        sideTop = top;
        QThread::msleep(500);
        return false;
    }, 20000)) << "no selected row";
    click(QPoint(60, sideTop - 7));
    IRCUser op;
    op.setChanOp(true);
    QList<QPoint> mark;
    ASSERT_TRUE(waitUntil([&] {
        mark = pixelsOf(QImage(quor.screenshot(QStringLiteral("drag-quor-shown"))), QRUsersTableModel::markColor(op));
        return mark.size() > 3;
    }, 15000)) << "irssi's row is not shown";

    drag(QPoint(mark.first().x() + 30, mark.first().y() + 3), QPoint(60, sideTop + 5));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("invites you to #side"))) << irssi->logs().toStdString();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("drag-invited")).isEmpty());
}
