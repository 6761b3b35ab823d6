// What a script's external program costs the main thread when it writes a great deal without a
// line end: a program writes N MiB of "x" and no line end, its output routed to the window as a
// script's EXTPROC -E does. Prints, for 16, 32 and 64 MiB (or the sizes given), the CPU seconds the
// program's own process spent (the writer's are not counted) and its peak memory, each size in a
// fresh process of its own so that the peaks do not mix. Both should grow no faster than the
// output for the CPU, and not at all for the memory.
//
//   bench_extproc_output [MiB...]
#include "BenchAppServices.h"
#include "QRObject.h"
#include "QRProcessController.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <sys/resource.h>

namespace {

int measureOne(int argc, char** argv, int mebibytes)
{
    QCoreApplication app(argc, argv);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    qint64 lines = 0;
    qint64 characters = 0;
    {
        QRProcessController controller{[](QRContext*, const QString&) {}};
        auto* process = new QRProcess(QStringLiteral("writer"), QStringLiteral("0"));
        process->setLaunchPath(QStringLiteral("/bin/sh"));
        process->setArguments({QStringLiteral("-c"),
                               QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(qint64(mebibytes) << 20)});
        process->setOutputType(QRProcess::Display);
        QObject::connect(process, &QRProcess::outputAvailable, [&](const QStringList& got) {
            lines += got.size();
            for (const QString& line : got)
                characters += line.size();
        });
        QObject::connect(process, &QRProcess::didExit, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        if (!controller.addProcessAndLaunch(process)) {
            std::fprintf(stderr, "the writer did not start\n");
            return 1;
        }
        app.exec();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    std::printf("%3d MiB without a line end: %7.2f CPU s, peak memory %6.1f MiB (%.1f at start); "
                "%lld line(s) of %lld characters delivered\n",
                mebibytes, cpu, double(after.ru_maxrss) / 1024.0, double(before.ru_maxrss) / 1024.0,
                static_cast<long long>(lines), static_cast<long long>(characters));
    QRObject::setSharedQuorInstance(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--one") == 0)
        return measureOne(argc, argv, QByteArray(argv[2]).toInt());
    // Sizes given as numbers; anything else (the options "make bench" passes) is passed over.
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (ok && size > 0)
            sizes.append(size);
    }
    if (sizes.isEmpty())
        sizes = {16, 32, 64};
    for (int size : sizes) {
        QProcess one;
        one.setProcessChannelMode(QProcess::ForwardedChannels);
        one.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--one"), QString::number(size)});
        if (!one.waitForFinished(-1) || one.exitStatus() != QProcess::NormalExit || one.exitCode() != 0)
            return 1;
    }
    return 0;
}
