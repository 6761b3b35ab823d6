// A typed "/msg #c text" line from the user-input entry point to the connection's send queue: the
// statement read, the command found and run, the line built, encoded and queued onto the
// connection's thread, which writes it to a loopback sink. The figure to read is the time per
// iteration (one typed line).
#include "BenchMain.h"
#include "BenchSinkSession.h"
#include "NotificationCenter.h"
#include "QRUserParser.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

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
                    client->write(SinkWelcome);
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

void typedMsgLine(benchmark::State& state)
{
    BenchSinkSession<Sink> session;
    IRCConnection* connection = session.connection();
    if (!session.joined()) {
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
}
BENCHMARK(typedMsgLine)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
