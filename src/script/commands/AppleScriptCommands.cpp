#include "AppleScriptCommands.h"

#include "Paths.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRError.h"
#include "QRListDisplays.h"
#include "QRScriptServices.h"
#include "QRUserParser.h"

#include <QDir>
#include <functional>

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

// The path of a command: a relative one is taken inside the scripts folder; standardised.
QString scriptPath(const QRAppleScriptHost& scripts, const QString& given)
{
    QString path = Paths::expandTilde(given.trimmed());
    if (QDir::isRelativePath(path))
        path = QDir(scripts.defaultAppleScriptFolder()).filePath(path);
    return QDir::cleanPath(path);
}

// LOADAS and UNLOADAS: the -L listing, else the path.
bool readPath(QRUserParser& parser, QRCommand& frame, QRAppleScriptHost& scripts, QString& path, bool& listed)
{
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    listed = frame.hasSwitch(QStringLiteral("L"));
    if (listed) {
        showRunning(parser, scripts, frame.context());
        return true;
    }
    if (rest.trimmed().isEmpty()) {
        frame.warning(QStringLiteral("Missing script path (a file of %1)").arg(scripts.defaultAppleScriptFolder()));
        listed = true;
        return true;
    }
    path = scriptPath(scripts, rest);
    return true;
}

// LOADAS and UNLOADAS: the -L listing or a warning, else the command's work on the path.
bool runOnPath(QRUserParser& parser, QRCommand& frame, const QString& name,
               const std::function<void(QRAppleScriptHost&, const QString&)>& work)
{
    frame.enterContext(name);
    QRAppleScriptHost* scripts = parser.appleScriptHost();
    if (!scripts) {
        if (!parser.skipNormalCommand(frame))
            return false;
        return noScriptHost(frame);
    }
    QString path;
    bool done = false;
    if (!readPath(parser, frame, *scripts, path, done))
        return false;
    if (!done)
        work(*scripts, path);
    return frame.leaveContext();
}

bool cmdLoadAS(QRUserParser& parser, QRCommand& frame)
{
    return runOnPath(parser, frame, QStringLiteral("loadas"), [&](QRAppleScriptHost& scripts, const QString& path) {
        QString error;
        if (!scripts.addAndExecuteASWithPath(path, &error))
            parser.displayLine(error, {}, frame.context());
    });
}

bool cmdUnLoadAS(QRUserParser& parser, QRCommand& frame)
{
    return runOnPath(parser, frame, QStringLiteral("unloadas"), [](QRAppleScriptHost& scripts, const QString& path) {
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
