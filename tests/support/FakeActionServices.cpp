/*
 * Turns the requests into strings that record() appends under one lock, so calls from several
 * threads share a single ordered list. The constructor registers the object, and the destructor
 * clears the registration only if it is still its own, which leaves a later one in place.
 */
#include "FakeActionServices.h"

FakeActionServices::FakeActionServices()
{
    QRActionServicesRegistry::set(this);
}

FakeActionServices::~FakeActionServices()
{
    if (QRActionServicesRegistry::get() == this)
        QRActionServicesRegistry::set(nullptr);
}

// Reports success for every name, known or not.
bool FakeActionServices::playSound(const QString& name)
{
    record(QStringLiteral("sound:") + name);
    return true;
}

void FakeActionServices::requestAttention(int type)
{
    record(QStringLiteral("attention:%1").arg(type));
}

void FakeActionServices::speak(const QString& text, const QString& voice)
{
    record(QStringLiteral("speak:%1:%2").arg(voice, text));
}

void FakeActionServices::runUserScript(const QString& path)
{
    record(QStringLiteral("script:") + path);
}

QStringList FakeActionServices::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void FakeActionServices::clear()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

void FakeActionServices::record(const QString& request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
}
