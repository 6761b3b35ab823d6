#pragma once
// Commands that need a registered connection, given while their connection is still registering
// (after the connect, before the server's welcome). Each such statement is held, as written,
// with the frame's context, positional parameters and local variables, and the context says so;
// once the server welcomes the session the held statements run in the order they were given, on
// the connection's thread, after the profile's start script. When the attempt ends before the
// welcome (the lookup failed, the server refused or closed the link, the user closed it), each is
// refused in its context with the reason.
//
// Threads: any. A statement given on another thread than the connection's while held statements
// still wait (or run) waits behind them, so statements keep their order whatever the thread.

#include "IRCEngineServices.h"
#include "QRDataContainer.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

class IRCConnection;
class QRCommand;
class QRUserParser;

class QRHeldCommands : public IRCHeldCommands {
public:
    // The one set of held commands, registered with the engine when first asked for.
    static QRHeldCommands* shared();

    // Called by the check of a command that needs connection registered, with the frame at the
    // statement's arguments (or behind them when argumentsRead). When the statement must wait for
    // the welcome, holds it (passing over the rest of the statement unless argumentsRead), shows
    // that in the frame's context and answers the handler's result; nothing when it need not wait.
    std::optional<bool> hold(QRUserParser& parser, QRCommand& frame, IRCConnection* connection, bool argumentsRead);

    // IRCHeldCommands (the connection's thread).
    void runHeldCommands(IRCConnection* connection) override;
    void refuseHeldCommands(IRCConnection* connection, const QString& reason) override;

    // The line shown when a statement is held, and when it is refused.
    static QString heldLine(const QString& statement);
    static QString refusedLine(const QString& statement, const QString& reason);

private:
    struct Held {
        QString statement; // from the command word to the statement's end
        QString contextID; // where it was given
        QStringList params;
        bool hasParams = false;
        QRDataContainerPtr locals;
        bool typedByUser = false; // a line the user typed, or what it called
    };
    static void run(const Held& held, IRCConnection* connection);

    QMutex m_mutex;
    // A connection is listed while statements wait for it or its thread runs them.
    QHash<IRCConnection*, std::deque<Held>> m_waiting;
};
