/*
 * Maps each connection to one shared wait controller and passes the engine's calls on to it. Only
 * controllerForConnection() makes a controller; the forwarding calls look one up and do nothing
 * when there is none. The mutex covers the map, and forwarded calls run after it is released, on a
 * shared copy that keeps the controller alive even if its connection is destroyed meanwhile.
 */
#include "QRWaitControllerRegistry.h"

#include "IRCConnection.h"

QRWaitControllerRegistry* QRWaitControllerRegistry::shared()
{
    // A local static is initialised once even when threads race here, so the engine is given the
    // registry once, before any caller receives it.
    static QRWaitControllerRegistry* const registry = [] {
        auto* made = new QRWaitControllerRegistry; // lives for the whole run
        IRCEngineServices::setWaitControllers(made);
        return made;
    }();
    return registry;
}

QRWaitControllerRegistry::QRWaitControllerRegistry(QRWaitController::CodeRunner runner) : m_runner(std::move(runner)) {}

QRWaitControllerRegistry::~QRWaitControllerRegistry()
{
    QMutexLocker lock(&m_mutex);
    // A blocked caller may hold its controller longer than the registry lives, so each one is told
    // to stop using its connection.
    for (const std::shared_ptr<QRWaitController>& controller : std::as_const(m_controllers))
        controller->connectionDidGo();
}

std::shared_ptr<QRWaitController> QRWaitControllerRegistry::controllerForConnection(IRCConnection* connection)
{
    if (!connection)
        return nullptr;
    // Lookup and insertion share one lock, so two threads asking at once get the same controller.
    QMutexLocker lock(&m_mutex);
    if (const auto found = m_controllers.constFind(connection); found != m_controllers.cend())
        return *found;
    auto controller = std::make_shared<QRWaitController>(connection, m_runner);
    m_controllers.insert(connection, controller);
    // Destroyed on the main thread, after its thread ended: a caller still blocked is released.
    QObject::connect(connection, &QObject::destroyed, this, [this, connection] {
        std::shared_ptr<QRWaitController> gone;
        {
            QMutexLocker relock(&m_mutex);
            // The connection is already partly destroyed here, so its pointer serves only as the
            // key.
            gone = m_controllers.take(connection);
        }
        if (gone)
            gone->connectionDidGo();
    }, Qt::DirectConnection);
    return controller;
}

std::shared_ptr<QRWaitController> QRWaitControllerRegistry::existingController(IRCConnection* connection) const
{
    QMutexLocker lock(&m_mutex);
    // A connection not in the map gives a null pointer.
    return m_controllers.value(connection);
}

void QRWaitControllerRegistry::resume(IRCConnection* connection)
{
    if (const auto controller = existingController(connection))
        controller->resume();
}

void QRWaitControllerRegistry::checkPendingWait(IRCConnection* connection)
{
    // The map's lock is free again here, so code run by the wait may ask the registry for
    // controllers.
    if (const auto controller = existingController(connection))
        controller->checkPendingWait();
}

void QRWaitControllerRegistry::checkPendingRedirect(IRCConnection* connection)
{
    if (const auto controller = existingController(connection))
        controller->checkPendingRedirect();
}

void QRWaitControllerRegistry::processNextRedirect(IRCConnection* connection)
{
    if (const auto controller = existingController(connection))
        controller->processNextRedirect();
}

void QRWaitControllerRegistry::removeAndResetAllPendings(IRCConnection* connection)
{
    if (const auto controller = existingController(connection))
        controller->removeAndResetAllPendings();
}
