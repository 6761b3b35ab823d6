#include "QuorThread.h"

#include "SysLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<QThread*> g_mainThread{nullptr};
// One counter for every hand-over: an acquire of it sees every release made before.
std::atomic<unsigned long long> g_handOver{0};

// Records candidate unless a thread is already recorded; answers the recorded thread.
QThread* recordOnce(QThread* candidate)
{
    QThread* expected = nullptr;
    if (g_mainThread.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel))
        return candidate;
    return expected;
}

} // namespace

namespace QuorThread {

void setMainThread()
{
    QThread* current = QThread::currentThread();
    QThread* recorded = recordOnce(current);
    if (recorded != current) {
        // Switching the main thread in mid-run would make every later inMainThread() answer
        // wrong for the real main thread, so the first one stays.
        SysLog::log(QStringLiteral(
            "+[NSThread setMainThread called multiple times in different threads"));
    }
}

QThread* mainThread()
{
    if (QThread* recorded = g_mainThread.load(std::memory_order_acquire))
        return recorded;
    const QCoreApplication* app = QCoreApplication::instance();
    return recordOnce(app ? app->thread() : QThread::currentThread());
}

bool inMainThread()
{
    return QThread::currentThread() == mainThread();
}

void releaseHandOver()
{
    g_handOver.fetch_add(1, std::memory_order_release);
}

void acquireHandOver()
{
    (void)g_handOver.load(std::memory_order_acquire);
}

void runAndWait(QObject* context, const std::function<void()>& work)
{
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    QMetaObject::invokeMethod(context, handedOver([&] {
        work();
        std::lock_guard lock(mutex);
        done = true;
        ran.notify_all();
    }), Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

} // namespace QuorThread
