#pragma once
// Runs an event through its listeners, in this order: the enabled script handlers of the event
// (each in a fresh top-level frame), the user's running scripts, then the plug-in subscribers. The
// interpreter's checkIfTriggering...ForType and do...EventForType are these. Runs on the caller's
// thread (a connection's thread for server events, the main thread for window events).
#include "QREventTargets.h"
#include <QStringList>

class QRContext;

namespace QREventDispatch {

// True when the event has a handler list (enabled or not), a plug-in subscriber, or a loaded
// user script has its handler. Lock-free; the engine asks it before building an event's parameters.
bool checkIfTriggering(const QString& type, bool raw);
// Runs the listeners; true when a handler ended by HALT (without an error) or a user script took
// the event. Handler errors are not shown and do not stop the other handlers.
bool doEvent(const QString& type, bool raw, QRContext* context, const QStringList& params);

// Registrations (null clears); the owner keeps the object alive while it is registered.
void setScriptTargets(QREventScriptTargets* targets);
QREventScriptTargets* scriptTargets();
void setPluginTargets(QREventPluginTargets* targets);
QREventPluginTargets* pluginTargets();

} // namespace QREventDispatch
