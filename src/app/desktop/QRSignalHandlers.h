#pragma once
// The process's signal handling. SIGTERM, SIGINT and SIGHUP (a logout, a kill) become a clean
// quit: the handler only writes a byte to a pipe that the main thread watches, and starts the
// quit's deadline (SIGALRM), past which the process leaves whatever holds the quit. SIGINT and
// SIGHUP ignored when the process started (nohup, a background job) stay ignored. The fatal signals
// run a handler that writes a crash log under CrashReports/ (only async-signal-safe calls: the
// path and the texts are prepared beforehand; the layout is CrashLog.h's), starts
// libexec/quor-crash-reporter with the log's path when it exists and leaves with status -1; in a
// sanitizer build SIGSEGV, SIGBUS, SIGFPE and SIGILL are left to the sanitizer, which reports them
// itself. SIGPIPE is ignored; SIGABRT too. Installed once from the main thread.

#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

class QRSignalHandlers : public QObject {
    Q_OBJECT
public:
    explicit QRSignalHandlers(QObject* parent = nullptr);
    ~QRSignalHandlers() override;

    // SIGTERM, SIGINT and SIGHUP (the last two unless ignored at the start) emit
    // terminationRequested on the main thread, and start the quit's deadline: QuitDeadlineSeconds later the process leaves (status 1) whether or not the
    // quit has ended.
    bool installTerminationHandlers();
    static constexpr unsigned QuitDeadlineSeconds = 25;
    // The fatal signals (SIGILL, SIGTRAP, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ; under a
    // sanitizer the first four are its own) write a crash log into crashReportsDir and start
    // reporter (when that file is executable; none when empty), then exit with -1. SIGABRT is ignored.
    static void configureCrashReporter(const QString& crashReportsDir, const QString& reporter);
    static void ignoreSIGPIPE();

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    int m_pipe[2] = {-1, -1};
    // The termination signals ignored at the start, left so.
    QList<int> m_keptIgnored;
    QSocketNotifier* m_notifier = nullptr;
};
