/*
 * Stands in for the engine's notify list by logging calls and giving preset answers. The service
 * registers itself with IRCEngineServices when built and registers null when destroyed, so the
 * engine reaches it only in between. A test adds entries, notifyWithNick hands them to the engine,
 * and each setter on an entry then appends one text line to that entry's log. The service and
 * every entry lock a mutex of their own.
 */
#include "FakeNotifyService.h"

#include "IRCUser.h"
#include "QuorExtension.h"
#include "UnsharedCopy.h"

QString FakeNotifyEntry::nick() const
{
    QMutexLocker lock(&m_mutex);
    return m_nick;
}

bool FakeNotifyEntry::waitForInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting;
}

// Takes the lock itself, and QMutex is not recursive, so a caller must have let go of m_mutex
// first. That is why the setters that store a value do it in an inner block.
void FakeNotifyEntry::record(const QString& call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
}

void FakeNotifyEntry::setOnStatusTo(bool online, IRCConnection* connection)
{
    {
        QMutexLocker lock(&m_mutex);
        // Stored for offline calls too, so onlineConnection() gives the connection of the latest
        // call, whatever its status was.
        m_connection = connection;
    }
    record(QStringLiteral("setOnStatusTo:%1").arg(online ? 1 : 0));
}

void FakeNotifyEntry::setNick(const QString& nick)
{
    {
        QMutexLocker lock(&m_mutex);
        m_nick = nick;
    }
    record(QStringLiteral("setNick:") + nick);
}

void FakeNotifyEntry::setUserHost(const QString& userhost) { record(QStringLiteral("setUserHost:") + userhost); }
void FakeNotifyEntry::setRealname(const QString& realname) { record(QStringLiteral("setRealname:") + realname); }
void FakeNotifyEntry::setIRCServer(const QString& server) { record(QStringLiteral("setIRCServer:") + server); }
void FakeNotifyEntry::setAway(bool away) { record(QStringLiteral("setAway:%1").arg(away ? 1 : 0)); }

QStringList FakeNotifyEntry::calls() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_calls);
}

IRCConnection* FakeNotifyEntry::onlineConnection() const
{
    QMutexLocker lock(&m_mutex);
    return m_connection;
}

FakeNotifyService::FakeNotifyService()
{
    IRCEngineServices::setNotifyService(this);
}

FakeNotifyService::~FakeNotifyService()
{
    IRCEngineServices::setNotifyService(nullptr);
}

std::shared_ptr<FakeNotifyEntry> FakeNotifyService::addEntry(const QString& nick, bool waiting)
{
    auto entry = std::make_shared<FakeNotifyEntry>(nick, waiting);
    QMutexLocker lock(&m_mutex);
    m_entries.append(entry);
    return entry;
}

// Locks the service, then each entry through nick(); entries do not lock the service, so the order
// cannot reverse. It compares current nicks, so a setNick changes what matches, and the earliest
// added match wins.
std::shared_ptr<IRCNotifyEntry> FakeNotifyService::notifyWithNick(IRCConnection*, const QString& nick)
{
    QMutexLocker lock(&m_mutex);
    for (const std::shared_ptr<FakeNotifyEntry>& entry : std::as_const(m_entries)) {
        const bool same = matchByHashOnly ? QuorExtension::myHash(entry->nick()) == QuorExtension::myHash(nick)
                                          : IRCNickKey{entry->nick()} == IRCNickKey{nick};
        if (same)
            return entry;
    }
    return nullptr;
}

bool FakeNotifyService::handleUserHost(IRCConnection*, const QString& reply)
{
    QMutexLocker lock(&m_mutex);
    // The reply is logged whether or not it is then reported as consumed.
    m_replies.append(reply);
    return consumeUserHost;
}

void FakeNotifyService::start(IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    m_polling.append({QStringLiteral("start"), connection});
}

void FakeNotifyService::stop(IRCConnection* connection)
{
    QMutexLocker lock(&m_mutex);
    m_polling.append({QStringLiteral("stop"), connection});
}

QStringList FakeNotifyService::userHostReplies() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_replies);
}

QStringList FakeNotifyService::pollingCalls(IRCConnection* connection) const
{
    QMutexLocker lock(&m_mutex);
    QStringList calls;
    for (const auto& call : m_polling) {
        if (!connection || call.second == connection)
            calls.append(call.first);
    }
    return calls;
}
