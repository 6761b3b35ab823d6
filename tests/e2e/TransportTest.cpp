// The transport against a real IRC server (ngircd) and, for what a real server never sends, a
// scripted peer.
#include "ClosedPort.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QuorPreferences.h"
#include "QuorThread.h"
#include "ScriptedServer.h"
#include "SysLog.h"
#include "TransportHarness.h"
#include "UnsharedCopy.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

namespace {

class TransportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Writes go out at once unless a test turns the send queue on.
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
        SysLog::setSinkForTesting([this](const QString& message) {
            QMutexLocker lock(&m_logMutex);
            m_log.append(message);
        });
    }
    void TearDown() override { SysLog::setSinkForTesting({}); }

    QStringList systemLog()
    {
        QMutexLocker lock(&m_logMutex);
        return unsharedCopy(m_log);
    }

    static void connectTo(TransportThread& thread, const QString& host, quint16 port)
    {
        bool started = false;
        thread.run([&](QRCFSocket* socket) { started = socket->connectToHost(host, port); });
        ASSERT_TRUE(started);
    }

    // Every line told of ahead (prepareLine) is a line of sent (each of them different) that comes
    // 1 to PrepareDistance lines after the one handed over next, told of at most twice (a line
    // held after it was told of is told of again); and, for a burst, most lines are told of.
    static void expectToldOfAhead(const QList<RecordingDelegate::PreparedLine>& prepared, const QList<QByteArray>& sent,
                                  bool burst = true)
    {
        QHash<QByteArray, qsizetype> places;
        for (qsizetype i = 0; i < sent.size(); ++i)
            places.insert(sent[i], i);
        QHash<qsizetype, int> told;
        for (const RecordingDelegate::PreparedLine& line : prepared) {
            const auto place = places.constFind(line.line);
            ASSERT_NE(place, places.cend()) << line.line.left(80).toStdString();
            ASSERT_GT(*place, line.handedOver);
            ASSERT_LE(*place, line.handedOver + QRCFSocket::PrepareDistance);
            ASSERT_LE(++told[*place], 2) << *place;
        }
        if (burst)
            EXPECT_GT(told.size(), sent.size() / 2);
    }

    QMutex m_logMutex;
    QStringList m_log;
};

TEST_F(TransportTest, RegistersOnNgircdAndExchangesLines)
{
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("quorbot"));
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("localhost"), server->port());

    ASSERT_TRUE(waitUntil([&] { return delegate.hasLineStartingWith(":irc.quor.test 376 quorbot"); }))
        << delegate.events().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(delegate.hasLineStartingWith(":irc.quor.test 001 quorbot :Welcome"));
    EXPECT_TRUE(delegate.hasLineContaining("Welcome to the Quor test server")); // the MOTD
    ASSERT_TRUE(thread.sendLine(QStringLiteral("PING :quor-check")));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasLineContaining("PONG irc.quor.test :quor-check"); }));

    const QStringList events = delegate.events();
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events[0], QStringLiteral("willNameLookup"));
    EXPECT_EQ(events[1], QStringLiteral("willConnectTo 127.0.0.1:%1").arg(server->port()));
    EXPECT_EQ(events[2], QStringLiteral("connected"));
    for (const QByteArray& line : delegate.lines()) {
        EXPECT_FALSE(line.isEmpty());
        EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
    }
    thread.run([&](QRCFSocket* socket) {
        EXPECT_TRUE(socket->isConnected());
        EXPECT_EQ(socket->connectedHost(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(socket->hostName(), QStringLiteral("localhost"));
        EXPECT_EQ(socket->socketPort(), server->port());
        EXPECT_GT(socket->bytesWrite(), 0u);
        EXPECT_GT(socket->bytesRead(), 500u);
        ASSERT_NE(socket->socketReference(), nullptr);
        EXPECT_EQ(socket->socketReference()->localAddress().toString(), QStringLiteral("127.0.0.1"));
        // One connection per transport: a second attempt while connected starts nothing.
        EXPECT_FALSE(socket->connectToHost(QStringLiteral("127.0.0.1"), server->port()));
    });

    ASSERT_TRUE(thread.sendLine(QStringLiteral("QUIT :done")));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    EXPECT_TRUE(delegate.hasLineStartingWith("ERROR :")); // delivered although the server closed right after it
    EXPECT_TRUE(delegate.hasEvent(QStringLiteral("willDisconnect nil"))); // the server's clean close
    EXPECT_EQ(delegate.events().last(), QStringLiteral("didDisconnect"));
    EXPECT_TRUE(delegate.allCallsOn(thread.thread()));
    thread.run([&](QRCFSocket* socket) {
        EXPECT_FALSE(socket->isConnected());
        EXPECT_EQ(socket->flags(), 0);
    });
}

// Whether a TLS backend of Qt (and with it the TLS library's set-up) is in this process.
bool tlsBackendLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/plugins/tls/");
}

TEST_F(TransportTest, APlainSessionNeverStartsTheTlsLibrary)
{
    // Starting it costs megabytes of memory that a plain connection has no use for. Each test
    // runs in a process of its own, so nothing before this one loaded it.
    QString why;
    auto server = Peers::startNgircd({}, &why);
    REQUIRE_PEER(server, why);
    ASSERT_FALSE(tlsBackendLoaded());
    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("plainbot"));
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasLineStartingWith(":irc.quor.test 376 plainbot"); }));
    ASSERT_TRUE(thread.sendLine(QStringLiteral("QUIT :done")));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    EXPECT_FALSE(tlsBackendLoaded());
}

TEST_F(TransportTest, UnknownHostReportsOnlyTheLookupFailure)
{
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("nonexistent.invalid"), 6667);
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("lookupFailed")); }, 30000));
    waitUntil([] { return false; }, 300); // a teardown report would come from the event loop
    EXPECT_EQ(delegate.events(), (QStringList{QStringLiteral("willNameLookup"), QStringLiteral("lookupFailed")}));
}

TEST_F(TransportTest, ResetBeforeTheLookupEndsCallsNothing)
{
    ScriptedServer peer;
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    thread.run([&](QRCFSocket* socket) {
        ASSERT_TRUE(socket->connectToHost(QStringLiteral("127.0.0.1"), peer.port()));
        socket->resetAnyPending();
    });
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(delegate.events().isEmpty());
    EXPECT_FALSE(peer.hasClient());
    // The transport can make its attempt afterwards.
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    EXPECT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));
}

TEST_F(TransportTest, RefusedConnectionReportsThePosixError)
{
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), closed.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    const auto error = delegate.disconnectError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("NSPOSIXErrorDomain"));
    EXPECT_EQ(error->code, ECONNREFUSED);
    EXPECT_FALSE(error->description.isEmpty());
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("connected")));
}

TEST_F(TransportTest, HostileLinesAreCutOrCleanedAndTheConnectionGoesOn)
{
    ScriptedServer peer;
    peer.onClient = [](ScriptedServer& server) { server.send(QByteArray(100000, 'A') + "\r\n"); };
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return !delegate.lines().isEmpty(); }));
    // The rest comes in a read of its own: its lines lie in the read, where the lines after the
    // one handed over are found ahead.
    QByteArray hostile = "NOTICE x :before\r\n";
    hostile += QByteArray("NOTICE AB\0CD :nul\r\n", 19);
    hostile += "ONE\rTWO\r";
    hostile += QByteArray(9000, 'C') + "\r\n";
    hostile += "NOTICE y :after the cut\r\n";
    hostile += QByteArray(20000, 'B') + "\n";
    hostile += "PING :after\r\n";
    peer.send(hostile);
    ASSERT_TRUE(waitUntil([&] { return delegate.hasLineStartingWith("PING :after"); }));

    const QList<QByteArray> lines = delegate.lines();
    const QList<QByteArray> expected{QByteArray(QRLineSplitter::maxLineLength, 'A'),
                                     "NOTICE x :before",
                                     "NOTICE ABCD :nul",
                                     "ONE",
                                     "TWO",
                                     QByteArray(QRLineSplitter::maxLineLength, 'C'),
                                     "NOTICE y :after the cut",
                                     QByteArray(QRLineSplitter::maxLineLength, 'B'),
                                     "PING :after"};
    EXPECT_EQ(lines, expected);
    // Only whole lines as they are handed over are told of ahead: no piece of a cut line or of
    // one cleaned of a NUL byte.
    expectToldOfAhead(delegate.linesPrepared(), lines, false);
    // Cut lines are logged once per connection, whatever their number (the log line is written
    // on the transport's thread after the read's lines were delivered).
    // Once a call on the transport's thread comes back, every read before it has logged what it would.
    ASSERT_TRUE(waitUntil([&] { return !systemLog().filter(QStringLiteral("was cut")).isEmpty(); }));
    thread.run([](QRCFSocket*) {});
    EXPECT_EQ(systemLog().filter(QStringLiteral("was cut")).size(), 1) << systemLog().join('\n').toStdString();
    thread.run([](QRCFSocket* socket) { EXPECT_TRUE(socket->isConnected()); });
}

TEST_F(TransportTest, TextTheEncodingCannotCarryIsRefused)
{
    ScriptedServer peer;
    RecordingDelegate delegate;
    delegate.encoding = 1; // ASCII
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));

    EXPECT_FALSE(thread.sendLine(QStringLiteral("PRIVMSG #a :caf\u00e9")));
    EXPECT_TRUE(systemLog().contains(QStringLiteral("Text encoding failed.")));
    ASSERT_TRUE(thread.sendLine(QStringLiteral("PRIVMSG #a :plain")));
    ASSERT_TRUE(waitUntil([&] { return !peer.receivedLines().isEmpty(); }));
    EXPECT_EQ(peer.receivedLines(), QList<QByteArray>{"PRIVMSG #a :plain"});
}

TEST_F(TransportTest, SendsFromAnotherThreadArriveInOrder)
{
    ScriptedServer peer;
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));

    QList<QByteArray> expected;
    for (int i = 0; i < 300; ++i) {
        const QByteArray line = "PRIVMSG #a :" + QByteArray::number(i);
        expected.append(line);
        // Called here, on the main thread: the transport queues it onto its own.
        ASSERT_TRUE(thread.transport()->writeToSocket(line + "\r\n"));
    }
    ASSERT_TRUE(waitUntil([&] { return peer.receivedLines().size() == expected.size(); }));
    EXPECT_EQ(peer.receivedLines(), expected);
}

TEST_F(TransportTest, SendQueueSendsALineAfterAQuietSpellAtOnceAndPacesTheBurstBehindIt)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.2f);
    ScriptedServer peer;
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));

    // Every line leaves after this moment; a line is recorded when it is read, never before.
    const qint64 start = peer.elapsed();
    thread.run([](QRCFSocket* socket) {
        EXPECT_FALSE(socket->isSendQueueTimerRunning()); // an empty queue has nothing to pace
        for (int i = 1; i <= 4; ++i)
            EXPECT_TRUE(socket->writeToSocket("LINE " + QByteArray::number(i) + "\r\n"));
        // Nothing was sent before: the first line left at once, the rest wait for the ticks.
        EXPECT_EQ(socket->bytesWrite(), quint32(sizeof "LINE 1\r\n" - 1));
        EXPECT_TRUE(socket->isSendQueueTimerRunning());
    });
    ASSERT_TRUE(thread.transport()->writeToSocket("LINE 5\r\n")); // from another thread: appended
    ASSERT_TRUE(waitUntil([&] { return peer.receivedLines().size() == 5; }));
    EXPECT_EQ(peer.receivedLines(),
              (QList<QByteArray>{"LINE 1", "LINE 2", "LINE 3", "LINE 4", "LINE 5"}));
    // The n-th line behind the first cannot leave before the n-th tick after the first left,
    // which was after start. (Lower bounds only, against the time before the first write: a busy
    // machine makes ticks late and the reading of a line later still, never early; the time
    // the first line was read is no bound, as it may be read late.)
    const QList<qint64> times = peer.lineTimes();
    for (int i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - start, 200 * i - 10) << "line " << i + 1;
    // Emptied, the queue lets the connection sleep; after a quiet interval the next line leaves
    // at once again, from the transport's thread or another.
    thread.run([](QRCFSocket* socket) { EXPECT_FALSE(socket->isSendQueueTimerRunning()); });
    QThread::msleep(250);
    thread.run([](QRCFSocket* socket) {
        const quint32 before = socket->bytesWrite();
        EXPECT_TRUE(socket->writeToSocket("LINE 6\r\n"));
        EXPECT_EQ(socket->bytesWrite(), before + quint32(sizeof "LINE 6\r\n" - 1));
        EXPECT_FALSE(socket->isSendQueueTimerRunning());
    });
    QThread::msleep(250);
    ASSERT_TRUE(thread.transport()->writeToSocket("LINE 7\r\n")); // from another thread
    ASSERT_TRUE(waitUntil([&] { return peer.receivedLines().size() == 7; }));
    thread.run([](QRCFSocket* socket) { EXPECT_FALSE(socket->isSendQueueTimerRunning()); });
    EXPECT_EQ(peer.receivedLines().last(), QByteArray("LINE 7"));
}

TEST_F(TransportTest, NormalLinesGoAheadOfBackgroundLinesAndEachKindKeepsItsOrder)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.1f);
    ScriptedServer peer;
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));
    thread.run([](QRCFSocket* socket) {
        for (int i = 1; i <= 3; ++i)
            socket->writeToSocket("WHO #" + QByteArray::number(i) + "\r\n", QRCFSocket::SendOrder::Background);
        socket->writeToSocket("PRIVMSG #1 :a\r\n");
        socket->writeToSocket("PRIVMSG #1 :b\r\n");
    });
    ASSERT_TRUE(waitUntil([&] { return peer.receivedLines().size() == 5; }));
    // The first request had left at once; the typed lines pass the two still waiting.
    EXPECT_EQ(peer.receivedLines(),
              (QList<QByteArray>{"WHO #1", "PRIVMSG #1 :a", "PRIVMSG #1 :b", "WHO #2", "WHO #3"}));

    // A teardown hands over the typed lines first, then the requests, each in order.
    thread.run([](QRCFSocket* socket) {
        socket->writeToSocket("PRIVMSG #1 :c\r\n"); // at once or queued: first either way
        socket->writeToSocket("WHO #4\r\n", QRCFSocket::SendOrder::Background);
        socket->writeToSocket("WHO #5\r\n", QRCFSocket::SendOrder::Background);
        socket->writeToSocket("QUIT :bye\r\n");
        socket->disconnectFromHost();
    });
    ASSERT_TRUE(waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_EQ(peer.receivedLines().mid(5), (QList<QByteArray>{"PRIVMSG #1 :c", "QUIT :bye", "WHO #4", "WHO #5"}));
}

TEST_F(TransportTest, IntervalBelowATenthOfASecondSendsAtOnce)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.05f);
    ScriptedServer peer;
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));
    thread.run([](QRCFSocket* socket) {
        EXPECT_TRUE(socket->writeToSocket("NOW\r\n"));
        EXPECT_EQ(socket->bytesWrite(), 5u);
    });
    EXPECT_TRUE(waitUntil([&] { return peer.receivedLines() == QList<QByteArray>{"NOW"}; }));
}

TEST_F(TransportTest, DisconnectHandsOverEveryQueuedLineAndReportsLater)
{
    // A long interval: without the teardown sending them, the lines would still be waiting.
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(5.0f);
    ScriptedServer peer;
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("connected")); }));
    std::atomic<bool> sent{false};
    thread.run([&](QRCFSocket* socket) {
        EXPECT_TRUE(socket->writeToSocket("PRIVMSG #a :one\r\n"));
        EXPECT_TRUE(socket->writeToSocket("PRIVMSG #a :two\r\n"));
        EXPECT_TRUE(socket->writeToSocket("QUIT :bye\r\n"));
        // The first line left at once (nothing was sent before); the others wait.
        EXPECT_EQ(socket->bytesWrite(), quint32(sizeof "PRIVMSG #a :one\r\n" - 1));
        EXPECT_TRUE(socket->disconnectFromHost([&sent] { sent.store(true); }));
        // Reported from the event loop, not from inside the teardown.
        EXPECT_FALSE(delegate.hasEvent(QStringLiteral("didDisconnect")));
        EXPECT_FALSE(socket->isConnected());
    });
    ASSERT_TRUE(waitUntil([&] { return peer.clientClosed(); }));
    EXPECT_EQ(peer.receivedLines(), (QList<QByteArray>{"PRIVMSG #a :one", "PRIVMSG #a :two", "QUIT :bye"}));
    // The caller waiting for the lines to leave hears of it once they have.
    EXPECT_TRUE(waitUntil([&] { return sent.load(); }));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    EXPECT_FALSE(delegate.events().join(' ').contains(QStringLiteral("willDisconnect")));
}

// A burst many times the socket's read buffer, then the server closes the link: the transport
// takes the rest from the system's buffer as it goes, and every line arrives, in order, before the
// end is reported.
TEST_F(TransportTest, ABurstLargerThanTheReadBufferArrivesWholeBeforeTheServerClose)
{
    constexpr int kLines = 40000;
    QByteArray burst;
    for (int i = 0; i < kLines; ++i)
        burst += QByteArray(":n!u@h PRIVMSG #c :line ") + QByteArray::number(i) + QByteArray(20, 'x') + "\r\n";
    ASSERT_GT(burst.size(), 20 * QRCFSocket::ReadBufferLimit);
    ScriptedServer peer;
    peer.onClient = [&burst](ScriptedServer& server) {
        server.send(burst);
        server.closeClient();
    };
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }, 60000));
    const QList<QByteArray> lines = delegate.lines();
    ASSERT_EQ(lines.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(lines[i].startsWith(QByteArray(":n!u@h PRIVMSG #c :line ") + QByteArray::number(i) + 'x')) << i;
    expectToldOfAhead(delegate.linesPrepared(), lines);
}

TEST_F(TransportTest, DelegateMayDisconnectWhileLinesAreDelivered)
{
    ScriptedServer peer;
    peer.onClient = [](ScriptedServer& server) { server.send("FIRST\r\nSECOND\r\nTHIRD\r\n"); };
    RecordingDelegate delegate;
    delegate.onLine = [](QRCFSocket* socket, const QByteArray&) { socket->disconnectFromHost(); };
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(delegate.lines(), QList<QByteArray>{"FIRST"});
    EXPECT_EQ(delegate.events().filter(QStringLiteral("didDisconnect")).size(), 1);
}

// While the main thread's backlog is full the transport holds the lines it reads instead of
// handing them over, offers each to answerAhead as it arrives (a PING far behind is answered at
// once), holds at most ReadAheadLimit bytes (the rest stays in the system's buffers), and once the
// backlog drains hands every line over once, in order, telling which one was answered ahead.
TEST_F(TransportTest, WhileTheWindowsAreBehindLinesAreHeldInOrderAndAPingIsAnsweredAhead)
{
    constexpr int Lines = 40000;
    constexpr qsizetype LineLength = 100;
    // Far behind the first read of the socket, and within what is read ahead.
    constexpr int PingAt = int(QRCFSocket::ReadAheadLimit / (LineLength + 2)) * 2 / 3;
    static_assert(PingAt * (LineLength + 2) > 2 * QRCFSocket::readChunkSize);
    QByteArray burst;
    QList<QByteArray> sent;
    for (int i = 0; i < Lines; ++i) {
        QByteArray line = i == PingAt ? QByteArray("PING :behind-the-burst") : ":n!u@h PRIVMSG #c :" + QByteArray::number(i) + ' ';
        line += QByteArray(LineLength - line.size(), 'x');
        sent.append(line);
        burst += line + "\r\n";
    }
    ASSERT_GT(burst.size(), 3 * QRCFSocket::ReadAheadLimit);

    // The server runs on a thread of its own: the test's main thread delivers nothing meanwhile.
    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    std::unique_ptr<ScriptedServer> peer;
    quint16 port = 0;
    QuorThread::runAndWait(&anchor, [&] {
        peer = std::make_unique<ScriptedServer>();
        peer->onClient = [&burst](ScriptedServer& server) { server.send(burst); };
        port = peer->port();
    });

    // The windows are far behind: more display lines wait for the main thread than the limit.
    NotificationCenter* center = NotificationCenter::defaultCenter();
    std::thread([center] {
        NotificationCenter::HoldOffScope hold;
        NotificationCenter::BatchScope batch;
        for (qint64 i = 0; i <= NotificationCenter::BacklogLimit + qint64(NotificationCenter::MaxBatch); ++i)
            center->postOnMainThread(Notification{QStringLiteral("TransportTestBacklog"), nullptr, {}, NotificationPayload(int(i))}, false);
    }).join();
    ASSERT_TRUE(center->isBacklogFull());

    RecordingDelegate delegate;
    delegate.answersAhead = [](const QByteArray& line) { return line.startsWith("PING"); };
    TransportThread thread(&delegate);
    connectTo(thread, QStringLiteral("127.0.0.1"), port);

    // Without delivering anything on the main thread: the PING is answered as it arrives, and
    // reading goes on until ReadAheadLimit bytes are held.
    const auto waitWithoutDelivering = [](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    };
    const qsizetype linesInLimit = QRCFSocket::ReadAheadLimit / (LineLength + QRHeldLines::headerSize);
    // The PING and the lines after it are read in one piece: the count of held lines can pass the
    // mark a moment before the answer is recorded, so both are waited for.
    EXPECT_TRUE(waitWithoutDelivering([&] {
        return delegate.mostLinesHeld() >= linesInLimit - 200 && !delegate.linesAnsweredAhead().isEmpty();
    }));
    EXPECT_EQ(delegate.linesAnsweredAhead(), QList<QByteArray>{sent[PingAt]});
    EXPECT_LT(delegate.lines().size(), PingAt) << "the lines were not held";
    const qsizetype handedOverEarly = delegate.lines().size();
    const qint64 catchingUp = QRCFSocket::receiveClockMs();

    // The main thread catches up: every line once, in order.
    ASSERT_TRUE(waitUntil([&] { return delegate.lines().size() >= Lines; }, 120000));
    EXPECT_EQ(delegate.lines(), sent);
    expectToldOfAhead(delegate.linesPrepared(), sent);
    // Each held line is handed over with the time it was read, not the time it was handed over.
    const QList<qint64> received = delegate.linesReceivedMs();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(std::is_sorted(received.cbegin(), received.cend()));
    EXPECT_GT(received.first(), 0);
    for (qsizetype i = handedOverEarly; i < PingAt; ++i)
        ASSERT_LE(received[i], catchingUp) << "line " << i << " was held and handed over later";
    EXPECT_EQ(delegate.linesAhead(), sent);
    EXPECT_EQ(delegate.linesHandedOverAsAnswered(), QList<QByteArray>{sent[PingAt]});
    // Held lines never grew past the limit (and the lines of one read of the socket), counted as
    // they are held (their bytes and a header each), and their ring was given back once they were
    // all handed over.
    EXPECT_LE(delegate.mostLinesHeld() * LineLength, QRCFSocket::ReadAheadLimit + QRCFSocket::readChunkSize);
    EXPECT_GE(delegate.mostBytesHeld(), QRCFSocket::ReadAheadLimit);
    EXPECT_LE(delegate.mostBytesHeld(), QRCFSocket::ReadAheadLimit + 2 * QRCFSocket::readChunkSize);
    EXPECT_EQ(delegate.ringAtLastLine(), 0);
    EXPECT_FALSE(center->isBacklogFull());

    QuorThread::runAndWait(&anchor, [&] { peer.reset(); });
    serverThread.quit();
    serverThread.wait();
}

} // namespace
