#pragma once
// The external processes scripts started: numbered from 0 in start order, found by number or
// name, their output lines routed (to the selected channel, to a nick or channel as messages or
// notices, or to the window) with the script event "OnExternalProcessOutput", and their end
// reported with "OnExternalProcessExit" and a line in the context that started the process (as is
// a line of output cut for its length, QRProcessOutputLines). Lines
// for IRC go to the connection's send operations one by one, as they come: its send queue paces
// them, so a program that writes fast cannot flood the server, and none is dropped. Text sent to
// a process target reaches the process's input (the engine's IRCProcessTargets). Every process is
// ended when the program quits.
//
// Threads: the controller and its processes live on the main thread. Starting a process from
// another thread hands the start to the main thread and waits for it; writeStringToProcess may be
// called from any thread; the other members are for the main thread.

#include "IRCEngineServices.h"
#include "QRProcess.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <functional>

class QRContext;

class QRProcessController : public QObject, public IRCProcessTargets {
public:
    // Runs one exit command of a process as script text in context (the connection that started
    // it; null when it is gone).
    using CommandRunner = std::function<void(QRContext* context, const QString& command)>;
    static void runWithInterpreter(QRContext* context, const QString& command);

    // The program's controller, made on first use (on the main thread), registered with the
    // engine then.
    static QRProcessController* shared();
    static bool isAllocated();

    explicit QRProcessController(CommandRunner runner = runWithInterpreter, QObject* parent = nullptr);
    ~QRProcessController() override;

    // Takes the process, numbers it, lists it and starts it: whether it runs. A process that did
    // not start stays listed.
    bool addProcessAndLaunch(QRProcess* process);
    // Forgets the process (it is deleted; a running program is ended).
    void removeProcess(QRProcess* process);
    // Ends every running program and empties the list (at quit).
    void removeAllRunningProcesses();
    QRProcess* processWithID(int id) const;
    // Ignoring case; null for an empty name.
    QRProcess* processWithName(const QString& name) const;
    // A number at the start of text finds by number, anything else by name.
    QRProcess* processFromString(const QString& text) const;
    QList<QRProcess*> processes() const;

    // Any thread: writes the text to the process that reference names. False when there is no
    // such process or the text cannot be written (it is not ISO Latin-1).
    bool writeStringToProcess(const QString& reference, const QString& text) override;

private:
    void processOutputAvailable(QRProcess* process, const QStringList& lines);
    void processDidExit(QRProcess* process);
    // Says in the context that started the process that its last line was cut.
    void processOutputLineCut(QRProcess* process);
    void routeLine(QRProcess* process, IRCConnection* connection, const QString& line);

    const CommandRunner m_runner;
    mutable QMutex m_mutex; // guards the list, read by other threads' writes
    QList<QRProcess*> m_procs;
    int m_processIdCounter = -1;
};
