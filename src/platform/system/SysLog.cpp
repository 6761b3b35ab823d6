#include "SysLog.h"

#include <QByteArray>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {

// Recursive, so a sink (or anything it calls) may log again without deadlocking.
std::recursive_mutex& logMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

SysLog::Sink& testSink()
{
    static SysLog::Sink sink;
    return sink;
}

bool alsoToStderr()
{
    return qEnvironmentVariable("QUOR_SYSLOG_STDERR") == QLatin1String("1");
}

void writeToSystemLog(const QString& message)
{
    static bool opened = false;
    if (!opened) {
        // openlog keeps the ident pointer: it must stay valid for the life of the process.
        ::openlog("Quor", LOG_PID | LOG_NDELAY, LOG_USER);
        opened = true;
    }
    const QByteArray utf8 = message.toUtf8();
    // Never hand the message to syslog as its format: it may carry '%' from the network.
    ::syslog(LOG_USER | LOG_WARNING, "%s", utf8.constData());
    if (alsoToStderr()) {
        std::fprintf(stderr, "Quor: %s\n", utf8.constData());
        std::fflush(stderr);
    }
}

} // namespace

namespace SysLog {

void log(const QString& message)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    if (testSink()) {
        // A copy, so a sink that replaces itself does not destroy the function it runs in.
        const Sink sink = testSink();
        sink(message);
        return;
    }
    writeToSystemLog(message);
}

void setSinkForTesting(Sink sink)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    testSink() = std::move(sink);
}

} // namespace SysLog
