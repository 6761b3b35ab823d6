// Scheduling, firing and stopping script timers.
#include "QRTimerManager.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorThread.h"
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <limits>

QRTimerManager* QRTimerManager::sharedTimerManager()
{
    static QRTimerManager* const shared = new QRTimerManager; // lives for the whole run
    return shared;
}

QRTimerManager::QRTimerManager(QObject* parent)
    : QRObject(parent)
{
    // A closed connection takes its timers with it.
    NotificationCenter::defaultCenter()->addObserver(this, QuorConnectionController::ConnectionDidClose, nullptr,
                                                     [this](const Notification& n) {
        const QObject* closed = n.object.data();
        // A null sender has to be skipped: it would compare equal to the cleared pointer of every
        // bound entry whose connection is already destroyed.
        if (closed)
            removeWhere([closed](const Entry& e) { return e.boundToConnection && e.connection == closed; });
    });
}

QRTimerManager::~QRTimerManager()
{
    // The observer goes first because its callback captures this.
    NotificationCenter::defaultCenter()->removeObserver(this);
    removeAllTimers();
}

bool QRTimerManager::addTimer(const QRTimerPtr& record)
{
    QThread* thread = QThread::currentThread();
    // Written as a negated comparison so that NaN, which is never greater than zero, is refused as
    // well. Without an event dispatcher a QTimer could not fire on this thread.
    if (!record || !(record->seconds() > 0.0) || !thread->eventDispatcher())
        return false;
    // Rounding up keeps a tiny interval from becoming 0 ms: 0.0004 s gives 0.4, then 1. The limit
    // is compared as a double before the cast, since converting an out-of-range double to int is
    // undefined; 3000000 s is 3000000000 ms and is held to 2147483647.
    const double ms = std::ceil(record->seconds() * 1000.0);
    const int interval = ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!record->repeat());
    timer->setInterval(interval);
    record->setFireDate(QDateTime::currentDateTime().addMSecs(interval));

    Entry entry;
    entry.record = record;
    entry.timer = timer;
    entry.thread = thread;
    if (IRCConnection* connection = QRUserParser::connectionForContext(record->context())) {
        entry.connection = connection;
        // The flag outlives the weak pointer, so a null connection can be told apart: never had
        // one, or had one that was destroyed.
        entry.boundToConnection = true;
    }
    Entry replaced;
    {
        QMutexLocker lock(&m_mutex);
        entry.serial = m_nextSerial++;
        // For an unused name take() returns a default Entry, whose null timer dispose() ignores.
        replaced = m_timers.take(record->name());
        m_timers.insert(record->name(), entry);
    }
    dispose(replaced.timer);
    const QString name = record->name();
    const quint64 serial = entry.serial;
    // The timeout carries the serial, not just the name, so a late one from a replaced timer does
    // nothing: if serial 4 was replaced by 5, fire(name, 4) finds 5 in the table and returns. With
    // the timer as context, the lambda runs on the timer's thread.
    QObject::connect(timer, &QTimer::timeout, timer, [this, name, serial] { fire(name, serial); });
    // The timers of a thread stop when it ends (a connection's thread at the end of its session).
    if (thread != QCoreApplication::instance()->thread()) {
        // Direct, so the slot runs on the ending thread itself, where dispose() may stop the timer
        // at once; a call queued to that thread would find its event loop already over.
        QObject::connect(thread, &QThread::finished, timer, [this, thread] {
            removeWhere([thread](const Entry& e) { return e.thread == thread; });
        }, Qt::DirectConnection);
    }
    timer->start();
    return true;
}

void QRTimerManager::fire(const QString& name, quint64 serial)
{
    // This shared copy keeps the record alive while its code runs, even if that code removes or
    // replaces its own timer.
    QRTimerPtr record;
    QPointer<QTimer> finished;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_timers.find(name);
        if (it == m_timers.end() || it->serial != serial)
            return;
        if (it->boundToConnection && it->connection.isNull()) {
            finished = it->timer;
            m_timers.erase(it);
            lock.unlock();
            dispose(finished);
            return;
        }
        record = it->record;
        // A one-shot timer leaves the table before its code runs, so the code can add a new timer
        // of the same name without this call removing it afterwards.
        if (!record->repeat()) {
            finished = it->timer;
            m_timers.erase(it);
        } else {
            record->setFireDate(QDateTime::currentDateTime().addMSecs(qint64(std::ceil(record->seconds() * 1000.0))));
        }
    }
    // Null for a repeating timer, which goes on running. The lock is released by now, as the code
    // run below may add or remove timers and QMutex is not recursive.
    dispose(finished);
    QRContext* context = record->context();
    if (context) {
        QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
        if (!registry || !registry->contextExists(context))
            context = nullptr;
    }
    QRCommand frame(record->code(), nullptr, context);
    if (!record->paramsList().isEmpty())
        frame.setParamsList(record->paramsList());
    QRUserParser* parser = QRUserParser::sharedUserParser();
    // A parse that returns false without an error on the frame ends silently.
    if (!parser->parseCommand(frame) && frame.hasError())
        parser->printError(frame);
}

bool QRTimerManager::removeTimerWithName(const QString& name)
{
    Entry removed;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_timers.find(name);
        if (it == m_timers.end())
            return false;
        removed = *it;
        m_timers.erase(it);
    }
    dispose(removed.timer);
    return true;
}

void QRTimerManager::removeAllTimers()
{
    removeWhere([](const Entry&) { return true; });
}

// The predicate runs with the mutex held, so it must not call back into the manager. Matching
// timers are collected first and disposed of after the lock is released.
void QRTimerManager::removeWhere(const std::function<bool(const Entry&)>& matches)
{
    QList<QPointer<QTimer>> stopped;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            if (matches(*it)) {
                stopped.append(it->timer);
                // erase() already returns the next entry, so only the other branch advances.
                it = m_timers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QPointer<QTimer>& timer : stopped)
        dispose(timer);
}

void QRTimerManager::dispose(const QPointer<QTimer>& timer)
{
    QTimer* t = timer.data();
    if (!t)
        return;
    // A QTimer may only be stopped from its own thread. It is deleted later rather than at once
    // because fire() gets here from inside that timer's own timeout signal.
    if (t->thread() == QThread::currentThread()) {
        t->stop();
        t->deleteLater();
        return;
    }
    QMetaObject::invokeMethod(t, QuorThread::handedOver([t] {
        t->stop();
        t->deleteLater();
    }), Qt::QueuedConnection);
}

bool QRTimerManager::timerWithNameExists(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_timers.contains(name);
}

QRTimerPtr QRTimerManager::timerWithName(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    // An unknown name yields a default Entry and so a null record.
    return m_timers.value(name).record;
}

QHash<QString, QRTimerPtr> QRTimerManager::timers() const
{
    QMutexLocker lock(&m_mutex);
    QHash<QString, QRTimerPtr> all;
    for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it)
        all.insert(it.key(), it->record);
    return all;
}
