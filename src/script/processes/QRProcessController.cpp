/*
 * Starts external programs for scripts and carries their output and their end back to scripts, IRC
 * and the window. addProcessAndLaunch numbers and lists a process and connects its signals. Output
 * then runs through processOutputAvailable to routeLine, which offers a line to script handlers
 * before it is sent or shown. An exit goes through processDidExit, which runs the exit commands,
 * fires the exit event and drops the process. The list is locked only while it is read or edited,
 * not while a process is launched, ended or written to.
 */
#include "QRProcessController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRMessage.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

namespace {

std::atomic<bool> s_allocated{false};

const QString OutputEvent = QStringLiteral("OnExternalProcessOutput");
const QString ExitEvent = QStringLiteral("OnExternalProcessExit");

// Looked up by ID at each use, since a connection can go away while its program still runs; the
// result may be null.
IRCConnection* connectionOf(const QRProcess* process)
{
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    return registry ? registry->connectionWithID(process->stringContextID()) : nullptr;
}

// The context that started the process, while it is open; else the connection; else none (the
// window shows the line where it can).
QRContext* reportContextOf(const QRProcess* process)
{
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    if (!registry)
        return nullptr;
    if (!process->reportContextID().isEmpty()) {
        if (QRContext* context = registry->contextWithID(process->reportContextID()))
            return context;
    }
    return registry->connectionWithID(process->stringContextID());
}

void postClientLine(const QString& text, const QString& from, QRContext* context)
{
    // When make gives back no message, nothing is posted.
    if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, from, QRMessage::Client, {}))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, context, {}, false,
                                                              std::move(message));
}

} // namespace

void QRProcessController::runWithInterpreter(QRContext* context, const QString& command)
{
    QRUserParser* parser = QRUserParser::sharedUserParser();
    QRCommand frame(command, nullptr, context);
    // A command that fails without an error set stays silent.
    if (!parser->parseCommand(frame) && frame.hasError())
        parser->printError(frame);
}

QRProcessController* QRProcessController::shared()
{
    // The static local makes this set-up run once, even when several threads ask at the same
    // moment.
    static QRProcessController* const controller = [] {
        auto* made = new QRProcessController; // lives for the whole run
        // The move to the application's thread works because the controller has no parent; Qt
        // refuses to move an object that has one.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            made->moveToThread(app->thread());
            // Programs end with the client.
            QObject::connect(app, &QCoreApplication::aboutToQuit, made,
                             &QRProcessController::removeAllRunningProcesses, Qt::DirectConnection);
        }
        IRCEngineServices::setProcessTargets(made);
        return made;
    }();
    return controller;
}

// Answers without creating the controller, as shared() would. The constructor sets the flag and it
// stays set.
bool QRProcessController::isAllocated() { return s_allocated.load(); }

QRProcessController::QRProcessController(CommandRunner runner, QObject* parent)
    : QObject(parent), m_runner(std::move(runner))
{
    s_allocated.store(true);
}

QRProcessController::~QRProcessController() { removeAllRunningProcesses(); }

bool QRProcessController::addProcessAndLaunch(QRProcess* process)
{
    if (!process)
        return false;
    if (QThread::currentThread() != thread()) {
        // Made on the caller's thread, the process moves to the controller's before it starts.
        process->setParent(nullptr);
        // Qt moves only objects without a parent, and only from the thread they live in, hence the
        // cleared parent and a move made here on the caller's side.
        process->moveToThread(thread());
        bool running = false;
        // The caller waits for the nested run, so the references captured by the lambda stay
        // valid. A blocking call to one's own thread would deadlock, which the thread test above
        // rules out.
        QMetaObject::invokeMethod(this, [&] { running = addProcessAndLaunch(process); },
                                  Qt::BlockingQueuedConnection);
        return running;
    }
    process->setParent(this);
    {
        QMutexLocker lock(&m_mutex);
        // The counter starts at -1 and is raised first: the first process gets 0, the next 1. A
        // number is not given out again after a removal.
        process->setProcessId(++m_processIdCounter);
        m_procs.append(process);
    }
    // The signals are connected before the launch, so output or an exit that comes during the
    // start is not missed.
    connect(process, &QRProcess::outputAvailable, this,
            [this, process](const QStringList& lines) { processOutputAvailable(process, lines); });
    connect(process, &QRProcess::outputLineCut, this, [this, process] { processOutputLineCut(process); });
    connect(process, &QRProcess::didExit, this, [this, process] { processDidExit(process); });
    // Should didExit arrive during launch, the pointer still holds for isRunning, because
    // removeProcess defers the deletion.
    return process->launch() && process->isRunning();
}

// Runs inside the process's own didExit signal when called from processDidExit, so the object is
// left to deleteLater instead of being deleted on the spot. A process that is not listed is left
// alone.
void QRProcessController::removeProcess(QRProcess* process)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_procs.removeOne(process))
            return;
    }
    process->disconnect(this);
    process->deleteLater();
}

// Takes the whole list out under the lock first, so lookups find none of these processes any more
// and the waiting happens unlocked. Each process is disconnected before terminate, so
// processDidExit does not run for it: no exit commands, no exit event and no exit line.
void QRProcessController::removeAllRunningProcesses()
{
    QList<QRProcess*> all;
    {
        QMutexLocker lock(&m_mutex);
        all.swap(m_procs);
    }
    for (QRProcess* process : all) {
        process->disconnect(this);
        process->terminate();
    }
    // A second pass, so every program has been asked to end before the first wait and they can
    // shut down side by side.
    for (QRProcess* process : all) {
        // A program that ignores the request is ended by force.
        if (!process->waitUntilExit(1000))
            process->sendSignal(QStringLiteral("KILL"));
        delete process;
    }
}

QRProcess* QRProcessController::processWithID(int id) const
{
    QMutexLocker lock(&m_mutex);
    for (QRProcess* process : m_procs) {
        if (process->processId() == id)
            return process;
    }
    return nullptr;
}

// Processes may share a name; the list keeps start order, so the earliest one still listed is
// found.
QRProcess* QRProcessController::processWithName(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    QMutexLocker lock(&m_mutex);
    for (QRProcess* process : m_procs) {
        if (process->processName().compare(name, Qt::CaseInsensitive) == 0)
            return process;
    }
    return nullptr;
}

// Leading digits decide: "3" and "3abc" both look up number 3, and a name such as "7zip" is taken
// as number 7. No lock is held here, because both lookups lock the mutex themselves and a QMutex
// is not recursive.
QRProcess* QRProcessController::processFromString(const QString& text) const
{
    if (text.isEmpty())
        return nullptr;
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits).isDigit())
        ++digits;
    if (digits > 0)
        return processWithID(text.left(digits).toInt());
    return processWithName(text);
}

QList<QRProcess*> QRProcessController::processes() const
{
    QMutexLocker lock(&m_mutex);
    return m_procs;
}

bool QRProcessController::writeStringToProcess(const QString& reference, const QString& text)
{
    // One character above U+00FF refuses the whole text before anything is written: "é" (U+00E9)
    // passes, "€" (U+20AC) does not.
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    // This lookup only settles the answer; from another thread, true means that the write was
    // queued, not that it has happened.
    if (!processFromString(reference))
        return false;
    // Written on the process's own thread, in the order asked; looked up again there, as it may
    // have ended meanwhile.
    QMetaObject::invokeMethod(this, [this, reference, text] {
        if (QRProcess* process = processFromString(reference))
            process->writeString(text);
    }, QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    return true;
}

void QRProcessController::processOutputAvailable(QRProcess* process, const QStringList& lines)
{
    const int type = process->outputType();
    // Relies on the routed types lying between CurrentChannel and Display in the enumeration.
    // Output of another type is discarded without an event.
    if (type < QRProcess::CurrentChannel || type > QRProcess::Display)
        return;
    IRCConnection* connection = connectionOf(process);
    for (const QString& line : lines)
        routeLine(process, connection, line);
}

void QRProcessController::processOutputLineCut(QRProcess* process)
{
    const int type = process->outputType();
    if (type < QRProcess::CurrentChannel || type > QRProcess::Display)
        return;
    postClientLine(QCoreApplication::translate("QRProcessController",
                                               "Process %1 (%2) wrote a line longer than %3 characters: "
                                               "the line was cut there and the rest of it dropped.")
                       .arg(process->displayName(), process->programName())
                       .arg(QRProcessOutputLines::MaxLineLength),
                   QString(), reportContextOf(process));
}

// A true result from fireEvent ends the handling of the line, so a script can take it over and
// nothing is sent or shown.
void QRProcessController::routeLine(QRProcess* process, IRCConnection* connection, const QString& line)
{
    const auto params = [&] { return QStringList{process->displayName(), line}; };
    // An empty line ("\n") is an event and a window line, never an empty IRC message.
    const bool sendable = line != QStringLiteral("\n");
    switch (process->outputType()) {
    case QRProcess::CurrentChannel: {
        QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
        const IRCChannelPtr channel = registry ? registry->currentChannel() : nullptr;
        if (IRCEngineServices::fireEvent(OutputEvent, channel.get(), params))
            return;
        if (channel && connection && sendable)
            connection->sendPRIVMSG(channel->contextName(), line);
        return;
    }
    case QRProcess::Message:
    case QRProcess::Notice:
        // The event fires before the checks below, so scripts get the line even when there is no
        // connection or target to send it to.
        if (IRCEngineServices::fireEvent(OutputEvent, connection, params))
            return;
        if (!connection || !sendable || process->outputTo().isEmpty())
            return;
        if (process->outputType() == QRProcess::Notice)
            connection->sendNOTICE(process->outputTo(), line);
        else
            connection->sendPRIVMSG(process->outputTo(), line);
        return;
    case QRProcess::Display:
        if (!IRCEngineServices::fireEvent(OutputEvent, nullptr, params))
            postClientLine(line, process->programName(), reportContextOf(process));
        return;
    default:
        return;
    }
}

void QRProcessController::processDidExit(QRProcess* process)
{
    IRCConnection* connection = connectionOf(process);
    // The exit commands run while the process is still listed, so they can still find it by number
    // or name.
    for (const QString& command : process->commandsOnExit())
        m_runner(connection, command);
    const int status = process->terminationStatus();
    IRCEngineServices::fireEvent(ExitEvent, connection, [&] {
        return QStringList{process->displayName(), QString::number(process->exitSignal()), QString::number(status)};
    });
    // Everything the closing line needs is read before removeProcess gives the process up for
    // deletion.
    const QString name = process->displayName();
    const QString program = process->programName();
    const bool quiet = process->quiet();
    QRContext* reportTo = reportContextOf(process);
    removeProcess(process);
    // quiet holds back this line only; the exit commands and the event have already run.
    if (!quiet) {
        postClientLine(QCoreApplication::translate("QRProcessController", "Process %1 (%2) has exited with status %3.")
                           .arg(name, program)
                           .arg(status),
                       QString(), reportTo);
    }
}
