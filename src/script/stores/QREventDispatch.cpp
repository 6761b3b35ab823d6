// The event dispatch: script handlers, user scripts, plug-in subscribers.
#include "QREventDispatch.h"
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QREventManager.h"
#include "QRUserParser.h"
#include <atomic>

namespace {

// Both registrations are plain pointers that this code never deletes. They are null until someone
// registers, so each use tests for null first.
std::atomic<QREventScriptTargets*> s_scripts{nullptr};
std::atomic<QREventPluginTargets*> s_plugins{nullptr};

// Every enabled handler runs; the result is whether one of them halted.
bool runHandlers(const QREventList& handlers, QRContext* context, const QStringList& params)
{
    bool halted = false;
    QRUserParser* parser = QRUserParser::sharedUserParser();
    for (const QREventPtr& handler : handlers) {
        if (!handler->isEnabled())
            continue;
        // The null second argument gives each handler a frame of its own, so a halt or an error in
        // one stays there and the loop goes on to the next.
        QRCommand frame(handler->code(), nullptr, context);
        frame.setParamsList(params);
        if (parser->parseCommand(frame))
            continue;
        // Reached only when parseCommand returned false. A halt counts only without an error; a
        // handler that failed leaves the result as it was.
        if (!frame.hasError() && frame.haltEncountered())
            halted = true;
        // A handler's errors are not shown, except a stop at a bound of the interpreter.
        else if (QRUserParser::stoppedByBound(frame))
            parser->printError(frame);
    }
    return halted;
}

bool runScripts(const QString& type, bool raw, QRContext* context, const QStringList& params)
{
    QREventScriptTargets* scripts = s_scripts.load(std::memory_order_acquire);
    // Asked before the argument list is built, so an event without a script handler costs no list.
    if (!scripts || !scripts->hasHandlerForEvent(type, raw))
        return false;
    QRContext* owner = context;
    // When the context has a connection, scripts receive the connection's ID in place of the
    // context's own.
    if (IRCConnection* connection = QRUserParser::connectionForContext(context))
        owner = connection;
    QVariantList arguments;
    arguments.reserve(params.size() + 1);
    // The ID takes place 0 and shifts the parameters by one: {"a", "b"} arrives as {ID, "a", "b"}.
    // Without an owner the ID is 0.
    arguments.append(owner ? owner->contextID() : 0);
    for (const QString& param : params)
        arguments.append(param);
    return raw ? scripts->executeRawHandler(type, arguments) : scripts->executeHandler(type, arguments);
}

void runPlugins(const QList<QREventPluginTarget>& targets, QREventPluginTargets* plugins, const QString& type,
                QRContext* context, const QStringList& params)
{
    // Also covers a null plugins: doEvent then passes an empty list, so the loop below can use the
    // pointer untested.
    if (targets.isEmpty())
        return;
    const QVariantMap event{{QStringLiteral("ReferenceID"), context ? context->stringContextID() : QString()},
                            {QStringLiteral("PositionalParameters"), params}};
    for (const QREventPluginTarget& entry : targets) {
        QObject* target = entry.target.data();
        const bool called = target
            && QMetaObject::invokeMethod(target, entry.method.constData(), Qt::DirectConnection, Q_ARG(QVariantMap, event));
        // The call fails when the target is gone or has no such invokable method, and the
        // subscription is dropped. The loop walks doEvent's own list, so the removal does not
        // disturb it.
        if (!called)
            plugins->removeEvent(type, target, entry.method);
    }
}

} // namespace

namespace QREventDispatch {

bool checkIfTriggering(const QString& type, bool raw)
{
    const QREventManager* manager = QREventManager::sharedEventManager();
    // The listening bits ignore the enabled state, so true may still lead to a doEvent that runs
    // no handler.
    if (raw ? manager->isRawListenedTo(type) : manager->isListenedTo(type))
        return true;
    const QREventPluginTargets* plugins = s_plugins.load(std::memory_order_acquire);
    if (plugins && plugins->hasTargetsForEvent(type))
        return true;
    const QREventScriptTargets* scripts = s_scripts.load(std::memory_order_acquire);
    return scripts && scripts->hasHandlerForEvent(type, raw);
}

bool doEvent(const QString& type, bool raw, QRContext* context, const QStringList& params)
{
    QREventManager* manager = QREventManager::sharedEventManager();
    // Both lists are taken before anything runs: handlers that change them affect later events only.
    const QREventList handlers = raw ? manager->rawEventsForEventType(type) : manager->eventsForEventType(type);
    QREventPluginTargets* plugins = s_plugins.load(std::memory_order_acquire);
    const QList<QREventPluginTarget> targets = plugins ? plugins->targetsForEvent(type) : QList<QREventPluginTarget>();
    bool handled = runHandlers(handlers, context, params);
    if (runScripts(type, raw, context, params))
        handled = true;
    // Subscribers run even after a HALT and have no say in the result.
    runPlugins(targets, plugins, type, context, params);
    return handled;
}

void setScriptTargets(QREventScriptTargets* targets)
{
    // The release pairs with the acquire in the loads: a thread that sees the pointer also sees
    // the object as it was set up before registration.
    s_scripts.store(targets, std::memory_order_release);
}

QREventScriptTargets* scriptTargets()
{
    return s_scripts.load(std::memory_order_acquire);
}

void setPluginTargets(QREventPluginTargets* targets)
{
    s_plugins.store(targets, std::memory_order_release);
}

QREventPluginTargets* pluginTargets()
{
    return s_plugins.load(std::memory_order_acquire);
}

} // namespace QREventDispatch
