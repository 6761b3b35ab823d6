// The script thread, its watchdog and the route of scripts' calls.
#include "PWComponentInstance.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJSEngine>
#include <QPointer>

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
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    m_watchdog = std::thread([this] { watch(); });
}

PWComponentInstance::~PWComponentInstance()
{
    {
        std::lock_guard lock(m_watchMutex);
        m_stopping = true;
    }
    m_watchChanged.notify_all();
    m_watchdog.join();
    QObject* worker = m_worker.release();
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::QueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void PWComponentInstance::perform(const std::function<void()>& work)
{
    if (isScriptThread()) {
        work();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // The main thread goes on handling events: a script's command may wait for the main thread.
        QEventLoop loop;
        QPointer<QEventLoop> waiting(&loop);
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(m_worker.get(), [&work, &done, waiting] {
            work();
            done.store(true);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] {
                if (waiting)
                    waiting->quit();
            }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        while (!done.load())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    QMetaObject::invokeMethod(m_worker.get(), work, Qt::BlockingQueuedConnection);
}

void PWComponentInstance::performLater(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker.get(), std::move(work), Qt::QueuedConnection);
}

void PWComponentInstance::setDefaultSendProcedure(SendProcedure procedure)
{
    m_defaultSend = std::move(procedure);
}

QVariant PWComponentInstance::sendAppleEvent(const PWAppleEvent& event, bool* ok)
{
    if (!m_defaultSend) {
        if (ok)
            *ok = false;
        return {};
    }
    return m_defaultSend(event, ok);
}

QVariant PWComponentInstance::dispatchAppleEvent(const PWAppleEvent& event, bool* ok)
{
    if (m_sendTarget && m_sendTarget != this)
        return m_sendTarget->sendAppleEvent(event, ok);
    return sendAppleEvent(event, ok);
}

// --- The watchdog ------------------------------------------------------------------------------

PWComponentInstance::Call::Call(PWComponentInstance& component, QJSEngine& engine)
    : m_component(component)
    , m_engine(engine)
    , m_previous(component.m_calledEngine)
    , m_outermost(component.m_callDepth++ == 0)
{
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
    if (m_outermost)
        m_component.disarm();
    else if (m_previous != &m_engine)
        m_component.watchEngine(m_previous);
    if (m_previous != &m_engine)
        m_engine.setInterrupted(false);
}

bool PWComponentInstance::Call::interrupted() const
{
    // Known once the outermost call returned; an inner call sees the engine's flag.
    return m_engine.isInterrupted();
}

void PWComponentInstance::arm(QJSEngine* engine)
{
    {
        std::lock_guard lock(m_watchMutex);
        m_watched = engine;
        m_fired = false;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeLimitMs.load());
    }
    m_watchChanged.notify_all();
}

void PWComponentInstance::watchEngine(QJSEngine* engine)
{
    {
        std::lock_guard lock(m_watchMutex);
        m_watched = engine;
        m_fired = false;
    }
    m_watchChanged.notify_all();
}

bool PWComponentInstance::disarm()
{
    std::lock_guard lock(m_watchMutex);
    m_watched = nullptr;
    return std::exchange(m_fired, false);
}

void PWComponentInstance::watch()
{
    std::unique_lock lock(m_watchMutex);
    while (!m_stopping) {
        if (!m_watched || m_fired) {
            m_watchChanged.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_deadline) {
            m_watchChanged.wait_until(lock, m_deadline);
            continue; // woken or timed out: look again at what is watched now
        }
        m_watched->setInterrupted(true);
        m_fired = true;
    }
}
