// Start-up of the whole client, from the process's start (as the kernel recorded it) to the main
// window shown on the screen, with no profile and no connection, and the resident memory then.
// Not a Google Benchmark: one start per run; run it several times (`for i in 1 2 3 4 5; do ...`).
// Runs on the display in DISPLAY (an Xvfb), else on the offscreen platform.
#include "QuorAppDelegate.h"
#include "QuorThread.h"
#include "QuorWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since this process started.
double millisecondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which ends with the last ")".
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22: starttime
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuorThread::setMainThread();
    QApplication::setQuitOnLastWindowClosed(false);
    double shownAt = -1;
    double rss = -1;
    {
        QuorAppDelegate delegate;
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        QWindow* window = delegate.windowController()->window()->windowHandle();
        QElapsedTimer wait;
        wait.start();
        while (!(window && window->isExposed()) && wait.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            window = delegate.windowController()->window()->windowHandle();
        }
        shownAt = millisecondsSinceProcessStart();
        rss = residentMiB();
        delegate.applicationWillTerminate();
    }
    std::printf("start-up to shown main window: %.1f ms, resident memory: %.1f MiB (platform %s)\n", shownAt, rss,
                qPrintable(QGuiApplication::platformName()));
    return shownAt > 0 ? 0 : 1;
}
