// The numeric replies about other users: WHOIS and WHOWAS, ISON, USERHOST, away and the
// invitation sent. Most hand the reply to the connection's event handlers. Connection thread.
#include "IRCParser.h"

#include "IRCConnection.h"
#include "IRCNotifyService.h"
#include "IRCReplyFields.h"

#include <QCoreApplication>
#include <QStringTokenizer>

namespace {

// A reply whose text is the server's own wording: shown as it came, or as the string table words
// it. The text is only ever a look-up key and the line itself, never a format to fill.
void postWordedReply(IRCConnection* connection, const IRCTokens& tokens)
{
    const QString text = IRCReplyFields::joinedFrom(tokens, 4);
    const QByteArray key = text.toUtf8();
    connection->postMessage(QCoreApplication::translate("IRCConnection", key.constData()),
                            connection->realIRCHostName(), QRMessage::Server, connection, false);
}

} // namespace

#define QUOR_FORWARD_REPLY(handler, event)                                                          \
    bool IRCParser::handler(const IRCTokens& tokens)                                                \
    {                                                                                               \
        m_connection->event(tokens);                                                                \
        return true;                                                                                \
    }
QUOR_FORWARD_REPLY(processRPLAWAY, eventRPLAWAY)
QUOR_FORWARD_REPLY(processRPLUNAWAY, eventRPLUNAWAY)
QUOR_FORWARD_REPLY(processRPLNOWAWAY, eventRPLNOWAWAY)
QUOR_FORWARD_REPLY(processRPLWHOISUSER, eventRPLWHOISUSER)
QUOR_FORWARD_REPLY(processRPLWHOISSERVER, eventRPLWHOISSERVER)
QUOR_FORWARD_REPLY(processRPLWHOISOPERATOR, eventRPLWHOISOPERATOR)
QUOR_FORWARD_REPLY(processRPLWHOWASUSER, eventRPLWHOWASUSER)
QUOR_FORWARD_REPLY(processRPLWHOISCHANOP, eventRPLWHOISCHANOP)
QUOR_FORWARD_REPLY(processRPLWHOISIDLE, eventRPLWHOISIDLE)
QUOR_FORWARD_REPLY(processRPLENDOFWHOIS, eventRPLENDOFWHOIS)
QUOR_FORWARD_REPLY(processRPLWHOISCHANNELS, eventRPLWHOISCHANNELS)
QUOR_FORWARD_REPLY(processRPLENDOFWHOWAS, eventRPLENDOFWHOWAS)
#undef QUOR_FORWARD_REPLY

bool IRCParser::processRPLWHOISSSL(const IRCTokens& tokens)
{
    postWordedReply(m_connection, tokens);
    return true;
}

bool IRCParser::processRPLWHOISREGNICK(const IRCTokens& tokens)
{
    postWordedReply(m_connection, tokens);
    return true;
}

bool IRCParser::processRPLISON(const IRCTokens& tokens)
{
    if (tokens.size() < 4)
        return true;
    QStringList nicks;
    for (QStringView word : qTokenize(tokens.last(), u' ')) {
        if (!word.isEmpty())
            nicks.append(word.toString());
    }
    m_connection->eventRPLISON(nicks);
    return true;
}

bool IRCParser::processRPLUSERHOST(const IRCTokens& tokens)
{
    if (tokens.size() < 4)
        return true;
    const QString& reply = tokens.at(3);
    // The notify list's own poll asks with USERHOST too: its answers are filed there.
    IRCNotifyService* notify = IRCEngineServices::notifyService();
    if (notify && notify->handleUserHost(m_connection, reply))
        return true;
    // Entries "nick=+user@host": "*" after the nick marks an operator, "-" an away user. Each
    // entry's flags are its own.
    for (QStringView entry : qTokenize(reply, u' ')) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0)
            continue;
        QStringView nick = entry.left(equals);
        const bool ircOp = nick.endsWith(u'*');
        if (ircOp)
            nick.chop(1);
        if (nick.isEmpty())
            continue;
        QStringView userhost = entry.mid(equals + 1);
        bool away = false;
        // A server that leaves the sign out still gives the whole address.
        if (userhost.startsWith(u'-') || userhost.startsWith(u'+')) {
            away = userhost.startsWith(u'-');
            userhost = userhost.mid(1);
        }
        m_connection->eventUSERHOST(nick.toString(), userhost.toString(), away, ircOp);
    }
    return true;
}

bool IRCParser::processRPLINVITING(const IRCTokens& tokens)
{
    if (!m_haltedMessage)
        m_connection->eventRPLINVITING(tokens.at(4), tokens.at(3));
    return true;
}
