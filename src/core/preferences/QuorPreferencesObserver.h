#pragma once
// Something that follows a group of preferences ("Connections", "Channels"): the preference model
// calls preferencesChangedForGroup() once at registration, so the observer can load the current
// state, and again whenever the group changes.
//
// The model does not own its observers. An observer should call
// QuorPreferences::unregisterPreferenceObserver(this) in its own destructor; as a safety net this
// base class removes it from every model that still lists it, so no model is ever left calling a
// destroyed object.

#include <QList>
#include <QPointer>
#include <QString>

class QuorPreferences;

class QuorPreferencesObserver {
public:
    virtual void preferencesChangedForGroup(const QString& group) = 0;

protected:
    QuorPreferencesObserver() = default;
    QuorPreferencesObserver(const QuorPreferencesObserver&) = delete;
    QuorPreferencesObserver& operator=(const QuorPreferencesObserver&) = delete;
    virtual ~QuorPreferencesObserver();

private:
    friend class QuorPreferences;
    // The models this observer is registered with; guarded by QuorPreferences' observer lock.
    QList<QPointer<QuorPreferences>> m_observedModels;
};
