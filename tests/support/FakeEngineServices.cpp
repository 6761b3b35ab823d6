#include "FakeEngineServices.h"

FakeScriptEvents::FakeScriptEvents()
{
    IRCEngineServices::setScriptEvents(this);
}

FakeScriptEvents::~FakeScriptEvents()
{
    IRCEngineServices::setScriptEvents(nullptr);
}

bool FakeScriptEvents::triggers(const QString& type) const
{
    return triggering.isEmpty() ? triggerAll : triggering.contains(type);
}

bool FakeScriptEvents::checkIfTriggeringEventForType(const QString& type) const
{
    return triggers(type);
}

bool FakeScriptEvents::doEventForType(const QString& type, QRContext* context, const QStringList& params)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({type, false, context, params});
    return halting.contains(type);
}

bool FakeScriptEvents::checkIfTriggeringRawEventForType(const QString& numeric) const
{
    return triggers(numeric);
}

bool FakeScriptEvents::doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append({numeric, true, context, params});
    return halting.contains(numeric);
}

void FakeScriptEvents::parseCommandBuffer(const QString& script, QRContext*, const QStringList&)
{
    QMutexLocker lock(&m_mutex);
    m_scripts.append(script);
}

QList<FakeScriptEvents::Call> FakeScriptEvents::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QStringList FakeScriptEvents::types() const
{
    QStringList list;
    for (const Call& call : calls())
        list.append(call.type);
    return list;
}

QStringList FakeScriptEvents::scripts() const
{
    QMutexLocker lock(&m_mutex);
    return m_scripts;
}

void FakeScriptEvents::clear()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
    m_scripts.clear();
}

FakeChannelWaits::FakeChannelWaits()
{
    IRCEngineServices::setChannelWaits(this);
}

FakeChannelWaits::~FakeChannelWaits()
{
    IRCEngineServices::setChannelWaits(nullptr);
}

bool FakeChannelWaits::channelWaits(const IRCConnection*, const QString& channel, Wait wait) const
{
    for (const auto& [name, what] : waiting) {
        if (what == wait && name.compare(channel, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
