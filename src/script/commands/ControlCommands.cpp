// BREAK, HALT, RETURN, SETRETURN, EVAL, REBIND, PARSE, SLEEP, ECHO and HELP, and the registration of
// the whole control group.
#include "ControlCommands.h"
#include "QRPluginManager.h"
#include "QRListDisplays.h"
#include "Paths.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRCommandServices.h"
#include "QRError.h"
#include "QRScriptFile.h"
#include "QRStackGuard.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

namespace {

// Answers false in every case, which stops the enclosing body. The break flag tells the loop or
// SWITCH that this was no error, and it is set only when the rest of the statement could be read.
// The "break" name stays on the context stack until the loop truncates it.
bool cmdBreak(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("break"));
    QString dropped;
    if (parser.parseCmdFinalPart(frame, dropped))
        frame.setBreakEncountered();
    return false;
}

// Reads nothing further and stops the frame through the flag and the false result. Loops clear
// only a break, so a halt passes through them and ends them as well.
bool cmdHalt(QRUserParser&, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("halt"));
    frame.setHaltEncountered();
    frame.leaveContext();
    return false;
}

// Like BREAK, this stops the running bodies with false plus a flag. The value is stored even when
// parsing failed, but without the flag the false then counts as a failure.
bool cmdReturn(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("return"));
    QString value;
    const bool ok = parser.parseCmdFinalPart(frame, value);
    frame.setReturnBuffer(value);
    if (ok)
        frame.setReturnEncountered();
    return false;
}

// Stores the value as RETURN does but sets no flag and answers through leaveContext(), so the
// script goes on with its next statement.
bool cmdSetReturn(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("setreturn"));
    QString value;
    const bool ok = parser.parseCmdFinalPart(frame, value);
    frame.setReturnBuffer(value);
    if (!ok)
        return false;
    return frame.leaveContext();
}

// The text is evaluated once while it is read and then run as script, so its content is evaluated
// a second time. The child frame shares the variables of this one, and its return value becomes
// this frame's.
bool cmdEval(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("eval"));
    const bool quiet = frame.hasSwitch(QStringLiteral("Q"));
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    // The child stands one level deeper, so the test is made for its depth: a frame at MaxDepth -
    // 1 can no longer run EVAL.
    if (frame.depth() + 1 >= QRCommand::MaxDepth || QRStackGuard::nearLimit())
        return frame.error(QRError::RecursionTooDeep);
    QRCommand child(text, &frame, frame.context());
    child.shareDataContainer(frame.dataContainer());
    // False without an error, as RETURN gives, is not a failure. With Q an error is neither
    // printed nor passed on, and the statements after EVAL still run.
    if (!parser.parseCommand(child) && child.hasError() && !quiet) {
        parser.printError(child);
        return false;
    }
    frame.setReturnBuffer(child.returnBuffer());
    return frame.leaveContext();
}

// Changes the context of the running frame itself, so later statements see the new one through
// frame.context(). An empty or unknown id is not an error: the frame keeps its context, with a
// warning unless Q was given.
bool cmdRebind(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("rebind"));
    const bool quiet = frame.hasSwitch(QStringLiteral("Q"));
    QString id;
    if (!parser.parseCmdFinalPart(frame, id))
        return false;
    if (id.isEmpty()) {
        if (!quiet)
            frame.warning(QStringLiteral("Can't rebind the command sequence: missing context identifier"));
        return frame.leaveContext();
    }
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    QRContext* context = registry ? registry->contextWithID(id) : nullptr;
    if (context)
        frame.setContext(context);
    else if (!quiet)
        frame.warning(QStringLiteral("Can't rebind the command sequence: context with id %1 not found").arg(id));
    return frame.leaveContext();
}

bool cmdSleep(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("sleep"));
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    if (text.isEmpty()) {
        frame.warning(QStringLiteral("You must specify the amount of time to sleep (in seconds)"));
        return frame.leaveContext();
    }
    bool ok = false;
    // Only whole seconds above zero sleep; "0", "-3", "1.5" and "abc" pass without effect or
    // warning. The sleep blocks the thread the script runs on.
    const long seconds = text.toLong(&ok);
    if (ok && seconds > 0)
        QThread::sleep(unsigned(seconds));
    return frame.leaveContext();
}

bool cmdEcho(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("echo"));
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    parser.displayLine(text, {}, frame.context());
    return frame.leaveContext();
}

bool cmdHelp(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("help"));
    const bool functions = frame.hasSwitch(QStringLiteral("F"));
    const bool plugins = frame.hasSwitch(QStringLiteral("P"));
    QString text;
    // The text is read even when F or P makes it unused, so that the cursor ends behind the
    // statement. F goes before P, and both go before command names.
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    QStringList lines;
    if (functions) {
        QRListDisplays(parser).showFunctionsList(frame.context());
    } else if (plugins) {
        // Every registered plug-in, loaded to be asked (as a first use of its prefix would).
        QList<QRListDisplays::PluginRow> rows;
        // Without a manager the table is still shown, with no rows; a prefix whose plug-in cannot
        // be had is left out.
        if (QRPluginManager* manager = QRPluginManager::sharedPluginManager()) {
            const QMap<QString, QString> registered = manager->pluginDictionary();
            for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
                if (const QRPluginPtr plugin = manager->pluginForPrefix(it.key()))
                    rows.append({plugin->displayName(), plugin->commandsPrefix(), plugin->functionsPrefix(),
                                 plugin->commandsHelp().keys(), plugin->functionsHelp().keys()});
            }
        }
        QRListDisplays(parser).showPluginCommandsAndFunctions(rows, frame.context());
    } else if (text.isEmpty()) {
        QRListDisplays(parser).showCommandsList(frame.context());
    } else {
        // "join, part" becomes "join" and "part", which are looked up as JOIN and PART. The
        // pattern is static so it is built once.
        static const QRegularExpression separators(QStringLiteral("[ ,]+"));
        for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
            const QString name = piece.toUpper();
            std::optional<QString> usage = parser.commandTable().usageForCommand(name);
            lines.append(usage ? *usage : QStringLiteral("Unknown command: %1").arg(name));
        }
    }
    // Only the branch for named commands fills lines, so this loop does nothing after the list
    // displays. An empty usage text is shown as a blank line.
    for (const QString& line : lines)
        parser.displayLine(line.isEmpty() ? QStringLiteral(" ") : line, {}, frame.context());
    return frame.leaveContext();
}

// PARSE files that PARSE files: each runs in a frame of its own, so the depth is counted here.
thread_local int t_parseDepth = 0;

// Runs script, the text of the file at path, in a frame of its own (its variables its own), in
// context, with params; an error is printed. Answers the frame's return value.
QString runScriptFile(QRUserParser& parser, const QString& script, const QStringList& params, QRContext* context)
{
    // Counts the nesting for this thread. There is no return before the matching decrement, and an
    // early one would leave the count too high for good.
    ++t_parseDepth;
    // No parent frame and no shared container, unlike EVAL: variables set by the file do not reach
    // the caller, only its return value does.
    QRCommand child(script, nullptr, context);
    child.setParamsList(params);
    if (!parser.parseCommand(child) && child.hasError())
        parser.printError(child);
    --t_parseDepth;
    return child.returnBuffer();
}

bool cmdParse(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("parse"));
    QString path;
    if (!parser.parseCmdSingleToken(frame, path))
        return false;
    if (path.isEmpty()) {
        // No path: an open panel asks for a script file; the chosen one runs when the user picks it.
        QString rest;
        if (!parser.parseCmdFinalPart(frame, rest))
            return false;
        QRCommandServices* services = QRCommandServices::shared();
        // The context may be destroyed while the panel is open; the guarded pointer then turns
        // null instead of dangling. The callback captures nothing else, since frame and parser
        // belong to a statement that has finished by the time a file is chosen.
        const QPointer<QRContext> context(frame.context());
        const bool opened = services && services->chooseFile(
            QRCommandServices::FilePanel::Open, QStringLiteral("Run a Script File"), QDir::homePath(),
            [context](const QString& chosen) {
                // An empty path means there is nothing to run.
                if (chosen.isEmpty())
                    return;
                const QString file = QDir::cleanPath(chosen);
                const std::optional<QString> script = QRScriptFile::read(file);
                // There is no frame left to report to, so a file that is unreadable, empty or
                // nested too deep is silently not run. The chosen file gets no parameters and its
                // return value is dropped.
                if (script && !script->isEmpty() && t_parseDepth < QRCommand::MaxDepth)
                    runScriptFile(*QRUserParser::sharedUserParser(), *script, {}, context.data());
            },
            QStringLiteral("Quor scripts (*.qrs)"));
        if (!opened)
            frame.warning(QStringLiteral("Missing script path: there is no file panel to choose one"));
        return frame.leaveContext();
    }
    // The cleaned path is both the one that is read and the one passed as $0; "dir/../a.qrs"
    // becomes "a.qrs".
    path = QDir::cleanPath(Paths::expandTilde(path));
    // Parameters given are $1, $2 ... after the path as $0; without any the file sees none ($# is 0).
    QStringList params;
    for (;;) {
        frame.skipSpace();
        const QChar c = frame.current();
        // A "}" ends the parameters only inside an open block, where it closes that block;
        // elsewhere it is read as part of a token.
        if (frame.atEnd() || c == u'\n' || c == u';' || (c == u'}' && frame.openBlocks() > 0))
            break;
        QString token;
        if (!parser.parseCmdSingleToken(frame, token))
            return false;
        // The path goes in front just before the first parameter: "a.qrs x y" gives the list
        // a.qrs, x, y, while "a.qrs" alone gives an empty one.
        if (params.isEmpty())
            params.append(path);
        params.append(token);
    }
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    // The file is read only after the whole statement was, so a missing or empty file leaves the
    // cursor in the right place. It counts as a success and does not touch the return value.
    const std::optional<QString> script = QRScriptFile::read(path);
    if (!script || script->isEmpty())
        return frame.leaveContext();
    // Refused before the run starts, with the path in the error to show which file was one too
    // many.
    if (t_parseDepth >= QRCommand::MaxDepth || QRStackGuard::nearLimit())
        return frame.error(QRError::RecursionTooDeep, path);
    frame.setReturnBuffer(runScriptFile(parser, *script, params, frame.context()));
    return frame.leaveContext();
}

} // namespace

void ControlCommands::registerHandlers(QRCommandTable& table)
{
    // The first five handlers are defined in ControlCommandsLoops.cpp and are found unqualified
    // because this function belongs to the same namespace; the others are private to this file.
    table.registerHandler(QStringLiteral("cmdIf"), cmdIf);
    table.registerHandler(QStringLiteral("cmdWhile"), cmdWhile);
    table.registerHandler(QStringLiteral("cmdFor"), cmdFor);
    table.registerHandler(QStringLiteral("cmdForeach"), cmdForeach);
    table.registerHandler(QStringLiteral("cmdSwitch"), cmdSwitch);
    table.registerHandler(QStringLiteral("cmdBreak"), cmdBreak);
    table.registerHandler(QStringLiteral("cmdHalt"), cmdHalt);
    table.registerHandler(QStringLiteral("cmdReturn"), cmdReturn);
    table.registerHandler(QStringLiteral("cmdSetReturn"), cmdSetReturn);
    table.registerHandler(QStringLiteral("cmdEval"), cmdEval);
    table.registerHandler(QStringLiteral("cmdRebind"), cmdRebind);
    table.registerHandler(QStringLiteral("cmdParse"), cmdParse);
    table.registerHandler(QStringLiteral("cmdSleep"), cmdSleep);
    table.registerHandler(QStringLiteral("cmdEcho"), cmdEcho);
    table.registerHandler(QStringLiteral("cmdHelp"), cmdHelp);
}
