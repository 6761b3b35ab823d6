// What an idle connection costs: a session registers on a private ngircd with the default send
// queue, then does nothing for a while (20 seconds, or QUOR_IDLE_SECONDS); the program prints the
// CPU time its connection thread used meanwhile and how often that thread woke up (its context
// switches, read from /proc). A connection that is idle should neither spend CPU nor wake up:
// its only timer of its own, the 30-second capture timer, does not fire within 20 seconds.
#include "BenchAppServices.h"
#include "BenchSession.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QRObject.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct ThreadUse {
    double cpuSeconds = 0;
    long wakeUps = 0; // voluntary context switches: the thread blocked and was woken
    long preempted = 0;
};

ThreadUse readThreadUse(long tid)
{
    ThreadUse use;
    const QString task = QStringLiteral("/proc/self/task/%1/").arg(tid);
    // schedstat's first field: nanoseconds the thread ran on a CPU (finer than stat's ticks).
    QFile schedstat(task + QStringLiteral("schedstat"));
    if (schedstat.open(QIODevice::ReadOnly))
        use.cpuSeconds = schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    QFile status(task + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                use.wakeUps = line.mid(line.indexOf(':') + 1).trimmed().toLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                use.preempted = line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return use;
}

void idleFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    const int idleSeconds = qEnvironmentVariableIsSet("QUOR_IDLE_SECONDS") ? qEnvironmentVariableIntValue("QUOR_IDLE_SECONDS") : 20;
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.5f);

    QString why;
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd({}, &why);
    if (!server) {
        std::printf("idle connection: skipped, %s\n", qPrintable(why));
        return 0;
    }
    QuorConnectionController controller;
    BenchSession session(controller, server->port(), QStringLiteral("idler"));
    if (!runEventsUntil([&] { return session.connection() != nullptr; }, 20000)) {
        std::printf("idle connection: the session did not register\n");
        return 1;
    }
    IRCConnection* connection = session.connection();
    std::atomic<long> tid{0};
    connection->performOnConnectionThread([&tid] { tid.store(long(syscall(SYS_gettid))); });
    runEventsUntil([&] { return tid.load() != 0; }, 5000);
    // The registration's own traffic (MOTD, the queued lines) settles first.
    idleFor(2000);

    const ThreadUse before = readThreadUse(tid.load());
    idleFor(idleSeconds * 1000);
    const ThreadUse after = readThreadUse(tid.load());
    std::printf("idle registered connection, %d s: connection thread CPU %.3f ms, wake-ups %ld "
                "(%.2f per second), preempted %ld\n",
                idleSeconds, (after.cpuSeconds - before.cpuSeconds) * 1000.0, after.wakeUps - before.wakeUps,
                double(after.wakeUps - before.wakeUps) / idleSeconds, after.preempted - before.preempted);

    controller.closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
    QRObject::setSharedQuorInstance(nullptr);
    return 0;
}
