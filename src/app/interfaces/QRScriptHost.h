#pragma once
// The interpreter entry points the application calls: typed lines, script text (the start-up
// script, opened script files) and the application's own script events. The running program
// registers the interpreter's adapter; tests register a recorder. Main thread only.

#include <QString>
#include <QStringList>

class QRContext;

class QRScriptHost {
public:
    virtual ~QRScriptHost() = default;
    // A line typed into an input line, in context (null: the default context).
    virtual void parseUserCommand(const QString& line, QRContext* context) = 0;
    // Runs script text in context; false when it failed (the interpreter has shown why).
    virtual bool parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params) = 0;
    // Runs the script file at path in context, as PARSE runs it.
    virtual bool runScriptFile(const QString& path, QRContext* context) = 0;
    virtual bool checkIfTriggeringEventForType(const QString& type) const = 0;
    // True when a handler halted the event.
    virtual bool doEventForType(const QString& type, QRContext* context, const QStringList& params) = 0;
    // Shows a line of the client's own in context (null: the context on screen).
    virtual void displayLine(const QString& text, QRContext* context) = 0;
};
