// A whole-program measurement, not a Google Benchmark: one DCC transfer of a file from Quor to
// Quor over loopback, both ends in this process on threads of their own, as the client runs them.
// Prints MB/s, the CPU seconds both ends used per GiB, and the peak memory above the idle process.
//
//   bench_dcc_transfer [size-MiB (1024)] [block (4096)] [turbo 0|1 (0)]
//
// The default settings (4,096-byte blocks, each acknowledged) and Fast Send (65,536-byte blocks,
// turbo) are the two runs of interest.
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
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int block = argc > 2 ? QByteArray(argv[2]).toInt() : 4096;
    const bool turbo = argc > 3 && QByteArray(argv[3]) == "1";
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
    const bool whole = sender->completed() && receiver->completed()
        && QFileInfo(inbox.filePath(QStringLiteral("copy.bin"))).size() == (mib << 20);
    const double gib = double(mib) / 1024.0;
    std::printf("quor->quor %lld MiB block %d %s: %s, %.1f MB/s, %.2f CPU s/GiB (both ends), peak +%.1f MiB\n",
                static_cast<long long>(mib), block, turbo ? "turbo" : "acknowledged", whole ? "whole" : "INCOMPLETE",
                double(mib << 20) / seconds / 1e6, cpu / gib, double(peakKiB() - idle) / 1024.0);
    return whole ? 0 : 1;
}
