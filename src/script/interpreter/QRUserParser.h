#pragma once
// The interpreter of the client's script language. One shared instance (sharedUserParser) runs
// scripts on whichever thread calls it: typed lines, menus and the start-up script on the main
// thread, server events and connect scripts on connection threads, timers on theirs. All run state
// lives in the frames (QRCommand), which belong to their thread; the command and function tables
// are read-only after construction; the global and connection stores and the registered services
// guard themselves. A script never waits for the main thread (its display lines are queued).
//
// The members are split over files by topic: QRUserParser.cpp (instance, entry points, display),
// QRUserParserStatements.cpp (statement loop and dispatch), QRUserParserTokens.cpp and
// QRUserParserVariables.cpp (arguments, "$" and "%" expansion), QRUserParserSwitches.cpp,
// QRUserParserErrors.cpp (error report), QRUserParserSkip*.cpp (passing over code),
// QRUserParserEvents.cpp (the engine's events), QRUserParserExpression*.cpp (expressions) and
// QRUserParserOperators*.cpp (assignments).
#include "IRCEngineServices.h"
#include "QRCommandTable.h"
#include "QRDataContainer.h"
#include "QRDataType.h"
#include "QRFunctionTable.h"
#include "QRScriptServices.h"
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>

class QRCommand;
class QRContext;
class IRCConnection;

class QRUserParser : public IRCScriptEvents {
public:
    // The one interpreter, made on first use (thread-safe).
    static QRUserParser* sharedUserParser();
    // Makes the shared interpreter the engine's script events (the profile's start and end
    // scripts and the server events reach it). The app layer calls it once at start-up.
    static void registerWithEngine();

    QRUserParser();
    ~QRUserParser() override;
    QRUserParser(const QRUserParser&) = delete;
    QRUserParser& operator=(const QRUserParser&) = delete;

    // --- Stores -----------------------------------------------------------------------------------
    const QRDataContainerPtr& globalDataContainer() const { return m_globals; }
    // The variables of a connection (the "%:" scope), made on first use, dropped with the connection.
    QRDataContainerPtr connectionDataContainer(IRCConnection* connection);
    // The connection a context belongs to: a channel's or query's connection, a connection itself;
    // null for any other context.
    static IRCConnection* connectionForContext(QRContext* context);

    // --- Services (register before scripts run; null clears) -------------------------------------
    void setAliasLookup(QRAliasLookup* aliases) { m_aliases.store(aliases); }
    QRAliasLookup* aliasManager() const { return m_aliases.load(); }
    void setPluginHost(QRScriptPluginHost* plugins) { m_plugins.store(plugins); }
    QRScriptPluginHost* pluginHost() const { return m_plugins.load(); }
    void setAppleScriptHost(QRAppleScriptHost* scripts) { m_appleScripts.store(scripts); }
    QRAppleScriptHost* appleScriptHost() const { return m_appleScripts.load(); }

    // --- Tables -----------------------------------------------------------------------------------
    const QRCommandTable& commandTable() const { return m_commands; }
    const QRFunctionTable& functionTable() const { return m_functions; }
    const QRCommandRow* commandWithName(const QString& name) const { return m_commands.commandWithName(name); }
    std::optional<QRSkipKind> skipCommandForCommand(const QString& name) const
    {
        return m_commands.skipCommandForCommand(name);
    }
    QRFunctionHandler functionWithName(const QString& name) const { return m_functions.functionWithName(name); }

    // --- Entry points -----------------------------------------------------------------------------
    // One typed line: "/..." runs as script text; plain text goes to the channel, query or DCC chat.
    bool parseUserCommand(const QString& line, QRContext* context);
    // Runs text in a new top-level frame and prints its error report; false on an error.
    bool parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params) override;
    bool parseCommandBuffer(const QString& text, QRContext* context) { return parseCommandBuffer(text, context, {}); }
    // Runs text in a new top-level frame whose local variables are locals itself (what the text
    // sets stays there for the next run over the same store), and prints its error report; false
    // on an error. The responses of an action rule run this way over the rule's variables.
    bool parseCommandBufferWithLocals(const QString& text, QRContext* context, QRDataContainerPtr locals);
    // Runs every statement of a prepared frame; prints nothing.
    bool parseCommand(QRCommand& frame);
    // Runs the braced block at the cursor.
    bool parseCommandBlock(QRCommand& frame);
    // Runs the statement at the cursor.
    bool parseSingleCommand(QRCommand& frame);
    // A statement starting with "%" or "$" (an assignment, or a call for its side effects).
    bool parseLValueCommand(QRCommand& frame);
    // Runs a child frame over code (an alias body or a "${...}" block) with params, and copies its
    // return value into returned; prints the child's error report and returns false on an error.
    bool runChildFrame(QRCommand& parent, const QString& code, const QStringList& params, QString& returned,
                       bool withParams);

    // --- Display ----------------------------------------------------------------------------------
    // Shows text (nothing for an empty one) as a type-14 line in context (null: the shown context).
    void displayLine(const QString& text, const QVariantMap& attributes, QRContext* context);
    // The error report of a stopped frame: message, detail, line, column, excerpt, call stack.
    void printError(QRCommand& frame);
    void printError(QRCommand& frame, bool callStackOnly, int* stackFrames);
    // The lines printError shows, without showing them.
    QStringList errorReportLines(const QRCommand& frame) const;

    // --- The engine's script events (IRCScriptEvents) --------------------------------------------
    bool checkIfTriggeringEventForType(const QString& type) const override;
    bool doEventForType(const QString& type, QRContext* context, const QStringList& params) override;
    bool checkIfTriggeringRawEventForType(const QString& numeric) const override;
    bool doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params) override;

    // --- Reading a statement's arguments (each returns false after recording an error) ------------
    // The next token, evaluated, leading blanks skipped; ends at an unquoted blank, tab or ";", a
    // line feed or the end (not consumed).
    bool parseCmdSingleToken(QRCommand& frame, QString& buffer);
    // The rest of the statement, evaluated; ends at an unquoted ";" or a line feed (consumed).
    bool parseCmdFinalPart(QRCommand& frame, QString& buffer);
    // Up to the unquoted terminator, ";" or a line feed (consumed).
    bool parseCmdUpTo(QRCommand& frame, QString& buffer, QChar terminator);
    bool parseVariableKey(QRCommand& frame, QString& buffer);
    bool parseVariableIndex(QRCommand& frame, QString& buffer);
    // One function parameter; with skipOnly the "$" and "%" forms are kept as raw text.
    bool parseFncSingleParam(QRCommand& frame, QStringList& params, bool skipOnly = false);
    // The "$" form at the cursor, appended to buffer.
    bool parseIdentifier(QRCommand& frame, QString& buffer);
    bool parseParameterIdentifier(QRCommand& frame, QString& buffer);
    // The "%" form at the cursor, appended to buffer (lists joined by ",").
    bool parseVariable(QRCommand& frame, QString& buffer);
    bool parseVariable(QRCommand& frame, QString& buffer, QRDataType& dataType, bool listExpansion);
    // Reads the scope, name and form of the variable at the cursor ("%") into dataType.
    bool lookupDataType(QRCommand& frame, QRDataType& dataType);
    // Appends the value a read reference stands for (lists joined by "," with listExpansion).
    void appendVariableValue(const QRDataType& dataType, QString& buffer, bool listExpansion) const;
    // The elements of a whole array, the values of a whole dictionary or its keys; false for any
    // other form or a missing variable.
    bool listElements(const QRDataType& dataType, QStringList& elements) const;
    // The store the "%:" scope names for a frame: its context's connection's, else its locals.
    QRDataContainerPtr connectionScope(QRCommand& frame);
    // The parenthesised, comma-separated list at the cursor (none when no "(" follows), each item
    // evaluated; the cursor ends after ")".
    bool extractFunctionParameters(QRCommand& frame, QStringList& params);
    bool extractParameters(QRCommand& frame, QStringList& params);
    // "(" parameters ")" then a statement or block kept as text (its braces and outer white space
    // removed), not run.
    bool parseCallbackCommand(QRCommand& frame, QStringList& params, QString& body);
    // The switches -X and -X=value after a command name, into the frame (names upper-cased).
    bool extractSwitches(QRCommand& frame);
    bool extractSingleSwitch(QRCommand& frame);
    // Passes the "-" at the cursor and the switch name behind it (into *name when given); false
    // ("Switch without name") when no letter follows the "-".
    static bool passSwitchName(QRCommand& frame, QString* name);

    // --- Expressions and assignments (QRUserParserExpression*.cpp, QRUserParserOperators*.cpp) ---
    // The expression at the cursor (just after "("). strict: it must end at ")" (consumed), else
    // error 18; not strict: it ends at the end of the text. result is non-zero for true.
    bool evaluateExpression(QRCommand& frame, qint32& result, bool strict = true);
    // The operator and operand after a variable target (cursor after the target and blanks).
    bool parseOperator(QRCommand& frame, QRDataType& target);

    // --- Passing over code without running it (QRUserParserSkip*.cpp) ----------------------------
    bool skipCommand(QRCommand& frame);
    bool skipCommandBlock(QRCommand& frame);
    bool skipSingleCommand(QRCommand& frame);
    bool skipNormalCommand(QRCommand& frame);
    bool skipLValueCommand(QRCommand& frame, bool mayEndAtParenthesis = false);
    bool skipSwitches(QRCommand& frame);
    bool skipSingleSwitch(QRCommand& frame);
    bool skipVariable(QRCommand& frame);
    bool skipVariableKey(QRCommand& frame);
    bool skipVariableIndex(QRCommand& frame);
    bool skipIdentifier(QRCommand& frame);
    bool skipExpressionBody(QRCommand& frame);
    bool skipForCondition(QRCommand& frame);
    bool skipCallbackCommand(QRCommand& frame);
    bool skipIterationCommand(QRCommand& frame);
    bool skipIf(QRCommand& frame);
    bool skipCaseLabel(QRCommand& frame);
    bool skipDefaultLabel(QRCommand& frame);
    bool skipSwitch(QRCommand& frame);
    bool skipFor(QRCommand& frame);
    void skipComment(QRCommand& frame);
    // White space, and the ":" after a CASE or DEFAULT label with the white space behind it.
    static void skipLabelColon(QRCommand& frame);
    // Runs the skip routine of a kind (cursor after the command name and its switches).
    bool skipByKind(QRCommand& frame, QRSkipKind kind);

    // --- Bounds of a run ---------------------------------------------------------------------------
    // A run is the outermost parseCommand on a thread with everything it calls (aliases, blocks,
    // and what the main thread's events start while it waits, below). A run stops with "Operation
    // aborted" and a detail saying why when it has run longer than the time limit, when a text it
    // builds passes MaxTextLength characters, when an assignment takes the script stores past
    // QRDataContainer::MaxHeldCharacters, or when stopRunningScripts is called.
    // A run on the main thread lets the main thread handle its events every PumpIntervalMs (the
    // window answers, a signal is taken); what those events run does not do so in turn, and the time
    // spent on them does not count against the limit.
    static constexpr int DefaultTimeLimitMs = 5000;
    static constexpr qsizetype MaxTextLength = qsizetype(16) * 1024 * 1024;
    static constexpr int PumpIntervalMs = 20;
    // Any thread; applies to runs that start after it.
    static void setTimeLimit(int milliseconds);
    static int timeLimit();
    // Stops every run going on now, on any thread, at its next statement; later runs go on as
    // usual. Any thread.
    static void stopRunningScripts();
    // Stops the frame at a bound: "Operation aborted", the detail saying why. Returns false.
    static bool stopAtBound(QRCommand& frame, const QString& why);
    // Whether the frame stopped at one of these bounds.
    static bool stoppedByBound(const QRCommand& frame);
    // False (error recorded) when text is longer than MaxTextLength.
    static bool checkTextLength(QRCommand& frame, const QString& text);

    // --- Statement budget ---------------------------------------------------------------------------
    // Bounds the statements and loop turns the calling thread runs from now on (0: no bound, the
    // default); past it the frame stops with "Operation aborted". The fuzz target runs this way.
    static void setStatementBudget(qint64 steps);
    // Counts one statement or loop turn against the thread's budget and checks the run's bounds
    // (above); false (error recorded) when it is spent or a bound is reached.
    static bool consumeStep(QRCommand& frame);

    // --- Commands without a handler ----------------------------------------------------------------
    // Shows "<NAME>: this command's handler is missing from this build" and goes on.
    bool commandNotAvailable(QRCommand& frame, const QRCommandRow& row);

private:
    bool runBuiltinCommand(QRCommand& frame, const QRCommandRow& row);
    bool runPluginCommand(QRCommand& frame, const QString& prefix, const QString& name);
    bool runAliasOrHandler(QRCommand& frame, const QString& name);
    bool readStatementParameters(QRCommand& frame, QStringList& params);
    bool sendPlainText(const QString& line, QRContext* context);
    bool runFunction(QRCommand& frame, const QString& name, const QString& prefix, QString& buffer);

    QRDataContainerPtr m_globals;
    QRCommandTable m_commands;
    QRFunctionTable m_functions;
    std::atomic<QRAliasLookup*> m_aliases{nullptr};
    std::atomic<QRScriptPluginHost*> m_plugins{nullptr};
    std::atomic<QRAppleScriptHost*> m_appleScripts{nullptr};
    QMutex m_connectionStoresMutex;
    QHash<int, QRDataContainerPtr> m_connectionStores; // by the connection's context id
};
