// The script thread, its watchdog and the route of scripts' calls.
#include "PWComponentInstance.h"
#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJSEngine>
#include <QPointer>

// Initialisation of a function-local static is thread-safe, so the first call may come from any
// thread. Only the pointer is static: the destructor never runs for this instance, and its two
// threads are not joined at exit.
PWComponentInstance* PWComponentInstance::sharedComponentInstance()
{
    static PWComponentInstance* const shared = new PWComponentInstance; // lives for the whole run
    return shared;
}

PWComponentInstance::PWComponentInstance()
    : m_thread(std::make_unique<QThread>())
    , m_worker(std::make_unique<QObject>())
{
    m_thread->setObjectName(QStringLiteral("QuorScripts"));
    // Gives the worker the script thread as its home, so functions queued to it run there one
    // after another on that thread's event loop.
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    // The watchdog needs a thread of its own: while a script runs, the script thread is busy
    // inside the engine and could not interrupt itself.
    m_watchdog = std::thread([this] { watch(); });
}

PWComponentInstance::~PWComponentInstance()
{
    // Both targets go first, which puts the component's own procedures back in place of the hooks
    // that capture this.
    setAppleEventSendTarget(nullptr);
    setActiveTarget(nullptr);
    {
        // Set under the mutex the watchdog waits with, so the change cannot fall between its look
        // at the flag and its going to sleep, where the wake-up would be lost.
        std::lock_guard lock(m_watchMutex);
        m_stopping = true;
    }
    m_watchChanged.notify_all();
    m_watchdog.join();
    // Deleted on its own thread as that thread finishes: a deletion queued before quit() may never
    // be delivered (the loop can stop first), which would leak it.
    QObject* worker = m_worker.release();
    // Made here and called on that thread: a hand-over.
    QObject::connect(m_thread.get(), &QThread::finished, worker,
                     QuorThread::handedOver([worker] { worker->deleteLater(); }));
    m_thread->quit();
    // A QThread must have finished before it is destroyed, so the destructor blocks here until the
    // work in progress has returned.
    m_thread->wait();
}

void PWComponentInstance::perform(const std::function<void()>& work)
{
    // Queuing to the own thread and then waiting would deadlock, so a nested call runs its work
    // directly.
    if (isScriptThread()) {
        work();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // The main thread goes on handling events: a script's command may wait for the main thread.
        QEventLoop loop;
        // The quit is delivered later through the main thread's event queue. If the loop ended
        // early and done was already true, this function may have returned by then; the guarded
        // pointer is null in that case.
        QPointer<QEventLoop> waiting(&loop);
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(m_worker.get(), QuorThread::handedOver([&work, &done, waiting] {
            work();
            // Set before the quit is posted, so once that quit ends the loop, the check of done
            // sees true.
            done.store(true);
            QMetaObject::invokeMethod(QCoreApplication::instance(), QuorThread::handedOver([waiting] {
                if (waiting)
                    waiting->quit();
            }), Qt::QueuedConnection);
        }), Qt::QueuedConnection);
        // The loop can be ended by something other than this work. Leaving then would destroy work
        // and done while the script thread still uses them by reference, so it is entered again
        // until done is set. User input stays queued meanwhile.
        while (!done.load())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    QuorThread::runAndWait(m_worker.get(), work);
}

void PWComponentInstance::performLater(std::function<void()> work)
{
    // Unlike perform(), this queues even when called on the script thread, so the work starts only
    // after the current work has returned to the event loop.
    QMetaObject::invokeMethod(m_worker.get(), QuorThread::handedOver(std::move(work)), Qt::QueuedConnection);
}

QString PWComponentInstance::description() const
{
    return QStringLiteral("PWComponentInstance name: JavaScript");
}

// --- The route of scripts' calls -----------------------------------------------------------------

void PWComponentInstance::setAppleEventSendTarget(PWAppleScriptObjectSendEvent* target)
{
    if (target == m_sendTarget)
        return;
    if (target) {
        // The component's own procedure is saved only when the first target is installed. Saving
        // again on a change of target would store the hook as the default, and the hook would then
        // call itself. An engaged but empty value means there was no procedure of its own.
        if (!m_defaultSendProc) {
            if (!m_sendProc)
                SysLog::log(QStringLiteral("Could not get default AppleScript send procedure"));
            m_defaultSendProc = std::exchange(m_sendProc, [this](const PWAppleEvent& event, bool* ok) {
                return appleEventSendProc(event, ok);
            });
        }
        m_sendTarget = target;
        return;
    }
    m_sendTarget = nullptr;
    if (m_defaultSendProc) {
        m_sendProc = std::move(*m_defaultSendProc);
        m_defaultSendProc.reset();
    }
}

void PWComponentInstance::setDefaultSendProcedure(SendProcedure procedure)
{
    // While a target is installed, only the saved procedure is replaced; the hook stays in front
    // of it.
    if (m_defaultSendProc)
        *m_defaultSendProc = std::move(procedure);
    else
        m_sendProc = std::move(procedure);
}

// Goes straight to the saved procedure, past the target, so a target can pass an event on from its
// own sendAppleEvent() without getting it back. Works only while a target is installed.
QVariant PWComponentInstance::sendAppleEvent(const PWAppleEvent& event, bool* ok)
{
    if (!m_defaultSendProc)
        SysLog::log(QStringLiteral("Invalid parameter not satisfying: %1").arg(QStringLiteral("defaultSendProcPtr != NULL")));
    if (!m_defaultSendProc || !*m_defaultSendProc) {
        if (ok)
            *ok = false;
        return {};
    }
    return (*m_defaultSendProc)(event, ok);
}

// The entry that honours the target: with one installed, m_sendProc is the hook, which leads to
// appleEventSendProc(). A null ok is allowed.
QVariant PWComponentInstance::dispatchAppleEvent(const PWAppleEvent& event, bool* ok)
{
    if (!m_sendProc) {
        if (ok)
            *ok = false;
        return {};
    }
    return m_sendProc(event, ok);
}

QVariant PWComponentInstance::appleEventSendProc(const PWAppleEvent& event, bool* ok)
{
    if (m_sendTarget) {
        bool sent = true;
        QVariant reply = m_sendTarget->sendAppleEvent(event, &sent);
        if (ok)
            *ok = sent;
        return sent ? reply : QVariant();
    }
    if (m_defaultSendProc && *m_defaultSendProc)
        return (*m_defaultSendProc)(event, ok);
    if (ok)
        *ok = false;
    return {};
}

// --- Whether a running script may go on ----------------------------------------------------------

void PWComponentInstance::setActiveTarget(std::shared_ptr<PWAppleScriptObjectActive> target)
{
    {
        // The watchdog thread reads these members too, so the swap of procedure and target is made
        // as one step under the mutex.
        std::lock_guard lock(m_activeMutex);
        if (target == m_activeTarget)
            return;
        if (target) {
            if (!m_defaultActiveProc)
                m_defaultActiveProc = std::exchange(m_activeProc, [this] { return appleScriptActiveProc(); });
        } else if (m_defaultActiveProc) {
            m_activeProc = std::move(*m_defaultActiveProc);
            m_defaultActiveProc.reset();
        }
        m_activeTarget = std::move(target);
    }
    m_watchChanged.notify_all(); // a call running now is asked from here on
}

std::shared_ptr<PWAppleScriptObjectActive> PWComponentInstance::activeTarget() const
{
    std::lock_guard lock(m_activeMutex);
    return m_activeTarget;
}

void PWComponentInstance::setDefaultActiveProcedure(ActiveProcedure procedure)
{
    {
        std::lock_guard lock(m_activeMutex);
        if (m_defaultActiveProc)
            *m_defaultActiveProc = std::move(procedure);
        else
            m_activeProc = std::move(procedure);
    }
    m_watchChanged.notify_all();
}

bool PWComponentInstance::appleScriptActive()
{
    std::optional<ActiveProcedure> procedure;
    {
        std::lock_guard lock(m_activeMutex);
        procedure = m_defaultActiveProc;
    }
    if (!procedure) {
        SysLog::log(QStringLiteral("Invalid parameter not satisfying: %1").arg(QStringLiteral("defaultActiveProcPtr != NULL")));
        return false;
    }
    // Called after the mutex is released, since the procedure may take long or come back into this
    // component.
    return !*procedure || (*procedure)(); // the component had none of its own: the script goes on
}

bool PWComponentInstance::appleScriptActiveProc()
{
    std::shared_ptr<PWAppleScriptObjectActive> target;
    std::optional<ActiveProcedure> procedure;
    {
        // Copies are taken under the mutex and used after it. The shared pointer keeps the target
        // alive through its answer even if another thread replaces it meanwhile.
        std::lock_guard lock(m_activeMutex);
        target = m_activeTarget;
        procedure = m_defaultActiveProc;
    }
    if (target)
        return target->appleScriptActive();
    return !procedure || !*procedure || (*procedure)();
}

PWComponentInstance::ActiveProcedure PWComponentInstance::installedActiveProcedure() const
{
    std::lock_guard lock(m_activeMutex);
    return m_activeProc;
}

// --- The watchdog ------------------------------------------------------------------------------

PWComponentInstance::Call::Call(PWComponentInstance& component, QJSEngine& engine)
    : m_component(component)
    , m_engine(engine)
    , m_previous(component.m_calledEngine)
    , m_outermost(component.m_callDepth++ == 0)
{
    // The outermost call starts the clock; a nested call into another engine only moves the watch
    // to that engine. If A calls B after 700 ms of a 1000 ms limit, B has the remaining 300 ms.
    component.m_calledEngine = &engine;
    if (m_outermost)
        component.arm(&engine);
    else if (m_previous != &engine)
        component.watchEngine(&engine);
}

PWComponentInstance::Call::~Call()
{
    --m_component.m_callDepth;
    m_component.m_calledEngine = m_previous;
    // Must come before the flag is cleared below: after it the watchdog no longer holds this
    // engine, so it cannot set the flag again and spoil the next call.
    if (m_outermost)
        m_component.disarm();
    else if (m_previous != &m_engine)
        m_component.watchEngine(m_previous);
    // When the enclosing call runs on the same engine the flag stays set, so that the outer script
    // stops as well.
    if (m_previous != &m_engine)
        m_engine.setInterrupted(false);
}

bool PWComponentInstance::Call::interrupted() const
{
    // Known once the outermost call returned; an inner call sees the engine's flag.
    return m_engine.isInterrupted();
}

bool PWComponentInstance::Call::stoppedByActiveProcedure() const
{
    std::lock_guard lock(m_component.m_watchMutex);
    return m_component.m_stoppedByActive;
}

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

qint64 PWComponentInstance::runningCallMs() const
{
    const qint64 started = m_callStartedMs.load(std::memory_order_acquire);
    // Zero is reserved for "no call running", so a call that began within the current millisecond
    // reports 1.
    return started == 0 ? 0 : std::max<qint64>(1, steadyMs() - started);
}

void PWComponentInstance::arm(QJSEngine* engine)
{
    m_callStartedMs.store(std::max<qint64>(1, steadyMs()), std::memory_order_release);
    {
        std::lock_guard lock(m_watchMutex);
        m_watched = engine;
        m_fired = false;
        m_stoppedByActive = false;
        ++m_generation;
        // The limit is read once per outermost call; a change made during a call counts from the
        // next one.
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeLimitMs.load());
    }
    m_watchChanged.notify_all();
}

void PWComponentInstance::watchEngine(QJSEngine* engine)
{
    {
        std::lock_guard lock(m_watchMutex);
        m_watched = engine;
        // The deadline is left as it was. If it has passed already, clearing this makes the
        // watchdog interrupt the newly watched engine too, so an outer script does not outlive the
        // limit after its inner one was stopped.
        m_fired = false;
    }
    m_watchChanged.notify_all();
}

bool PWComponentInstance::disarm()
{
    m_callStartedMs.store(0, std::memory_order_release);
    std::lock_guard lock(m_watchMutex);
    m_watched = nullptr;
    return std::exchange(m_fired, false);
}

void PWComponentInstance::watch()
{
    std::unique_lock lock(m_watchMutex);
    while (!m_stopping) {
        // After firing there is nothing to do until another engine or call is watched, so it
        // sleeps instead of interrupting repeatedly.
        if (!m_watched || m_fired) {
            m_watchChanged.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() >= m_deadline) {
            m_watched->setInterrupted(true);
            m_fired = true;
            continue;
        }
        // Takes the active mutex while holding the watch mutex. Code that holds the active mutex
        // must therefore not take the watch mutex, or the two could deadlock.
        const ActiveProcedure active = installedActiveProcedure();
        if (!active) {
            m_watchChanged.wait_until(lock, m_deadline);
            continue; // woken or timed out: look again at what is watched now
        }
        // Asked without the lock: the answer may take a while, and the call may end meanwhile.
        const quint64 generation = m_generation;
        lock.unlock();
        const bool goOn = active();
        lock.lock();
        // A refusal counts only for the outermost call it was asked about: arm() raises the
        // generation, so a late answer cannot stop the next script. A nested engine change keeps
        // the generation, and the engine watched now is stopped.
        if (!goOn && m_watched && !m_fired && m_generation == generation) {
            m_watched->setInterrupted(true);
            m_fired = true;
            m_stoppedByActive = true;
            continue;
        }
        // Sleeps one poll step, or less when the deadline comes sooner, then checks the deadline
        // and asks again.
        m_watchChanged.wait_until(lock, std::min(m_deadline, std::chrono::steady_clock::now()
                                                                 + std::chrono::milliseconds(ActivePollMs)));
    }
}
