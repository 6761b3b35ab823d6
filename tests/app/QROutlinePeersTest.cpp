// The context outline of the real program under Xvfb, against ngircd and irssi: a connection made
// through a relay that holds the server's first bytes for two seconds shows its spinning cell
// until it registers; lines irssi says in a channel that is not shown draw the unread counter on
// that channel's row, clicking the row clears it, and lines of the channel shown are never
// counted; the users table marks the members irssi
// voices and takes the mark off again. The screenshots are kept.
#include "PythonTools.h"
#include "QuorPeersFixture.h"
#include "ScreenPixels.h"
#include "outline/QRContextChannelTableCell.h"
#include "outline/QRUsersTableModel.h"

#include <QImage>
#include <QThread>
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

    std::unique_ptr<RunningPeer> relay;
};

} // namespace

TEST_F(QROutlinePeersTest, SpinsWhileConnectingAndCountsUnreadLinesUntilTheRowIsClicked)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("outline")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(relay->port())}, &why))
        << why.toStdString();
    QThread::msleep(700); // the relay still holds the server's greeting
    EXPECT_FALSE(quor.screenshot(QStringLiteral("outline-connecting")).isEmpty());
    ASSERT_TRUE(joined(QStringLiteral("outline"))) << irssi->logs().toStdString();
    // The channel's own "synchronized" line comes a second after the join; it must land while
    // #quor is still shown, or it would be counted too.
    QThread::msleep(3000);

    quor.type(QStringLiteral("/join #two"));
    ASSERT_TRUE(joinedIn(QStringLiteral("#two"), QStringLiteral("outline"))) << quor.output().toStdString();
    QThread::msleep(1000);
    const QImage before(quor.screenshot(QStringLiteral("outline-registered")));
    ASSERT_FALSE(before.isNull());
    EXPECT_TRUE(pixelsOf(before, QRContextChannelTableCell::JoinedColor).isEmpty());

    // #two is shown; what irssi says in #quor is counted on #quor's row.
    for (int i = 1; i <= 3; ++i)
        irssi->type(QStringLiteral("/msg #quor unread line %1").arg(i));
    QList<QPoint> blob;
    QImage unread;
    ASSERT_TRUE(waitUntil([&] {
        unread = QImage(quor.screenshot(QStringLiteral("outline-unread")));
        blob = pixelsOf(unread, QRContextChannelTableCell::JoinedColor);
        return blob.size() > 20;
    }, 15000)) << "no unread counter drawn";

    // Clicking the name of that row shows the channel and clears its counter.
    const QPoint onRow(std::max(5, blob.first().x() - 40), blob.first().y() + 3);
    quor.xdotool({QStringLiteral("mousemove"), QString::number(onRow.x()), QString::number(onRow.y()),
                  QStringLiteral("click"), QStringLiteral("1")});
    QImage read;
    EXPECT_TRUE(waitUntil([&] {
        read = QImage(quor.screenshot(QStringLiteral("outline-read")));
        return !read.isNull() && pixelsOf(read, QRContextChannelTableCell::JoinedColor).isEmpty();
    }, 10000)) << "the counter stayed after the click";

    // What irssi says in #quor while it is shown is read as it comes: no counter on its row, now
    // nor once #two is shown again.
    irssi->type(QStringLiteral("/msg #quor read line 1"));
    irssi->type(QStringLiteral("/msg #quor read line 2"));
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("read line 2")); },
                          15000));
    QThread::msleep(1500);
    const QImage shownRead(quor.screenshot(QStringLiteral("outline-shown-lines")));
    ASSERT_FALSE(shownRead.isNull());
    EXPECT_TRUE(pixelsOf(shownRead, QRContextChannelTableCell::JoinedColor).isEmpty())
        << "the channel being read counts its lines";
    // Page Down (in the outline or the input line) shows the row below: #two.
    quor.key(QStringLiteral("Next"));
    QThread::msleep(1500);
    const QImage left(quor.screenshot(QStringLiteral("outline-left")));
    ASSERT_FALSE(left.isNull());
    EXPECT_TRUE(pixelsOf(left, QRContextChannelTableCell::JoinedColor).isEmpty())
        << "lines read while the channel was shown count once it is left";
}

TEST_F(QROutlinePeersTest, TheUsersTableMarksTheMembersIrssiVoices)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("outline")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("outline"))) << irssi->logs().toStdString();
    IRCUser voiced;
    voiced.setVoice(true);
    const QColor voiceMark = QRUsersTableModel::markColor(voiced);
    QThread::msleep(1000);
    const QImage before(quor.screenshot(QStringLiteral("users-plain")));
    ASSERT_FALSE(before.isNull());
    EXPECT_TRUE(pixelsOf(before, voiceMark).isEmpty());

    irssi->type(QStringLiteral("/mode #quor +v outline"));
    QImage shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = QImage(quor.screenshot(QStringLiteral("users-voiced")));
        return pixelsOf(shown, voiceMark).size() > 3;
    }, 15000)) << "no voice mark drawn";

    irssi->type(QStringLiteral("/mode #quor -v outline"));
    EXPECT_TRUE(waitUntil([&] {
        shown = QImage(quor.screenshot(QStringLiteral("users-unvoiced")));
        return pixelsOf(shown, voiceMark).isEmpty();
    }, 15000)) << "the voice mark stayed";
}
