#pragma once
// The wait controllers of every connection, and the engine's way to them: the error handling hands
// the answers to the markers here, and the connection releases a blocked caller when its link goes
// and drops the pending waits when no reconnect follows. A connection's controller is made when a
// script first waits on it and goes with the connection.
//
// Threads: any; the registry guards its map and hands out shared controllers, so a caller blocked
// in one keeps it alive even while its connection goes.

#include "IRCEngineServices.h"
#include "QRWaitController.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <memory>

class QRWaitControllerRegistry : public QObject, public IRCWaitControllers {
public:
    // The program's registry, made on first use and registered with the engine then.
    static QRWaitControllerRegistry* shared();

    // runner runs the waits' code (tests give their own; the program's is the interpreter).
    explicit QRWaitControllerRegistry(QRWaitController::CodeRunner runner = QRWaitController::runWithInterpreter);
    ~QRWaitControllerRegistry() override;

    // The controller of connection, made on first use.
    std::shared_ptr<QRWaitController> controllerForConnection(IRCConnection* connection);
    // The controller of connection when one was made, else null.
    std::shared_ptr<QRWaitController> existingController(IRCConnection* connection) const;

    // The engine's calls (connection thread).
    void resume(IRCConnection* connection) override;
    void checkPendingWait(IRCConnection* connection) override;
    void checkPendingRedirect(IRCConnection* connection) override;
    void processNextRedirect(IRCConnection* connection) override;
    void removeAndResetAllPendings(IRCConnection* connection) override;

private:
    const QRWaitController::CodeRunner m_runner;
    mutable QMutex m_mutex;
    QHash<IRCConnection*, std::shared_ptr<QRWaitController>> m_controllers;
};
