// The engine's script events, run through the event dispatch (stores/QREventDispatch.h): the
// handlers of the event manager, the user's running scripts and the plug-in subscribers.
#include "QRUserParser.h"
#include "QREventDispatch.h"

bool QRUserParser::checkIfTriggeringEventForType(const QString& type) const
{
    return QREventDispatch::checkIfTriggering(type, false);
}

bool QRUserParser::doEventForType(const QString& type, QRContext* context, const QStringList& params)
{
    return QREventDispatch::doEvent(type, false, context, params);
}

bool QRUserParser::checkIfTriggeringRawEventForType(const QString& numeric) const
{
    return QREventDispatch::checkIfTriggering(numeric, true);
}

bool QRUserParser::doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params)
{
    return QREventDispatch::doEvent(numeric, true, context, params);
}
