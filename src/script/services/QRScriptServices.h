#pragma once
// What the interpreter asks of the parts built on top of it or beside it: the aliases, the script
// plug-ins and the running AppleScripts. Each is a small interface its owner implements and
// registers once at start-up (QRUserParser::set...); tests register fakes. With nothing registered
// the interpreter behaves as if there were no alias, plug-in or AppleScript. Implementations are
// called from any thread that runs scripts and guard themselves.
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

// The running AppleScripts, whose handlers scripts call like aliases.
class QRAppleScriptHost {
public:
    virtual ~QRAppleScriptHost() = default;
    virtual int numberOfRunningAS() const = 0;
    // Calls the handler name; true when it ran, with its returned text in returnBuffer.
    virtual bool executeAliasHandler(const QString& name, const QStringList& params, QString& returnBuffer) = 0;
    // The last call's error (0 and "" when none).
    virtual int errorNumber() const = 0;
    virtual QString errorMessage() const = 0;
};
