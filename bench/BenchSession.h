#pragma once
// A session of the engine with a server on loopback, for the whole-program benchmarks: made at
// once, known once it has registered.

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QuorConnectionController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <functional>

// Runs the main thread's events until condition holds; false when milliseconds pass first.
inline bool runEventsUntil(const std::function<bool()>& condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class BenchSession {
public:
    BenchSession(QuorConnectionController& controller, quint16 port, const QString& nick)
    {
        NotificationCenter::defaultCenter()->addObserver(&m_observer, IRCConnection::ConnectionDidRegistered, nullptr,
                                                         [this](const Notification& n) {
            m_connection = static_cast<IRCConnection*>(n.object.data());
        });
        controller.connectWithProfile({{QStringLiteral("ConnectionID"), 1},
                                       {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                                       {QStringLiteral("Port"), int(port)},
                                       {QStringLiteral("NickName"), nick},
                                       {QStringLiteral("TextEncoding"), 4u}});
    }
    ~BenchSession() { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    // Null until the server has taken the registration.
    IRCConnection* connection() const { return m_connection; }

private:
    QObject m_observer;
    IRCConnection* m_connection = nullptr;
};
