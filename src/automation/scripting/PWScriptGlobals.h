#pragma once
// The object user scripts reach the program through, the global "quor": quor.print(text [,
// contextId]) shows a line (in the context of that id, else the console), quor.command(line [,
// contextId]) runs a Quor command line there and answers whether it ran. Both are calls of the
// script (PWAppleEvent 'Quor'/'prnt' and 'Quor'/'cmnd') and go through the component's route.
// Beside them the object holds the object model and the commands outside programs reach over
// D-Bus (PWScriptModelBridge): quor.application and quor.doScript(), quor.send() ...
// Script thread only.
#include <QObject>
#include <QString>
#include <QVariant>

class PWComponentInstance;
class QJSEngine;

class PWScriptGlobals : public QObject {
    Q_OBJECT
public:
    PWScriptGlobals(PWComponentInstance& component, QJSEngine& engine);

    Q_INVOKABLE void print(const QString& text, int contextId = 0);
    Q_INVOKABLE bool command(const QString& line, int contextId = 0);

private:
    QVariant send(quint32 eventID, const QVariantList& arguments);

    PWComponentInstance& m_component;
    QJSEngine& m_engine;
};
