// The ignore, notify, timer, process, command, function, plug-in and AppleScript listings.
#include "QRListDisplays.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRIgnoreManager.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QColor>
#include <QCoreApplication>

namespace {

// Looks the text up under the context "QRListDisplays", which translation files must use too;
// without a translation the source text comes back unchanged.
QString tr(const char* text)
{
    return QCoreApplication::translate("QRListDisplays", text);
}

const QColor BannerBlue = QColor(Qt::blue);

// The connection of a context for the listings: a channel's connection, else the context itself.
IRCConnection* listingConnection(QRContext* context)
{
    // A query is kept from giving its connection and goes on to the cast, as other contexts do;
    // the listing then has to manage with null.
    if (auto* channel = qobject_cast<IRCChannel*>(context); channel && !channel->isQuery())
        return channel->connection();
    return qobject_cast<IRCConnection*>(context);
}

QString yesNo(bool on)
{
    return on ? tr("Yes") : tr("No");
}

} // namespace

// The result is exactly width characters, cut or filled: at width 4 "INVITES" becomes "INVI" and
// "ON" gets two blanks. The columns of the listings line up only because of this.
QString QRListDisplays::pad(const QString& text, int width)
{
    return text.size() >= width ? text.left(width) : text.leftJustified(width, u' ');
}

QString QRListDisplays::grid(const QStringList& names, int width)
{
    // Three names go on a row, so seven names make rows of three, three and one. The text starts
    // and ends with a line break, and an empty list gives just those two.
    QString text(u'\n');
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0 && i % 3 == 0)
            text += u'\n';
        text += pad(names[i], width);
    }
    return text + u'\n';
}

void QRListDisplays::header(const QString& text, QRContext* context)
{
    m_parser.displayLine(text, {{TextAttributes::ForegroundColor, QColor(Qt::white)}, {TextAttributes::BackgroundColor, BannerBlue}},
                         context);
}

// The text takes the window's background colour on a blue bar, read anew at each call so that a
// changed preference shows. The padding gives the bar its length.
void QRListDisplays::footer(const QString& text, int width, QRContext* context)
{
    const QColor background = QuorPreferences::sharedPreferences()->backgroundColor();
    m_parser.displayLine(pad(text, width), {{TextAttributes::ForegroundColor, background}, {TextAttributes::BackgroundColor, BannerBlue}},
                         context);
}

void QRListDisplays::line(const QString& text, QRContext* context)
{
    m_parser.displayLine(text, {}, context);
}

// With names given, just those are looked up; without them the whole list of the connection's
// manager is shown. Without a connection there is no manager, and each given name is reported as
// not in the list.
void QRListDisplays::showIgnoranceList(const QStringList& names, QRContext* context)
{
    // The columns and the type bits they show, in order.
    static const struct {
        const char* word;
        // The bit goes to isIgnoredNick as the type to ask about. Heading and rows both walk this
        // one table, so a new column needs only an entry here and a wider footer: the width is 27
        // plus 5 for each of the nine columns, which makes 72.
        int bit;
    } columns[] = {{"MSGS", 0x1}, {"PUBLIC", 0x2}, {"INVITES", 0x10}, {"NOTICES", 0x20}, {"CTCPS", 0x80},
                   {"WALLOPS", 0x8}, {"WALLS", 0x4}, {"NOTES", 0x40}, {"CRAP", 0x100}};
    QString head = pad(QStringLiteral("Nick/user@host"), 27);
    for (const auto& column : columns)
        head += u' ' + pad(tr(column.word), 4);
    header(head, context);
    IRCConnection* connection = listingConnection(context);
    const QRIgnoreManager* manager = connection ? connection->ignoreManager() : nullptr;
    QStringList listed = names;
    if (listed.isEmpty() && manager) {
        for (const QRIgnore& ignore : manager->ignores())
            listed.append(ignore.nick());
    }
    // There is no early return: the loop below has nothing to do and the footer still closes the
    // listing.
    if (listed.isEmpty())
        line(tr("the ignore list is empty"), context);
    for (const QString& name : listed) {
        QString row = pad(name, 27);
        bool known = false;
        for (const auto& column : columns) {
            // An answer of 1 shows Yes and 2 shows No; anything else shows a dash, meaning the
            // entry says nothing about that type. One answer other than 0 is enough to make the
            // name known, so an entry holding only No is still shown as a row.
            const int answer = manager ? manager->isIgnoredNick(name, column.bit) : 0;
            known = known || answer != 0;
            row += u' ' + pad(answer == 1 ? tr("Yes") : answer == 2 ? tr("No") : QStringLiteral(" - "), 4);
        }
        line(known ? row : tr("%1 is not in the ignorance list!").arg(name), context);
    }
    footer(tr("End of Ignore list"), 72, context);
}

// The columns 27, 4, 12, 4 and 25 with four blanks between them make the footer's 76. Heading and
// rows repeat the same widths and have to be changed together.
void QRListDisplays::showNotifies(const QList<NotifyRow>& notifies, QRContext* context)
{
    header(QStringLiteral("%1 %2 %3 %4 %5")
               .arg(pad(QStringLiteral("Nick!user@host"), 27), pad(tr("ON"), 4), pad(tr("REALNAME"), 12), pad(tr("AWAY"), 4), pad(tr("CONNECTION_DATE"), 25)),
           context);
    if (notifies.isEmpty())
        line(tr("the notifies list is empty"), context);
    for (const NotifyRow& notify : notifies) {
        // Stored in UTC; shown in local time like every other time.
        const QString when = notify.lastConnection
            ? QLocale::c().toString(notify.lastConnection->toLocalTime(), QStringLiteral("dd MMM HH:mm:ss"))
            : tr("Never connected");
        // All values go into a single arg call, which fills the places in one pass; chained calls
        // would replace a "%2" that happens to stand in a nick or real name.
        line(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(pad(notify.nick + u'!' + notify.userHost, 27), pad(yesNo(notify.online), 4), pad(notify.realname, 12),
                      pad(yesNo(notify.away), 4), pad(when, 25)),
             context);
    }
    footer(tr("End of Notifies list"), 76, context);
}

void QRListDisplays::showTimersList(const QList<TimerRow>& timers, QRContext* context)
{
    header(QStringLiteral("%1 %2 %3").arg(pad(tr("Timer"), 10), pad(tr("Seconds"), 12), pad(tr("Command"), 53)), context);
    if (timers.isEmpty())
        line(tr("the timers list is empty"), context);
    for (const TimerRow& timer : timers) {
        // The seconds are printed with six decimals, 1.5 as "1.500000", and code longer than its
        // column is cut.
        line(QStringLiteral("%1 %2 %3").arg(pad(timer.name, 10), pad(QString::asprintf("%.6f", timer.secondsToFire), 12),
                                            pad(timer.code, 53)),
             context);
    }
    footer(tr("End of Timer list"), 72, context);
}

void QRListDisplays::showProcessList(const QList<ProcessRow>& processes, QRContext* context)
{
    header(QStringLiteral("%1 %2 %3").arg(pad(tr("ProcID"), 6), pad(tr("Name"), 12), pad(tr("Launch Path"), 52)), context);
    if (processes.isEmpty())
        line(tr("no process running"), context);
    for (const ProcessRow& process : processes) {
        // The widths 6, 12 and 52 with two blanks add up to the footer's 72. A longer launch path
        // loses its end, not its start.
        line(QStringLiteral("%1 %2 %3").arg(pad(QString::number(process.processId), 6),
                                            pad(process.name.isEmpty() ? tr("<no name>") : process.name, 12),
                                            pad(process.launchPath, 52)),
             context);
    }
    footer(tr("End of Process list"), 72, context);
}

// Sorts its own copy of the names, so the table's order is left alone; at width 15 a longer
// command name is cut in the grid.
void QRListDisplays::showCommandsList(QRContext* context)
{
    QStringList names = m_parser.commandTable().helpNames();
    names.sort();
    line(tr("Available internal commands(/):"), context);
    line(grid(names, 15), context);
}

void QRListDisplays::showFunctionsList(QRContext* context)
{
    QStringList names = m_parser.functionTable().functionNames();
    names.sort();
    line(tr("Available internal functions($):"), context);
    line(grid(names, 15), context);
}

// Unlike the other listings this has no banner, and without plug-ins it shows nothing. Commands
// and functions are sorted apart and marked afterwards, so the commands come first; the mark takes
// 3 of the 16 characters of a cell.
void QRListDisplays::showPluginCommandsAndFunctions(const QList<PluginRow>& plugins, QRContext* context)
{
    const QString none = tr("None");
    for (const PluginRow& plugin : plugins) {
        line(tr("Plug-In: %1 - Cmds Prefix: %2 - Fncs Prefix: %3")
                 .arg(plugin.displayName, plugin.commandPrefix.isEmpty() ? none : plugin.commandPrefix,
                      plugin.functionPrefix.isEmpty() ? none : plugin.functionPrefix),
             context);
        line(tr("Available commands(/) or functions($):"), context);
        QStringList commands = plugin.commands;
        QStringList functions = plugin.functions;
        commands.sort();
        functions.sort();
        QStringList names;
        for (const QString& command : commands)
            names.append(QStringLiteral("(/)") + command);
        for (const QString& function : functions)
            names.append(QStringLiteral("($)") + function);
        line(grid(names, 16), context);
    }
}

void QRListDisplays::showRunningAppleScript(const QList<AppleScriptRow>& scripts, QRContext* context)
{
    header(QStringLiteral("%1 %2").arg(pad(tr("Up time"), 20), pad(tr("Launch Path"), 52)), context);
    if (scripts.isEmpty())
        line(tr("no applescript running"), context);
    for (const AppleScriptRow& script : scripts) {
        // The value is a point in time, not a duration, and is shown in local time. The C locale
        // keeps the month names the same whatever the user's language.
        line(QStringLiteral("%1 %2").arg(pad(QLocale::c().toString(script.upTime.toLocalTime(), QStringLiteral("MMM dd, HH:mm:ss")), 20),
                                         pad(script.path, 52)),
             context);
    }
    footer(tr("End of AppleScript list"), 72, context);
}

void QRListDisplays::showCommandsHistory(const QStringList& entries, QRContext* context)
{
    header(pad(tr("####  Command"), 72), context);
    if (entries.isEmpty())
        line(tr("the commands history is empty"), context);
    // Numbering starts at 0 and is filled to four digits: the first entry gets "0000" and the
    // thirteenth "0012". The entry is appended after formatting, so a percent sign in it stays as
    // typed.
    for (qsizetype i = 0; i < entries.size(); ++i)
        line(QString::asprintf("%04lld  ", qlonglong(i)) + entries.at(i), context);
    // Closes with a header instead of a footer, so the end text stands in white on the blue bar.
    header(pad(tr("End of commands history list"), 72), context);
}
