/*
 * Starts and stops the ident daemon for scripts and reports the outcome as text lines. Each
 * handler enters its context, parses the rest of its statement, then does the manager's work
 * inside onMainThread and collects the result in local variables. Only after that work has
 * returned does show display the lines and leave the context, on the script's own thread. A parse
 * failure returns false before the manager is touched.
 */
#include "IdentCommands.h"

#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRIdentManager.h"
#include "QRUserParser.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <functional>

namespace {

// The manager lives on the main thread: a script on another thread waits for it there.
void onMainThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // On the application's own thread the work runs directly: a blocking queued call to the
    // current thread would wait for itself and deadlock.
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

bool show(QRUserParser& parser, QRCommand& frame, const QStringList& lines)
{
    for (const QString& line : lines)
        parser.displayLine(line, {}, frame.context());
    return frame.leaveContext();
}

bool cmdIdentStart(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("ident.start"));
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    QStringList lines;
    // Capturing lines by reference is possible only because onMainThread returns after the work is
    // done; a plain queued call would write to a dead local.
    onMainThread([&lines] {
        QRIdentManager* ident = QRIdentManager::sharedIdentManager();
        if (ident->identIsListening()) {
            lines << QStringLiteral("Quor Ident already launched");
            return;
        }
        // A daemon that could not listen before (port 113 was taken) is asked again.
        if (ident->authorizeAndLaunchIfNeeded() == 1 && ident->startIdent()) {
            lines << QStringLiteral("Quor Ident launched");
            return;
        }
        lines << QStringLiteral("Quor Ident not launched");
        if (!ident->lastError().isEmpty())
            lines << ident->lastError();
    });
    return show(parser, frame, lines);
}

bool cmdIdentStop(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("ident.stop"));
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    QString line;
    onMainThread([&line] {
        QRIdentManager* ident = QRIdentManager::sharedIdentManager();
        // Stopping a daemon that was not launched changes nothing and is answered with its own
        // line.
        if (!ident->identIsLaunched()) {
            line = QStringLiteral("Quor Ident not running");
            return;
        }
        ident->quitIdent();
        line = QStringLiteral("Quor Ident quitted");
    });
    return show(parser, frame, {line});
}

} // namespace

namespace IdentCommands {

void registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdIdentStart"), cmdIdentStart);
    table.registerHandler(QStringLiteral("cmdIdentStop"), cmdIdentStop);
}

} // namespace IdentCommands
