/*
 * Compares the calling thread with the one that owns the application or a given object, then
 * either counts a mismatch or moves the work across.
 */
#include "QRMainThreadCheck.h"
#include "NotificationCenter.h"
#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QThread>

bool QRMainThreadCheck::onMainThread(const char* where)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        return true;
    s_violations.fetch_add(1, std::memory_order_relaxed);
    SysLog::log(QStringLiteral("Quor: window work off the main thread in %1").arg(QString::fromUtf8(where)));
    return false;
}

bool QRMainThreadCheck::runOnThreadOf(QObject* owner, const std::function<void()>& work)
{
    if (QThread::currentThread() == owner->thread()) {
        work();
        return true;
    }
    if (NotificationCenter::defaultCenter()->isShuttingDown())
        return false;
    // Blocks until owner's event loop has run work, so the reference to it stays valid; used on
    // owner's own thread this would deadlock, hence the comparison above.
    QMetaObject::invokeMethod(owner, QuorThread::handedOver([&work] { work(); }), Qt::BlockingQueuedConnection);
    QuorThread::acquireHandOver();
    return true;
}
