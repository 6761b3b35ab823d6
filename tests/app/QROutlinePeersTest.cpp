// The context outline of the real program under Xvfb, against ngircd and irssi: a connection made
// through a relay that holds the server's first bytes for two seconds shows its spinning cell
// until it registers; lines irssi says in a channel that is not shown draw the unread counter on
// that channel's row, clicking the row clears it, and lines of the channel shown are never
// counted; the users table marks the members irssi voices and takes the mark off again, and
// follows a crowd that comes, goes and changes nicks, with the outline's count. The screenshots
// are kept; the counters, rows and marks are what the program's test probe reports.
#include "IrcCrowd.h"
#include "PythonTools.h"
#include "QuorPeersFixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Accepts on argv[1], connects each client to 127.0.0.1:argv[2], and forwards both ways; what the
// server sends waits until two seconds after the client came.
const char* const slowRelay = R"(
import socket, sys, threading, time
listen = socket.socket(); listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listen.bind(("127.0.0.1", int(sys.argv[1]))); listen.listen(4)
def pipe(a, b, hold_until):
    try:
        while True:
            data = a.recv(4096)
            if not data: break
            delay = hold_until - time.time()
            if delay > 0: time.sleep(delay)
            b.sendall(data)
    except OSError: pass
    for s in (a, b):
        try: s.shutdown(socket.SHUT_RDWR)
        except OSError: pass
while True:
    client, _ = listen.accept()
    server = socket.create_connection(("127.0.0.1", int(sys.argv[2])))
    start = time.time()
    threading.Thread(target=pipe, args=(client, server, 0), daemon=True).start()
    threading.Thread(target=pipe, args=(server, client, start + 2.0), daemon=True).start()
)";

class QROutlinePeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        if (!hasPython())
            GTEST_SKIP() << "python3 is not installed";
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(irssi->join(QStringLiteral("#two")));
        relay = std::make_unique<RunningPeer>();
        ASSERT_TRUE(relay->writeFile(QStringLiteral("relay.py"), QString::fromUtf8(slowRelay)));
        const quint16 port = Peers::freePort();
        QString why;
        ASSERT_TRUE(relay->start(pythonProgram(),
                                 {relay->filePath(QStringLiteral("relay.py")), QString::number(port),
                                  QString::number(server->port())},
                                 port, &why))
            << why.toStdString();
    }

    // The outline's row of the context named name, once it is there.
    std::optional<ShownRow> outlineRow(const QString& name, const std::function<bool(const ShownRow&)>& condition) const
    {
        std::optional<ShownRow> found;
        waitUntil([&] {
            const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
            const ShownRow* row = outline ? outline->find(name) : nullptr;
            if (row && condition(*row))
                found = *row;
            return found.has_value();
        }, 15000);
        return found;
    }
    // Waits until the users table shows nick with that status mark.
    bool marked(const QString& nick, const QString& mark) const
    {
        return waitUntil([&] {
            const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
            const ShownRow* row = users ? users->find(nick) : nullptr;
            return row && row->cells.value(0) == mark;
        }, 15000);
    }
    // Waits until the main window shows the context named name.
    bool showing(const QString& name, const QString& line = {}) const
    {
        return waitUntil([&] {
            const std::optional<ShownView> view = quor.viewOf(name);
            return view && (line.isEmpty() || view->find(line));
        }, 30000);
    }

    std::unique_ptr<RunningPeer> relay;
};

} // namespace

TEST_F(QROutlinePeersTest, SpinsWhileConnectingAndCountsUnreadLinesUntilTheRowIsClicked)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("outline")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(relay->port())}, &why))
        << why.toStdString();
    // The relay still holds the server's greeting: the connection's row spins.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
        return outline && !outline->rows.isEmpty();
    }, 15000)) << "the connection has no row";
    quor.screenshot(QStringLiteral("outline-connecting"));
    ASSERT_TRUE(joined(QStringLiteral("outline"))) << irssi->logs().toStdString();
    // The channel's own "synchronized" line must land while #quor is still shown, or it would be
    // counted too.
    ASSERT_TRUE(showing(QStringLiteral("#quor"), QStringLiteral("Channel synchronized"))) << quor.output().toStdString();

    ASSERT_TRUE(quor.type(QStringLiteral("/join #two")));
    ASSERT_TRUE(joinedIn(QStringLiteral("#two"), QStringLiteral("outline"))) << quor.output().toStdString();
    ASSERT_TRUE(showing(QStringLiteral("#two"))) << "#two is not shown";
    const std::optional<ShownRow> quiet = outlineRow(QStringLiteral("#quor"), [](const ShownRow&) { return true; });
    ASSERT_TRUE(quiet) << "#quor has no row in the outline";
    EXPECT_EQ(quiet->unread, 0);
    quor.screenshot(QStringLiteral("outline-registered"));

    // #two is shown; what irssi says in #quor is counted on #quor's row.
    for (int i = 1; i <= 3; ++i)
        irssi->type(QStringLiteral("/msg #quor unread line %1").arg(i));
    const std::optional<ShownRow> unread =
        outlineRow(QStringLiteral("#quor"), [](const ShownRow& row) { return row.unread >= 3; });
    ASSERT_TRUE(unread) << "no unread lines counted";
    quor.screenshot(QStringLiteral("outline-unread"));

    // Clicking the name of that row shows the channel and clears its counter (a click that only
    // selects the row: clicked again should it be lost).
    const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
    ASSERT_TRUE(outline);
    const QRect name = outline->cellOf(QStringLiteral("#quor"));
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(quor.clickUntil(QPoint(name.left() + std::min(20, name.width() / 2), name.center().y()), [&] {
        const std::optional<ShownItems> shown = quor.itemView(QStringLiteral("QRChannelTable"));
        const ShownRow* row = shown ? shown->find(QStringLiteral("#quor")) : nullptr;
        return row && row->selected && row->unread == 0;
    })) << "the counter stayed after the click";
    EXPECT_TRUE(showing(QStringLiteral("#quor"), QStringLiteral("unread line 3")));
    quor.screenshot(QStringLiteral("outline-read"));

    // What irssi says in #quor while it is shown is read as it comes: no counter on its row, now
    // nor once #two is shown again.
    irssi->type(QStringLiteral("/msg #quor read line 1"));
    irssi->type(QStringLiteral("/msg #quor read line 2"));
    ASSERT_TRUE(showing(QStringLiteral("#quor"), QStringLiteral("read line 2")));
    const std::optional<ShownRow> shownRead = outlineRow(QStringLiteral("#quor"), [](const ShownRow&) { return true; });
    ASSERT_TRUE(shownRead);
    EXPECT_EQ(shownRead->unread, 0) << "the channel being read counts its lines";
    // Page Down (in the outline or the input line) shows the row below: #two.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Next")));
    ASSERT_TRUE(showing(QStringLiteral("#two")));
    const std::optional<ShownRow> left = outlineRow(QStringLiteral("#quor"), [](const ShownRow&) { return true; });
    ASSERT_TRUE(left);
    EXPECT_EQ(left->unread, 0) << "lines read while the channel was shown count once it is left";
}

TEST_F(QROutlinePeersTest, TheUsersTableMarksTheMembersIrssiVoices)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("outline")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("outline"))) << irssi->logs().toStdString();
    ASSERT_TRUE(marked(QStringLiteral("outline"), QString())) << "outline has no plain row";
    quor.screenshot(QStringLiteral("users-plain"));

    irssi->type(QStringLiteral("/mode #quor +v outline"));
    EXPECT_TRUE(marked(QStringLiteral("outline"), QStringLiteral("+"))) << "no voice mark shown";
    quor.screenshot(QStringLiteral("users-voiced"));

    irssi->type(QStringLiteral("/mode #quor -v outline"));
    EXPECT_TRUE(marked(QStringLiteral("outline"), QString())) << "the voice mark stayed";
    quor.screenshot(QStringLiteral("users-unvoiced"));
}

// A crowd of plain clients joins, some part, some quit, some change nicks and irssi voices one:
// the users table (ordered by status) shows the members the server lists, in order with their
// marks, and the outline's row counts them.
TEST_F(QROutlinePeersTest, TheUsersTableAndTheCountFollowACrowdComingGoingAndRenamed)
{
    ASSERT_TRUE(quor.writePreferences(
        {{QStringLiteral("DefaultNickname"), QStringLiteral("outline")},
         {QStringLiteral("UsersTableSettings"),
          QVariantMap{{QStringLiteral("OrderedColumn"), QStringLiteral("Status")}, {QStringLiteral("AscendingOrder"), false}}}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("outline"))) << irssi->logs().toStdString();
    std::unique_ptr<IrcCrowd> crowd = IrcCrowd::start(server->port(), 16, &why, QStringLiteral("walker"));
    ASSERT_TRUE(crowd) << why.toStdString();
    ASSERT_TRUE(crowd->join(QStringLiteral("#quor"))) << crowd->lastError().toStdString();
    ASSERT_TRUE(crowd->part(QStringLiteral("#quor"), QStringLiteral("bye"), 0, 3)) << crowd->lastError().toStdString();
    ASSERT_TRUE(crowd->quit(QStringLiteral("gone"), 4, 6)) << crowd->lastError().toStdString();
    for (int i = 7; i < 10; ++i)
        ASSERT_TRUE(crowd->raw(i, QStringLiteral("NICK Renamed%1").arg(i))) << crowd->lastError().toStdString();
    irssi->type(QStringLiteral("/mode #quor +v walker12"));
    std::optional<QStringList> names;
    ASSERT_TRUE(waitUntil([&] {
        names = crowd->names(QStringLiteral("#quor"));
        return names && names->contains(QStringLiteral("+walker12")) && names->contains(QStringLiteral("Renamed9"));
    }, 15000)) << (names ? names->join(u' ').toStdString() : std::string("no NAMES"));
    for (int i = 0; i < 7; ++i)
        ASSERT_FALSE(names->contains(crowd->nick(i))) << crowd->nick(i).toStdString() << " is still listed";

    // irssi (the channel's operator, who voiced walker12) is invisible: the crowd's NAMES leaves
    // it out.
    if (!names->contains(QStringLiteral("@irssi")))
        names->append(QStringLiteral("@irssi"));
    // The server's list in the table's order: operators, then voiced, then the others, each by nick.
    const auto weight = [](const QString& entry) {
        return entry.startsWith(u'@') ? 2 : entry.startsWith(u'+') ? 1 : 0;
    };
    QStringList expected = *names;
    std::sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
        if (weight(a) != weight(b))
            return weight(a) > weight(b);
        return a.mid(weight(a) ? 1 : 0).compare(b.mid(weight(b) ? 1 : 0), Qt::CaseInsensitive) < 0;
    });
    QStringList shown;
    const bool same = waitUntil([&] {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        shown.clear();
        for (const ShownRow& row : users ? users->rows : QList<ShownRow>())
            shown.append(row.cells.value(0) + row.cells.value(1));
        return shown == expected;
    }, 15000);
    quor.screenshot(QStringLiteral("users-crowd"));
    EXPECT_TRUE(same) << "shown: " << shown.join(u' ').toStdString() << "\nlisted: " << expected.join(u' ').toStdString();
    EXPECT_TRUE(outlineRow(QStringLiteral("#quor"), [&](const ShownRow& row) {
        return row.cells.value(1) == QString::number(expected.size());
    })) << "the outline does not count " << expected.size();
}
