// The capture timer and the lag probe.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCConnectionWorker.h"
#include "NotificationCenter.h"

void IRCConnection::registerCaptureTimer()
{
    IRCConnectionWorker* current = worker();
    if (current && !current->captureTimer().isActive())
        current->captureTimer().start();
}

void IRCConnection::unregisterCaptureTimer()
{
    if (IRCConnectionWorker* current = worker())
        current->captureTimer().stop();
}

void IRCConnection::resetLagRecord()
{
    m_captureCount = 0;
    m_lastCheckedChannel = -1;
    m_lagTime.invalidate();
    m_lagPingSent.store(0, std::memory_order_relaxed);
    m_lagPingRecv.store(0, std::memory_order_relaxed);
    m_computedLag.store(0.0f, std::memory_order_relaxed);
}

void IRCConnection::captureData()
{
    ++m_captureCount;
    if (!isRegistered())
        return;
    checkLag();
    if (m_captureCount < 5)
        return;
    // Every fifth tick the member data of one large channel is refreshed, taking the channels in
    // turn so that each gets its refresh.
    const QList<IRCChannelPtr> contexts = channelsAndQueries();
    if (m_lastCheckedChannel + 1 >= contexts.size())
        m_lastCheckedChannel = -1;
    for (qsizetype i = m_lastCheckedChannel + 1; i < contexts.size(); ++i) {
        m_lastCheckedChannel = int(i);
        const IRCChannelPtr& context = contexts.at(i);
        if (!context->isQuery() && context->numberOfUsers() > 31) {
            context->captureChannelData();
            break;
        }
    }
    m_captureCount = 0;
}

void IRCConnection::checkLag()
{
    const bool outstanding = m_lagPingSent.load(std::memory_order_relaxed) > m_lagPingRecv.load(std::memory_order_relaxed);
    // An unanswered probe may be stuck behind a stalled link: the next one is a CTCP notice to
    // ourselves, which proves the round trip through the server's message path instead.
    const QString line = outstanding
        ? QStringLiteral("NOTICE ") + nickname() + QStringLiteral(" :\x01LAGCHECK\x01")
        : QStringLiteral("PING LAGCHECK");
    m_lagPingRecv.store(0, std::memory_order_relaxed);
    m_lagPingSent.store(1, std::memory_order_relaxed);
    if (sendCommand(line, false))
        NotificationCenter::defaultCenter()->postOnMainThread(ServerLagDidSend, this);
    m_lagTime.start();
}

void IRCConnection::calcLag()
{
    m_lagPingRecv.store(1, std::memory_order_relaxed);
    m_lagPingSent.store(0, std::memory_order_relaxed);
    // A monotonic clock: a step of the wall clock between probe and answer does not show as lag.
    if (m_lagTime.isValid())
        m_computedLag.store(float(double(m_lagTime.nsecsElapsed()) / 1e9), std::memory_order_relaxed);
}
