// The engine's script events, forwarded to the registered event dispatch.
#include "QRUserParser.h"

// Passes each event question or request to the dispatch that eventDispatch() returns and hands
// back its answer. The pointer is fetched anew on every call and may be null: with no dispatch the
// result is false, which a caller cannot tell from a dispatch that answered false.
bool QRUserParser::checkIfTriggeringEventForType(const QString& type) const
{
    QRScriptEventDispatch* events = eventDispatch();
    return events && events->checkIfTriggeringEventForType(type);
}

bool QRUserParser::doEventForType(const QString& type, QRContext* context, const QStringList& params)
{
    QRScriptEventDispatch* events = eventDispatch();
    return events && events->doEventForType(type, context, params);
}

bool QRUserParser::checkIfTriggeringRawEventForType(const QString& numeric) const
{
    QRScriptEventDispatch* events = eventDispatch();
    return events && events->checkIfTriggeringRawEventForType(numeric);
}

bool QRUserParser::doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params)
{
    QRScriptEventDispatch* events = eventDispatch();
    return events && events->doRawEventForType(numeric, context, params);
}
