#include "AppleScriptCommands.h"

#include "Paths.h"
#include "QRCommand.h"
#include "QRCommandServices.h"
#include "QRCommandTable.h"
#include "QRContext.h"
#include "QRError.h"
#include "QRListDisplays.h"
#include "QRScriptServices.h"
#include "QRUserParser.h"

#include <QDir>
#include <QPointer>
#include <functional>
#include <optional>

namespace {

bool noScriptHost(QRCommand& frame)
{
    frame.warning(QStringLiteral("User scripts are not available"));
    return frame.leaveContext();
}

void showRunning(QRUserParser& parser, QRAppleScriptHost& scripts, QRContext* context)
{
    QList<QRListDisplays::AppleScriptRow> rows;
    for (const QRAppleScriptHost::RunningScript& script : scripts.listOfRunningAS())
        rows.append({script.upTime, script.filePath});
    QRListDisplays(parser).showRunningAppleScript(rows, context);
}

// The path of a command, standardised: a relative one is taken inside the scripts folder, and
// nullopt when it leads out of it ("../x"), which may be a name a script took from a message.
std::optional<QString> scriptPath(const QRAppleScriptHost& scripts, const QString& given)
{
    const QString path = Paths::expandTilde(given.trimmed());
    if (!QDir::isRelativePath(path))
        return QDir::cleanPath(path);
    const QString folder = QDir::cleanPath(scripts.defaultAppleScriptFolder());
    const QString inside = QDir::cleanPath(QDir(folder).filePath(path));
    if (!inside.startsWith(folder + u'/'))
        return std::nullopt;
    return inside;
}

// What LOADAS and UNLOADAS do with a script's path; a line it shows goes to context.
using PathWork = std::function<void(QRUserParser&, QRAppleScriptHost&, const QString& path, QRContext* context)>;

// LOADAS and UNLOADAS: -L lists the running scripts; a path is taken inside the scripts folder
// when relative; without one an open panel in that folder asks for the file, and the work runs
// on the main thread once the user picks one (cancelled, nothing happens).
bool runOnPath(QRUserParser& parser, QRCommand& frame, const QString& name, const QString& panelTitle,
               const PathWork& work)
{
    frame.enterContext(name);
    QRAppleScriptHost* scripts = parser.appleScriptHost();
    if (!scripts) {
        if (!parser.skipNormalCommand(frame))
            return false;
        return noScriptHost(frame);
    }
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    if (frame.hasSwitch(QStringLiteral("L"))) {
        showRunning(parser, *scripts, frame.context());
        return frame.leaveContext();
    }
    if (!rest.trimmed().isEmpty()) {
        if (const std::optional<QString> path = scriptPath(*scripts, rest))
            work(parser, *scripts, *path, frame.context());
        else
            frame.warning(QStringLiteral("The script path %1 leads out of the scripts folder %2")
                              .arg(rest.trimmed(), scripts->defaultAppleScriptFolder()));
        return frame.leaveContext();
    }
    const QString folder = scripts->defaultAppleScriptFolder();
    QRCommandServices* services = QRCommandServices::shared();
    const QPointer<QRContext> context(frame.context());
    const bool opened = services && services->chooseFile(
        QRCommandServices::FilePanel::Open, panelTitle, folder, [work, context](const QString& path) {
            QRUserParser* parser = QRUserParser::sharedUserParser();
            QRAppleScriptHost* host = parser->appleScriptHost();
            if (host && !path.isEmpty())
                work(*parser, *host, QDir::cleanPath(path), context.data());
        });
    if (!opened)
        frame.warning(QStringLiteral("Missing script path: there is no file panel to choose one (a file of %1)").arg(folder));
    return frame.leaveContext();
}

bool cmdLoadAS(QRUserParser& parser, QRCommand& frame)
{
    return runOnPath(parser, frame, QStringLiteral("loadas"), QStringLiteral("Load a Script"),
                     [](QRUserParser& parser, QRAppleScriptHost& scripts, const QString& path, QRContext* context) {
                         QString error;
                         if (!scripts.addAndExecuteASWithPath(path, &error))
                             parser.displayLine(error, {}, context);
                     });
}

bool cmdUnLoadAS(QRUserParser& parser, QRCommand& frame)
{
    return runOnPath(parser, frame, QStringLiteral("unloadas"), QStringLiteral("Unload a Script"),
                     [](QRUserParser&, QRAppleScriptHost& scripts, const QString& path, QRContext*) {
                         scripts.removeAppleScriptWithPath(path);
                     });
}

bool cmdExecas(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("execas"));
    frame.skipWhiteSpace();
    if (frame.current() != u'(')
        return frame.error(QRError::OpenParenthesisExpected);
    frame.advance(1);
    if (frame.current() != u')')
        return frame.error(QRError::CloseParenthesisExpected);
    frame.advance(1);
    frame.skipWhiteSpace();
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    // The block runs to its matching brace, the braces of the source between counted: it is
    // another language's text, never read as statements of this one.
    const qsizetype start = frame.parserPtr() + 1;
    int depth = 0;
    do {
        if (frame.atEnd())
            return frame.error(QRError::MissingClosingBrace);
        if (frame.current() == u'{')
            ++depth;
        else if (frame.current() == u'}')
            --depth;
        frame.advance(1);
    } while (depth > 0);
    const QString source = QStringView(frame.ptr() + start, frame.parserPtr() - 1 - start).trimmed().toString();
    QRAppleScriptHost* scripts = parser.appleScriptHost();
    if (!scripts) {
        parser.displayLine(QStringLiteral("I can't alloc the NSAppleScript class!!"), {}, frame.context());
        return frame.leaveContext();
    }
    QString result;
    QStringList errorLines;
    if (scripts->executeSource(source, result, errorLines))
        frame.setReturnBuffer(result);
    for (const QString& line : std::as_const(errorLines))
        parser.displayLine(line, {}, frame.context());
    return frame.leaveContext();
}

} // namespace

namespace AppleScriptCommands {

void registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdExecas"), cmdExecas);
    table.registerHandler(QStringLiteral("cmdLoadAS"), cmdLoadAS);
    table.registerHandler(QStringLiteral("cmdUnLoadAS"), cmdUnLoadAS);
}

} // namespace AppleScriptCommands
