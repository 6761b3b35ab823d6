// What the server tells a channel: names, topic, joins, parts, kicks, nick changes, quits and
// messages. Each operation changes the model first, then announces the change, then (unless a
// script halted the line) plays its sound and shows its line.
#include "IRCChannel.h"

#include "IRCConnection.h"
#include "IRCParser.h"
#include "QRMessage.h"
#include "IRCServerCapabilities.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QDateTime>
#include <QStringTokenizer>

using QuorExtension::isolatedText;

void IRCChannel::eventNAMREPLY(const QString& names, QChar type)
{
    if (type == u'=') {
        setPrivateChannel(false);
        setSecretChannel(false);
    } else if (type == u'@') {
        setSecretChannel(true);
    } else if (type == u'*') {
        setPrivateChannel(true);
    }
    IRCConnection* owner = connection();
    const QString prefixes = owner ? owner->isupport().value(QStringLiteral("ModePrefixes"))
                                   : IRCServerCapabilities::defaults().value(QStringLiteral("ModePrefixes"));
    // Walked in place: a reply of hundreds of names makes no list of its own.
    QMutexLocker lock(&m_mutex);
    for (QStringView entry : qTokenize(names, u' ')) {
        if (!entry.isEmpty())
            addUserLocked(entry, prefixes);
    }
}

void IRCChannel::eventENDOFNAMES()
{
    if (m_waitForNames.exchange(false, std::memory_order_acq_rel)) {
        captureChannelData();
        setWaitForChannelModes(true);
        if (IRCConnection* owner = connection())
            owner->sendRequest(QStringLiteral("MODE ") + contextName());
        retrieveBanList();
        retrieveBanExceptionList();
        retrieveInviteList();
    }
    post(UserDidAdded);
}

void IRCChannel::eventRPLTOPIC(const QString& topic)
{
    setTopic(topic);
    show(tr("Topic for channel is: %1").arg(isolatedText(topic)), QString(), QRMessage::Topic);
}

void IRCChannel::eventRPLTOPICWHOTIME(const QString& setter, qint64 seconds)
{
    const QString nick = QuorExtension::nickPart(setter);
    {
        QMutexLocker lock(&m_mutex);
        m_topicBy = nick;
        m_topicDate = double(seconds);
    }
    const QString date = QuorExtension::stringWithTime(seconds, QStringLiteral("%a, %d %B %Y %H:%M:%S %Z"));
    show(tr("Topic was set on %1 by %2").arg(date, isolatedText(nick)), nick, QRMessage::Topic);
    post(TopicDidChange);
}

void IRCChannel::eventRPLCREATIONTIME(qint64 seconds)
{
    QMutexLocker lock(&m_mutex);
    m_creationTime = double(seconds);
}

void IRCChannel::eventUserJoin(const QString& nick, const QString& userhost)
{
    {
        QMutexLocker lock(&m_mutex);
        IRCUser* user = insertUserLocked(nick);
        if (!user)
            return;
        user->setUserHost(userhost);
        m_lastJoiner = nick;
    }
    post(UserDidAdded, {{QStringLiteral("Nick"), nick}});
    if (halted())
        return;
    playSound(QStringLiteral("Join"));
    const QString name = contextName();
    if (QuorPreferences::sharedPreferences()->showUserAddress())
        show(tr("%1 (%2) has joined %3").arg(isolatedText(nick), isolatedText(userhost), isolatedText(name)), nick,
             QRMessage::Join);
    else
        show(tr("%1 has joined %2").arg(isolatedText(nick), isolatedText(name)), nick, QRMessage::Join);
}

void IRCChannel::eventUserLeave(const QString& nick, const QString& userhost, const QString& comment)
{
    // The line is posted without waiting for the window: it reaches the main thread before the
    // users change posted after it, and its display never looks the leaving member up (its
    // gutter shows the line prefix, not the member's status). A connection thread that waited
    // here would stall on every part of a busy channel.
    if (!halted()) {
        playSound(QStringLiteral("Leave"));
        const QString name = contextName();
        if (QuorPreferences::sharedPreferences()->showUserAddress())
            show(tr("%1 (%2) has left %3 (%4)")
                     .arg(isolatedText(nick), isolatedText(userhost), isolatedText(name), isolatedText(comment)),
                 nick, QRMessage::Leave);
        else
            show(tr("%1 has left %2 (%3)").arg(isolatedText(nick), isolatedText(name), isolatedText(comment)), nick,
                 QRMessage::Leave);
    }
    removeUser(nick);
    post(UsersDidChange, {{QStringLiteral("Nicks"), QStringList{nick}}});
}

void IRCChannel::eventUserKick(const QString& victim, const QString& kicker, const QString& comment)
{
    const QString nick = QuorExtension::nickPart(victim);
    if (!halted()) {
        playSound(QStringLiteral("Kick"));
        show(tr("%1 has been kicked off by %2 (%3)")
                 .arg(isolatedText(nick), isolatedText(QuorExtension::nickPart(kicker)), isolatedText(comment)),
             nick, QRMessage::Kick);
    }
    removeUser(nick);
    post(UsersDidChange, {{QStringLiteral("Nicks"), QStringList{nick}}});
}

void IRCChannel::eventNewNick(const QString& oldAddress, const QString& newNick)
{
    if (newNick.isEmpty())
        return;
    const QString oldNick = QuorExtension::nickPart(oldAddress);
    {
        QMutexLocker lock(&m_mutex);
        if (!m_usersByNick.find(oldNick))
            return;
        // The server gives the nick to this member: a stale entry still holding it goes (before
        // the member's slot is read: a removal may close up the list).
        if (!IRCNickKey::sameFoldedText(newNick, oldNick) && m_usersByNick.find(newNick))
            removeUserLocked(newNick);
        const IRCChannelNickIndex::Entry member = m_usersByNick.take(oldNick);
        member.user->setNick(newNick);
        member.user->setUserHost(QuorExtension::userhostPart(oldAddress));
        m_usersByNick.insert(member.user, member.position);
    }
    // The new nick first: a view finds the member under it and moves its row.
    post(UsersDidChange, {{QStringLiteral("Nicks"), QStringList{newNick, oldNick}}});
}

void IRCChannel::eventChangeTopic(const QString& topic, const QString& setter)
{
    const QString nick = QuorExtension::nickPart(setter);
    {
        QMutexLocker lock(&m_mutex);
        if (!topic.isNull())
            m_topic = topic;
        m_topicBy = nick;
    }
    post(TopicDidChange);
    if (halted())
        return;
    const QString line = tr("Topic changed to:") + QStringLiteral(" \"") + isolatedText(topic) + u'"' + QChar(0x0F) + u' '
        + tr("by") + u' ' + isolatedText(nick);
    show(line, nick, QRMessage::Topic);
}

void IRCChannel::eventUserQuit(const QString& address)
{
    const QString nick = QuorExtension::nickPart(address);
    removeUser(nick);
    post(UsersDidChange, {{QStringLiteral("Nicks"), QStringList{nick}}});
}

void IRCChannel::eventPRIVMSG(const QString& text, QStringView nick, QStringView userhost)
{
    showSaid(text, nick, userhost, QRMessage::Standard, true);
}

void IRCChannel::eventCTCPACTION(const QString& text, const QString& from)
{
    const QuorExtension::AddressPartViews parts = QuorExtension::nickAndUserhostPartViews(from);
    showSaid(text, parts.nick, parts.userhost.value_or(QStringView()), QRMessage::Action, false);
}

void IRCChannel::checkSynchronization()
{
    m_channelIsSynchronized.store(true, std::memory_order_release);
    const Statistics stats = statistics();
    const qint64 joined = stats.joinTime.seconds * 1000000 + stats.joinTime.microseconds;
    const qint64 elapsed = std::max<qint64>(0, (QDateTime::currentMSecsSinceEpoch() * 1000 - joined) / 1000);
    // Three digits of milliseconds: 1.050 s is not "1.50".
    const QString time = QString::asprintf("%lld.%03lld", elapsed / 1000, elapsed % 1000);
    const QChar bold(0x02);
    show(bold + tr("Channel synchronized in %1 seconds").arg(time) + bold, QString(), QRMessage::Client);
}
