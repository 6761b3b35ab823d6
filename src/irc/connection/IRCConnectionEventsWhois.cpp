// The replies about other users: ISON, WHOIS (or the notify poll's entry it fills), WHOWAS and
// USERHOST. Every line is a server line.
#include "IRCConnection.h"

#include "IRCNotifyService.h"
#include "IRCReplyFields.h"
#include "IRCTokens.h"
#include "IRCUser.h"
#include "QuorExtension.h"

namespace {

// The notify entry of nick that waits for the WHOIS of a poll; null when the reply is the user's.
std::shared_ptr<IRCNotifyEntry> waitingNotifyEntry(IRCConnection* connection, const QString& nick)
{
    IRCNotifyService* service = IRCEngineServices::notifyService();
    if (!service || nick.isEmpty())
        return nullptr;
    std::shared_ptr<IRCNotifyEntry> entry = service->notifyWithNick(connection, nick);
    if (!entry || !entry->waitForInfo())
        return nullptr;
    // Only the same person: a nick that merely shares the list's look-up hash ("ab" and "`r") is
    // someone else, and its reply must not rename or fill the entry.
    if (!(IRCNickKey{entry->nick()} == IRCNickKey{nick}))
        return nullptr;
    return entry;
}

QString signOnText(const IRCTokens& tokens)
{
    const qint64 seconds = tokens.size() > 5 ? IRCReplyFields::leadingNumber(tokens.at(5)) : 0;
    QString text;
    if (seconds >= 1)
        text = QuorExtension::stringWithTime(seconds, QStringLiteral("%a, %d %B %Y %H:%M:%S %Z"));
    return text.isEmpty() ? IRCConnection::tr("(not available)") : text;
}

} // namespace

void IRCConnection::eventRPLISON(const QStringList& nicks)
{
    if (haltedMessage())
        return;
    // An empty answer names nobody: it says so instead of showing " is off" without a nick.
    if (nicks.isEmpty())
        postServerLine(tr("None of the nicks asked for is on IRC"));
    else
        postServerLine(tr("%1 is on").arg(nicks.join(u',')));
}

void IRCConnection::eventRPLWHOISUSER(const IRCTokens& tokens)
{
    const QString& nick = tokens.at(3);
    const QString userhost = tokens.at(4) + u'@' + tokens.at(5);
    const QString& realname = tokens.at(7);
    if (const std::shared_ptr<IRCNotifyEntry> entry = waitingNotifyEntry(this, nick)) {
        entry->setOnStatusTo(true, this);
        entry->setNick(nick);
        entry->setUserHost(userhost);
        entry->setRealname(realname);
        return;
    }
    if (haltedMessage())
        return;
    postServerLine(tr("WHOIS request for %1").arg(nick));
    postServerLine(tr("The user %1 (%2) (%3)").arg(nick, userhost, realname));
}

void IRCConnection::eventRPLWHOISSERVER(const IRCTokens& tokens)
{
    // Some servers leave out the nick.
    const bool full = tokens.size() >= 6;
    const QString& server = tokens.at(full ? 4 : 3);
    const QString& info = tokens.at(full ? 5 : 4);
    if (const std::shared_ptr<IRCNotifyEntry> entry = waitingNotifyEntry(this, tokens.at(3))) {
        entry->setIRCServer(server);
        return;
    }
    if (!haltedMessage())
        postServerLine(tr("is/was on IRC from server %1 (%2)").arg(server, info));
}

void IRCConnection::eventRPLWHOISOPERATOR(const IRCTokens& tokens)
{
    if (!waitingNotifyEntry(this, tokens.at(3)) && !haltedMessage())
        postServerLine(tr("is an IRC operator"));
}

void IRCConnection::eventRPLWHOISCHANOP(const IRCTokens& tokens)
{
    if (!waitingNotifyEntry(this, tokens.at(3)) && !haltedMessage())
        postServerLine(tr("is a channel operator"));
}

void IRCConnection::eventRPLWHOISIDLE(const IRCTokens& tokens)
{
    if (waitingNotifyEntry(this, tokens.at(3)) || haltedMessage())
        return;
    const qint64 idle = IRCReplyFields::leadingNumber(tokens.at(4));
    const bool minutes = idle >= 60;
    postServerLine(tr("has been idle from %1 %2 and connected from %3")
                       .arg(QString::number(minutes ? idle / 60 : idle), minutes ? tr("min") : tr("sec"),
                            signOnText(tokens)));
}

void IRCConnection::eventRPLWHOISCHANNELS(const IRCTokens& tokens)
{
    if (waitingNotifyEntry(this, tokens.at(3)) || haltedMessage())
        return;
    const QString& channels = IRCReplyFields::lastAfter(tokens, 3);
    if (!channels.isEmpty())
        postServerLine(tr("is on channels: %1").arg(channels));
}

void IRCConnection::eventRPLAWAY(const IRCTokens& tokens)
{
    if (const std::shared_ptr<IRCNotifyEntry> entry = waitingNotifyEntry(this, tokens.at(3))) {
        entry->setAway(true);
        return;
    }
    if (!haltedMessage())
        postServerLine(
            tr("is away (%1)").arg(QuorExtension::isolatedText(tokens.size() < 5 ? QString() : tokens.at(4))));
}

void IRCConnection::eventRPLENDOFWHOIS(const IRCTokens&) {}

void IRCConnection::eventRPLENDOFWHOWAS(const IRCTokens&) {}

void IRCConnection::eventRPLWHOWASUSER(const IRCTokens& tokens)
{
    if (haltedMessage())
        return;
    postServerLine(QStringLiteral("%1 %2 (%3)")
                       .arg(IRCReplyFields::column(tokens.at(3), 9), tokens.at(4) + u'@' + tokens.at(5),
                            IRCReplyFields::lastAfter(tokens, 5)));
}

void IRCConnection::eventUSERHOST(const QString& nick, const QString& userhost, bool isAway, bool isIRCOp)
{
    if (haltedMessage())
        return;
    postServerLine(tr("USERHOST request for %1").arg(nick));
    postServerLine(tr("User: %1 (%2)").arg(nick, userhost));
    if (isAway)
        postServerLine(tr("is away"));
    if (isIRCOp)
        postServerLine(tr("is an IRC Operator"));
}
