// Observer groups. One process-wide lock guards every model's observer lists and every
// observer's list of models, so an observer being destroyed on one thread and a model informing
// it on another never meet halfway. It is recursive: an observer may register or unregister
// (itself or another) while it is being informed.
#include "QuorPreferencesObserver.h"
#include "QuorPreferences.h"

#include "SysLog.h"

#include <QRecursiveMutex>

namespace {

QRecursiveMutex& observerLock()
{
    static QRecursiveMutex lock;
    return lock;
}

} // namespace

QuorPreferencesObserver::~QuorPreferencesObserver()
{
    QMutexLocker lock(&observerLock());
    const QList<QPointer<QuorPreferences>> models = m_observedModels;
    for (const QPointer<QuorPreferences>& model : models) {
        if (model)
            model->unregisterPreferenceObserver(this);
    }
}

QuorPreferences::~QuorPreferences()
{
    QMutexLocker lock(&observerLock());
    for (const QList<QuorPreferencesObserver*>& group : std::as_const(m_observers)) {
        for (QuorPreferencesObserver* observer : group)
            observer->m_observedModels.removeAll(this);
    }
}

void QuorPreferences::registerPreferenceObserver(QuorPreferencesObserver* observer,
                                                 const QString& group)
{
    if (!observer || group.isEmpty()) {
        SysLog::log(QStringLiteral("Preferences: an observer was registered without %1.")
                        .arg(observer ? QStringLiteral("a group") : QStringLiteral("an object")));
        return;
    }
    QMutexLocker lock(&observerLock());
    QList<QuorPreferencesObserver*>& observers = m_observers[group];
    if (!observers.contains(observer))
        observers.append(observer);
    if (!observer->m_observedModels.contains(this))
        observer->m_observedModels.append(this);
    // At once, so the observer starts from the current state.
    observer->preferencesChangedForGroup(group);
}

void QuorPreferences::unregisterPreferenceObserver(QuorPreferencesObserver* observer)
{
    if (!observer)
        return;
    QMutexLocker lock(&observerLock());
    for (QList<QuorPreferencesObserver*>& group : m_observers)
        group.removeAll(observer);
    observer->m_observedModels.removeAll(this);
}

void QuorPreferences::informObserversForChangedInGroup(const QString& group)
{
    QMutexLocker lock(&observerLock());
    // A copy: observers may change the list while they are called. One removed meanwhile is
    // skipped, as it may already be gone.
    const QList<QuorPreferencesObserver*> observers = m_observers.value(group);
    for (QuorPreferencesObserver* observer : observers) {
        if (m_observers.value(group).contains(observer))
            observer->preferencesChangedForGroup(group);
    }
}
