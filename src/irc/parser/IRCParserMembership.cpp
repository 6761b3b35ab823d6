// Joins, parts, kicks, nick changes, topics, invitations, modes, quits and wallops. The channel
// model changes in every case; the ignore list decides only what the user and the scripts hear of
// it, so an ignored member still comes and goes in the member list.
#include "IRCParser.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "QRFloodTable.h"
#include "QRIgnore.h"
#include "QRMessage.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

namespace {

// The parameters from index on, joined by single spaces ("" when there are none). An empty
// result is null, as QStringList::join gives it.
QString parametersFrom(const IRCTokens& tokens, qsizetype index)
{
    // One parameter (a trailing comment, the usual case) is its token as it is: no list, no copy.
    if (index >= 0 && tokens.size() - index == 1) {
        const QString& only = tokens.at(index);
        return only.isEmpty() ? QString() : only;
    }
    return tokens.toStringList().mid(index).join(u' ');
}

// The trailing parameter, "" when the line has no parameter at all (never the command word).
QString lastParameter(const IRCTokens& tokens)
{
    return tokens.size() > 2 ? tokens.last() : QString();
}

// The status a server announces after byte 7 in a JOIN.
void giveJoinStatus(IRCChannel& channel, QChar status, const QString& nick)
{
    switch (status.unicode()) {
    case u'a': channel.setChanAdminTo(true, nick); break;
    case u'h': channel.setHalfOpTo(true, nick); break;
    case u'o': channel.setOperatorTo(true, nick); break;
    case u'q': channel.setChanOwnerTo(true, nick); break;
    case u'u': channel.setUserOpTo(true, nick); break;
    case u'v': channel.setVoiceTo(true, nick); break;
    default: break;
    }
}

void countMembership(IRCChannel& channel, QRContext::Statistic counter, quint32 type)
{
    channel.increaseStatistic(counter);
    channel.setStatistic(QRContext::Statistic::LastMessageType, type);
}

} // namespace

// --- JOIN -------------------------------------------------------------------------------------

bool IRCParser::processJOIN(const IRCTokens& tokens)
{
    QString channelName = lastParameter(tokens);
    QChar status;
    const qsizetype bell = channelName.indexOf(QChar(0x07));
    if (bell >= 0) {
        if (bell + 1 < channelName.size())
            status = channelName.at(bell + 1);
        channelName.truncate(bell);
    }
    if (channelName.isEmpty())
        return true;
    if (isOwnNick(QuorExtension::nickPartView(tokens.prefix())))
        processOwnJoin(tokens.prefix(), channelName, status);
    else
        processUserJoin(tokens.prefix(), channelName, status);
    return true;
}

void IRCParser::processUserJoin(const QString& source, const QString& channelName, QChar status)
{
    const IRCChannelPtr channel = m_connection->channelWithName(channelName);
    if (!channel)
        return;
    const QString nick = QuorExtension::nickPart(source);
    const QString userhost = QuorExtension::userhostPart(source);
    // An ignored member joins silently: the channel shows no line for a halted line.
    const bool ignored = isIgnoredSource(source, QRIgnore::Crap);
    if (ignored)
        m_haltedMessage = true;
    countMembership(*channel, QRContext::Statistic::Joins, QRMessage::Join);
    channel->eventUserJoin(nick, userhost);
    giveJoinStatus(*channel, status, nick);
    m_connection->addFloodWithNick(nick, QRFloodTable::Public);
    if (ignored)
        return;
    // The channel's mode text is made only when a script listens.
    fireScriptEvent(QStringLiteral("OnJoin"), channel.get(), [&] {
        return QStringList{source, channelName, channel->channelModes()};
    });
    IRCEngineServices::runActions(IRCActions::Join, m_connection, nick, channelName, userhost, QString(),
                                  channel.get(), source, channel.get(), IRCActions::NoDisplay);
}

void IRCParser::processOwnJoin(const QString& source, const QString& channelName, QChar status)
{
    noteOwnUserHost(source);
    // Closed while its join was on its way: the part sent behind the join follows this answer.
    if (m_connection->ownJoinAnswered(channelName))
        return;
    const IRCChannelPtr channel = m_connection->eventChannelJoin(channelName);
    if (!channel)
        return;
    const QString nick = QuorExtension::nickPart(source);
    giveJoinStatus(*channel, status, nick);
    fireScriptEvent(QStringLiteral("OnMeJoin"), m_connection, [&] {
        return QStringList{channelName, channel->channelModes()};
    });
    IRCEngineServices::runActions(IRCActions::OwnJoin, m_connection, nick, channel->contextName(),
                                  QuorExtension::userhostPart(source), QString(), channel.get(), source,
                                  channel.get(), IRCActions::NoDisplay);
}

void IRCParser::noteOwnUserHost(const QString& source)
{
    // The prefix of our own line is what the server shows others of us.
    if (!isOwnNick(QuorExtension::nickPartView(source)))
        return;
    const QString userhost = QuorExtension::userhostPart(source);
    if (userhost.contains(u'@'))
        m_connection->setOwnUserHost(userhost);
}

// --- PART -------------------------------------------------------------------------------------

bool IRCParser::processPART(const IRCTokens& tokens)
{
    const QString& channelName = tokens.at(2);
    const QString comment = parametersFrom(tokens, 3);
    if (isOwnNick(QuorExtension::nickPartView(tokens.prefix())))
        processOwnPart(tokens.prefix(), channelName, comment);
    else
        processUserPart(tokens.prefix(), channelName, comment);
    return true;
}

void IRCParser::processUserPart(const QString& source, const QString& channelName, const QString& comment)
{
    const IRCChannelPtr channel = m_connection->channelWithName(channelName);
    if (!channel)
        return;
    const QString nick = QuorExtension::nickPart(source);
    const QString userhost = QuorExtension::userhostPart(source);
    const bool ignored = isIgnoredSource(source, QRIgnore::Crap);
    if (ignored)
        m_haltedMessage = true;
    countMembership(*channel, QRContext::Statistic::Leaves, QRMessage::Leave);
    if (!ignored)
        fireScriptEvent(QStringLiteral("OnLeave"), channel.get(), [&] {
            return QStringList{source, channelName, comment};
        });
    channel->eventUserLeave(nick, userhost, comment);
    m_connection->removeFloodWithNick(nick, QRFloodTable::Public);
    m_connection->removeFloodWithNick(nick, QRFloodTable::Msg);
    if (!ignored)
        IRCEngineServices::runActions(IRCActions::Part, m_connection, nick, channelName, userhost, QString(),
                                      channel.get(), source, channel.get(), IRCActions::NoDisplay);
}

void IRCParser::processOwnPart(const QString& source, const QString& channelName, const QString& comment)
{
    m_connection->partAnswered(channelName);
    const QString nick = QuorExtension::nickPart(source);
    const QString userhost = QuorExtension::userhostPart(source);
    // The usual case: the user closed the channel, which waited among the removed ones for this.
    if (const IRCChannelPtr removed = m_connection->removedChannelWithName(channelName)) {
        fireScriptEvent(QStringLiteral("OnMeLeave"), m_connection, [&] { return QStringList{channelName, comment}; });
        IRCEngineServices::runActions(IRCActions::OwnPart, m_connection, nick, removed->contextName(), userhost,
                                      QString(), removed.get(), source, removed.get(), IRCActions::NoDisplay);
        m_connection->freeRemovedChannel(removed.get());
        return;
    }
    // A part the user did not ask for from the window (the server's, a script's, a raw line):
    // the channel stays open, and is no longer joined.
    const IRCChannelPtr channel = m_connection->channelWithName(channelName);
    if (!channel || !channel->isJoined())
        return;
    fireScriptEvent(QStringLiteral("OnMeLeave"), m_connection, [&] { return QStringList{channelName, comment}; });
    channel->eventUserLeave(nick, userhost, comment);
    channel->setIsJoined(false);
    m_connection->dropRequestsForChannels(channel->contextName());
    IRCEngineServices::runActions(IRCActions::OwnPart, m_connection, nick, channel->contextName(), userhost,
                                  QString(), channel.get(), source, channel.get(), IRCActions::NoDisplay);
}

// --- KICK, NICK, QUIT -------------------------------------------------------------------------

bool IRCParser::processKICK(const IRCTokens& tokens)
{
    const QString& source = tokens.prefix();
    const QString& channelName = tokens.at(2);
    const QString& victim = tokens.at(3);
    const QString& comment = tokens.at(4);
    if (victim.isEmpty())
        return true;
    if (isOwnNick(victim)) {
        fireScriptEvent(QStringLiteral("OnMeKick"), m_connection, [&] {
            return QStringList{source, channelName, comment};
        });
        m_connection->eventChannelKick(channelName, source, comment);
        return true;
    }
    const IRCChannelPtr channel = m_connection->channelWithName(channelName);
    if (!channel)
        return true;
    fireScriptEvent(QStringLiteral("OnKick"), channel.get(), [&] {
        return QStringList{victim, source, channelName, comment};
    });
    channel->eventUserKick(victim, source, comment);
    m_connection->removeFloodWithNick(victim, QRFloodTable::Public);
    m_connection->removeFloodWithNick(victim, QRFloodTable::Msg);
    return true;
}

bool IRCParser::processNICK(const IRCTokens& tokens)
{
    const QString newNick = lastParameter(tokens);
    if (!newNick.isEmpty() && !tokens.prefix().isEmpty()) {
        noteOwnUserHost(tokens.prefix());
        m_connection->eventNewNick(tokens.prefix(), newNick);
    }
    return true;
}

bool IRCParser::processQUIT(const IRCTokens& tokens)
{
    if (!tokens.prefix().isEmpty())
        m_connection->eventUserQuit(tokens.prefix(), parametersFrom(tokens, 2));
    return true;
}

// --- TOPIC, INVITE ----------------------------------------------------------------------------

bool IRCParser::processTOPIC(const IRCTokens& tokens)
{
    const QString& source = tokens.prefix();
    const QString& channelName = tokens.at(2);
    const IRCChannelPtr channel = m_connection->channelWithName(channelName);
    if (!channel)
        return true;
    // An ignored setter still changes the topic; only the line and the event are left out.
    const bool ignored = isIgnoredSource(source, QRIgnore::Crap);
    if (ignored)
        m_haltedMessage = true;
    // Without a topic parameter the topic stays as it was (a null text changes nothing).
    const QString topic = tokens.size() > 3 ? decryptText(tokens.last(), channel.get()) : QString();
    if (!ignored)
        fireScriptEvent(QStringLiteral("OnTopic"), channel.get(), [&] {
            return QStringList{source, channelName, topic};
        });
    channel->eventChangeTopic(topic, source);
    return true;
}

bool IRCParser::processINVITE(const IRCTokens& tokens)
{
    const QString& source = tokens.prefix();
    const QString channelName = tokens.size() > 3 ? tokens.last() : QString();
    if (channelName.isEmpty())
        return true;
    const bool halted = fireScriptEvent(QStringLiteral("OnInvite"), m_connection, [&] {
        return QStringList{source, channelName};
    });
    if (halted || isIgnoredSource(source, QRIgnore::Invites))
        return true;
    if (QuorPreferences::sharedPreferences()->autoJoinInvite())
        m_connection->sendJOIN(channelName);
    else
        m_connection->eventINVITE(channelName, source);
    return true;
}

// --- MODE, WALLOPS ----------------------------------------------------------------------------

bool IRCParser::processMODE(const IRCTokens& tokens)
{
    const QString& source = tokens.prefix();
    // Nobody set it: nothing to believe.
    if (source.isEmpty())
        return true;
    const QString& target = tokens.at(2);
    IRCChannelPtr channel;
    if (!isOwnNick(target)) {
        channel = m_connection->channelWithName(target);
        if (!channel)
            return true;
    }
    // An ignored setter still changes the modes: the member list and the flags stay true to the
    // channel. Its line has no other effect: no event, no action, no sound, nothing shown.
    const bool ignored = isIgnoredSource(source, QRIgnore::Crap);
    if (channel)
        channel->eventModes(tokens, ignored);
    else
        m_connection->eventModes(tokens, ignored);
    return true;
}

bool IRCParser::processWALLOPS(const IRCTokens& tokens)
{
    const QString& source = tokens.prefix();
    QString text = lastParameter(tokens);
    if (const std::optional<QString> rest = processCTCPReply(text, source, tokens.at(2))) {
        if (rest->isEmpty())
            return true;
        text = *rest;
    }
    // Dropped, never answered: wallops mostly come from servers and operators, and an answer
    // would tell the sender they are ignored (and draw an error reply from a server name).
    if (isIgnoredSource(source, QRIgnore::Wallops))
        return true;
    m_connection->eventWALLOPS(text, source);
    return true;
}
