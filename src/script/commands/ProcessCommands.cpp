// EXTPROC, WAIT and REDIRECT, and the registration of their group.
#include "ProcessCommands.h"
#include "CommandListings.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRError.h"
#include "QRProcessController.h"
#include "QRUserParser.h"
#include "QRWaitControllerRegistry.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include <QMetaObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <memory>

using QuorExtension::isProcess;

namespace {

// Runs work on the process controller's thread and returns when it is done: at once when called
// there, else handed over (a script on a connection thread, whose waiting the main thread never
// depends on).
template <typename Work>
void onProcessThread(QRProcessController* controller, Work&& work)
{
    // BlockingQueuedConnection deadlocks when the receiver lives on the calling thread, so there
    // the work runs directly. On both paths the work has finished before this returns, which is
    // what lets the callers' lambdas capture locals by reference and fill them in.
    if (QThread::currentThread() == controller->thread())
        work();
    else
        QMetaObject::invokeMethod(controller, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

// The connection these commands work with: a channel's (exactly a channel, not a query) or the
// context itself when it is a connection.
IRCConnection* connectionOfContext(QRContext* context)
{
    if (!context)
        return nullptr;
    // Comparing the meta object matches the class itself only; a qobject_cast would let subclasses
    // through as well. A context of another class goes on to the cast below, which gives null if
    // it is no connection either, and the callers answer that null as an invalid context.
    if (context->metaObject() == &IRCChannel::staticMetaObject)
        return static_cast<IRCChannel*>(context)->connection();
    return qobject_cast<IRCConnection*>(context);
}

QStringList splitNicks(const QString& text)
{
    // A run of separators counts as one: "bob, al,,eve" gives bob, al and eve, and a text of
    // separators alone gives an empty list.
    static const QRegularExpression separators(QStringLiteral("[ ,\t]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// The process a reference ("°3", "°job") names; null for any other text or an unknown process.
// On the controller's thread only.
QRProcess* referencedProcess(QRProcessController* controller, const QString& reference)
{
    // The marker alone names nothing, hence the minimum of two characters; mid(1) then drops it,
    // so "°3" is looked up as "3". Callers use the pointer only inside the hop that fetched it and
    // look the reference up again in the next one, because the process may be gone by then.
    if (!isProcess(reference) || reference.size() < 2)
        return nullptr;
    return controller->processFromString(reference.mid(1));
}

// Passes over the rest of the statement, shows the warning and ends the command.
bool warnAndSkip(QRUserParser& parser, QRCommand& frame, const QString& warning)
{
    // Must be called while the rest of the statement is still unread, since it is the skip that
    // moves the parser past it. When the skip fails, its false goes back at once and the context
    // is not left here.
    frame.warning(warning);
    if (!parser.skipNormalCommand(frame))
        return false;
    return frame.leaveContext();
}

// Where a new or re-routed process's output goes, from the switches -O, -M, -N and -E.
struct OutputChoice {
    // The defaults describe output to the display with no target, which is what a launch without
    // switches gets.
    int type = QRProcess::Display;
    QString target;
    bool given = false; // an output switch was given
};

// Reads the output switches; false (after the warning, the statement passed over) when they are
// not usable.
bool readOutputChoice(QRUserParser& parser, QRCommand& frame, IRCConnection* connection, OutputChoice& choice,
                      bool* result)
{
    // The first switch found decides: -O comes before -M, -M before -N, and -E is looked at last.
    // The others are then ignored without a message.
    if (frame.hasSwitch(QStringLiteral("O"))) {
        QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
        const IRCChannelPtr channel = registry ? registry->currentChannel() : nullptr;
        if (!channel) {
            *result = warnAndSkip(parser, frame,
                                  QStringLiteral("You are not on a channel, select it in the 'Channel List'!"));
            return false;
        }
        choice = {QRProcess::CurrentChannel, channel->contextName(), true};
        return true;
    }
    // The pairs are tried in this order, so with both -M and -N given the nicks of -M are used.
    for (const auto& [name, type] : {std::pair{"M", int(QRProcess::Message)}, std::pair{"N", int(QRProcess::Notice)}}) {
        const std::optional<QString> value = frame.switchWithName(QLatin1String(name));
        if (!value)
            continue;
        const QStringList nicks = splitNicks(*value);
        if (nicks.isEmpty()) {
            *result = warnAndSkip(parser, frame, QStringLiteral("No nicknames specified"));
            return false;
        }
        // Without a connection or a nickname there is nothing to compare with, and the check for
        // sending to oneself is passed over.
        const QString own = connection ? connection->nickname() : QString();
        for (const QString& nick : nicks) {
            if (!own.isEmpty() && nick.compare(own, Qt::CaseInsensitive) == 0) {
                *result = warnAndSkip(parser, frame, QStringLiteral("You may not send a message or open query to yourself!"));
                return false;
            }
        }
        // The nicks are put back together with single commas, so "bob  al" becomes the target
        // "bob,al".
        choice = {type, nicks.join(u','), true};
        return true;
    }
    // -E keeps the default type, the display, and only marks that a choice was made. The mark
    // matters to rerouteProcess, which would otherwise leave the process's output as it is.
    choice.given = frame.hasSwitch(QStringLiteral("E"));
    return true;
}

// EXTPROC -I=<process> text: the whole rest of the statement goes to the program's input.
bool writeToProcess(QRUserParser& parser, QRCommand& frame, QRProcessController* controller)
{
    // A missing value becomes an empty reference, which referencedProcess refuses as too short, so
    // it ends in the same warning as an unknown process.
    const QString reference = frame.switchWithName(QStringLiteral("I")).value_or(QString());
    bool known = false;
    onProcessThread(controller, [&] { known = referencedProcess(controller, reference) != nullptr; });
    if (!known)
        return warnAndSkip(parser, frame, QStringLiteral("Invalid process number or logical name."));
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    if (text.isEmpty()) {
        frame.warning(QStringLiteral("No text to send to the process!"));
        return frame.leaveContext();
    }
    bool written = false;
    // Parsing the text lies between the two hops, and the process may have been removed in that
    // time. The second lookup then finds nothing, written stays false and the warning below is
    // shown.
    onProcessThread(controller, [&] {
        if (QRProcess* process = referencedProcess(controller, reference))
            written = process->writeString(text);
    });
    if (!written)
        frame.warning(QStringLiteral("The text could not be sent to the process"));
    return frame.leaveContext();
}

// EXTPROC -C=<process>: ends the program.
bool stopProcess(QRUserParser& parser, QRCommand& frame, QRProcessController* controller)
{
    const QString reference = frame.switchWithName(QStringLiteral("C")).value_or(QString());
    // Tested before the hop so that a missing or malformed reference gets its own message, apart
    // from a well-formed one that names no process.
    if (reference.size() < 2 || !isProcess(reference))
        return warnAndSkip(parser, frame, QStringLiteral("Missing process number or logical name."));
    bool known = false;
    // The lookup and the terminate share one hop, so the pointer is never used off the
    // controller's thread. This asks for the end without waiting for it; WAIT is the command that
    // waits.
    onProcessThread(controller, [&] {
        if (QRProcess* process = referencedProcess(controller, reference)) {
            known = true;
            process->terminate();
        }
    });
    if (!known)
        return warnAndSkip(parser, frame, QStringLiteral("Invalid process number or logical name."));
    if (!parser.skipNormalCommand(frame))
        return false;
    return frame.leaveContext();
}

// EXTPROC -S=<signal> <process>: sends the signal.
bool signalProcess(QRUserParser& parser, QRCommand& frame, QRProcessController* controller, const QString& reference)
{
    const QString name = frame.switchWithName(QStringLiteral("S")).value_or(QString()).toUpper();
    // Zero stands for an unknown name. The name was put in upper case first, so "kill" is looked
    // up as "KILL".
    if (QRProcess::signalNumber(name) == 0)
        return warnAndSkip(parser, frame, QStringLiteral("Unknown signal name %1").arg(name));
    bool known = false;
    bool sent = false;
    onProcessThread(controller, [&] {
        if (QRProcess* process = referencedProcess(controller, reference)) {
            known = true;
            sent = process->sendSignal(name);
        }
    });
    if (!known)
        return warnAndSkip(parser, frame, QStringLiteral("Invalid process specification"));
    // The process exists but did not take the signal: this is only a warning, and the statement is
    // still passed over as after a success.
    if (!sent)
        frame.warning(QStringLiteral("The signal %1 could not be sent").arg(name));
    if (!parser.skipNormalCommand(frame))
        return false;
    return frame.leaveContext();
}

// EXTPROC <output switches> <process>: the running program's output goes elsewhere from now on.
bool rerouteProcess(QRUserParser& parser, QRCommand& frame, QRProcessController* controller, const QString& reference,
                    const OutputChoice& choice)
{
    bool known = false;
    QString line;
    // The change and the text describing it are made in one hop, because both need the process.
    // The text is only shown after the hop, from the script's own thread.
    onProcessThread(controller, [&] {
        QRProcess* process = referencedProcess(controller, reference);
        if (!process)
            return;
        known = true;
        // Without an output switch the process keeps its present type and target.
        if (!choice.given)
            return;
        process->setOutputType(choice.type);
        process->setOutputTo(choice.type == QRProcess::Display ? QString() : choice.target);
        // The logical name given with -L is preferred; a process without one is reported by its
        // program.
        const QString name = process->processName().isEmpty() ? process->programName() : process->processName();
        if (choice.type == QRProcess::CurrentChannel)
            line = QStringLiteral("Output from process %1 (%2) now going to the current channel").arg(process->processId()).arg(name);
        else if (choice.type == QRProcess::Display)
            line = QStringLiteral("Output from process %1 (%2) now going to you").arg(process->processId()).arg(name);
        else
            line = QStringLiteral("Output from process %1 (%2) now going to %3").arg(process->processId()).arg(name, choice.target);
    });
    if (!known)
        return warnAndSkip(parser, frame, QStringLiteral("Invalid process specification"));
    if (!parser.skipNormalCommand(frame))
        return false;
    parser.displayLine(line, {}, frame.context());
    return frame.leaveContext();
}

// EXTPROC <program> [arguments]: starts a new process.
bool launchProcess(QRUserParser& parser, QRCommand& frame, QRProcessController* controller, const QString& program,
                   const OutputChoice& choice)
{
    const QString name = frame.switchWithName(QStringLiteral("L")).value_or(QString());
    bool unique = true;
    // Only a named process has to be unique; any number may run without a name.
    if (!name.isEmpty())
        onProcessThread(controller, [&] { unique = controller->processWithName(name) == nullptr; });
    if (!unique) {
        if (!parser.skipNormalCommand(frame))
            return false;
        parser.displayLine(QStringLiteral("Name %1 is not unique!").arg(name), {}, frame.context());
        return frame.leaveContext();
    }
    // The new process is tied to a connection by id, so a context without one ends the command
    // here, before anything is created.
    IRCConnection* connection = connectionOfContext(frame.context());
    if (!connection) {
        if (!parser.skipNormalCommand(frame))
            return false;
        return frame.notValidContext();
    }
    // Splitting at single blanks keeps empty parts: "a  b" gives the three arguments "a", "" and
    // "b". An empty rest needs its own case, because splitting an empty string would pass the
    // program one empty argument.
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    // No shell: the arguments are the text between single blanks, as typed.
    const QStringList arguments = rest.isEmpty() ? QStringList() : rest.split(u' ');
    // Every setting is made before addProcessAndLaunch, which hands the process to the controller.
    // After that call this function touches it only through the controller's thread.
    auto* process = new QRProcess(name, QuorConnectionController::idForConnection(connection));
    process->setLaunchPath(program);
    process->setArguments(arguments);
    process->setOutputType(choice.type);
    process->setOutputTo(choice.type == QRProcess::Display ? QString() : choice.target);
    process->setQuiet(frame.hasSwitch(QStringLiteral("Q")));
    if (frame.context())
        process->setReportContextID(frame.context()->stringContextID());
    // A failed launch takes the process out of the controller again, so that its number and name
    // no longer lead to it.
    if (!controller->addProcessAndLaunch(process))
        onProcessThread(controller, [&] { controller->removeProcess(process); });
    return frame.leaveContext();
}

// The order of the tests sets which switch wins: -I, then -C, then the bare listing, then -S, then
// the output switches. What remains is decided by the first word: a process reference re-routes a
// running program, and other text is the program to launch.
bool cmdExtProc(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("extproc"));
    QRProcessController* controller = QRProcessController::shared();
    // Must come before the first token is read, since that token belongs to the text for the
    // program and would be missing from it.
    if (frame.hasSwitch(QStringLiteral("I")))
        return writeToProcess(parser, frame, controller);
    QString first;
    if (!parser.parseCmdSingleToken(frame, first))
        return false;
    if (frame.hasSwitch(QStringLiteral("C")))
        return stopProcess(parser, frame, controller);
    // With -S the empty word is let through, so that signalProcess reports the missing process
    // instead of the list being shown.
    if (first.isEmpty() && !frame.hasSwitch(QStringLiteral("S"))) {
        if (!parser.skipNormalCommand(frame))
            return false;
        CommandListings::showProcessList(parser, frame.context());
        return frame.leaveContext();
    }
    if (frame.hasSwitch(QStringLiteral("L")) && frame.switchWithName(QStringLiteral("L")).value_or(QString()).isEmpty())
        return warnAndSkip(parser, frame, QStringLiteral("You must specify a logical name"));
    if (frame.hasSwitch(QStringLiteral("S")))
        return signalProcess(parser, frame, controller, first);
    OutputChoice choice;
    bool result = true;
    // On false the warning has been shown and the statement passed over, so only the result of
    // that is handed back.
    if (!readOutputChoice(parser, frame, connectionOfContext(frame.context()), choice, &result))
        return result;
    if (isProcess(first))
        return rerouteProcess(parser, frame, controller, first, choice);
    return launchProcess(parser, frame, controller, first, choice);
}

// Blocks the calling thread until the process has exited (or the wait's bound has passed).
void waitForProcessExit(QRProcessController* controller, const QString& reference)
{
    // Blocking this thread on the semaphore would stop the very thread that has to deliver the
    // exit, so here the process does its own waiting.
    if (QThread::currentThread() == controller->thread()) {
        if (QRProcess* process = referencedProcess(controller, reference))
            process->waitUntilExit();
        return;
    }
    // Shared with the two lambdas because they can outlive this call: after a timeout a late exit
    // still releases a living semaphore.
    auto exited = std::make_shared<QSemaphore>();
    bool watching = false;
    onProcessThread(controller, [&] {
        QRProcess* process = referencedProcess(controller, reference);
        // The running test and the connections happen in one hop, so the controller's thread
        // cannot handle the exit between them and leave the waiter without its signal.
        if (!process || !process->isRunning())
            return;
        watching = true;
        QObject::connect(process, &QRProcess::didExit, process, [exited] { exited->release(); });
        // A process deleted without reporting an exit also ends the wait. The controller is the
        // context object here, as the process is already being destroyed when this signal comes.
        // If both signals arrive the semaphore is released twice, which does no harm, since one
        // release is taken and the rest goes with it.
        QObject::connect(process, &QObject::destroyed, controller, [exited] { exited->release(); });
    });
    // The result is not looked at: after the time limit the script goes on just as after an exit.
    if (watching)
        exited->tryAcquire(1, QRWaitController::SuspendTimeoutMs);
}

// "(" parameters ")" then a braced block, kept as text.
bool readWaitStatement(QRUserParser& parser, QRCommand& frame, QStringList& params, QString& code)
{
    frame.skipWhiteSpace();
    if (frame.current() != u'(')
        return frame.error(QRError::OpenParenthesisExpected);
    if (!parser.extractFunctionParameters(frame, params))
        return false;
    frame.skipWhiteSpace();
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    // Taken at the opening brace; skipCommandBlock then moves the position past the block, and the
    // text between the two positions is the block. With its braces and outer blanks removed, "{
    // echo hi }" becomes "echo hi" and "{ }" becomes empty, which cmdWait takes as the order to
    // block.
    const qsizetype start = frame.parserPtr();
    if (!parser.skipCommandBlock(frame))
        return false;
    QStringView text(frame.ptr() + start, frame.parserPtr() - start);
    text = text.trimmed();
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        text = text.mid(1, text.size() - 2);
    code = text.trimmed().toString();
    return true;
}

// The first parameter chooses what is waited for, a process or the server's answers, and the code
// chooses how: with code the wait is registered and the script goes on, with an empty block the
// calling thread stops.
bool cmdWait(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("wait"));
    QStringList params;
    QString code;
    if (!readWaitStatement(parser, frame, params, code))
        return false;
    const QString first = params.value(0);
    if (isProcess(first) && first.size() > 1) {
        QRProcessController* controller = QRProcessController::shared();
        bool running = false;
        // The running test and the registration of the code share one hop, so the exit cannot be
        // handled between them and the code be missed.
        onProcessThread(controller, [&] {
            QRProcess* process = referencedProcess(controller, first);
            running = process && process->isRunning();
            if (running && !code.isEmpty())
                process->executeCommandOnExit(code);
        });
        if (!running)
            frame.warning(QStringLiteral("Not a valid process!"));
        else if (code.isEmpty())
            waitForProcessExit(controller, first);
        return frame.leaveContext();
    }
    IRCConnection* connection = connectionOfContext(frame.context());
    if (!connection)
        return frame.notValidContext();
    // The shared pointer keeps the controller alive during the blocking wait below, even if the
    // registry lets go of it meanwhile.
    const std::shared_ptr<QRWaitController> waits = QRWaitControllerRegistry::shared()->controllerForConnection(connection);
    if (code.isEmpty()) {
        // Not connected is told here; every other outcome but an answer is told in the
        // connection's window by the controller.
        if (waits->waitUntilConnectionOutputFinished() == QRWaitController::OutputWait::NotSent)
            return frame.noIRCConnectionConnected();
        return frame.leaveContext();
    }
    // The parameters travel with the code, as it runs later, when this frame has gone.
    QRWait wait(code);
    wait.setParamsList(params);
    if (!waits->addWait(wait))
        return frame.noIRCConnectionConnected();
    return frame.leaveContext();
}

bool cmdRedirect(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("redirect"));
    IRCConnection* connection = connectionOfContext(frame.context());
    // Tested before the target is parsed, so that the whole statement can be passed over; the two
    // causes then get different answers.
    if (!connection || !connection->isConnected()) {
        if (!parser.skipNormalCommand(frame))
            return false;
        return connection ? frame.noIRCConnectionConnected() : frame.notValidContext();
    }
    QString target;
    if (!parser.parseCmdSingleToken(frame, target))
        return false;
    if (target.isEmpty())
        return warnAndSkip(parser, frame, QStringLiteral("Missing target"));
    if (target.compare(connection->nickname(), Qt::CaseInsensitive) == 0)
        return warnAndSkip(parser, frame, QStringLiteral("You may not redirect output to yourself"));
    QString command;
    if (!parser.parseCmdFinalPart(frame, command))
        return false;
    if (command.isEmpty()) {
        frame.warning(QStringLiteral("Missing argument"));
        return frame.leaveContext();
    }
    // Uses the same per-connection controller as WAIT, so redirected commands and waits are
    // handled in one place. A refusal is answered as not connected, which can still happen here if
    // the connection drops after the test above.
    if (!QRWaitControllerRegistry::shared()->controllerForConnection(connection)->addWait(QRWait(command, target)))
        return frame.noIRCConnectionConnected();
    return frame.leaveContext();
}

} // namespace

// Handlers are entered under these strings, not under the functions' own names, so renaming a
// function alone changes nothing for the table.
void ProcessCommands::registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdExtProc"), cmdExtProc);
    table.registerHandler(QStringLiteral("cmdWait"), cmdWait);
    table.registerHandler(QStringLiteral("cmdRedirect"), cmdRedirect);
}
