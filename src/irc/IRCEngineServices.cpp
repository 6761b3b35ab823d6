/*
 * Keeps one process-wide pointer per service the IRC engine calls upon, and wraps the calls for
 * script events and user actions. Both wrappers ask a cheap question first and build parameters or
 * evaluate conditions only after a yes. A null pointer makes them report "not halted" or "not
 * consumed", so callers need no checks of their own. The pointers are borrowed: nothing here
 * deletes what was registered.
 */
#include "IRCEngineServices.h"

#include "IRCErrorReplyHandler.h"

namespace {
std::atomic<IRCScriptEvents*> s_events{nullptr};
std::atomic<IRCActions*> s_actions{nullptr};
std::atomic<IRCUserPictures*> s_pictures{nullptr};
std::atomic<IRCWaitControllers*> s_waitControllers{nullptr};
std::atomic<IRCProcessTargets*> s_processes{nullptr};
std::atomic<IRCErrorReplies*> s_errors{nullptr};
std::atomic<IRCHeldCommands*> s_held{nullptr};
// One counter per thread needs no locking, but a reader sees only the lists made on its own
// thread.
thread_local std::uint64_t t_parametersMade = 0;
} // namespace

namespace IRCEngineServices {

// The release store pairs with the acquire load in the getter: a thread that sees the pointer also
// sees the object as it was set up before registration.
void setScriptEvents(IRCScriptEvents* events) { s_events.store(events, std::memory_order_release); }
void setActions(IRCActions* actions) { s_actions.store(actions, std::memory_order_release); }
void setUserPictures(IRCUserPictures* pictures) { s_pictures.store(pictures, std::memory_order_release); }
IRCScriptEvents* scriptEvents() { return s_events.load(std::memory_order_acquire); }
IRCActions* actions() { return s_actions.load(std::memory_order_acquire); }
IRCUserPictures* userPictures() { return s_pictures.load(std::memory_order_acquire); }
void setWaitControllers(IRCWaitControllers* waits) { s_waitControllers.store(waits, std::memory_order_release); }
void setProcessTargets(IRCProcessTargets* processes) { s_processes.store(processes, std::memory_order_release); }
void setErrorReplies(IRCErrorReplies* errors) { s_errors.store(errors, std::memory_order_release); }
IRCWaitControllers* waitControllers() { return s_waitControllers.load(std::memory_order_acquire); }
IRCProcessTargets* processTargets() { return s_processes.load(std::memory_order_acquire); }
void setHeldCommands(IRCHeldCommands* held) { s_held.store(held, std::memory_order_release); }
IRCHeldCommands* heldCommands() { return s_held.load(std::memory_order_acquire); }
IRCErrorReplies* errorReplies()
{
    // Built on the first call, even when another handler is registered; the language makes that
    // initialisation safe across threads. Thanks to it the result is never null.
    static IRCErrorReplyHandler builtIn;
    IRCErrorReplies* registered = s_errors.load(std::memory_order_acquire);
    return registered ? registered : &builtIn;
}

bool fireEvent(const QString& type, QRContext* context, IRCEventParams makeParams)
{
    // Loaded once into a local, so the check and the call reach the same object even if the
    // registration changes in between.
    IRCScriptEvents* events = scriptEvents();
    if (!events || !events->checkIfTriggeringEventForType(type))
        return false;
    // The callable is only borrowed, so it has to run before this function returns.
    const QStringList params = makeParams();
    noteParametersMade();
    return events->doEventForType(type, context, params);
}

bool fireEvent(const QString& type, QRContext* context, const QStringList& params)
{
    IRCScriptEvents* events = scriptEvents();
    if (!events || !events->checkIfTriggeringEventForType(type))
        return false;
    return events->doEventForType(type, context, params);
}

void noteParametersMade() { ++t_parametersMade; }
std::uint64_t parametersMade() { return t_parametersMade; }

bool runActions(int event, IRCConnection* connection, const QString& from, const QString& channelName,
                const QString& userhost, const QString& message, QRContext* channel, const QString& source,
                QRContext* context, QRMessage::Type display)
{
    IRCActions* manager = actions();
    if (!manager || !manager->mayMatch(event))
        return false;
    // Evaluation comes before any response, so one action's response cannot change which others
    // were matched for this event.
    const IRCActions::ActionList matching =
        manager->evaluateActionsForEvent(event, connection, from, channelName, userhost, message);
    if (matching.isEmpty())
        return false;
    return manager->performResponsesForActions(matching, connection, channel, from, source, context, message, display);
}

// Shows the line at most once. With matches that cannot consume it, show runs first; with ones
// that may, the responses run first and show follows only if they return false.
void showAndRunActions(int event, IRCConnection* connection, const QString& from, const QString& channelName,
                       const QString& userhost, const QString& message, QRContext* channel, const QString& source,
                       QRContext* context, QRMessage::Type display, bool hidden, const std::function<void()>& show)
{
    IRCActions* manager = actions();
    // A missing manager gives an empty list, so past the isEmpty return below manager is known to
    // be non-null.
    const IRCActions::ActionList matching = manager && manager->mayMatch(event)
        ? manager->evaluateActionsForEvent(event, connection, from, channelName, userhost, message)
        : IRCActions::ActionList();
    if (matching.isEmpty()) {
        if (!hidden)
            show();
        return;
    }
    const bool shownFirst = !hidden && !manager->mayConsume(matching);
    if (shownFirst)
        show();
    const bool consumed =
        manager->performResponsesForActions(matching, connection, channel, from, source, context, message, display);
    // Skipped when the line was already shown, whatever consumed says.
    if (!hidden && !shownFirst && !consumed)
        show();
}

bool mayRunActions(int event)
{
    const IRCActions* manager = actions();
    return manager && manager->mayMatch(event);
}

} // namespace IRCEngineServices
