/*
 * Stands between SleepMonitor and the rest of the program: a coming sleep is announced, then let
 * go at once if no hold is open, or later by the last release or the time limit, whichever comes
 * first. These paths meet at sleepPending, which each clears under the mutex before it calls
 * allowSleep(), so one sleep is let go once. The monitor's signals and the hold and continue
 * notifications arrive here only after registerForSystemPower() has connected them.
 */
#include "QRSleepNotification.h"

#include "NotificationCenter.h"
#include "QuorThread.h"
#include "SleepMonitor.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

const QString QRSleepNotification::WillSleepNotification =
    QStringLiteral("QRSystemWillSleep_Notification");
const QString QRSleepNotification::DidWakeNotification =
    QStringLiteral("QRSystemDidWake_Notification");
const QString QRSleepNotification::HoldSleepNotification =
    QStringLiteral("QRSystemHoldSleep_Notification");
const QString QRSleepNotification::ContinueSleepNotification =
    QStringLiteral("QRSystemContinueSleep_Notification");

namespace {

// Holds and continues come from any thread; the monitor and the observer live on the main thread.
struct PowerState {
    // Guards holdCount, sleepPending and the monitor pointer. The critical sections are kept
    // short: posting and calls to the monitor happen outside them.
    std::mutex mutex;
    quint32 holdCount = 0;
    bool sleepPending = false;
    std::atomic<int> holdTimeLimitMs{QRSleepNotification::DefaultHoldTimeLimitMs};
    std::unique_ptr<QObject> observer;
    std::unique_ptr<SleepMonitor> monitor;
    std::unique_ptr<QTimer> holdLimit; // main thread
};

PowerState& state()
{
    static PowerState power;
    return power;
}

} // namespace

bool QRSleepNotification::registerForSystemPower()
{
    PowerState& power = state();
    // A repeated call changes nothing and reports how the first one ended. After a failed start
    // the observer exists without a monitor, so the answer stays false until
    // unregisterForSystemPower() has run.
    if (power.observer)
        return power.monitor != nullptr;
    power.observer = std::make_unique<QObject>();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(power.observer.get(), HoldSleepNotification, nullptr,
                        [](const Notification&) { holdSleep(); });
    center->addObserver(power.observer.get(), ContinueSleepNotification, nullptr,
                        [](const Notification&) { continueSleep(); });

    power.holdLimit = std::make_unique<QTimer>();
    power.holdLimit->setSingleShot(true);
    QObject::connect(power.holdLimit.get(), &QTimer::timeout, [] { holdTimeExpired(); });

    auto monitor = std::make_unique<SleepMonitor>();
    QObject::connect(monitor.get(), &SleepMonitor::willSleep, [] { systemWillSleep(); });
    QObject::connect(monitor.get(), &SleepMonitor::didWake, [] { systemDidWake(); });
    if (!monitor->start())
        return false;
    std::lock_guard lock(power.mutex);
    power.monitor = std::move(monitor);
    return true;
}

void QRSleepNotification::unregisterForSystemPower()
{
    PowerState& power = state();
    if (power.observer)
        NotificationCenter::defaultCenter()->removeObserver(power.observer.get());
    // Moved out under the mutex but destroyed after it is released: the monitor's handlers lock
    // the same mutex, which is not recursive.
    std::unique_ptr<SleepMonitor> monitor;
    {
        std::lock_guard lock(power.mutex);
        monitor = std::move(power.monitor);
        power.holdCount = 0;
        power.sleepPending = false;
    }
    monitor.reset();
    power.holdLimit.reset();
    power.observer.reset();
}

void QRSleepNotification::holdSleep()
{
    PowerState& power = state();
    std::lock_guard lock(power.mutex);
    ++power.holdCount;
}

void QRSleepNotification::continueSleep()
{
    PowerState& power = state();
    bool allow = false;
    {
        std::lock_guard lock(power.mutex);
        // The count is unsigned: taking one from 0 would give 4294967295, and no later release
        // would bring it back to 0 in practice.
        if (power.holdCount == 0) {
            SysLog::log(QStringLiteral("Sleep: a continue without a hold was ignored"));
            return;
        }
        --power.holdCount;
        // With two holds open, the first release leaves 1 and does nothing more; the second
        // reaches 0 and lets the sleep go. With no sleep pending, a release only lowers the count.
        if (power.holdCount == 0 && power.sleepPending) {
            power.sleepPending = false;
            allow = true;
        }
    }
    if (allow)
        allowSleep();
}

quint32 QRSleepNotification::holdCount()
{
    PowerState& power = state();
    std::lock_guard lock(power.mutex);
    return power.holdCount;
}

bool QRSleepNotification::isSleepPending()
{
    PowerState& power = state();
    std::lock_guard lock(power.mutex);
    return power.sleepPending;
}

void QRSleepNotification::systemWillSleep()
{
    PowerState& power = state();
    {
        std::lock_guard lock(power.mutex);
        // Holds left over from before this announcement are dropped, so only those taken from here
        // on delay the sleep.
        power.holdCount = 0;
        power.sleepPending = true;
    }
    // The mutex must be free here: observers run during the post, and a hold or continue they make
    // locks it.
    NotificationCenter::defaultCenter()->postOnMainThread(WillSleepNotification, nullptr, {}, true);
    bool allow = false;
    {
        std::lock_guard lock(power.mutex);
        // A hold taken and released during the post moves the count 0, 1, 0, and continueSleep()
        // has then already let the sleep go. sleepPending is false in that case, which prevents a
        // second allowSleep().
        if (power.sleepPending && power.holdCount == 0) {
            power.sleepPending = false;
            allow = true;
        }
    }
    if (allow) {
        allowSleep();
        return;
    }
    // A part that never lets go (a connection thread that hangs) must not hold the sleep until
    // the login manager cuts it off, nor keep the inhibitor it would need for the next sleep.
    if (power.holdLimit)
        power.holdLimit->start(power.holdTimeLimitMs.load());
}

void QRSleepNotification::holdTimeExpired()
{
    PowerState& power = state();
    quint32 open = 0;
    {
        std::lock_guard lock(power.mutex);
        // The timer can fire with nothing left to do, as when the hold was released before
        // systemWillSleep() started it.
        if (!power.sleepPending)
            return;
        // holdCount stays as it is, so a late release still finds its hold and is not logged as
        // stray. With sleepPending false it cannot let the sleep go again.
        power.sleepPending = false;
        open = power.holdCount;
    }
    SysLog::log(QStringLiteral("Sleep: %1 hold(s) not released within %2 ms; the sleep goes ahead")
                    .arg(open)
                    .arg(power.holdTimeLimitMs.load()));
    allowSleep();
}

int QRSleepNotification::holdTimeLimit()
{
    return state().holdTimeLimitMs.load();
}

// A timer already running keeps the interval it was started with; the new limit counts from the
// next announced sleep.
void QRSleepNotification::setHoldTimeLimit(int milliseconds)
{
    state().holdTimeLimitMs.store(milliseconds);
}

void QRSleepNotification::systemDidWake()
{
    {
        PowerState& power = state();
        if (power.holdLimit)
            power.holdLimit->stop();
        std::lock_guard lock(power.mutex);
        // A hold released after the wake must not let go of a sleep that is already over.
        power.sleepPending = false;
    }
    NotificationCenter::defaultCenter()->postOnMainThread(DidWakeNotification, nullptr, {}, false);
}

void QRSleepNotification::allowSleep()
{
    // The monitor belongs to the main thread and is destroyed only there: a continue from another
    // thread is handed over to it.
    const auto allowOnMainThread = [] {
        // The state is read when the lambda runs, not when it was queued:
        // unregisterForSystemPower() may have destroyed the timer and the monitor in between,
        // hence both null checks.
        PowerState& power = state();
        if (power.holdLimit)
            power.holdLimit->stop();
        SleepMonitor* monitor = nullptr;
        {
            std::lock_guard lock(power.mutex);
            monitor = power.monitor.get();
        }
        if (monitor)
            monitor->allowSleep();
    };
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no event loop to hand the call to, so it runs on the
    // calling thread.
    if (!application || QThread::currentThread() == application->thread())
        allowOnMainThread();
    else
        QMetaObject::invokeMethod(application, QuorThread::handedOver(allowOnMainThread), Qt::QueuedConnection);
}
