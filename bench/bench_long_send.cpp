// A long text sent to a channel as the session bus's Send, a paste, /msg and scripts send it
// (QRScriptCommands::send, the Send method's own code): megabytes of words cut into lines, each
// echoed, queued onto the connection's thread and written to a loopback server. Two figures per
// size: the time the calling (main) thread spent in the call, which is how long the window stood
// still, as the benchmark's time; and "to_server_s", the seconds until the server had read the
// whole text (a PING sent behind it came back to it), as a counter. Lines leave unpaced (the send
// queue's interval is 0), so the second figure is the work of cutting and sending, not the pacing.
#include "BenchMain.h"
#include "BenchSinkSession.h"
#include "QRScriptCommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <benchmark/benchmark.h>

namespace {

// A server on its own thread that welcomes the client into "#c", then reads what it sends and
// counts the PRIVMSG bytes, and notes the PING that follows the text.
class Sink : public QObject {
public:
    Sink()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* client = m_server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] {
                m_pending += client->readAll();
                qsizetype start = 0;
                for (qsizetype end; (end = m_pending.indexOf("\r\n", start)) >= 0; start = end + 2) {
                    const QByteArrayView line(m_pending.constData() + start, end - start);
                    if (line.startsWith("USER ")) {
                        client->write(SinkWelcome);
                    } else if (line.startsWith("PRIVMSG #c :")) {
                        m_textBytes.fetch_add(line.size() - 12, std::memory_order_relaxed);
                    } else if (line.startsWith("PING ")) {
                        m_lastPing.store(line.sliced(5).toByteArray().toLongLong(), std::memory_order_release);
                    }
                }
                m_pending.remove(0, start);
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    qint64 textBytes() const { return m_textBytes.load(std::memory_order_relaxed); }
    qint64 lastPing() const { return m_lastPing.load(std::memory_order_acquire); }

private:
    QTcpServer m_server;
    QByteArray m_pending;
    std::atomic<qint64> m_textBytes{0};
    std::atomic<qint64> m_lastPing{0};
};

// About megabytes MiB of numbered words, as a script that builds a long text makes it.
QString wordsOf(qsizetype megabytes)
{
    const qsizetype size = megabytes << 20;
    QString text;
    text.reserve(size + 16);
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("w%1 ").arg(i % 100000);
    text.truncate(size);
    return text;
}

void longTextToAChannel(benchmark::State& state)
{
    BenchSinkSession<Sink> session;
    const Sink* sink = &session.sink();
    IRCConnection* connection = session.connection();
    IRCChannel* channel = session.channel();
    if (!session.joined()) {
        state.SkipWithError("the session did not join #c on the loopback sink");
    } else {
        const QString text = wordsOf(state.range(0));
        qint64 round = 0;
        double toServer = 0;
        for (auto _ : state) {
            const qint64 before = sink->textBytes();
            QElapsedTimer clock;
            clock.start();
            const int sent = QRScriptCommands::send(text, channel);
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
            connection->sendPING(QString::number(++round));
            if (sent != 1 || !pumpUntil([&] { return sink->lastPing() == round; }, 600000)) {
                state.SkipWithError("the text did not reach the server");
                break;
            }
            toServer += double(clock.nsecsElapsed()) / 1e9;
            if (sink->textBytes() - before != text.size()) {
                state.SkipWithError("the server did not read the whole text");
                break;
            }
            // The echoes wait for the main thread: hand them over before the next round.
            pumpUntil([] { return false; }, 200);
        }
        state.counters["to_server_s"] = benchmark::Counter(toServer / double(round));
        state.SetBytesProcessed(state.iterations() * text.size());
    }
}
BENCHMARK(longTextToAChannel)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
