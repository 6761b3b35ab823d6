// The window's stall while the program sends a long text: a client of the program's session bus
// service (bench/run-send-stall starts the program and runs this) calls Send with megabytes of
// words to a channel, while a second connection of its own calls ExtractNick every 10 ms. The
// service answers on the program's main thread, so how long an ExtractNick waits for its answer is
// how long the window could not take a key or paint. Prints the time the Send call took, and the
// longest wait of any ExtractNick (and how many waited more than 100 ms) from the Send until the
// window has answered every call within 50 ms for 5 s (its echoes of the text shown).
//
//     send_stall BUS_ADDRESS MEGABYTES PATH_ITEM...     (the path of the target, as Send takes it)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

const QString Service = QStringLiteral("com.Korvane.Quor");
const QString Path = QStringLiteral("/com/Korvane/Quor");

QDBusMessage method(const QString& name)
{
    return QDBusMessage::createMethodCall(Service, Path, Service, name);
}

// Calls ExtractNick every 10 ms on a connection of its own, noting the longest wait since the
// last reset and when the last wait over 50 ms ended.
class Pinger : public QThread {
public:
    explicit Pinger(const QString& address) : m_address(address) {}
    std::atomic<bool> stop{false};
    std::atomic<qint64> longestMs{0};
    std::atomic<int> over100{0};
    std::atomic<qint64> lastSlowAtMs{0};
    std::atomic<int> calls{0};
    QElapsedTimer clock;

    void reset()
    {
        longestMs = 0;
        over100 = 0;
        calls = 0;
    }

protected:
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("send-stall-ping"));
        while (!stop) {
            QElapsedTimer call;
            call.start();
            QDBusMessage ping = method(QStringLiteral("ExtractNick"));
            ping << QStringLiteral("nick!user@host");
            bus.call(ping, QDBus::Block, 600000);
            const qint64 waited = call.elapsed();
            ++calls;
            longestMs = std::max<qint64>(longestMs, waited);
            if (waited > 100)
                ++over100;
            if (waited > 50)
                lastSlowAtMs = clock.elapsed();
            QThread::msleep(10);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("send-stall-ping"));
    }

private:
    QString m_address;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: send_stall BUS_ADDRESS MEGABYTES PATH_ITEM...\n");
        return 2;
    }
    const QString address = QString::fromLocal8Bit(argv[1]);
    const qsizetype size = qsizetype(QByteArray(argv[2]).toDouble() * (1 << 20));
    QStringList target;
    for (int i = 3; i < argc; ++i)
        target.append(QString::fromLocal8Bit(argv[i]));
    QString text;
    text.reserve(size + 16);
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("w%1 ").arg(i % 100000);
    text.truncate(size);

    Pinger pinger(address);
    pinger.clock.start();
    pinger.start();
    QThread::sleep(1);
    pinger.reset();

    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("send-stall"));
    QDBusMessage send = method(QStringLiteral("Send"));
    send << text << target;
    const qint64 sentAt = pinger.clock.elapsed();
    const QDBusMessage reply = bus.call(send, QDBus::Block, 600000);
    const qint64 sendMs = pinger.clock.elapsed() - sentAt;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() != 1) {
        std::fprintf(stderr, "Send failed: %s\n", qPrintable(reply.errorMessage()));
        pinger.stop = true;
        pinger.wait();
        return 1;
    }
    // The echoes of the text reach the window after the call: wait until it has answered every
    // call within 50 ms for 5 s.
    while (pinger.clock.elapsed() - std::max(pinger.lastSlowAtMs.load(), sentAt + sendMs) < 5000)
        QThread::msleep(100);
    pinger.stop = true;
    pinger.wait();
    std::printf("%.1f MiB sent: the Send call took %.3f s; the window's longest wait for a call %.3f s, %d calls of %d "
                "waited over 0.1 s, calm again %.1f s after the Send\n",
                double(size) / (1 << 20), double(sendMs) / 1000.0, double(pinger.longestMs) / 1000.0,
                pinger.over100.load(), pinger.calls.load(),
                double(std::max(pinger.lastSlowAtMs.load(), sentAt + sendMs) - sentAt) / 1000.0);
    return 0;
}
