// A whole-program measurement beside irssi: one file of 1 GiB (or the size given, in MiB) over
// loopback through a private ngircd, in rounds (3 unless given):
//   irssi -> irssi, irssi -> quor, quor -> irssi
// with each end's defaults (quor: 4,096-byte blocks, each acknowledged). Prints MB/s for each
// transfer and the median of each direction. The directions take turns within every round, so a
// machine whose load changes during the run weighs on all of them alike rather than on whichever
// came last. Each transfer is timed from the moment its receiver takes the offer (irssi: "/dcc
// get" typed; quor, which takes offers at once: its target file appears) to the last byte on
// disk.
//
//   bench_dcc_peers [size-MiB (1024)] [rounds (3)]
#include "BenchAppServices.h"
#include "BenchSession.h"
#include "IRCConnection.h"
#include "IrssiPeer.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QRDCCController.h"
#include "QRObject.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool writeSource(const QString& path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 2654435761u) >> 24);
    for (qint64 i = 0; i < mib; ++i)
        if (file.write(chunk) != chunk.size())
            return false;
    return true;
}

// Seconds until path holds size bytes, or a negative number after ten minutes.
double secondsUntilWhole(const QString& path, qint64 size)
{
    QElapsedTimer clock;
    clock.start();
    if (!waitUntil([&] { return QFileInfo(path).size() >= size; }, 600000))
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

// How many times irssi printed text so far: an offer of a later round is told from the earlier ones.
qsizetype countInLog(const IrssiPeer& peer, const QString& text) { return peer.logs().count(text); }

bool waitForNewLog(const IrssiPeer& peer, const QString& text, qsizetype seenBefore)
{
    return waitUntil([&] { return countInLog(peer, text) > seenBefore; }, 30000);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// The MB/s of one transfer, printed as it ends; 0 when it did not complete.
double report(const char* what, int round, qint64 size, double seconds)
{
    if (seconds <= 0) {
        std::printf("round %d  %-16s did not complete\n", round, what);
        std::fflush(stdout);
        return 0;
    }
    const double rate = double(size) / seconds / 1e6;
    std::printf("round %d  %-16s %8.1f MB/s  (%.1f s)\n", round, what, rate, seconds);
    std::fflush(stdout);
    return rate;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int rounds = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 3;
    const qint64 size = mib << 20;

    QString why;
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd({}, &why);
    std::unique_ptr<IrssiPeer> sender = server ? IrssiPeer::start(server->port(), QStringLiteral("irsa"), &why) : nullptr;
    std::unique_ptr<IrssiPeer> receiver = sender ? IrssiPeer::start(server->port(), QStringLiteral("irsb"), &why) : nullptr;
    if (!receiver) {
        std::printf("dcc peers: skipped, %s\n", qPrintable(why));
        return 0;
    }
    const QString source = sender->home() + QStringLiteral("/source.bin");
    const QString downloads = receiver->home() + QStringLiteral("/downloads");
    const QString irssiTarget = downloads + QStringLiteral("/source.bin");
    QDir().mkpath(downloads);
    if (!writeSource(source, mib)) {
        std::printf("dcc peers: cannot write %s\n", qPrintable(source));
        return 1;
    }
    receiver->type(QStringLiteral("/set dcc_download_path ") + downloads);
    receiver->type(QStringLiteral("/set dcc_autoget off"));

    // quor's session, taking offers at once into inbox.
    QTemporaryDir inbox;
    const QString quorTarget = inbox.filePath(QStringLiteral("source.bin"));
    // What quor offers back to irssi: a file of its own, so removing a received copy never
    // touches it.
    const QString quorSource = inbox.filePath(QStringLiteral("offer/source.bin"));
    QDir().mkpath(inbox.filePath(QStringLiteral("offer")));
    if (!writeSource(quorSource, mib)) {
        std::printf("dcc peers: cannot write %s\n", qPrintable(quorSource));
        return 1;
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAutoAcceptDCCRecv(true);
    preferences->setDCCAutoReceiveOperation(0);
    preferences->setDCCOpenReceivedFile(false);
    preferences->setDCCFileTypesEnabled(false);
    preferences->setDCCRecvFilePath(inbox.path());
    preferences->setDCCLocalAddress(QStringLiteral("127.0.0.1"));
    QRDCCController dcc;
    dcc.registerShared();
    QuorConnectionController controller;
    BenchSession session(controller, server->port(), QStringLiteral("quorb"));
    if (!waitUntil([&] { return session.connection() != nullptr; }, 20000)) {
        std::printf("dcc peers: quor's session did not register\n");
        return 1;
    }
    IRCConnection* connection = session.connection();

    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    std::vector<double> irssiToIrssi;
    std::vector<double> irssiToQuor;
    std::vector<double> quorToIrssi;
    for (int round = 1; round <= rounds; ++round) {
        // irssi -> irssi.
        QFile::remove(irssiTarget);
        const QString fromIrsa = QStringLiteral("DCC SEND from irsa");
        qsizetype seen = countInLog(*receiver, fromIrsa);
        sender->type(QStringLiteral("/dcc send irsb ") + source);
        if (!waitForNewLog(*receiver, fromIrsa, seen)) {
            std::printf("dcc peers: irssi's offer did not arrive\n");
            return 1;
        }
        receiver->type(QStringLiteral("/dcc get irsa source.bin"));
        const QString sent = QStringLiteral("DCC sent file");
        seen = countInLog(*sender, sent);
        irssiToIrssi.push_back(report("irssi -> irssi", round, size, secondsUntilWhole(irssiTarget, size)));
        // The next offer of the same file waits until irssi has finished with this one.
        waitForNewLog(*sender, sent, seen);

        // irssi -> quor: quor takes the offer at once and creates its target then.
        QFile::remove(quorTarget);
        sender->type(QStringLiteral("/dcc send quorb ") + source);
        if (!waitUntil([&] { return QFileInfo::exists(quorTarget); }, 30000)) {
            std::printf("dcc peers: irssi's offer did not reach quor\n");
            return 1;
        }
        seen = countInLog(*sender, sent);
        irssiToQuor.push_back(report("irssi -> quor", round, size, secondsUntilWhole(quorTarget, size)));
        waitForNewLog(*sender, sent, seen);

        // quor -> irssi.
        QFile::remove(irssiTarget);
        const QString fromQuor = QStringLiteral("DCC SEND from quorb");
        seen = countInLog(*receiver, fromQuor);
        QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/dcc.send -a=127.0.0.1 irsb ") + quorSource,
                                                           connection);
        if (!waitForNewLog(*receiver, fromQuor, seen)) {
            std::printf("dcc peers: quor's offer did not arrive\n");
            return 1;
        }
        receiver->type(QStringLiteral("/dcc get quorb source.bin"));
        quorToIrssi.push_back(report("quor -> irssi", round, size, secondsUntilWhole(irssiTarget, size)));
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    std::printf("median of %d  irssi -> irssi %8.1f MB/s\n", rounds, median(irssiToIrssi));
    std::printf("median of %d  irssi -> quor  %8.1f MB/s\n", rounds, median(irssiToQuor));
    std::printf("median of %d  quor -> irssi  %8.1f MB/s\n", rounds, median(quorToIrssi));

    dcc.closeAllAndWait();
    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
    QRObject::setSharedQuorInstance(nullptr);
    return 0;
}
