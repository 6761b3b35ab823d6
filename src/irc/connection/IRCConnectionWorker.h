#pragma once
// The part of an IRC connection that lives on the connection's own thread: the transport of the
// current attempt, the parser, and the connection's timers. It runs the work other threads queue
// for the connection, in the order it was queued, with urgent work (sleep and wake) first.

#include <QMutex>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class IRCConnection;
class IRCParser;
class QRCFSocket;

class IRCConnectionWorker : public QObject {
    Q_OBJECT
public:
    explicit IRCConnectionWorker(IRCConnection* connection);
    ~IRCConnectionWorker() override;

    IRCConnection* connection() const { return m_connection; }
    QRCFSocket* socket() const { return m_socket.get(); }
    // Made with the worker, so lines handed to a connection whose thread has not started yet (or
    // that has none, in tests) are still dispatched and their halts recorded.
    IRCParser* parser() const { return m_parser.get(); }

    // Connection thread: schedules the first connect.
    // Calls done(false) when the session ends at once, done(true) when the thread should end later.
    void start();
    // Replaces the transport with a new one for the next attempt (the old one is released later:
    // it may be inside one of its own delegate calls).
    QRCFSocket* newSocket(bool useSSL);
    // Detaches from the connection, ends the thread's event loop, and is deleted with what it
    // owns as the thread finishes. Idempotent.
    void finish();
    bool finished() const { return m_finished.load(std::memory_order_acquire); }

    // Any thread. Dropped once finish() ran.
    void queue(std::function<void()> work, bool urgent);

    QTimer& captureTimer() { return m_captureTimer; }
    QTimer& reconnectTimer() { return m_reconnectTimer; }
    QTimer& rejoinTimer() { return m_rejoinTimer; }
    // Runs from the connect until the server welcomes the session (IRCConnectionLifecycle.cpp).
    QTimer& registrationTimer() { return m_registrationTimer; }

private Q_SLOTS:
    void runNext();

private:

    IRCConnection* m_connection;
    std::unique_ptr<QRCFSocket, void (*)(QRCFSocket*)> m_socket;
    std::unique_ptr<IRCParser> m_parser;
    QTimer m_captureTimer;
    QTimer m_reconnectTimer;
    QTimer m_rejoinTimer;
    QTimer m_registrationTimer;
    std::atomic<bool> m_finished{false};
    QMutex m_queueMutex; // guards the two queues
    std::deque<std::function<void()>> m_urgentWork;
    std::deque<std::function<void()>> m_work;
};
