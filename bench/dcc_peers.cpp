// A whole-program measurement beside irssi: one file of 1 GiB (or the size given, in MiB) over
// loopback through a private ngircd, in rounds (3 unless given):
//   irssi -> irssi, irssi -> quor, quor -> irssi
// with each end's defaults (quor: 4,096-byte blocks, each acknowledged). Prints MB/s for each
// transfer and the median of each direction. The directions take turns within every round, so a
// machine whose load changes during the run weighs on all of them alike rather than on whichever
// came last. Each transfer is timed from the moment its receiver takes the offer (irssi: "/dcc
// get" typed; quor, which takes offers at once: its target file appears) to the last byte on
// disk. Beside each rate: the CPU seconds per GiB the sending and the receiving program spent
// meanwhile (quor's figure is its threads but the main one, which also runs this benchmark).
//
//   bench_dcc_peers [size-MiB (1024)] [rounds (3)]
//
// Reading the irssi -> X figures: irssi's sender does not wait for acknowledgements. On every
// pass of its main loop that finds the socket writable it reads and writes one 512-byte block
// and reads at most one 4-byte acknowledgement, so it runs on a core without sleeping and its
// rate is the CPU time it gets. The receiver counts through what it costs that loop: a receiver
// that sleeps between segments is woken from the sender's own write, on the sender's core, once
// per segment (quor's receiver, which sleeps soonest, is therefore woken for 16 KiB at a time while
// such a peer keeps sending), and through the CPU it takes from a shared machine. On a loaded
// machine the rounds differ by more than the receivers do, hence the medians.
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
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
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

// The process id of the irssi a peer runs in its tmux pane; -1 when tmux does not say.
qint64 irssiProcess(const IrssiPeer& peer)
{
    QProcess tmux;
    tmux.start(Peers::findProgram(QStringLiteral("tmux")),
               {QStringLiteral("-S"), peer.home() + QStringLiteral("/tmux.socket"), QStringLiteral("list-panes"),
                QStringLiteral("-t"), QStringLiteral("irssi"), QStringLiteral("-F"), QStringLiteral("#{pane_pid}")});
    bool ok = false;
    const qint64 pid = tmux.waitForFinished(10000) ? QString::fromLatin1(tmux.readAllStandardOutput()).trimmed().toLongLong(&ok) : 0;
    return ok && pid > 0 ? pid : -1;
}

// User and system CPU seconds in a /proc stat file; -1 when unknown.
double statCpuSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The fields after the command name, which may hold spaces: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of a process so far; -1 when unknown. For 0, this process without its main thread:
// the transfers' own threads (those that ended included), not the benchmark's polling.
double cpuSeconds(qint64 pid)
{
    if (pid < 0)
        return -1;
    if (pid > 0)
        return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid));
    // Called on the main thread: its own usage is the part to leave out.
    const auto seconds = [](int who) {
        rusage usage {};
        if (getrusage(who, &usage) != 0)
            return -1.0;
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double all = seconds(RUSAGE_SELF);
    const double main = seconds(RUSAGE_THREAD);
    return all < 0 || main < 0 ? -1 : all - main;
}

// CPU seconds of a sender and a receiver over one transfer.
struct CpuSpan {
    qint64 sender = 0;
    qint64 receiver = 0;
    double senderStart = 0;
    double receiverStart = 0;
    CpuSpan(qint64 senderPid, qint64 receiverPid)
        : sender(senderPid), receiver(receiverPid), senderStart(cpuSeconds(senderPid)), receiverStart(cpuSeconds(receiverPid))
    {
    }
    void print(qint64 size) const
    {
        const double gib = double(size) / double(1 << 30);
        const auto perGiB = [gib](double start, double end) {
            return start < 0 || end < 0 ? QStringLiteral("unknown") : QString::number((end - start) / gib, 'f', 1);
        };
        std::printf("           CPU s/GiB: sender %s, receiver %s\n",
                    qPrintable(perGiB(senderStart, cpuSeconds(sender))), qPrintable(perGiB(receiverStart, cpuSeconds(receiver))));
        std::fflush(stdout);
    }
};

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

    const qint64 irsa = irssiProcess(*sender);
    const qint64 irsb = irssiProcess(*receiver);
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
        const CpuSpan irssiCpu(irsa, irsb);
        const QString sent = QStringLiteral("DCC sent file");
        seen = countInLog(*sender, sent);
        irssiToIrssi.push_back(report("irssi -> irssi", round, size, secondsUntilWhole(irssiTarget, size)));
        irssiCpu.print(size);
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
        const CpuSpan toQuorCpu(irsa, 0);
        irssiToQuor.push_back(report("irssi -> quor", round, size, secondsUntilWhole(quorTarget, size)));
        toQuorCpu.print(size);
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
        const CpuSpan fromQuorCpu(0, irsb);
        quorToIrssi.push_back(report("quor -> irssi", round, size, secondsUntilWhole(irssiTarget, size)));
        fromQuorCpu.print(size);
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
