#pragma once
// A connection's worker on a thread of its own, as the controller runs it but with no transport:
// work queued with performOnConnectionThread runs there, in order. The thread ends (the worker
// detaches and is deleted on the thread's way out) on stop() or when this goes.

#include <QThread>

class IRCConnection;
class IRCConnectionWorker;

class ConnectionWorkerThread {
public:
    explicit ConnectionWorkerThread(IRCConnection& connection);
    ~ConnectionWorkerThread();
    ConnectionWorkerThread(const ConnectionWorkerThread&) = delete;
    ConnectionWorkerThread& operator=(const ConnectionWorkerThread&) = delete;

    QThread* thread() { return &m_thread; }
    // Finishes the worker on its thread and waits until the thread has ended. Idempotent.
    void stop();

private:
    IRCConnection& m_connection;
    QThread m_thread;
    IRCConnectionWorker* m_worker = nullptr; // deleted by its thread as it finishes
    bool m_stopped = false;
};
