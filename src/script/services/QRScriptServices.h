#pragma once
// What the interpreter asks of the parts built on top of it or beside it: the aliases, the script
// plug-ins and the running AppleScripts. Each is a small interface its owner implements and
// registers once at start-up (QRUserParser::set...); tests register fakes. With nothing registered
// the interpreter behaves as if there were no alias, plug-in or AppleScript. Implementations are
// called from any thread that runs scripts and guard themselves.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QRCommand;
class QRContext;

// The aliases: a name's script code.
class QRAliasLookup {
public:
    virtual ~QRAliasLookup() = default;
    // The code of the alias called name (as the alias rules match names); nullopt when none.
    virtual std::optional<QString> aliasCode(const QString& name) const = 0;
};

// The script plug-ins, reached by their prefix (PREFIX.NAME commands and $PREFIX.NAME functions).
class QRScriptPluginHost {
public:
    virtual ~QRScriptPluginHost() = default;
    virtual bool hasCommandPrefix(const QString& prefix) const = 0;
    // Whether the plug-in of prefix has the command (name upper-cased).
    virtual bool hasCommand(const QString& prefix, const QString& name) const = 0;
    // Runs the command with the frame (switches read, cursor after them); its result.
    virtual bool runCommand(const QString& prefix, const QString& name, QRCommand& frame) = 0;
    virtual bool hasFunctionPrefix(const QString& prefix) const = 0;
    virtual bool hasFunction(const QString& prefix, const QString& name) const = 0;
    // Runs the function; its text is appended to result. False stops the frame.
    virtual bool runFunction(const QString& prefix, const QString& name, QRCommand& frame,
                             const QStringList& params, QString& result) = 0;
};

// The running AppleScripts (the user's scripts), whose handlers scripts call like aliases, and
// which the LOADAS, UNLOADAS and EXECAS commands load, unload and run.
class QRAppleScriptHost {
public:
    // One loaded script as the listing shows it.
    struct RunningScript {
        QString filePath; // the key: the path without its extension
        QDateTime upTime;
    };

    virtual ~QRAppleScriptHost() = default;
    virtual int numberOfRunningAS() const = 0;
    // Calls the handler name; true when it ran, with its returned text in returnBuffer.
    virtual bool executeAliasHandler(const QString& name, const QStringList& params, QString& returnBuffer) = 0;
    // The last call's error (0 and "" when none).
    virtual int errorNumber() const = 0;
    virtual QString errorMessage() const = 0;
    // Loads the script file at path (an absolute path) and runs it; false with the message why.
    virtual bool addAndExecuteASWithPath(const QString& path, QString* error) = 0;
    // Unloads the script loaded from path (compared without extension and case); false when none.
    virtual bool removeAppleScriptWithPath(const QString& path) = 0;
    // The loaded scripts in load order.
    virtual QList<RunningScript> listOfRunningAS() const = 0;
    // Runs source once without loading it: true when it compiled and ran, with the result's text
    // in result; otherwise the lines that say what went wrong in errorLines.
    virtual bool executeSource(const QString& source, QString& result, QStringList& errorLines) = 0;
    // The folder of the user's scripts, where relative paths are taken.
    virtual QString defaultAppleScriptFolder() const = 0;
};
