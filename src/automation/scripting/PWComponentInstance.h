#pragma once
// The script component all user scripts share: the one script thread that owns every script
// engine (connection threads never touch one), the watchdog that interrupts a script running past
// its time limit, and the route of the calls scripts make to the program (their outgoing events:
// printing a line, running a command line), which a send target may take over.
// Any thread may call perform(); everything else is for the script thread unless it says so.
#include <QThread>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

class PWComponentInstance : public PWAppleScriptObjectSendEvent {
public:
    // The component's own way of answering scripts' calls (installed by the script manager).
    using SendProcedure = std::function<QVariant(const PWAppleEvent& event, bool* ok)>;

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

    // --- The route of scripts' calls ---------------------------------------------------------
    // The target (not owned) that takes scripts' calls instead of the default procedure; null
    // restores the default. Setting the same target again changes nothing.
    void setAppleEventSendTarget(PWAppleScriptObjectSendEvent* target) { m_sendTarget = target; }
    PWAppleScriptObjectSendEvent* appleEventSendTarget() const { return m_sendTarget; }
    void setDefaultSendProcedure(SendProcedure procedure);
    // The default procedure: what answers scripts' calls when no target does.
    QVariant sendAppleEvent(const PWAppleEvent& event, bool* ok) override;
    // What a script's call goes through: the send target, or the default procedure.
    QVariant dispatchAppleEvent(const PWAppleEvent& event, bool* ok);

    // --- The time limit ------------------------------------------------------------------------
    // How long one call into a script (its top level, a handler) may run before it is
    // interrupted; any thread.
    void setTimeLimit(int milliseconds) { m_timeLimitMs.store(milliseconds); }
    int timeLimit() const { return m_timeLimitMs.load(); }
    static constexpr int DefaultTimeLimitMs = 5000;

    // Watches engine while a call into it runs. The outermost of nested calls sets the deadline;
    // the innermost call's engine is the one interrupted (a script's command may run another
    // script), and when it returns its caller is watched again against the same deadline.
    class Call {
    public:
        Call(PWComponentInstance& component, QJSEngine& engine);
        ~Call();
        // Whether the watchdog interrupted this call (meaningful once the call returned).
        bool interrupted() const;

    private:
        PWComponentInstance& m_component;
        QJSEngine& m_engine;
        QJSEngine* m_previous;
        bool m_outermost;
    };

private:
    void watch();
    void arm(QJSEngine* engine);
    void watchEngine(QJSEngine* engine);
    bool disarm();

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_worker; // lives on the script thread: queued work is invoked on it
    PWAppleScriptObjectSendEvent* m_sendTarget = nullptr;
    SendProcedure m_defaultSend;
    std::atomic<int> m_timeLimitMs{DefaultTimeLimitMs};
    int m_callDepth = 0;
    QJSEngine* m_calledEngine = nullptr; // the engine of the innermost call running

    std::mutex m_watchMutex;
    std::condition_variable m_watchChanged;
    QJSEngine* m_watched = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_fired = false;
    bool m_stopping = false;
    std::thread m_watchdog;
};
