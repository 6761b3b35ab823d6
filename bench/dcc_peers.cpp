// A whole-program measurement beside irssi: one file of 1 GiB (or the size given, in MiB) over
// loopback through a private ngircd, in one run:
//   irssi -> irssi, irssi -> quor, quor -> irssi
// with each end's defaults (quor: 4,096-byte blocks, each acknowledged). Prints MB/s for each,
// timed from the receiving side's accept to the last byte on disk.
//
//   bench_dcc_peers [size-MiB (1024)]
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

#include <cstdio>
#include <memory>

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

void report(const char* what, qint64 size, double seconds)
{
    if (seconds <= 0)
        std::printf("%-16s did not complete\n", what);
    else
        std::printf("%-16s %8.1f MB/s  (%.1f s)\n", what, double(size) / seconds / 1e6, seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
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
    QDir().mkpath(downloads);
    if (!writeSource(source, mib)) {
        std::printf("dcc peers: cannot write %s\n", qPrintable(source));
        return 1;
    }
    receiver->type(QStringLiteral("/set dcc_download_path ") + downloads);
    receiver->type(QStringLiteral("/set dcc_autoget off"));

    // irssi -> irssi.
    sender->type(QStringLiteral("/dcc send irsb ") + source);
    if (!receiver->waitForLog(QStringLiteral("DCC SEND from irsa"), 30000)) {
        std::printf("dcc peers: irssi's offer did not arrive\n");
        return 1;
    }
    receiver->type(QStringLiteral("/dcc get irsa source.bin"));
    report("irssi -> irssi", size, secondsUntilWhole(downloads + QStringLiteral("/source.bin"), size));
    QFile::remove(downloads + QStringLiteral("/source.bin"));

    // quor's session, taking offers at once into inbox.
    QTemporaryDir inbox;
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

    // irssi -> quor: quor accepts at once, so the clock starts with the offer.
    sender->type(QStringLiteral("/dcc send quorb ") + source);
    report("irssi -> quor", size, secondsUntilWhole(inbox.filePath(QStringLiteral("source.bin")), size));

    // quor -> irssi.
    QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/dcc.send -a=127.0.0.1 irsb ")
                                                           + inbox.filePath(QStringLiteral("source.bin")),
                                                       connection);
    if (!receiver->waitForLog(QStringLiteral("DCC SEND from quorb"), 30000)) {
        std::printf("dcc peers: quor's offer did not arrive\n");
        return 1;
    }
    receiver->type(QStringLiteral("/dcc get quorb source.bin"));
    report("quor -> irssi", size, secondsUntilWhole(downloads + QStringLiteral("/source.bin"), size));

    dcc.closeAllAndWait();
    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
    QRObject::setSharedQuorInstance(nullptr);
    return 0;
}
