// The raw log against the wire itself: two sessions of two profiles talk to ngircd through two
// socat relays that print what crosses them; each log shows exactly the lines its relay carried,
// each way in order, and never a line of the other session; each window is titled with its
// connection's name.
#include "IRCConnection.h"
#include "Peers.h"
#include "SessionFixture.h"
#include "QuorRun.h"
#include "TestWait.h"
#include "QRRawLogController.h"
#include "QRServices.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// A socat relay from a port of its own to the server that prints what crosses it (-v) and dumps
// the bytes of each direction to a file of its own (-r client to server, -R back).
class Relay {
public:
    bool start(quint16 serverPort, QString* why)
    {
        port = Peers::freePort();
        // Without fork socat serves one connection: it is waited for without connecting to it.
        if (!peer.launch(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("exec socat -v -r %3 -R %4 TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr "
                                         "TCP:127.0.0.1:%2 2>%5")
                              .arg(port)
                              .arg(serverPort)
                              .arg(peer.filePath(QStringLiteral("sent")), peer.filePath(QStringLiteral("received")),
                                   peer.filePath(QStringLiteral("capture")))},
                         why))
            return false;
        if (Peers::waitForListener(peer.pid(), port, 10000))
            return true;
        *why = QStringLiteral("socat does not listen on %1").arg(port);
        return false;
    }
    // The whole lines that went one way, in order, without CR LF.
    QStringList lines(bool received) const
    {
        QFile file(peer.filePath(received ? QStringLiteral("received") : QStringLiteral("sent")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = file.readAll();
        bytes.truncate(bytes.lastIndexOf('\n') + 1); // a line still being written is not whole
        QStringList result;
        for (QByteArray line : bytes.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                result.append(QString::fromUtf8(line));
        }
        return result;
    }
    quint16 port = 0;
    RunningPeer peer;
};

// The log's lines that went one way, without their arrow.
QStringList logged(QRRawLogController* log, const QString& arrow)
{
    log->flush();
    QStringList result;
    for (const QString& line : log->textView()->toPlainText().split(QLatin1Char('\n')))
        if (line.startsWith(arrow))
            result.append(line.mid(arrow.size()));
    return result;
}

class RawLogPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (Peers::findProgram(QStringLiteral("socat")).isEmpty())
            GTEST_SKIP() << "socat is not installed";
        QString why;
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        ASSERT_TRUE(relays[0].start(server->port(), &why)) << why.toStdString();
        ASSERT_TRUE(relays[1].start(server->port(), &why)) << why.toStdString();
        QRServices::set<QuorConnectionController>(&controller);
    }
    void TearDown() override
    {
        delete logs[0];
        delete logs[1];
        SessionFixture::TearDown();
        QRServices::set<QuorConnectionController>(nullptr);
    }
    std::unique_ptr<RunningPeer> server;
    Relay relays[2];
    QRRawLogController* logs[2] = {};
};

TEST_F(RawLogPeersTest, EachLogShowsEveryLineItsConnectionCarriedAndNoOther)
{
    // Opened before the sessions: each binds to the first session it sees without a log.
    logs[0] = new QRRawLogController(nullptr);
    IRCConnection* first = nullptr;
    // The first profile has a name, the second (as a quick connection) none.
    QVariantMap named = loopbackProfile(relays[0].port, QStringLiteral("alpha"), 1);
    named.insert(QStringLiteral("ConnectionName"), QStringLiteral("Home network"));
    ASSERT_TRUE(connectAndJoin(named, QStringLiteral("#raw"), &first));
    logs[1] = new QRRawLogController(nullptr);
    IRCConnection* second = nullptr;
    ASSERT_TRUE(connectAndJoin(loopbackProfile(relays[1].port, QStringLiteral("beta"), 2), QStringLiteral("#raw"), &second));
    ASSERT_TRUE(waitUntil([&] { logs[0]->flush(); logs[1]->flush(); return logs[0]->isBound() && logs[1]->isBound(); }));
    EXPECT_EQ(logs[0]->associatedProfileID(), 1);
    EXPECT_EQ(logs[1]->associatedProfileID(), 2);
    EXPECT_EQ(QRRawLogController::rawLogForConnection(first), logs[0]);
    EXPECT_EQ(QRRawLogController::rawLogForConnection(second), logs[1]);
    // Each window names its connection as the user named it, or else by its server.
    EXPECT_EQ(logs[0]->windowTitle(), QStringLiteral("Raw log (Home network)"));
    EXPECT_EQ(logs[1]->windowTitle(), QStringLiteral("Raw log (%1)").arg(second->realIRCHostName()));

    // Traffic both ways on both; the engine's own requests of the join are among it.
    first->sendPRIVMSG(QStringLiteral("#raw"), QStringLiteral("hello from alpha"));
    second->sendPRIVMSG(QStringLiteral("#raw"), QStringLiteral("hello from beta"));
    second->sendCommand(QStringLiteral("NAMES #raw"));
    first->sendCommand(QStringLiteral("PING :sync-alpha"));
    second->sendCommand(QStringLiteral("PING :sync-beta"));

    const char* nicks[2] = {"alpha", "beta"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(nicks[i]);
        const QString sync = QStringLiteral("sync-") + QString::fromUtf8(nicks[i]);
        const auto hasSync = [&](const QStringList& lines) { return lines.join(QLatin1Char('\n')).contains(sync); };
        ASSERT_TRUE(waitUntil([&] {
            return hasSync(logged(logs[i], QStringLiteral("<-- "))) && hasSync(relays[i].lines(true));
        }, 15000)) << logs[i]->textView()->toPlainText().toStdString();
        // Each way: the lines the wire carried, in its order, none missing or added.
        for (bool received : {false, true}) {
            const QStringList wire = relays[i].lines(received);
            const QStringList shown = logged(logs[i], received ? QStringLiteral("<-- ") : QStringLiteral("--> "));
            const qsizetype n = qMin(wire.size(), shown.size());
            EXPECT_EQ(shown.mid(0, n), wire.mid(0, n)) << (received ? "received" : "sent");
            const QString last = received ? QStringLiteral(" :") + sync : QStringLiteral("PING :") + sync;
            qsizetype lastAt = -1;
            for (qsizetype k = 0; k < wire.size(); ++k)
                if (wire.at(k).endsWith(last))
                    lastAt = k;
            EXPECT_GE(lastAt, 0);
            EXPECT_GT(n, lastAt) << "the log stops before the wire's " << last.toStdString();
        }
        EXPECT_TRUE(logged(logs[i], QStringLiteral("--> ")).contains(QStringLiteral("NICK ") + QString::fromUtf8(nicks[i])));
    }
    // The lines of one session never reach the other's log.
    EXPECT_FALSE(logs[0]->textView()->toPlainText().contains(QStringLiteral("NICK beta")));
    EXPECT_FALSE(logs[1]->textView()->toPlainText().contains(QStringLiteral("NICK alpha")));
    // As a person sees it.
    logs[0]->resize(700, 420);
    logs[0]->show();
    logs[0]->textView()->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(logs[0]->grab().save(QuorRun::outputDir() + QStringLiteral("/raw-log-join.png")));
}

TEST_F(RawLogPeersTest, ABurstIsKeptToTheLastLinesAndClearEmptiesTheLog)
{
    logs[0] = new QRRawLogController(nullptr);
    IRCConnection* connection = nullptr;
    ASSERT_TRUE(connectAndJoin(loopbackProfile(relays[0].port, QStringLiteral("alpha"), 1), QStringLiteral("#raw"), &connection));
    logs[0]->clearAction();
    // More lines than the log keeps (each MODE is answered with two), sent in one go.
    for (int i = 0; i < 4000; ++i)
        connection->sendCommand(QStringLiteral("MODE #raw"), false);
    connection->sendCommand(QStringLiteral("PING :burst-end"));
    ASSERT_TRUE(waitUntil([&] {
        return logged(logs[0], QStringLiteral("<-- ")).join(QLatin1Char('\n')).contains(QStringLiteral("burst-end"));
    }, 60000));
    const QStringList lines = logs[0]->textView()->toPlainText().split(QLatin1Char('\n'));
    EXPECT_LE(lines.size(), QRRawLogController::MaximumLines);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("burst-end"))) << lines.last().toStdString();
}

} // namespace
