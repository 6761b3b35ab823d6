#pragma once
// The built-in function table of the "$name(...)" forms: upper-case name to handler. Built once
// when the interpreter is made; the function groups (functions/*.cpp) register into it then.
// Read-only afterwards, read by every thread without a lock.
#include <QHash>
#include <QString>
#include <QStringList>

class QRUserParser;
class QRCommand;

// A built-in function: params are the evaluated parameter texts, the result is appended to
// buffer; false stops the frame (an error recorded on it).
using QRFunctionHandler = bool (*)(QRUserParser& parser, QRCommand& frame, const QStringList& params,
                                   QString& buffer);

class QRFunctionTable {
public:
    // Registers name (any case; dotted names such as "WINDOW.OPEN" included). A later
    // registration of the same name replaces the earlier one. Only while the interpreter is made.
    void registerFunction(const QString& name, QRFunctionHandler handler);
    // The handler (any case), null when there is no such function.
    QRFunctionHandler functionWithName(const QString& name) const;
    QStringList functionNames() const;

private:
    QHash<QString, QRFunctionHandler> m_functions;
};
