// The numeric replies about channels: WHO, NAMES, the channel list, modes, creation time and
// topic, and the ban, exception and invite lists. Replies to the channel's own requests are filed
// into the model silently; the user's own requests are shown. Connection thread.
#include "IRCParser.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IRCReplyFields.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// The channel (or query) of this connection named by a reply's token; null when none is open.
IRCChannelPtr openChannel(const IRCConnection* connection, const QString& name)
{
    return name.isEmpty() ? nullptr : connection->channelOrQueryWithName(name);
}

bool holdsMask(const QStringList& list, const QString& mask)
{
    return list.contains(mask, Qt::CaseInsensitive);
}

void postChannelNotification(const QString& name, IRCChannel* channel)
{
    NotificationCenter::defaultCenter()->postOnMainThread(name, channel);
}

// A WHO reply's member status, away state and address.
void applyWhoFlags(IRCUser& user, const QString& flags)
{
    for (const QChar flag : flags) {
        switch (flag.unicode()) {
        case u'!': user.setChanAdmin(true); break;
        case u'*': user.setIRCOp(true); break;
        case u'+': user.setVoice(true); break;
        case u'-': user.setUserOp(true); break;
        case u'@': user.setChanOp(true); break;
        case u'~': user.setChanOwner(true); break;
        case u'G': user.setAway(true); break;
        case u'H': user.setAway(false); break;
        default: break;
        }
    }
}

} // namespace

// --- WHO ---------------------------------------------------------------------------------------------

bool IRCParser::processRPLWHOREPLY(const IRCTokens& tokens)
{
    const QString& channelName = tokens.at(3);
    const QString& user = tokens.at(4);
    const QString& host = tokens.at(5);
    const QString& nick = tokens.at(7);
    const QString& flags = tokens.at(8);
    // "hops real name": a reply without the count holds the real name alone.
    const QString& field = tokens.at(9);
    std::optional<int> hops;
    std::optional<QString> realname;
    if (!field.isEmpty() && field.at(0) >= u'0' && field.at(0) <= u'9') {
        hops = int(std::clamp<qint64>(IRCReplyFields::leadingNumber(field), 0, INT_MAX));
        if (const qsizetype space = field.indexOf(u' '); space >= 0)
            realname = field.mid(space + 1);
    } else if (tokens.size() > 9) {
        realname = field;
    }
    if (isOwnNick(nick) && !user.isEmpty() && !host.isEmpty())
        m_connection->setOwnUserHost(user + u'@' + host);
    IRCChannelPtr context = openChannel(m_connection, channelName);
    if (context && !nick.isEmpty()) {
        const QString userhost = user + u'@' + host;
        context->updateUser(nick, [&](IRCUser& member) {
            applyWhoFlags(member, flags);
            member.setUserHost(userhost);
            if (realname)
                member.setRealname(*realname);
            if (hops)
                member.setHopcount(*hops);
        });
    }
    if (!context)
        context = m_connection->removedChannelWithName(channelName);
    // The channel's own WHO: the members are up to date, nothing is shown.
    if (context && context->waitForUsersInfo())
        return true;
    const QString name = realname.value_or(QString());
    if (IRCEngineServices::fireEvent(QStringLiteral("OnWho"), m_connection,
                                     [&] { return QStringList{channelName, nick, user, host, name}; }))
        m_haltedMessage = true;
    if (!m_haltedMessage) {
        m_connection->postMessage(QStringLiteral("%1 %2 %3 %4@%5 (%6)")
                                      .arg(channelName, IRCReplyFields::column(nick, 9),
                                           IRCReplyFields::column(flags, 3), user, host, name),
                                  m_connection->realIRCHostName(), QRMessage::Server, m_connection, false);
    }
    return true;
}

bool IRCParser::processRPLENDOFWHO(const IRCTokens& tokens)
{
    const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3));
    if (!channel || !channel->waitForUsersInfo())
        return true;
    channel->endWaitForUsersInfo();
    if (!channel->channelIsSynchronized())
        channel->checkSynchronization();
    postChannelNotification(IRCChannel::UsersDidChange, channel.get());
    return true;
}

// --- NAMES -----------------------------------------------------------------------------------------------

bool IRCParser::processNAMREPLY(const IRCTokens& tokens)
{
    const QString& kind = tokens.at(3);
    const QString& channelName = tokens.at(4);
    const QString& names = tokens.at(5);
    const IRCChannelPtr channel = openChannel(m_connection, channelName);
    if (channel && channel->waitForNames()) {
        channel->eventNAMREPLY(names, kind.isEmpty() ? QChar() : kind.at(0));
        return true;
    }
    if (IRCEngineServices::fireEvent(QStringLiteral("OnNames"), m_connection,
                                     [&] { return QStringList{channelName, names}; }))
        m_haltedMessage = true;
    if (m_haltedMessage)
        return true;
    QString word;
    if (kind == QLatin1String("@"))
        word = IRCConnection::tr("Secret");
    else if (kind == QLatin1String("*"))
        word = IRCConnection::tr("Private");
    else if (kind == QLatin1String("="))
        word = IRCConnection::tr("Public");
    postReplyLine(QStringLiteral("%1: %2 %3").arg(word, channelName, names));
    return true;
}

bool IRCParser::processENDOFNAMES(const IRCTokens& tokens)
{
    const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3));
    if (channel && channel->waitForNames())
        channel->eventENDOFNAMES();
    return true;
}

// --- The channel list ------------------------------------------------------------------------------------

bool IRCParser::processRPLLISTSTART(const IRCTokens&)
{
    return true;
}

bool IRCParser::processRPLLIST(const IRCTokens& tokens)
{
    if (!m_connection->waitForChannelsList())
        return true;
    // Not waiting: the entries of one read reach the list window together, in the order they came
    // (a network lists tens of thousands of channels), and the end notice after them.
    NotificationCenter::defaultCenter()->postOnMainThread(IRCConnection::ChannelEntryDidReceiving, m_connection,
                                                          {{QStringLiteral("Tokens"), tokens.toStringList()}});
    return true;
}

bool IRCParser::processRPLLISTEND(const IRCTokens&)
{
    if (!m_connection->waitForChannelsList())
        return true;
    m_connection->setWaitForChannelsList(false);
    NotificationCenter::defaultCenter()->postOnMainThread(IRCConnection::ChannelListDidEnd, m_connection);
    return true;
}

// --- Modes, creation time, topic ----------------------------------------------------------------------

bool IRCParser::processRPLCHANNELMODESIS(const IRCTokens& tokens)
{
    const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3));
    if (channel && channel->waitForChannelModes()) {
        channel->eventRPLCHANNELMODESIS(tokens);
        return true;
    }
    if (!m_haltedMessage) {
        postReplyLine(IRCConnection::tr("Mode for the channel %1 is \"%2\"")
                          .arg(tokens.at(3), IRCReplyFields::joinedFrom(tokens, 4)));
    }
    return true;
}

bool IRCParser::processRPLCREATIONTIME(const IRCTokens& tokens)
{
    if (tokens.size() < 5)
        return true;
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3)))
        channel->eventRPLCREATIONTIME(IRCReplyFields::leadingNumber(tokens.last()));
    return true;
}

bool IRCParser::processRPLTOPIC(const IRCTokens& tokens)
{
    // A topic set encrypted is shown as a topic change is: decrypted with the channel's engine.
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3)))
        channel->eventRPLTOPIC(decryptText(tokens.at(4), channel.get()));
    return true;
}

bool IRCParser::processRPLTOPICWHOTIME(const IRCTokens& tokens)
{
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3)))
        channel->eventRPLTOPICWHOTIME(tokens.at(4), IRCReplyFields::leadingNumber(tokens.at(5)));
    return true;
}

// --- Ban, exception and invite lists -----------------------------------------------------------------
// An entry adds its mask to the open channel's list, unless the list already holds it (ignoring
// case): the channel's own request empties the list first, but a user's repeated "MODE #c +b"
// would otherwise grow it with copies.

bool IRCParser::processRPLINVITELIST(const IRCTokens& tokens)
{
    const QString& mask = tokens.at(4);
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3))) {
        if (!holdsMask(channel->inviteList(), mask))
            channel->addInvite(mask);
        return true;
    }
    postReplyLine(IRCConnection::tr("Invite for: %1").arg(mask));
    return true;
}

bool IRCParser::processRPLEXCEPTLIST(const IRCTokens& tokens)
{
    const QString& mask = tokens.at(4);
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3))) {
        if (!holdsMask(channel->exceptionList(), mask))
            channel->addException(mask);
        return true;
    }
    postReplyLine(IRCConnection::tr("Exception for: %1").arg(mask));
    return true;
}

bool IRCParser::processRPLBANLIST(const IRCTokens& tokens)
{
    const QString& mask = tokens.at(4);
    const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3));
    if (channel) {
        if (!holdsMask(channel->banList(), mask))
            channel->addBan(mask);
        if (channel->waitForBanList())
            return true;
    }
    postReplyLine(IRCConnection::tr("Ban for: %1").arg(mask));
    return true;
}

bool IRCParser::processRPLENDOFINVITELIST(const IRCTokens& tokens)
{
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3))) {
        channel->setWaitForInviteList(false);
        postChannelNotification(IRCChannel::ChannelModeDidChange, channel.get());
    }
    return true;
}

bool IRCParser::processRPLENDOFEXCEPTLIST(const IRCTokens& tokens)
{
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3))) {
        channel->setWaitForBanExceptions(false);
        postChannelNotification(IRCChannel::ChannelModeDidChange, channel.get());
    }
    return true;
}

bool IRCParser::processRPLENDOFBANLIST(const IRCTokens& tokens)
{
    if (const IRCChannelPtr channel = openChannel(m_connection, tokens.at(3))) {
        channel->setWaitForBanList(false);
        postChannelNotification(IRCChannel::ChannelModeDidChange, channel.get());
    }
    return true;
}

bool IRCParser::processRPLHOSTHIDDEN(const IRCTokens& tokens)
{
    // ":server 396 nick host :is now your displayed host"
    if (tokens.size() > 4 && isOwnNick(tokens.at(2)))
        m_connection->setOwnHost(tokens.at(3));
    return false;
}
