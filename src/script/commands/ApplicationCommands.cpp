// ACTIVATE, BEEP, CLEAR, EMAIL, HISTORY and OPENURL.
#include "ApplicationCommands.h"
#include "CommandSupport.h"
#include "QRAppServices.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRListDisplays.h"
#include "QRObject.h"
#include "QRScriptAppServices.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include <QProcess>
#include <QStandardPaths>

namespace {

// Carries out six script commands that act on the application, each as a handler that opens a
// frame context by name, has the parser read its arguments, does its work and ends with
// leaveContext. When the parser fails, a handler returns false at once without leaving the
// context. Bad input or a missing service is not a failure of the script: the handler warns or
// stays silent and still leaves normally. Window work needs the shared QRScriptAppServices, which
// may be null, and this text is the warning for that case. The handlers become reachable through
// registerHandlers.
const QString NotAvailable = QStringLiteral("This command needs Quor's windows");

// Gives null when there is no registry or the id is empty, without a lookup in either case. The id
// is used as passed, so callers trim it first.
QRContext* contextWithID(const QString& id)
{
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    return registry && !id.isEmpty() ? registry->contextWithID(id) : nullptr;
}

// An empty id counts as invalid, since contextWithID returns null for it.
bool cmdActivate(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("activate"));
    QString id;
    if (!parser.parseCmdFinalPart(frame, id))
        return false;
    QRContext* context = contextWithID(id.trimmed());
    QRScriptAppServices* app = QRScriptAppServices::shared();
    if (!context) {
        // The Q switch silences only the invalid id warning; missing windows are reported even
        // with it.
        if (!frame.hasSwitch(QStringLiteral("Q")))
            frame.warning(QStringLiteral("Invalid context id"));
    } else if (!app) {
        frame.warning(NotAvailable);
    } else {
        app->selectContext(context);
    }
    return frame.leaveContext();
}

// Text after the command is read only to move the parser past it. With no application instance the
// command does nothing and does not warn.
bool cmdBeep(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("beep"));
    QString rest;
    if (!parser.parseCmdFinalPart(frame, rest))
        return false;
    if (QRAppServices* app = QRObject::sharedQuorInstance())
        app->beep();
    return frame.leaveContext();
}

bool cmdClear(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("clear"));
    QString id;
    if (!parser.parseCmdFinalPart(frame, id))
        return false;
    QRScriptAppServices* app = QRScriptAppServices::shared();
    if (!app)
        return CommandSupport::warnAndLeave(frame, NotAvailable);
    // With H the input history is cleared instead of a window, and an id given as well is ignored.
    if (frame.hasSwitch(QStringLiteral("H"))) {
        app->clearInputHistory();
        return frame.leaveContext();
    }
    id = id.trimmed();
    // Without an id the command clears the context it runs in. The check below tests the id too,
    // so that only an id which finds nothing is refused, not a missing frame context.
    QRContext* context = id.isEmpty() ? frame.context() : contextWithID(id);
    if (!id.isEmpty() && !context)
        return CommandSupport::warnAndLeave(frame, QStringLiteral("Invalid irc connection"));
    app->clearContext(context);
    return frame.leaveContext();
}

// Header lines must not carry a line break, which would start another header.
bool isHeaderSafe(const QString& text)
{
    return !text.contains(u'\n') && !text.contains(u'\r');
}

// Blocks the calling thread: up to 10 seconds for the start and 60 for the finish. True means the
// program exited normally with code 0, not that the mail has reached anyone.
bool deliverMail(const QString& program, const QString& recipient, const QString& subject, const QString& body)
{
    QProcess mail;
    // -t: the recipient comes from the To: header, never from the command line; -i: a line
    // holding only "." does not end the message.
    mail.start(program, {QStringLiteral("-t"), QStringLiteral("-i")});
    if (!mail.waitForStarted(10000))
        return false;
    // The three-argument form of arg replaces all places in one pass, so a "%1" typed in the
    // subject or body stays as it is. The empty line ends the headers, which is why the body may
    // hold line breaks and the other two may not.
    const QString message = QStringLiteral("To: %1\nSubject: %2\nContent-Type: text/plain; charset=UTF-8\n\n%3\n")
                                .arg(recipient, subject, body);
    mail.write(message.toUtf8());
    // The program reads its message up to end of input; without closing the channel it would keep
    // waiting until the timeout.
    mail.closeWriteChannel();
    if (!mail.waitForFinished(60000)) {
        mail.kill();
        // kill() does not wait, so this gives the process a moment to end before the QProcess is
        // destroyed.
        mail.waitForFinished(1000);
        return false;
    }
    return mail.exitStatus() == QProcess::NormalExit && mail.exitCode() == 0;
}

bool cmdEmail(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("email"));
    QString recipient;
    QString subject;
    QString body;
    if (!parser.parseCmdSingleToken(frame, recipient) || !parser.parseCmdSingleToken(frame, subject)
        || !parser.parseCmdFinalPart(frame, body))
        return false;
    if (recipient.isEmpty())
        return CommandSupport::warnAndLeave(frame, QStringLiteral("Missing recipient"));
    const QString program = ApplicationCommands::mailDeliveryProgram();
    if (program.isEmpty())
        return CommandSupport::warnAndLeave(frame, QStringLiteral("Delivery class not configured!!"));
    // The header checks come first, so a recipient or subject with a line break never starts the
    // program. Both cases give the same warning as a failed delivery.
    if (!isHeaderSafe(recipient) || !isHeaderSafe(subject) || !deliverMail(program, recipient, subject, body))
        return CommandSupport::warnAndLeave(frame, QStringLiteral("Mail not delivered!!"));
    parser.displayLine(QStringLiteral("Mail to %1 delivered").arg(recipient), {}, frame.context());
    return frame.leaveContext();
}

// Without an argument the whole history is listed; with a number, that single entry is shown.
bool cmdHistory(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("history"));
    QString argument;
    if (!parser.parseCmdFinalPart(frame, argument))
        return false;
    QRScriptAppServices* app = QRScriptAppServices::shared();
    if (!app)
        return CommandSupport::warnAndLeave(frame, NotAvailable);
    const QStringList entries = app->inputHistory();
    argument = argument.trimmed();
    if (argument.isEmpty()) {
        QRListDisplays(parser).showCommandsHistory(entries, frame.context());
        return frame.leaveContext();
    }
    bool whole = false;
    const qlonglong n = argument.toLongLong(&whole);
    // An argument that is not a whole number, such as "abc" or "1.5", ends the command without a
    // message.
    if (!whole)
        return frame.leaveContext();
    // Entries count from 0: with three entries, 0 to 2 are shown, and 3 or -1 gets the range
    // message "between 0 and 2". Entry 2 is shown with the prefix "02: ".
    if (n >= 0 && n < entries.size()) {
        parser.displayLine(QString::asprintf("%02lld: ", n) + entries.at(n), {},
                           frame.context());
    } else {
        parser.displayLine(QStringLiteral("Number of entry must be between 0 and %1").arg(entries.size() - 1), {},
                           frame.context());
    }
    return frame.leaveContext();
}

bool cmdOpenURL(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("openurl"));
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    text = text.trimmed();
    if (text.isEmpty())
        return frame.leaveContext();
    const QUrl url(text, QUrl::StrictMode);
    // A scheme is required because text such as "readme.txt" is a valid relative URL but names
    // nothing to open. Rejected text is dropped without a warning.
    if (!url.isValid() || url.scheme().isEmpty())
        return frame.leaveContext();
    QRScriptAppServices* app = QRScriptAppServices::shared();
    if (!app)
        return CommandSupport::warnAndLeave(frame, NotAvailable);
    app->openURL(url);
    return frame.leaveContext();
}

} // namespace

namespace ApplicationCommands {

// Ties each handler to the string name under which the table knows it.
void registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdActivate"), cmdActivate);
    table.registerHandler(QStringLiteral("cmdBeep"), cmdBeep);
    table.registerHandler(QStringLiteral("cmdClear"), cmdClear);
    table.registerHandler(QStringLiteral("cmdEmail"), cmdEmail);
    table.registerHandler(QStringLiteral("cmdHistory"), cmdHistory);
    table.registerHandler(QStringLiteral("cmdOpenURL"), cmdOpenURL);
}

QString mailDeliveryProgram()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("sendmail"));
    // The second search looks only in the two named directories, which are often not on the PATH
    // of a desktop program.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("sendmail"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib")});
    return found;
}

} // namespace ApplicationCommands
