#pragma once
// The script component all user scripts share: the one script thread that owns every script
// engine (connection threads never touch one), the watchdog that interrupts a script running past
// its time limit, the route of the calls scripts make to the program (their outgoing events:
// printing a line, running a command line), which a send target may take over, and the question
// asked while a script runs (whether it may go on), which an active target may take over.
// Any thread may call perform(); everything else is for the script thread unless it says so.
#include <QThread>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QJSEngine;

// A call a running script makes to the program: a class and an ID (four-character codes) and its
// arguments.
struct PWAppleEvent {
    quint32 eventClass = 0;
    quint32 eventID = 0;
    QVariantList arguments;
};

// What receives the calls of running scripts while it is the component's send target.
class PWAppleScriptObjectSendEvent {
public:
    virtual ~PWAppleScriptObjectSendEvent() = default;
    // The call's result; ok false when the call failed (the script then sees an error).
    virtual QVariant sendAppleEvent(const PWAppleEvent& event, bool* ok) = 0;
};

// What is asked, while a script runs, whether it may go on: false stops the running call.
// Asked on the component's watchdog thread (never the script thread, which is busy running the
// script), so an implementation answers from state it guards itself.
class PWAppleScriptObjectActive {
public:
    virtual ~PWAppleScriptObjectActive() = default;
    virtual bool appleScriptActive() = 0;
};

class PWComponentInstance : public PWAppleScriptObjectSendEvent, public PWAppleScriptObjectActive {
public:
    // The procedure that answers scripts' calls: the script manager installs the program's own.
    using SendProcedure = std::function<QVariant(const PWAppleEvent& event, bool* ok)>;
    // The procedure asked while a script runs; false stops the running call. Called on the
    // watchdog thread.
    using ActiveProcedure = std::function<bool()>;

    // Made on first use; any thread.
    static PWComponentInstance* sharedComponentInstance();

    PWComponentInstance();
    ~PWComponentInstance() override;
    PWComponentInstance(const PWComponentInstance&) = delete;
    PWComponentInstance& operator=(const PWComponentInstance&) = delete;

    QThread* scriptThread() const { return m_thread.get(); }
    bool isScriptThread() const { return QThread::currentThread() == m_thread.get(); }
    // Runs work on the script thread and returns when it has run. On the script thread it runs at
    // once; the main thread keeps handling its events meanwhile (a script may wait for it), other
    // threads block. Any thread.
    void perform(const std::function<void()>& work);
    // Queues work on the script thread without waiting. Any thread.
    void performLater(std::function<void()> work);

    // "PWComponentInstance name: " and the language the component runs.
    QString description() const;

    // --- The route of scripts' calls ---------------------------------------------------------
    // The target (not owned) that takes scripts' calls. Installing the first one saves the
    // component's send procedure and installs the redirection; changing to another target keeps
    // both; null removes the target and puts the saved procedure back. Setting the same target
    // again, or null when none is set, changes nothing.
    void setAppleEventSendTarget(PWAppleScriptObjectSendEvent* target);
    PWAppleScriptObjectSendEvent* appleEventSendTarget() const { return m_sendTarget; }
    // Sets the component's own send procedure (while a target is installed, the saved one, which
    // removing the target puts back).
    void setDefaultSendProcedure(SendProcedure procedure);
    // Sends the event with the saved default send procedure: what a send target calls to hand a
    // call on. ok false when that procedure fails, or when there is none saved (no target is
    // installed), which is logged.
    QVariant sendAppleEvent(const PWAppleEvent& event, bool* ok) override;
    // What a script's call goes through: the installed send procedure (the redirection to the
    // send target while one is set). ok false when there is no procedure.
    QVariant dispatchAppleEvent(const PWAppleEvent& event, bool* ok);

    // --- Whether a running script may go on --------------------------------------------------
    // The target that is asked, about every ActivePollMs while a call into a script runs,
    // whether the script may go on (held by the component while set); an answer of false stops
    // the running call with BridgeError. Installed, saved and restored like the send target.
    // Any thread.
    void setActiveTarget(std::shared_ptr<PWAppleScriptObjectActive> target);
    std::shared_ptr<PWAppleScriptObjectActive> activeTarget() const;
    // Sets the component's own active procedure (none: a running script always goes on).
    // Any thread.
    void setDefaultActiveProcedure(ActiveProcedure procedure);
    // Asks the saved default active procedure: what an active target calls to hand the question
    // on. False when it says no, or when there is none saved (no target is installed), which is
    // logged. Any thread.
    bool appleScriptActive() override;
    static constexpr int ActivePollMs = 100;

    // --- The time limit ------------------------------------------------------------------------
    // How long one call into a script (its top level, a handler) may run before it is
    // interrupted; any thread.
    void setTimeLimit(int milliseconds) { m_timeLimitMs.store(milliseconds); }
    int timeLimit() const { return m_timeLimitMs.load(); }
    static constexpr int DefaultTimeLimitMs = 5000;
    // How long the call into a script running now has run, in milliseconds (the outermost of
    // nested calls); 0 while none runs. Any thread.
    qint64 runningCallMs() const;

    // Watches engine while a call into it runs. The outermost of nested calls sets the deadline;
    // the innermost call's engine is the one interrupted (a script's command may run another
    // script), and when it returns its caller is watched again against the same deadline.
    class Call {
    public:
        Call(PWComponentInstance& component, QJSEngine& engine);
        ~Call();
        // Whether the watchdog interrupted this call (meaningful once the call returned).
        bool interrupted() const;
        // Whether it was interrupted because the active procedure said no (else: the time limit).
        bool stoppedByActiveProcedure() const;

    private:
        PWComponentInstance& m_component;
        QJSEngine& m_engine;
        QJSEngine* m_previous;
        bool m_outermost;
    };

private:
    QVariant appleEventSendProc(const PWAppleEvent& event, bool* ok);
    bool appleScriptActiveProc();
    ActiveProcedure installedActiveProcedure() const;
    void watch();
    void arm(QJSEngine* engine);
    void watchEngine(QJSEngine* engine);
    bool disarm();

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_worker; // lives on the script thread: queued work is invoked on it
    PWAppleScriptObjectSendEvent* m_sendTarget = nullptr;
    SendProcedure m_sendProc;                       // what scripts' calls go through
    std::optional<SendProcedure> m_defaultSendProc; // saved while a send target is installed

    mutable std::mutex m_activeMutex; // the active target and procedures (the watchdog reads them)
    std::shared_ptr<PWAppleScriptObjectActive> m_activeTarget;
    ActiveProcedure m_activeProc;
    std::optional<ActiveProcedure> m_defaultActiveProc;
    std::atomic<int> m_timeLimitMs{DefaultTimeLimitMs};
    int m_callDepth = 0;
    QJSEngine* m_calledEngine = nullptr; // the engine of the innermost call running

    std::mutex m_watchMutex;
    std::condition_variable m_watchChanged;
    QJSEngine* m_watched = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_fired = false;
    bool m_stoppedByActive = false;
    quint64 m_generation = 0; // counts outermost calls: an answer about an ended call is dropped
    bool m_stopping = false;
    std::atomic<qint64> m_callStartedMs{0}; // steady clock of the outermost call's start; 0: none
    std::thread m_watchdog;
};
