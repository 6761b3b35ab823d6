#pragma once
// The waits of one connection: script code held back until the server has handled every line sent
// before it. The connection sends a command word the server does not know ("#WAIT#", "#RED#",
// "#ENDRED#", "#SUSPEND#"); the server answers each with its unknown-command error, in order, and
// the error handling hands the answer here (through QRWaitControllerRegistry). Plain waits run in
// the order queued, and so do redirected ones, each with the connection's output redirected to its
// target until the server has answered the lines its code sent.
//
// Threads: addWait and waitUntilConnectionOutputFinished from any thread but the connection's own;
// the answers arrive on the connection's thread; the queues are guarded by the controller.

#include "QRWait.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class IRCConnection;

class QRWaitController {
public:
    // How a caller's wait for the server ended.
    enum class OutputWait {
        Finished, // the server answered: everything sent before has been handled
        Refused,  // asked on the connection's own thread, which must stay free to read the answer
        NotSent,  // not connected: nothing was sent
        LinkLost, // the link went (or the connection closed) before the answer
        TimedOut, // no answer within the time limit
    };
    // The longest a caller is held; a server that never answers must not hang it.
    static constexpr int SuspendTimeoutMs = 30000;
    static constexpr int SuspendRoundMs = 50;

    // Runs a wait's code on the connection's thread, in a top-level frame whose context is the
    // connection, with the wait's parameters (none: empty).
    using CodeRunner = std::function<void(IRCConnection* connection, const QString& code, const QStringList& params)>;
    // The interpreter's runner: parseCommand, and the error report when the code stops on one.
    static void runWithInterpreter(IRCConnection* connection, const QString& code, const QStringList& params);

    explicit QRWaitController(IRCConnection* connection, CodeRunner runner = runWithInterpreter);

    // Queues the wait and sends its marker. False (nothing queued) when it could not be sent.
    bool addWait(const QRWait& wait);
    // The answers (connection thread).
    void checkPendingWait();
    void checkPendingRedirect();
    void processNextRedirect();
    // Releases a blocked caller: the server answered "#SUSPEND#", or the link went.
    void resume();
    // Blocks the caller until the server has handled everything sent before (or the link goes, or
    // timeoutMs passed); on the main thread the events go on being handled meanwhile. Every
    // outcome but Finished and NotSent is shown as a line in the connection's window; NotSent (not
    // connected when the caller came) is the caller's to tell.
    OutputWait waitUntilConnectionOutputFinished(int timeoutMs = SuspendTimeoutMs);
    bool isSuspended() const { return m_isSuspend.load(std::memory_order_acquire); }
    // Plain waits are pending.
    bool isWaiting() const;
    int numberOfPendingWaits() const;
    int numberOfPendingRedirects() const;
    // Drops every pending wait and redirect and releases a blocked caller.
    void removeAndResetAllPendings();
    // The connection is being destroyed: nothing is sent or run any more; a caller is released.
    void connectionDidGo();

private:
    bool sendMarker(const QString& marker);
    void tellUser(const QString& text);

    IRCConnection* const m_connection;
    const CodeRunner m_runner;
    mutable QMutex m_mutex; // guards the two queues
    QList<std::shared_ptr<QRWait>> m_waits;
    QList<std::shared_ptr<QRWait>> m_redirs;
    std::atomic<bool> m_isSuspend{false};
    // Why the last blocked caller was released: the link was down at that moment.
    std::atomic<bool> m_releasedByLoss{false};
    std::atomic<bool> m_gone{false};
};
