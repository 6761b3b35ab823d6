// A whole-program measurement, not a Google Benchmark: one DCC transfer of a file from Quor to
// Quor over loopback, both ends in this process on threads of their own, as the client runs them.
// Two threads of one process wake each other for less than two programs do (no change of address
// space): bench/run-dcc measures two real quor programs beside this.
// Prints MB/s, the CPU seconds both ends used per GiB, and the peak memory above the idle process,
// for each run and, with more than one run, their medians.
//
//   bench_dcc_transfer [size-MiB (1024)] [block (4096)] [turbo 0|1 (0)] [runs (1)]
//
// The default settings (4,096-byte blocks, each acknowledged) and Fast Send (65,536-byte blocks,
// turbo) are the two runs of interest, pinned to two cores, quietly and beside a loader:
//   taskset -c 2,3 build-bench/bench/bench_dcc_transfer 1024 4096 0 3
//   taskset -c 2,3 build-bench/bench/bench_dcc_transfer 1024 65536 1 3
//   stress-ng --cpu 4 --vm 2 --vm-bytes 256M --taskset 4-7 &   (then the two again)
// The peak is read back per run: each run starts from a cleared high-water mark.
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The resident set size now, in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Starts a new high-water mark of the resident set from its present size.
void clearPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Lets the event loop run for a while without spinning: processEvents with a time limit
// returns at once when nothing is queued, and its busy loop would count as the transfer's CPU.
void runEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run {
    bool whole = false;
    double mbPerSecond = 0;
    double cpuPerGiB = 0;
    double peakMiB = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int block = argc > 2 ? QByteArray(argv[2]).toInt() : 4096;
    const bool turbo = argc > 3 && QByteArray(argv[3]) == "1";
    const int runs = argc > 4 ? qMax(1, QByteArray(argv[4]).toInt()) : 1;
    QTemporaryDir folder;
    QTemporaryDir inbox;
    const QString source = folder.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char((i * 2654435761u) >> 24);
        for (qint64 i = 0; i < mib; ++i)
            file.write(chunk);
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAutoAcceptDCCRecv(true);
    preferences->setDCCAutoReceiveOperation(0);
    QRDCCController controller;
    // Settle, then take the idle figures.
    QCoreApplication::processEvents();
    const long idle = residentKiB();
    const double gib = double(mib) / 1024.0;
    std::vector<Run> results;
    for (int n = 0; n < runs; ++n) {
        QFile::remove(inbox.filePath(QStringLiteral("copy.bin")));
        clearPeak();
        auto sender = std::make_shared<QRDCCSend>(0, false);
        sender->setRemoteNickname(QStringLiteral("peer"));
        sender->setBindingAddress(QStringLiteral("127.0.0.1"));
        sender->setFileName(source);
        sender->setBufferSize(block);
        sender->setTurboDCC(turbo);
        sender->setIsPassive(true);
        sender->setUsesForSend(true);
        sender->setDCCType(QStringLiteral("SEND"));
        controller.runningDCCRequest(sender);
        while (!sender->isListen() && !sender->isFinished())
            runEventsFor(20);
        auto receiver = std::make_shared<QRDCCSend>(sender->dccPort(), false);
        receiver->setRemoteNickname(QStringLiteral("peer"));
        receiver->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
        receiver->setFileName(inbox.filePath(QStringLiteral("copy.bin")));
        receiver->setFileSize(quint64(mib) << 20);
        receiver->setTurboDCC(turbo);
        receiver->setUsesForSend(false);
        receiver->setDCCType(QStringLiteral("RECV"));
        if (!receiver->checkFile())
            return 1;
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        controller.runningDCCRequest(receiver);
        while (!(sender->isFinished() && receiver->isFinished()))
            runEventsFor(20);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpuBefore;
        Run run;
        run.whole = sender->completed() && receiver->completed()
            && QFileInfo(inbox.filePath(QStringLiteral("copy.bin"))).size() == (mib << 20);
        run.mbPerSecond = double(mib << 20) / seconds / 1e6;
        run.cpuPerGiB = cpu / gib;
        run.peakMiB = double(peakKiB() - idle) / 1024.0;
        std::printf("quor->quor %lld MiB block %d %s: %s, %.1f MB/s, %.2f CPU s/GiB (both ends), peak +%.1f MiB\n",
                    static_cast<long long>(mib), block, turbo ? "turbo" : "acknowledged", run.whole ? "whole" : "INCOMPLETE",
                    run.mbPerSecond, run.cpuPerGiB, run.peakMiB);
        std::fflush(stdout);
        results.push_back(run);
    }
    bool allWhole = true;
    std::vector<double> rates, cpus, peaks;
    for (const Run& run : results) {
        allWhole = allWhole && run.whole;
        rates.push_back(run.mbPerSecond);
        cpus.push_back(run.cpuPerGiB);
        peaks.push_back(run.peakMiB);
    }
    if (runs > 1)
        std::printf("median of %d: %.1f MB/s, %.2f CPU s/GiB (both ends), peak +%.1f MiB\n", runs, median(rates),
                    median(cpus), median(peaks));
    return allWhole ? 0 : 1;
}
