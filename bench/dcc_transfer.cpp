// A whole-program measurement, not a Google Benchmark: one DCC transfer of a file from Quor to
// Quor over loopback, both ends in this process on threads of their own, as the client runs them.
// Two threads of one process wake each other for less than two programs do (no change of address
// space): bench/run-dcc measures two real quor programs beside this.
// Prints MB/s, the CPU seconds both ends used per GiB, and the peak memory above the idle process,
// for each run and, with more than one run, their medians.
//
//   bench_dcc_transfer [size-MiB (1024)] [block (4096)] [turbo 0|1 (0)] [runs (1)] [processes 1|2 (1)]
//
// With processes 2 the receiving end runs in a second process of this program (started once per
// run, timed from when it is ready), as two quor programs run: each acknowledged block then costs
// a switch between two address spaces on its way there and back, which threads of one process do
// not pay. The CPU figure is then both processes' (the receiver's from its connection to its end).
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
#include <QProcess>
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

// Says on standard error why the run could not go on; the exit status is 1.
int fail(const QString& why)
{
    std::fprintf(stderr, "bench_dcc_transfer: %s\n", qPrintable(why));
    return 1;
}

// The receiving end alone, in a process of its own (processes 2):
//   bench_dcc_transfer --receive PORT SIZE-BYTES PATH TURBO
// It says "ready" once set up, connects when a line arrives on its input, and prints the CPU
// seconds it spent from then on; the exit status says whether the file arrived whole.
int receiveAlone(char** argv)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAutoAcceptDCCRecv(true);
    preferences->setDCCAutoReceiveOperation(0);
    QRDCCController controller;
    const quint64 size = QByteArray(argv[3]).toULongLong();
    auto receiver = std::make_shared<QRDCCSend>(QByteArray(argv[2]).toInt(), false);
    receiver->setRemoteNickname(QStringLiteral("peer"));
    receiver->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
    receiver->setFileName(QString::fromLocal8Bit(argv[4]));
    receiver->setFileSize(size);
    receiver->setTurboDCC(QByteArray(argv[5]) == "1");
    receiver->setUsesForSend(false);
    receiver->setDCCType(QStringLiteral("RECV"));
    if (!receiver->checkFile())
        return fail(QStringLiteral("the receiving end cannot write ") + receiver->fileName());
    QCoreApplication::processEvents();
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return fail(QStringLiteral("the receiving end was never told to go"));
    const double cpuBefore = cpuSeconds();
    controller.runningDCCRequest(receiver);
    while (!receiver->isFinished())
        runEventsFor(20);
    std::printf("%.6f\n", cpuSeconds() - cpuBefore);
    std::fflush(stdout);
    return receiver->completed() && QFileInfo(QString::fromLocal8Bit(argv[4])).size() == qint64(size) ? 0 : 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 6 && QByteArray(argv[1]) == "--receive")
        return receiveAlone(argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int block = argc > 2 ? QByteArray(argv[2]).toInt() : 4096;
    const bool turbo = argc > 3 && QByteArray(argv[3]) == "1";
    const int runs = argc > 4 ? qMax(1, QByteArray(argv[4]).toInt()) : 1;
    const bool twoProcesses = argc > 5 && QByteArray(argv[5]) == "2";
    QTemporaryDir folder;
    QTemporaryDir inbox;
    const QString source = folder.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write ") + source);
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
        if (twoProcesses) {
            QProcess other;
            other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            other.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--receive"), QString::number(sender->dccPort()), QString::number(mib << 20),
                         inbox.filePath(QStringLiteral("copy.bin")), turbo ? QStringLiteral("1") : QStringLiteral("0")});
            if (!other.waitForStarted())
                return fail(QStringLiteral("the receiving process did not start: ") + other.errorString());
            if (!other.waitForReadyRead(60000) || !other.readLine().startsWith("ready"))
                return fail(QStringLiteral("the receiving process never said it was ready"));
            const double cpuBefore = cpuSeconds();
            QElapsedTimer clock;
            clock.start();
            other.write("go\n");
            other.waitForBytesWritten();
            while (!sender->isFinished())
                runEventsFor(20);
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            const double cpu = cpuSeconds() - cpuBefore;
            // The events run above may have seen it end already: waitForFinished() is false then.
            if (other.state() != QProcess::NotRunning && !other.waitForFinished(600000))
                return fail(QStringLiteral("the receiving process did not end: ") + other.errorString());
            const double otherCpu = other.readAll().trimmed().toDouble();
            Run run;
            run.whole = sender->completed() && other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0;
            run.mbPerSecond = double(mib << 20) / seconds / 1e6;
            run.cpuPerGiB = (cpu + otherCpu) / gib;
            run.peakMiB = double(peakKiB() - idle) / 1024.0;
            std::printf("quor->quor %lld MiB block %d %s, two processes: %s, %.1f MB/s, %.2f CPU s/GiB (both ends), "
                        "sender's peak +%.1f MiB\n",
                        static_cast<long long>(mib), block, turbo ? "turbo" : "acknowledged",
                        run.whole ? "whole" : "INCOMPLETE", run.mbPerSecond, run.cpuPerGiB, run.peakMiB);
            std::fflush(stdout);
            results.push_back(run);
            continue;
        }
        auto receiver = std::make_shared<QRDCCSend>(sender->dccPort(), false);
        receiver->setRemoteNickname(QStringLiteral("peer"));
        receiver->setRemoteIPAddress(QStringLiteral("127.0.0.1"));
        receiver->setFileName(inbox.filePath(QStringLiteral("copy.bin")));
        receiver->setFileSize(quint64(mib) << 20);
        receiver->setTurboDCC(turbo);
        receiver->setUsesForSend(false);
        receiver->setDCCType(QStringLiteral("RECV"));
        if (!receiver->checkFile())
            return fail(QStringLiteral("the receiving end cannot write ") + receiver->fileName());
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
