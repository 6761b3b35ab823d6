// The "quor" object of user scripts.
#include "PWScriptGlobals.h"
#include "PWComponentInstance.h"
#include "PWConversion.h"
#include "PWScriptModelBridge.h"

#include <QJSEngine>

PWScriptGlobals::PWScriptGlobals(PWComponentInstance& component, QJSEngine& engine)
    : m_component(component)
    , m_engine(engine)
{
    // The script's global "quor" is this object's one wrapper: set here already, so that it is
    // held from the start, and given the application object and the commands.
    const QJSValue self = engine.newQObject(this);
    engine.globalObject().setProperty(QStringLiteral("quor"), self);
    (new PWScriptModelBridge(engine, this))->install(self);
}

void PWScriptGlobals::print(const QString& text, int contextId)
{
    send(PWConversion::fourCharCode("prnt"), {text, contextId});
}

bool PWScriptGlobals::command(const QString& line, int contextId)
{
    return send(PWConversion::fourCharCode("cmnd"), {line, contextId}).toBool();
}

QVariant PWScriptGlobals::send(quint32 eventID, const QVariantList& arguments)
{
    bool ok = true;
    const QVariant result = m_component.dispatchAppleEvent({PWConversion::fourCharCode("Quor"), eventID, arguments}, &ok);
    if (!ok)
        m_engine.throwError(QStringLiteral("The program did not take the call"));
    return result;
}
