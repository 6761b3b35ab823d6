// The "quor" object of user scripts.
#include "PWScriptGlobals.h"
#include "PWComponentInstance.h"
#include "PWConversion.h"

#include <QJSEngine>

PWScriptGlobals::PWScriptGlobals(PWComponentInstance& component, QJSEngine& engine)
    : m_component(component)
    , m_engine(engine)
{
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
