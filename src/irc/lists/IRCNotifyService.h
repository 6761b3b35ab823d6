#pragma once
// The notify list's side as the engine calls it. The connection starts and stops the polling of
// its session, the WHOIS replies fill an entry that waits for information, and the USERHOST reply
// is offered to the polling first. The shared notify list (QRNotifyList) implements it and is
// what notifyService() hands out; tests register a recording fake in its place.
//
// Threads: every call comes from a connection's thread; the list is shared by all connections,
// so implementations guard their entries themselves.

#include <QString>
#include <memory>

class IRCConnection;

// One watched nick, as the WHOIS replies of a notify poll fill it.
class IRCNotifyEntry {
public:
    virtual ~IRCNotifyEntry() = default;
    virtual QString nick() const = 0;
    // A poll asked the server about this nick and waits for the answer: the WHOIS replies are
    // filed here instead of shown.
    virtual bool waitForInfo() const = 0;
    // On line (or not) on that connection.
    virtual void setOnStatusTo(bool online, IRCConnection* connection) = 0;
    virtual void setNick(const QString& nick) = 0;
    virtual void setUserHost(const QString& userhost) = 0;
    virtual void setRealname(const QString& realname) = 0;
    virtual void setIRCServer(const QString& server) = 0;
    virtual void setAway(bool away) = 0;
};

class IRCNotifyService {
public:
    virtual ~IRCNotifyService() = default;
    // The entry of nick watched on connection, found by the case-folded nick; null when none.
    virtual std::shared_ptr<IRCNotifyEntry> notifyWithNick(IRCConnection* connection, const QString& nick) = 0;
    // A USERHOST reply text: true when it answered the connection's poll (it is consumed).
    virtual bool handleUserHost(IRCConnection* connection, const QString& reply) = 0;
    // Polling of the connection's watched nicks: started at registration, stopped when the session
    // is lost or the system sleeps.
    virtual void start(IRCConnection* connection) = 0;
    virtual void stop(IRCConnection* connection) = 0;
};

namespace IRCEngineServices {
// Null clears the registration (the shared notify list serves again); the registered object
// must outlive every connection.
void setNotifyService(IRCNotifyService* service);
IRCNotifyService* notifyService();
} // namespace IRCEngineServices
