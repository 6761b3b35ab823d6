// The statement loop and the dispatch of one statement: comments, assignments, empty statements,
// built-in commands, plug-in commands, aliases and AppleScript handlers.
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRStackGuard.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>

using namespace QRScriptChars;

namespace {

// Statements this thread may still run. Zero means used up, so the flag beside it is needed to
// tell that from having no budget.
thread_local qint64 t_budget = 0;
thread_local bool t_budgeted = false;

// Shared by all threads. A run copies it when it starts, so a new limit applies to later runs
// only.
std::atomic<int> s_timeLimitMs{QRUserParser::DefaultTimeLimitMs};
// A counter and not a flag: a run stops when the value differs from the one it started with, while
// a later run takes the new value and goes ahead. Nothing has to be reset.
std::atomic<quint64> s_stopGeneration{0};

// The run going on on this thread.
struct Run {
    int depth = 0;            // nested parseCommand calls; 0: no run
    QElapsedTimer clock;      // since the run started
    qint64 pausedMs = 0;      // spent handling the main thread's events
    qint64 lastPumpMs = 0;    // on clock
    qint64 limitMs = 0;
    quint64 generation = 0;   // s_stopGeneration when the run started
    unsigned steps = 0;
    bool pumping = false;     // handling the main thread's events now
};
thread_local Run t_run;

// stoppedByBound recognises a stop by this text, so stopAtBound has to put it in front of each
// reason.
const QString& boundDetailPrefix()
{
    static const QString prefix = QStringLiteral("The script was stopped: ");
    return prefix;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Lets the main thread handle its events; the run waits meanwhile.
void pump(Run& run)
{
    // An event may start a script on this thread. Its parseCommand finds depth above 0 and joins
    // this run, and pumping keeps it from handling events a second time. With a start at 1000 ms
    // and an end at 1300 ms, pausedMs grows by 300, so the run still counts as 1000 ms old.
    const qint64 started = run.clock.elapsed();
    run.pumping = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    run.pumping = false;
    run.lastPumpMs = run.clock.elapsed();
    run.pausedMs += run.lastPumpMs - started;
}

// Counts the run on this thread for as long as one parseCommand lasts.
class RunScope {
public:
    RunScope()
    {
        Run& run = t_run;
        // Only the outermost parseCommand starts the clock. Aliases and other child frames share
        // its time and step count, so a script gains no time by calling itself.
        if (run.depth++ > 0)
            return;
        run.clock.start();
        run.pausedMs = 0;
        run.lastPumpMs = 0;
        run.limitMs = s_timeLimitMs.load(std::memory_order_relaxed);
        run.generation = s_stopGeneration.load(std::memory_order_acquire);
        run.steps = 0;
    }
    // Being a destructor, it lowers the depth on each return of parseCommand, including those
    // after an error. A missed step would make the next run inherit an old clock.
    ~RunScope() { --t_run.depth; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

bool checkRun(QRCommand& frame, Run& run)
{
    if (s_stopGeneration.load(std::memory_order_acquire) != run.generation)
        return QRUserParser::stopAtBound(frame, QStringLiteral("the program is quitting"));
    const qint64 now = run.clock.elapsed();
    // Time spent on events is not charged to the script. The limit itself is still allowed; only
    // more stops the run. The message names whole seconds where it can: 5000 gives "5 s", 1500
    // gives "1500 ms".
    if (now - run.pausedMs > run.limitMs)
        return QRUserParser::stopAtBound(frame, run.limitMs % 1000 == 0 ? QStringLiteral("it ran longer than %1 s").arg(run.limitMs / 1000)
                                                      : QStringLiteral("it ran longer than %1 ms").arg(run.limitMs));
    // Events are handled only on the main thread, not more often than the interval allows, and not
    // from within a pump already going on.
    if (!run.pumping && now - run.lastPumpMs >= QRUserParser::PumpIntervalMs && onMainThread()) {
        pump(run);
        // The events just handled may have called stopRunningScripts. Testing again here stops the
        // run now, not at the next check some statements later.
        if (s_stopGeneration.load(std::memory_order_acquire) != run.generation)
            return QRUserParser::stopAtBound(frame, QStringLiteral("the program is quitting"));
    }
    return true;
}

} // namespace

bool QRUserParser::parseCommand(QRCommand& frame)
{
    RunScope run;
    frame.enterContext(QStringLiteral("parseCommand"));
    for (;;) {
        frame.skipWhiteSpace();
        if (frame.atEnd()) {
            // The end was reported although text is left before the limit. This is raised as an
            // error, so that the rest of the script is not dropped silently.
            if (!frame.atTextEnd() && frame.parserPtr() < frame.scanLimit())
                return frame.error(QRError::UnexpectedCharacter, QStringLiteral("NUL"));
            return frame.leaveContext();
        }
        const bool ok = frame.current() == u'{' ? parseCommandBlock(frame) : parseSingleCommand(frame);
        if (!ok)
            return false;
    }
}

// A block costs no step itself; each statement inside is counted by parseSingleCommand.
bool QRUserParser::parseCommandBlock(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("parseCommandBlock"));
    const bool ok = frame.walkBlock([&] {
        return frame.current() == u'{' ? parseCommandBlock(frame) : parseSingleCommand(frame);
    });
    if (!ok)
        return false;
    return frame.leaveContext();
}

// Applies to the calling thread only, and zero or less lifts the budget. A new run does not refill
// it: with 3, three statements pass consumeStep and the fourth is aborted, even if several runs
// share them.
void QRUserParser::setStatementBudget(qint64 steps)
{
    t_budget = steps;
    t_budgeted = steps > 0;
}

void QRUserParser::setTimeLimit(int milliseconds)
{
    s_timeLimitMs.store(milliseconds, std::memory_order_relaxed);
}

int QRUserParser::timeLimit()
{
    return s_timeLimitMs.load(std::memory_order_relaxed);
}

// Reaches the runs of all threads, each at its next checkRun, so a running statement is not
// interrupted. Scripts started afterwards are not affected.
void QRUserParser::stopRunningScripts()
{
    s_stopGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool QRUserParser::stopAtBound(QRCommand& frame, const QString& why)
{
    return frame.error(QRError::OperationAborted, boundDetailPrefix() + why);
}

// Tells a stop by time, quitting or text length from a used-up statement budget, which raises the
// same code without this prefix.
bool QRUserParser::stoppedByBound(const QRCommand& frame)
{
    return frame.errorCode() == QRError::OperationAborted && frame.errorDetail().startsWith(boundDetailPrefix());
}

bool QRUserParser::checkTextLength(QRCommand& frame, const QString& text)
{
    // A text of exactly MaxTextLength characters still passes.
    if (text.size() <= MaxTextLength)
        return true;
    return QRUserParser::stopAtBound(frame, QStringLiteral("a text passed %1 characters").arg(MaxTextLength));
}

bool QRUserParser::consumeStep(QRCommand& frame)
{
    if (t_budgeted) {
        if (t_budget <= 0)
            return frame.error(QRError::OperationAborted);
        --t_budget;
    }
    Run& run = t_run;
    // The clock is read every few statements: a statement costs far more than the check.
    if (run.depth == 0 || (++run.steps & 15) != 0)
        return true;
    return checkRun(frame, run);
}

bool QRUserParser::parseSingleCommand(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("parseSingleCommand"));
    // Charged before anything is read, so comments and empty statements cost a step too.
    if (!consumeStep(frame))
        return false;
    QChar c = frame.current();
    if (c == u'#') {
        skipComment(frame);
        return frame.leaveContext();
    }
    if (c == u'@') {
        frame.advance(1);
        c = frame.current();
        if (c != u'$' && c != u'%')
            return frame.error(QRError::VariableOrIdentifierExpected);
    }
    if (c == u'$' || c == u'%') {
        if (!parseLValueCommand(frame))
            return false;
        return frame.leaveContext();
    }
    if (c == u';') {
        frame.advance(1);
        return frame.leaveContext();
    }
    // The command word: its first character whatever it is, then letters, digits and "_".
    const qsizetype start = frame.parserPtr();
    // stopOnTheCommandsLine walks back over white space and must not pass this point.
    frame.setStatementStart(start);
    frame.advance(1);
    while (isWordChar(frame.current()))
        frame.advance(1);
    QString name(frame.ptr() + start, frame.parserPtr() - start);
    if (frame.current() == u'.' && isWordChar(frame.peek(1))) {
        frame.advance(1);
        const qsizetype nameStart = frame.parserPtr();
        while (isVariableNameChar(frame.current()))
            frame.advance(1);
        const QString command(frame.ptr() + nameStart, frame.parserPtr() - nameStart);
        QRScriptPluginHost* plugins = pluginHost();
        // Plug-ins come first: a prefix they claim hides a built-in command with the same dotted
        // name. Only when no plug-in has the prefix is the full name, dot included, looked up
        // among the built-in rows.
        if (plugins && plugins->hasCommandPrefix(name))
            return runPluginCommand(frame, name, command);
        const QRCommandRow* row = commandWithName(name + u'.' + command);
        if (!row)
            return frame.error(QRError::UnknownPlugin, name);
        return runBuiltinCommand(frame, *row);
    }
    // Built-in commands win over aliases and handlers, so an alias with the name of a built-in
    // command is not reached from here.
    if (const QRCommandRow* row = commandWithName(name))
        return runBuiltinCommand(frame, *row);
    return runAliasOrHandler(frame, name);
}

namespace {

// Rebinds the frame to the context of a -R switch for one statement and puts it back afterwards.
class Rebinding {
public:
    // Must be created after extractSwitches, because it reads the -R switch from the frame. An ID
    // without a context leaves the frame as it was, and rebound() then says false.
    explicit Rebinding(QRCommand& frame) : m_frame(frame), m_saved(frame.context()), m_savedEncoding(frame.textEncoding())
    {
        std::optional<QString> id = frame.switchWithName(QStringLiteral("R"));
        if (!id)
            return;
        QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
        if (QRContext* context = registry ? registry->contextWithID(*id) : nullptr) {
            frame.setContext(context);
            m_rebound = true;
        }
    }
    ~Rebinding()
    {
        // Without a rebind nothing is put back, so a context or encoding that the command itself
        // set stays in force.
        if (m_rebound) {
            m_frame.setContext(m_saved);
            m_frame.setTextEncoding(m_savedEncoding);
        }
    }
    bool rebound() const { return m_rebound; }

private:
    QRCommand& m_frame;
    QRContext* m_saved;
    quint32 m_savedEncoding;
    bool m_rebound = false;
};

// A command that fails once its arguments are read has passed the line feed (and any blank lines)
// after them: the cursor goes back to the end of the command's own line, so the report names the
// line that holds the command, not the next one.
bool stopOnTheCommandsLine(QRCommand& frame)
{
    const QString& text = frame.commandBuffer();
    const qsizetype end = frame.parserPtr();
    qsizetype back = end;
    // For a statement `foo` followed by two line feeds, with the cursor at 5, back goes from 5 to
    // 3, just behind the word. The passed part holds a line feed, so the cursor is set to 3.
    while (back > frame.statementStart() && back > 0 && text.at(back - 1).isSpace())
        --back;
    // A command can also return false without an error; the cursor then stays where it is.
    if (frame.hasError() && QStringView(text).sliced(back, end - back).contains(u'\n'))
        frame.setParserPtr(back);
    return false;
}

} // namespace

// It enters no context of its own: the leaveContext at the end closes the one parseSingleCommand
// entered, which returns this result directly. The same holds for runPluginCommand and
// runAliasOrHandler.
bool QRUserParser::runBuiltinCommand(QRCommand& frame, const QRCommandRow& row)
{
    if (!extractSwitches(frame))
        return false;
    bool ok;
    {
        // The inner scope ends the rebinding before the cursor is corrected and the context is
        // left, so both happen with the frame's own context back in place.
        Rebinding rebinding(frame);
        ok = row.handler ? row.handler(*this, frame) : commandNotAvailable(frame, row);
    }
    if (!ok)
        return stopOnTheCommandsLine(frame);
    return frame.leaveContext();
}

bool QRUserParser::runPluginCommand(QRCommand& frame, const QString& prefix, const QString& name)
{
    // Not tested for null, since parseSingleCommand calls this only after finding a host that has
    // the prefix.
    QRScriptPluginHost* plugins = pluginHost();
    // The host is asked in upper case, so the command's spelling in the script does not matter;
    // the error shows it as written.
    if (!plugins->hasCommand(prefix, name.toUpper()))
        return frame.error(QRError::NoSuchPluginCommand, QStringLiteral("Plugin '%1', Command '%2'").arg(prefix, name));
    if (!extractSwitches(frame))
        return false;
    bool ok;
    {
        Rebinding rebinding(frame);
        // A -R that finds no context only warns; the command still runs, in the frame's present
        // context.
        if (frame.hasSwitch(QStringLiteral("R")) && !rebinding.rebound())
            frame.warning(QStringLiteral("I can't rebind the command, i not found the context"));
        ok = plugins->runCommand(prefix, name.toUpper(), frame);
    }
    if (!ok)
        return stopOnTheCommandsLine(frame);
    return frame.leaveContext();
}

bool QRUserParser::readStatementParameters(QRCommand& frame, QStringList& params)
{
    for (;;) {
        frame.skipSpace();
        const QChar c = frame.current();
        if (frame.atEnd())
            return true;
        if (c == u';' || c == u'\n') {
            // The terminator and the white space behind it are passed, so `foo a b; bar` yields
            // `a` and `b` with the cursor on `bar`. A "}" is left below for the block it closes.
            frame.advance(1);
            frame.skipWhiteSpace();
            return true;
        }
        if (c == u'}' && frame.openBlocks() > 0)
            return true;
        QString token;
        if (!parseCmdSingleToken(frame, token))
            return false;
        params.append(token);
    }
}

bool QRUserParser::runAliasOrHandler(QRCommand& frame, const QString& name)
{
    QRAliasLookup* aliases = aliasManager();
    std::optional<QString> code = aliases ? aliases->aliasCode(name) : std::nullopt;
    QRAppleScriptHost* scripts = appleScriptHost();
    const bool scriptsRunning = scripts && scripts->numberOfRunningAS() > 0;
    // Decided before any parameter is read, so an unknown name fails without evaluating its
    // arguments. While AppleScripts run, the name may be a handler, and it is not an error if none
    // of them takes it.
    if (!code && !scriptsRunning)
        return frame.error(QRError::UnknownCommand, name);
    if (!extractSwitches(frame))
        return false;
    QStringList params;
    if (!readStatementParameters(frame, params))
        return false;
    QString returned;
    // An alias goes before a handler of the same name. Its code runs in a context named after it,
    // which is left only when the child succeeds.
    if (code) {
        frame.enterContext(name);
        if (!runChildFrame(frame, *code, params, returned, true))
            return false;
        frame.setReturnBuffer(returned);
        frame.leaveContext();
    } else if (scripts->executeAliasHandler(name, params, returned)) {
        frame.setReturnBuffer(returned);
    }
    return frame.leaveContext();
}

bool QRUserParser::runChildFrame(QRCommand& frame, const QString& code, const QStringList& params, QString& returned,
                                 bool withParams)
{
    // Tested before the child exists. The count bounds nested frames, and the stack guard covers
    // calls that use up the native stack before the count is reached.
    if (frame.depth() + 1 >= QRCommand::MaxDepth || QRStackGuard::nearLimit())
        return frame.error(QRError::RecursionTooDeep);
    QRCommand child(code, &frame, frame.context());
    if (withParams)
        child.setParamsList(params);
    // False without an error is not a failure: the child ended early and its return buffer is
    // still taken. With an error the message is printed from the child, and returned is left
    // untouched.
    if (!parseCommand(child) && child.hasError()) {
        printError(child);
        return false;
    }
    returned = child.returnBuffer();
    return true;
}

bool QRUserParser::commandNotAvailable(QRCommand& frame, const QRCommandRow& row)
{
    frame.enterContext(row.contextName);
    // A row without its handler is a fault of the build, which the start-up check logged.
    frame.warning(QStringLiteral("%1: this command's handler is missing from this build").arg(row.name));
    // The statement's arguments are passed over unread, so nothing of them runs.
    if (!skipByKind(frame, row.skip))
        return false;
    return frame.leaveContext();
}

// --- Statements that start with a variable or an identifier -------------------------------------

namespace {

// What the preparation of an assignment's target created, so that a failed operator removes only
// that (never a value that existed before the statement).
struct PreparedTarget {
    bool scalar = false;
    bool dictionary = false;
    bool key = false;
    bool array = false;
    bool element = false;
};

// Runs before parseOperator, so that the operator finds its target in place. Each flag is set only
// for something missing before; a first `%d{k}` sets both dictionary and key.
PreparedTarget prepareTarget(QRDataType& data)
{
    PreparedTarget made;
    QRDataContainer& store = *data.container;
    switch (data.kind) {
    case QRDataType::Scalar:
        if (!data.value) {
            store.addVariable(data.name, QString());
            made.scalar = true;
        }
        break;
    case QRDataType::Dictionary:
    case QRDataType::DictionaryEntry:
        if (!data.dictionaryExists) {
            store.addDictionary(data.name, {});
            made.dictionary = true;
        }
        if (data.kind == QRDataType::DictionaryEntry && !data.value) {
            store.setValueForKey(QString(), data.key, data.name);
            made.key = true;
        }
        break;
    case QRDataType::Array:
    case QRDataType::ArrayElement:
        if (!data.arrayExists) {
            store.addArray(data.name, {});
            made.array = true;
        }
        // The empty element goes to the end of the array, which is why removeEmptyTargets looks at
        // the last one.
        if (data.kind == QRDataType::ArrayElement && !data.value)
            made.element = store.appendValue(QString(), data.name);
        break;
    default:
        break;
    }
    return made;
}

void removeEmptyTargets(const QRDataType& data, const PreparedTarget& made)
{
    QRDataContainer& store = *data.container;
    // Removed only while still empty, so a value the operator stored before it failed is kept.
    if (made.scalar && store.variableWithName(data.name).value_or(QString()).isEmpty())
        store.removeVariable(data.name);
    // The key has to go before the dictionary is looked at: only then can the count fall to 0 and
    // the new dictionary be removed. The element and its array follow the same order.
    if (made.key && store.valueForKey(data.key, data.name).value_or(QString()).isEmpty())
        store.removeValueForKey(data.key, data.name);
    if (made.dictionary && store.dictionaryCount(data.name) == 0)
        store.removeDictionary(data.name);
    if (made.element) {
        if (auto array = store.arrayWithName(data.name); array && !array->isEmpty() && array->last().isEmpty()) {
            array->removeLast();
            store.addArray(data.name, *array);
        }
    }
    if (made.array && store.arrayCount(data.name) == 0)
        store.removeArray(data.name);
}

} // namespace

bool QRUserParser::parseLValueCommand(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("parseLValueCommand"));
    if (frame.current() == u'$') {
        // The statement runs for its effect; the text it yields is not used.
        QString discarded;
        if (!parseIdentifier(frame, discarded) || !parseCmdFinalPart(frame, discarded))
            return false;
        return frame.leaveContext();
    }
    QRDataType data;
    if (!lookupDataType(frame, data))
        return false;
    // A "%" with no name behind it has no target to create, so it must fail before prepareTarget.
    if (data.kind == QRDataType::None)
        return frame.error(QRError::MissingVariableName);
    const PreparedTarget made = prepareTarget(data);
    frame.skipSpace();
    if (!parseOperator(frame, data)) {
        // Without this, a failed operator on a new `%x` would leave an empty `%x` behind, and
        // later code would find a variable that was never assigned.
        removeEmptyTargets(data, made);
        return false;
    }
    return frame.leaveContext();
}
