// A typed "/msg #c text" line from the user-input entry point to the connection's send queue: the
// statement read, the command found and run, the line built, encoded and queued onto the
// connection's thread, which writes it to a loopback sink. The figure to read is the time per
// iteration (one typed line).
#include "BenchMain.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// A server on its own thread that welcomes the client into "#c" and then reads and drops
// whatever it sends.
class Sink : public QObject {
public:
    Sink()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* client = m_server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
                const QByteArray bytes = client->readAll();
                if (bytes.contains("USER ") && !client->property("welcomed").toBool()) {
                    client->setProperty("welcomed", true);
                    client->write(":srv 001 me :Welcome\r\n:me!u@h JOIN :#c\r\n:srv 353 me = #c :@me\r\n"
                                  ":srv 366 me #c :End of NAMES list\r\n");
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

bool pumpUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

void typedMsgLine(benchmark::State& state)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    QThread sinkThread;
    sinkThread.start();
    // Made on its thread, so its sockets belong there.
    std::unique_ptr<Sink> sink;
    QObject anchor;
    anchor.moveToThread(&sinkThread);
    QMetaObject::invokeMethod(&anchor, [&sink] { sink = std::make_unique<Sink>(); }, Qt::BlockingQueuedConnection);
    const quint16 port = sink->port();
    QuorConnectionController controller;
    controller.connectWithProfile({{QStringLiteral("ConnectionID"), 1},
                                   {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("Port"), QString::number(port)},
                                   {QStringLiteral("NickName"), QStringLiteral("me")},
                                   {QStringLiteral("TextEncoding"), 4u}});
    IRCConnection* connection = nullptr;
    const bool joined = pumpUntil([&] {
        const QList<IRCConnection*> all = controller.ircConnections();
        connection = all.isEmpty() ? nullptr : all.first();
        const IRCChannelPtr channel = connection ? connection->channelWithName(QStringLiteral("#c")) : nullptr;
        return channel && channel->isJoined();
    }, 10000);
    if (!joined) {
        state.SkipWithError("the session did not join #c on the loopback sink");
    } else {
        QRUserParser* parser = QRUserParser::sharedUserParser();
        const QString line = QStringLiteral("/msg #c a typed line of ordinary length for a channel");
        qint64 typed = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(parser->parseUserCommand(line, connection));
            // The echoes queue up for the main thread; hand them over now and then, untimed.
            if (++typed % 1000 == 0) {
                state.PauseTiming();
                QCoreApplication::processEvents();
                state.ResumeTiming();
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
    QMetaObject::invokeMethod(&anchor, [&sink] { sink.reset(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(&anchor, [&anchor] { anchor.moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
    sinkThread.quit();
    sinkThread.wait();
}
BENCHMARK(typedMsgLine)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
