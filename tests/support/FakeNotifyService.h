#pragma once
// A recording notify list for tests: entries a test adds (waiting for WHOIS information or not),
// every setter the engine calls on them, the USERHOST replies offered to it (consumed when the
// test says so) and the starts and stops of polling. Registered for the life of the object.

#include "IRCNotifyService.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

class FakeNotifyEntry : public IRCNotifyEntry {
public:
    FakeNotifyEntry(const QString& nick, bool waiting) : m_nick(nick), m_waiting(waiting) {}

    QString nick() const override;
    bool waitForInfo() const override;
    void setOnStatusTo(bool online, IRCConnection* connection) override;
    void setNick(const QString& nick) override;
    void setUserHost(const QString& userhost) override;
    void setRealname(const QString& realname) override;
    void setIRCServer(const QString& server) override;
    void setAway(bool away) override;

    // "setNick:x", "setUserHost:u@h", "setOnStatusTo:1", ... in the order called.
    QStringList calls() const;
    IRCConnection* onlineConnection() const;

private:
    void record(const QString& call);
    mutable QMutex m_mutex;
    QString m_nick;
    bool m_waiting;
    IRCConnection* m_connection = nullptr;
    QStringList m_calls;
};

class FakeNotifyService : public IRCNotifyService {
public:
    FakeNotifyService();
    ~FakeNotifyService() override;

    std::shared_ptr<FakeNotifyEntry> addEntry(const QString& nick, bool waiting);
    // Finds entries by the nick hash alone, as a list keyed by the hash would.
    bool matchByHashOnly = false;
    // What handleUserHost answers.
    bool consumeUserHost = false;

    std::shared_ptr<IRCNotifyEntry> notifyWithNick(IRCConnection* connection, const QString& nick) override;
    bool handleUserHost(IRCConnection* connection, const QString& reply) override;
    void start(IRCConnection* connection) override;
    void stop(IRCConnection* connection) override;

    QStringList userHostReplies() const;
    // "start" and "stop" in order, for connection (any when null).
    QStringList pollingCalls(IRCConnection* connection = nullptr) const;

private:
    mutable QMutex m_mutex;
    QList<std::shared_ptr<FakeNotifyEntry>> m_entries;
    QStringList m_replies;
    QList<QPair<QString, IRCConnection*>> m_polling;
};
