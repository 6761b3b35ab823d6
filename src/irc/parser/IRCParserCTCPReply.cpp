// CTCP replies inside a NOTICE (and a WALLOPS): each reply part is shown on the console, the
// plain text around the parts goes on as the notice's text.
#include "IRCParser.h"

#include "IRCConnection.h"
#include "IRCDCCServices.h"
#include "NotificationCenter.h"
#include "QRIgnore.h"
#include "QRMessage.h"
#include "QuorExtension.h"

#include <QDateTime>

namespace {

const QChar CTCPDelimiter(0x01);

// Reply parts handled from one line. A line of thousands of empty parts would otherwise put as
// many lines on the console; no real reply comes in more than a few parts.
constexpr int MaxReplyPartsPerLine = 8;

struct ReplyRow {
    const char* command;
    const char* shown;
};

constexpr ReplyRow Replies[] = {
    {"CLIENTINFO", QT_TRANSLATE_NOOP("IRCParser", "[%1] CLIENTINFO reply: %2")},
    {"ERRMSG", QT_TRANSLATE_NOOP("IRCParser", "[%1] ERRMSG reply: %2")},
    {"FINGER", QT_TRANSLATE_NOOP("IRCParser", "[%1] FINGER reply: %2")},
    {"SOURCE", QT_TRANSLATE_NOOP("IRCParser", "[%1] SOURCE reply: %2")},
    {"TIME", QT_TRANSLATE_NOOP("IRCParser", "[%1] TIME reply: %2")},
    {"USERINFO", QT_TRANSLATE_NOOP("IRCParser", "[%1] USERINFO reply: %2")},
    {"VERSION", QT_TRANSLATE_NOOP("IRCParser", "[%1] VERSION reply: %2")},
};

// The round trip of a PING reply: now minus the time stamp it carries (the leading integer of
// the arguments), in 64 bits; "?" when the arguments hold no number a clock could give.
QString pingDelay(const QString& arguments)
{
    QStringView rest = QStringView(arguments).trimmed();
    bool negative = false;
    if (rest.startsWith(u'-') || rest.startsWith(u'+')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits].isDigit() && rest[digits].unicode() < 128)
        ++digits;
    // Beyond 18 digits no signed 64-bit subtraction is safe, and no clock is that far off.
    if (digits == 0 || digits > 18)
        return QStringLiteral("?");
    const qint64 stamp = rest.left(digits).toLongLong();
    return QString::number(QDateTime::currentSecsSinceEpoch() - (negative ? -stamp : stamp));
}

} // namespace

std::optional<QString> IRCParser::processCTCPReply(const QString& text, const QString& source, const QString& target)
{
    qsizetype open = text.indexOf(CTCPDelimiter);
    if (open < 0)
        return std::nullopt;
    QString plain;
    qsizetype position = 0;
    int parts = 0;
    while (open >= 0) {
        plain += QStringView(text).mid(position, open - position);
        const qsizetype close = text.indexOf(CTCPDelimiter, open + 1);
        // A last part without its closing byte runs to the end of the text.
        const qsizetype end = close < 0 ? text.size() : close;
        if (parts++ < MaxReplyPartsPerLine
            && !processCTCPReplyPart(QStringView(text).mid(open + 1, end - open - 1), source, target))
            return plain;
        if (close < 0)
            return plain;
        position = close + 1;
        open = text.indexOf(CTCPDelimiter, position);
    }
    plain += QStringView(text).mid(position);
    return plain;
}

bool IRCParser::processCTCPReplyPart(QStringView part, const QString& source, const QString& target)
{
    const qsizetype space = part.indexOf(u' ');
    const QString command = (space < 0 ? part : part.left(space)).toString();
    const QString arguments = space < 0 ? QString() : part.mid(space + 1).toString();
    if (isIgnoredSource(source, QRIgnore::Ctcps))
        return false;
    // A reply without arguments gives scripts none.
    const QString event = QStringLiteral("OnCTCPReply");
    const bool halted = fireScriptEvent(event, m_connection, [&] {
        return space >= 0 ? QStringList{source, target, command, arguments} : QStringList{source, target, command};
    });
    if (halted)
        return false;

    const QString nick = QuorExtension::nickPart(source);
    if (command.compare(QLatin1String("LAGCHECK"), Qt::CaseInsensitive) == 0) {
        // Our own lag probe coming back; anyone else's is not ours to measure.
        if (isOwnNick(nick)) {
            m_connection->calcLag();
            NotificationCenter::defaultCenter()->postOnMainThread(IRCConnection::ServerLagDidReceive, m_connection);
        }
        return true;
    }
    if (command.compare(QLatin1String("DCC"), Qt::CaseInsensitive) == 0
        && arguments.section(u' ', 0, 0).compare(QLatin1String("REJECT"), Qt::CaseInsensitive) == 0) {
        // A refusal of an offer of ours ends it; the transfer or chat shows the refusal.
        IRCDCCServices* dcc = IRCEngineServices::dccServices();
        const QString type = arguments.section(u' ', 1, 1);
        const QString argument = arguments.section(u' ', 2);
        if (dcc && dcc->offerRejected(m_connection, source, type, argument))
            return true;
        m_connection->postMessage(tr("[%1] refused a DCC %2 %3 that is no longer offered").arg(nick, type, argument).trimmed(),
                                  QString(), QRMessage::CTCP, m_connection, false);
        return true;
    }
    QString line;
    if (command.compare(QLatin1String("PING"), Qt::CaseInsensitive) == 0) {
        line = tr("[%1] PING reply: %2 sec/s delay").arg(nick, pingDelay(arguments));
    } else {
        const auto row = std::find_if(std::begin(Replies), std::end(Replies), [&command](const ReplyRow& r) {
            return command.compare(QLatin1String(r.command), Qt::CaseInsensitive) == 0;
        });
        line = row != std::end(Replies) ? tr(row->shown).arg(nick, arguments)
                                        : tr("[%1] Unknown reply: %2").arg(nick, arguments);
    }
    m_connection->postMessage(line, QString(), QRMessage::CTCP, m_connection, false);
    return true;
}
