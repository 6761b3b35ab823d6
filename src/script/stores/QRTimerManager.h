#pragma once
// The running script timers by name (exact case). A timer fires on the event loop of the thread
// that added it (the main thread for typed commands, a connection's thread for scripts run on its
// events) and runs its code there in a fresh frame. Any thread may add, find or remove timers: the
// table is guarded, and the platform timer itself is only touched on its own thread. A timer whose
// context's connection closes, or whose thread ends, stops with it.
#include "QRObject.h"
#include "QRTimer.h"
#include <QHash>
#include <QMutex>

class QTimer;
class QThread;

class QRTimerManager : public QRObject {
    Q_OBJECT
public:
    static QRTimerManager* sharedTimerManager();
    explicit QRTimerManager(QObject* parent = nullptr);
    ~QRTimerManager() override;

    // Replaces any timer of the same name and schedules this one on the calling thread's event
    // loop; false when the thread has no event loop or the interval is not positive.
    bool addTimer(const QRTimerPtr& timer);
    // Stops and forgets it; false when there is none.
    bool removeTimerWithName(const QString& name);
    void removeAllTimers();
    bool timerWithNameExists(const QString& name) const;
    QRTimerPtr timerWithName(const QString& name) const;
    // The scheduled timers (copies of the table), by name.
    QHash<QString, QRTimerPtr> timers() const;

private:
    struct Entry {
        QRTimerPtr record;
        QPointer<QTimer> timer;
        QThread* thread = nullptr;
        QPointer<QObject> connection; // the context's connection when the timer had one
        bool boundToConnection = false;
        quint64 serial = 0;
    };
    void fire(const QString& name, quint64 serial);
    // Stops a platform timer from any thread (on its own thread, later when that is another one).
    static void dispose(const QPointer<QTimer>& timer);
    void removeWhere(const std::function<bool(const Entry&)>& matches);

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_timers;
    quint64 m_nextSerial = 1;
};
