#pragma once
// One user script: JavaScript source compiled and held by an engine of its own (so two scripts'
// names never meet), run on the component's script thread. Compiling runs the top level, which
// defines the script's handlers (its top-level functions); running calls its "run" function. The
// last result and the last error are kept. Every call into the script is watched by the
// component's time limit. Script thread only (made, used and destroyed there).
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QHash>
#include <QJSValue>
#include <memory>
#include <optional>

class QJSEngine;
class PWComponentInstance;

class PWAppleScriptObject {
public:
    // Error numbers of the error dictionary.
    static constexpr int SyntaxError = -2741;      // the source does not compile
    static constexpr int RuntimeError = -2700;     // the script threw
    static constexpr int NotHandled = -1708;       // the script has no such handler
    static constexpr int TimedOut = -1712;         // stopped by the time limit
    static constexpr int BridgeError = -1750;      // the script cannot be reached (not compiled),
                                                   // or the component's active procedure stopped it

    // Error dictionary keys.
    static const QString ErrorMessage;      // "NSAppleScriptErrorMessage"
    static const QString ErrorNumber;       // "NSAppleScriptErrorNumber"
    static const QString ErrorAppName;      // "NSAppleScriptErrorAppName"
    static const QString ErrorBriefMessage; // "NSAppleScriptErrorBriefMessage"
    static const QString ErrorRange;        // "NSAppleScriptErrorRange": {"location", "length"} of the line

    // Keeps the source and compiles it at once (unless compileNow is false); a source that does
    // not compile stays kept. component null: the shared one; name: what error messages call the
    // script.
    explicit PWAppleScriptObject(const QString& source, PWComponentInstance* component = nullptr,
                                 const QString& name = QStringLiteral("script"), bool compileNow = true);
    virtual ~PWAppleScriptObject();
    PWAppleScriptObject(const PWAppleScriptObject&) = delete;
    PWAppleScriptObject& operator=(const PWAppleScriptObject&) = delete;

    // The source stored in the file at path: its fork resource 'scpt' 128 when it has one, else
    // the whole file, read as UTF-8. nullopt when neither can be read or the bytes are no UTF-8.
    static std::optional<QString> sourceOfFile(const QString& path);

    // A stored script (its UTF-8 source, as data() gives it), loaded: null when the bytes are no
    // UTF-8 or the script does not compile.
    static std::unique_ptr<PWAppleScriptObject> withData(const QByteArray& data, PWComponentInstance* component = nullptr,
                                                         const QString& name = QStringLiteral("script"));
    // The script stored in the file at path (see sourceOfFile), loaded as withData; null when
    // the file cannot be read or its script does not load.
    static std::unique_ptr<PWAppleScriptObject> withContentsOfFile(const QString& path, PWComponentInstance* component = nullptr);
    // Compiles source and runs it once on the component's script thread (any thread may call):
    // the result, or nullopt when it does not compile, fails, or gives no value (undefined or
    // null, logged as "Could not coerc result").
    static std::optional<QVariant> compileExecuteString(const QString& source, PWComponentInstance* component = nullptr);

    // The name error messages give the script (its file name).
    QString scriptName() const { return m_scriptName; }

    bool compile();
    bool isCompiled() const { return m_compiled; }
    // Runs the run handler (the "run" function, else the top level's value stands as the result).
    bool execute();
    // Calls the handler name (compared without case) with the positional arguments.
    bool executeSubroutine(const QString& name, const QVariantList& arguments);
    // Calls the handler of an event (class and ID four-character codes): 'misc'/'idle' is the
    // "idle" function, 'aevt'/'oapp' "run", 'aevt'/'odoc' "open", 'aevt'/'quit' "quit".
    bool executeEvent(quint32 eventClass, quint32 eventID, const QVariantList& arguments = {});
    // The open-documents event ('aevt'/'odoc'): the "open" function gets one argument, the list of
    // the files' absolute paths.
    bool executeOpen(const QStringList& files);

    // compile(), execute() and executeEvent() handing back the error dictionary through error
    // (empty on success) and the result as the answer.
    // compileAndReturnError: whether it compiled.
    bool compileAndReturnError(QVariantMap* error);
    // The run handler's result; nullopt when it failed.
    std::optional<QVariant> executeAndReturnError(QVariantMap* error);
    std::optional<QVariant> executeAppleEvent(quint32 eventClass, quint32 eventID, const QVariantList& arguments,
                                              QVariantMap* error);

    // The script's handlers: each named one as its name in lower case, each event handler as
    // {"EventClass", "EventID"}. nullopt when not compiled.
    std::optional<QVariantList> arrayOfEventIdentifier() const;
    bool respondsToSubroutine(const QString& lowerName) const { return m_handlers.contains(lowerName); }
    bool respondsToEventClass(quint32 eventClass, quint32 eventID) const;

    // Top-level properties (global variables that are no handlers).
    QStringList arrayOfPropertyNames() const;
    QVariant valueForPropertyNamed(const QString& name) const;
    // define false: only an existing property is set.
    bool setPropertyNamed(const QString& name, const QVariant& value, bool define);

    bool hasResult() const { return m_hasResult; }
    QVariant resultObject() const { return m_result; }
    // The result's text; empty without a result or for undefined and null.
    QString resultAsString() const;

    // The last call's error dictionary; empty when it succeeded.
    QVariantMap error() const { return m_error; }
    int errorNumber() const { return m_error.value(ErrorNumber).toInt(); }
    QString errorMessage() const { return m_error.value(ErrorMessage).toString(); }
    // The line the last error points at (1 for the first); 0 when none.
    int errorLine() const { return m_errorLine; }

    // The kept source (the source is kept for the life of the script).
    QString source() const { return m_source; }
    // The source in double quotes, inner double quotes escaped.
    QString description() const;
    // The script as stored: its source in UTF-8.
    QByteArray data() const { return m_source.toUtf8(); }
    // Stores the script as the fork resource 'scpt' id of the file at path (made when missing).
    bool writeToFile(const QString& path, qint16 id = 128) const;
    // Stores the script as the whole file at path.
    bool writeToFileInDataFork(const QString& path) const;

    PWComponentInstance* componentInstance() const { return m_component; }
    int executionModeFlags() const { return m_executionModeFlags; }
    void setExecutionModeFlags(int flags) { m_executionModeFlags = flags; }

protected:
    QJSEngine& engine() const { return *m_engine; }

private:
    bool call(const QString& label, const std::function<QJSValue()>& run);
    void setError(int number, const QString& message, int line);
    void clearError();
    void collectHandlers();
    QJSValue handlerNamed(const QString& lowerName) const;

    PWComponentInstance* m_component;
    std::unique_ptr<QJSEngine> m_engine;
    QString m_source;
    QString m_scriptName;
    bool m_compiled = false;
    QVariant m_topLevelValue;
    bool m_hasResult = false;
    QVariant m_result;
    QVariantMap m_error;
    int m_errorLine = 0;
    int m_executionModeFlags = 0;
    QSet<QString> m_baseline;          // the global names the script did not make
    QHash<QString, QString> m_handlers; // lower-cased handler name -> its function's name
};
