#pragma once
// Stand-ins for the scripts of the window tests: NoScripts runs nothing and has no handlers;
// TypedLines also keeps the lines typed into a window and the contexts they were typed in, and
// with haltTextInput set has an "OnTextInput" handler that halts them. Main thread only.

#include "QRScriptHost.h"

#include <QList>
#include <QStringList>

class NoScripts : public QRScriptHost {
public:
    void parseUserCommand(const QString&, QRContext*) override {}
    bool parseCommandBuffer(const QString&, QRContext*, const QStringList&) override { return true; }
    bool runScriptFile(const QString&, QRContext*) override { return true; }
    bool checkIfTriggeringEventForType(const QString&) const override { return false; }
    bool doEventForType(const QString&, QRContext*, const QStringList&) override { return false; }
    void displayLine(const QString&, QRContext*) override {}
};

class TypedLines : public NoScripts {
public:
    QStringList typed;
    QList<QRContext*> typedIn;
    bool haltTextInput = false;
    void parseUserCommand(const QString& line, QRContext* context) override
    {
        typed.append(line);
        typedIn.append(context);
    }
    bool checkIfTriggeringEventForType(const QString& type) const override
    {
        return haltTextInput && type == QLatin1String("OnTextInput");
    }
    bool doEventForType(const QString&, QRContext*, const QStringList&) override { return haltTextInput; }
};
