// The channel list window on a busy server: a client of the bench's own makes thousands of
// channels on a private ngircd (5000, or QUOR_LIST_CHANNELS), a session registers, and the window
// lists them all. The program prints how long the listing took and the longest time the main
// thread was kept from its events meanwhile (a timer of that thread beats every 10 ms; the longest
// gap between two beats, and the beats later than 50 ms), which is what a user sees as the window
// freezing.
#include "BenchAppServices.h"
#include "BenchSession.h"
#include "IRCConnection.h"
#include "Peers.h"
#include "QRObject.h"
#include "QuorConnectionController.h"
#include "QRChannelListModel.h"
#include "QRChannelsListController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// A plain client that joins count channels "#list0001"... (each tenth with a topic) and stays in
// them; true once the server has taken them all.
bool makeChannels(QTcpSocket& socket, quint16 port, int count)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return false;
    QByteArray out = "NICK maker\r\nUSER maker 0 * :maker\r\n";
    QByteArray line;
    for (int i = 1; i <= count; ++i) {
        line += (line.isEmpty() ? QByteArray("JOIN ") : QByteArray(",")) + "#list" + QByteArray::number(i).rightJustified(4, '0');
        if (line.size() > 400 || i == count) {
            out += line + "\r\n";
            line.clear();
        }
    }
    for (int i = 10; i <= count; i += 10)
        out += "TOPIC #list" + QByteArray::number(i).rightJustified(4, '0') + " :topic " + QByteArray::number(i) + "\r\n";
    out += "PING :made\r\n";
    socket.write(out);
    QByteArray seen;
    const QDeadlineTimer deadline(120000);
    while (!seen.contains("PONG") && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(500))
            seen = (seen + socket.readAll()).right(4096);
    }
    return seen.contains("PONG");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    const int count = qEnvironmentVariableIsSet("QUOR_LIST_CHANNELS") ? qEnvironmentVariableIntValue("QUOR_LIST_CHANNELS") : 5000;

    QString why;
    Peers::NgircdConfig config;
    config.maxListSize = 2 * count; // the whole list in one answer
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd(config, &why);
    if (!server) {
        std::printf("channels list: skipped, %s\n", qPrintable(why));
        return 0;
    }
    QTcpSocket maker;
    if (!makeChannels(maker, server->port(), count)) {
        std::printf("channels list: the channels were not made\n");
        return 1;
    }
    QuorConnectionController controller;
    BenchSession session(controller, server->port(), QStringLiteral("lister"));
    if (!runEventsUntil([&] { return session.connection() != nullptr; }, 20000)) {
        std::printf("channels list: the session did not register\n");
        return 1;
    }
    controller.setCurrentConnection(session.connection());
    QRChannelsListController window(nullptr, &controller);
    window.show();

    qint64 longestGapMs = 0;
    int lateBeats = 0;
    int beats = 0;
    QElapsedTimer sinceBeat;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
        if (beats++ > 0) {
            const qint64 gap = sinceBeat.elapsed();
            longestGapMs = std::max(longestGapMs, gap);
            lateBeats += gap > 50;
        }
        sinceBeat.restart();
    });
    QElapsedTimer listing;
    listing.start();
    beat.start(10);
    if (!window.refresh()) {
        std::printf("channels list: the window did not start listing\n");
        return 1;
    }
    const bool ended = runEventsUntil([&] { return !window.isListing(); }, 120000);
    const qint64 listingMs = listing.elapsed();
    beat.stop();
    if (!ended) {
        std::printf("channels list: the listing did not end\n");
        return 1;
    }
    std::printf("channels list, %d channels: %d rows in %lld ms; main thread: longest gap %lld ms, "
                "%d of %d beats later than 50 ms\n",
                count, window.model()->rowCount(), static_cast<long long>(listingMs),
                static_cast<long long>(longestGapMs), lateBeats, beats);

    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
    QRObject::setSharedQuorInstance(nullptr);
    return 0;
}
