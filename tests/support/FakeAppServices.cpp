/*
 * Records the calls made to the application in lists that a mutex guards, since callers and the
 * reading test may be on different threads. Getters make their copy with the lock held. Only the
 * beep counter goes without the mutex, being atomic.
 */
#include "FakeAppServices.h"

#include "UnsharedCopy.h"

FakeAppServices& FakeAppServices::instance()
{
    static FakeAppServices services;
    return services;
}

void FakeAppServices::removeSpinningCellForItem(const QString& contextID)
{
    QMutexLocker lock(&m_mutex);
    m_spinnersRemoved.append(contextID);
}

// The pointer is only stored, never followed.
void FakeAppServices::toggleContext(QRContext* context)
{
    QMutexLocker lock(&m_mutex);
    m_contextsToggled.append(context);
}

QList<QRContext*> FakeAppServices::contextsToggled() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_contextsToggled);
}

QStringList FakeAppServices::spinnersRemoved() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_spinnersRemoved);
}

void FakeAppServices::playSoundForType(const QString& type)
{
    QMutexLocker lock(&m_mutex);
    m_sounds.append(type);
}

// The name is recorded even when the answer is false. Both kinds of sound share one list, which
// keeps their relative order.
bool FakeAppServices::playSystemSound(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    m_sounds.append(QStringLiteral("system:") + name);
    return m_systemSounds.contains(name);
}

QStringList FakeAppServices::soundsPlayed() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_sounds);
}

void FakeAppServices::clearSounds()
{
    QMutexLocker lock(&m_mutex);
    m_sounds.clear();
}

void FakeAppServices::setSystemSounds(const QStringList& names)
{
    QMutexLocker lock(&m_mutex);
    m_systemSounds = names;
}
