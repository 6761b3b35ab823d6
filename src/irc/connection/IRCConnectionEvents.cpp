// The server events of the own session that concern other users or the server's traffic: PING
// and PONG, nick changes and quits, the own kick, invitations, WALLOPS, actions handed over by
// the parser, and the own user modes. Also the state these events keep and the helpers all the
// event handlers share. Connection thread, except the state accessors.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "IRCQuery.h"
#include "IRCTokens.h"
#include "NotificationCenter.h"
#include "QRAppServices.h"
#include "QRCFSocket.h"
#include "QRFlood.h"
#include "QRIgnore.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

// An observer has to use exactly these strings. The first three are posted by the handlers below,
// which run on the connection's thread, so they go through postOnMainThread.
const QString IRCConnection::YourModeDidChange = QStringLiteral("YourModeDidChange");
const QString IRCConnection::YourNickDidChange = QStringLiteral("YourNickDidChange");
const QString IRCConnection::QueryDidRename = QStringLiteral("QueryDidRename");
const QString IRCConnection::ChannelEntryDidReceiving = QStringLiteral("ChannelEntryDidReceiving");
const QString IRCConnection::ChannelListDidEnd = QStringLiteral("ChannelListDidEnd");

namespace {

// The date as the PING lines show it: "2026-12-12 13:14:15 +0000".
QString dateDescription()
{
    // The offset is quoted text, not a computed value. It is right only because the time is taken
    // in UTC, so a change to local time would have to change it too.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"));
}

} // namespace

// --- State -------------------------------------------------------------------------------------

#define QUOR_EVENT_TEXT(Type, getter, setter, member)                                                \
    Type IRCConnection::getter() const                                                               \
    {                                                                                                \
        QMutexLocker lock(&m_stateMutex);                                                            \
        return member;                                                                               \
    }                                                                                                \
    void IRCConnection::setter(const Type& value)                                                    \
    {                                                                                                \
        QMutexLocker lock(&m_stateMutex);                                                            \
        member = value;                                                                              \
    }
// Each of these lines expands to a getter and a setter that hold m_stateMutex. The getter returns
// a copy made under the lock, so another thread can read while a handler writes. A read followed
// by a write is still two separate steps.
QUOR_EVENT_TEXT(QDateTime, serverTime, setServerTime, m_serverTime)
QUOR_EVENT_TEXT(QString, uniqueID, setUniqueID, m_uniqueID)
QUOR_EVENT_TEXT(QString, lastIsOnUser, setLastIsOnUser, m_lastIsOnUser)
QUOR_EVENT_TEXT(QString, lastInvitedChannel, setLastInvitedChannel, m_lastInvitedChannel)
QUOR_EVENT_TEXT(QString, lastRecvNick, setLastRecvNick, m_lastRecvNick)
QUOR_EVENT_TEXT(QString, redirect, setRedirect, m_redirect)
#undef QUOR_EVENT_TEXT

void IRCConnection::resetServerEventState()
{
    m_invisible.store(false);
    m_ircOperator.store(false);
    m_notices.store(false);
    m_wallops.store(false);
    m_awayStart.store(0);
    // The members are cleared directly because the setters would take this same mutex again. The
    // flags above are stored without it. The server time, the unique ID and m_lastIsOnUser are
    // left as they are.
    QMutexLocker lock(&m_stateMutex);
    m_lastInvitedChannel.clear();
    m_lastRecvNick.clear();
    m_redirect.clear();
}

// --- Helpers -----------------------------------------------------------------------------------

bool IRCConnection::haltedMessage() const
{
    // The flag lives in the parser. Without a parser it reads as false, so lines are shown, and
    // setHaltedMessage does nothing.
    const IRCParser* lineParser = parser();
    return lineParser && lineParser->haltedMessage();
}

void IRCConnection::setHaltedMessage(bool halted)
{
    if (IRCParser* lineParser = parser())
        lineParser->setHaltedMessage(halted);
}

// Raises the halted flag when the event asks for it but never lowers it. A halt from an earlier
// event therefore stays in force until someone clears it, and a handler that wants a fresh answer
// must call setHaltedMessage(false) first, as the nick change and the quit do.
bool IRCConnection::fireHaltingEvent(const QString& type, QRContext* context, IRCEventParams params)
{
    if (!IRCEngineServices::fireEvent(type, context, params))
        return false;
    setHaltedMessage(true);
    return true;
}

void IRCConnection::postServerLine(const QString& text)
{
    postMessage(text, realIRCHostName(), QRMessage::Server, this, false);
}

bool IRCConnection::isIgnoredCrap(const QString& prefix) const
{
    // Only a result of exactly 1 counts as ignored. An empty prefix names nobody and is never
    // ignored.
    return !prefix.isEmpty() && ignoreManager()->isIgnoredNick(prefix, QRIgnore::Crap) == 1;
}

// --- PING and PONG -----------------------------------------------------------------------------

void IRCConnection::eventPING(const QString& argument, const QString& prefix)
{
    // The server is answered whatever the ignore list says: an ignore mask that matches the
    // server must not get us dropped for a ping timeout. The ignore hides the event and the line.
    // A PING read from the transport was answered as it arrived (answerAhead).
    const QRCFSocket* transport = socket();
    // The check keeps the server from getting a second PONG for the same line. Without a transport
    // to ask, the answer is attempted anyway.
    if (!transport || !transport->lineAnsweredAhead())
        sendPONG(argument);
    if (prefix.isNull() || isIgnoredCrap(prefix))
        return;
    fireHaltingEvent(QStringLiteral("OnPing"), this, [&] { return QStringList{prefix, argument}; });
    // Asked after the event has fired, so that a handler of OnPing can keep this line out of the
    // window.
    if (QuorPreferences::sharedPreferences()->showPing() && !haltedMessage())
        postServerLine(tr("[SEND PONG %1, %2]").arg(dateDescription(), argument));
}

void IRCConnection::eventPONG(const QString& argument, const QString& prefix)
{
    // The reply to our own lag check: a ping must be out, its answer not yet in, and the text must
    // carry the marker. It ends here, before the ignore list, the event and the window line. If
    // one of the three conditions fails, the PONG is treated like any other.
    if (lagPingSent() && !lagPingRecv() && argument.contains(QLatin1String("LAGCHECK"))) {
        calcLag();
        NotificationCenter::defaultCenter()->postOnMainThread(ServerLagDidReceive, this);
        return;
    }
    if (prefix.isNull() || isIgnoredCrap(prefix))
        return;
    fireHaltingEvent(QStringLiteral("OnPong"), this, [&] { return QStringList{prefix, argument}; });
    if (QuorPreferences::sharedPreferences()->showPing() && !haltedMessage())
        postServerLine(tr("[RECEIVED PONG %1, %2]").arg(dateDescription(), argument));
}

// --- Other users: nick changes and quits -------------------------------------------------------------

void IRCConnection::eventNewNick(const QString& oldPrefix, const QString& newNick)
{
    const QString oldNick = QuorExtension::nickPart(oldPrefix);
    if (oldNick.isEmpty() || newNick.isEmpty())
        return;
    // The own nick is updated before the contexts are walked, so the events and lines below
    // already run with the new one. The method then goes on, because the own entry in each channel
    // has to be renamed as well.
    if (oldNick.compare(nickname(), Qt::CaseInsensitive) == 0) {
        setNickname(newNick);
        NotificationCenter::defaultCenter()->postOnMainThread(YourNickDidChange, this);
        fireHaltingEvent(QStringLiteral("OnMeNickChange"), this, [&] { return QStringList{oldPrefix, newNick}; });
    }
    const bool ignored = isIgnoredCrap(oldPrefix);
    for (const IRCChannelPtr& context : channelsAndQueries()) {
        if (!context->hasUser(oldNick))
            continue;
        if (!ignored) {
            // Cleared for each context, since a halt would otherwise carry over to the next. With
            // the user in #a and #b, a handler that halts the event for #a hides the line there,
            // and #b still decides for itself. This also clears a halt left by OnMeNickChange.
            setHaltedMessage(false);
            fireHaltingEvent(QStringLiteral("OnNickChange"), context.get(), [&] {
                return QStringList{context->contextName(), oldPrefix, newNick};
            });
            if (!haltedMessage())
                postMessage(tr("%1 is now known as %2")
                                .arg(QuorExtension::isolatedText(oldNick), QuorExtension::isolatedText(newNick)),
                            oldNick, QRMessage::Nick, context.get(), false);
        }
        // Done for ignored users too: the ignore hides the event and the line, but the member list
        // must follow the server. It comes last, so the event and the line are handled while the
        // context still knows the old nick.
        context->eventNewNick(oldPrefix, newNick);
    }
    if (const std::shared_ptr<IRCQuery> query = queryWithName(oldNick)) {
        // The query takes the new name, so that a later lookup by that nick finds it. The old name
        // has to travel in the notification, because the object no longer holds it.
        query->setContextName(newNick);
        NotificationCenter::defaultCenter()->postOnMainThread(
            QueryDidRename, this,
            {{QStringLiteral("Channel"), QVariant::fromValue(static_cast<QObject*>(query.get()))},
             {QStringLiteral("OldName"), oldNick}},
            false);
    }
    // The flood records follow the user to the new nick; a quit removes them instead.
    m_floods.renameAll(oldNick, newNick);
}

void IRCConnection::eventUserQuit(const QString& prefix, const QString& comment)
{
    const QString nick = QuorExtension::nickPart(prefix);
    const bool ignored = isIgnoredCrap(prefix);
    // OnQuit fires once for the connection, not once per context as OnNickChange does. The flag is
    // therefore cleared only here, and one halt hides the quit line in every context.
    if (!ignored) {
        setHaltedMessage(false);
        fireHaltingEvent(QStringLiteral("OnQuit"), this, [&] { return QStringList{prefix, comment}; });
    }
    const QList<IRCChannelPtr> contexts = channelsAndQueries();
    // Played once per quit, however many contexts the user was in.
    if (!contexts.isEmpty()) {
        if (QRAppServices* services = quor())
            services->playSoundForType(QStringLiteral("Quit"));
    }
    for (const IRCChannelPtr& context : contexts) {
        // The name comparison lets in the query with this user, even when its user list does not
        // hold the nick.
        if (!context->hasUser(nick) && context->contextName().compare(nick, Qt::CaseInsensitive) != 0)
            continue;
        // Posted without waiting (as a part is): it still reaches the window before the users
        // change that the member's removal posts.
        if (!ignored && !haltedMessage())
            postMessage(tr("%1 quit (%2)").arg(QuorExtension::isolatedText(nick), QuorExtension::isolatedText(comment)),
                        nick, QRMessage::Quit, context.get());
        // Runs whether or not the line was shown, so an ignored user or a halted event leaves no
        // stale member behind.
        context->eventUserQuit(prefix);
    }
    removeAllFloodForNick(nick);
}

// --- Own kick, actions, invitations, WALLOPS ---------------------------------------------------

void IRCConnection::eventChannelKick(const QString& channel, const QString& kicker, const QString& comment)
{
    const IRCChannelPtr context = channelWithName(channel);
    if (!context)
        return;
    // Lowered first, so that everything below already runs with the channel marked as left.
    context->setIsJoined(false);
    // What the join asked for and is still queued would only be refused now.
    dropRequestsForChannels(context->contextName());
    // Out of the channel, the user is no longer one of its members, and the server no longer
    // tells of the others (a member's quit or new nick does not reach this connection): the
    // users list is emptied rather than left to show who may have gone since.
    QStringList members;
    // The nicks are collected before anything is removed, so the users are not changed while they
    // are being walked. The same list then serves as the content of one notification for all of
    // them, which is skipped when there was nobody to remove.
    for (const IRCUser& user : context->users())
        members.append(user.nick());
    for (const QString& nick : std::as_const(members))
        context->removeUser(nick);
    if (!members.isEmpty())
        NotificationCenter::defaultCenter()->postOnMainThread(IRCChannel::UsersDidChange, context.get(),
                                                              {{QStringLiteral("Nicks"), members}}, false);
    const QString name = context->contextName();
    // The flag is not cleared here, so a halt already set for this line counts. It hides only the
    // sound and the kick message; emptying the list and rejoining do not depend on it.
    if (!haltedMessage()) {
        if (QRAppServices* services = quor())
            services->playSoundForType(QStringLiteral("Kick"));
        postMessage(tr("You have been kicked off channel %1 by %2 (%3)")
                        .arg(QuorExtension::isolatedText(name),
                             QuorExtension::isolatedText(QuorExtension::nickPart(kicker)),
                             QuorExtension::isolatedText(comment)),
                    name, QRMessage::Kick, nullptr, false);
    }
    // The rejoin has to come after dropRequestsForChannels, or the requests of the new join could
    // be swept away with the old ones. The stored key is sent along, since a channel with a key
    // would refuse a join without it.
    if (QuorPreferences::sharedPreferences()->autoRejoinOnKick()) {
        postMessage(tr("Performing rejoin on channel %1").arg(name), nickname(), QRMessage::Client, nullptr, false);
        sendJOIN(name, context->channelKey());
    }
}

void IRCConnection::eventCTCPACTION(const QString& text, const QString& prefix)
{
    if (!haltedMessage())
        postMessage(text, QuorExtension::nickPart(prefix), QRMessage::Action, this, false);
}

void IRCConnection::eventINVITE(const QString& channel, const QString& prefix)
{
    // Both values are stored before the halt is checked, so the last invitation is remembered even
    // when no sheet is shown.
    setLastInvitedChannel(channel);
    setLastRecvNick(prefix);
    if (haltedMessage())
        return;
    const QString nick = QuorExtension::nickPart(prefix);
    // Nothing is joined here. The sheet carries the channel and the nick, so that whoever handles
    // the answer has what it needs.
    postSheet({{QStringLiteral("Code"), 1001},
               {QStringLiteral("Title"), tr("Channel invite")},
               {QStringLiteral("Message"), tr("%1 has invited you to join the %2 channel!").arg(nick, channel)},
               {QStringLiteral("DefAnswer"), tr("Accept")},
               {QStringLiteral("AltAnswer"), tr("Refuse")},
               {QStringLiteral("Channel"), channel},
               {QStringLiteral("Users"), nick}});
}

void IRCConnection::eventRPLINVITING(const QString& channel, const QString& nick)
{
    // Only informs the user that the server passed the own invitation on, so no answer buttons are
    // given. The code is a string here, while the sheet for a received invitation uses a number.
    postSheet({{QStringLiteral("Code"), QStringLiteral("341")},
               {QStringLiteral("Title"), tr("Channel invite")},
               {QStringLiteral("Message"), tr("Inviting %1 to join %2.").arg(nick, channel)}});
}

void IRCConnection::eventWALLOPS(const QString& text, const QString& prefix)
{
    postMessage(text, QuorExtension::nickPart(prefix), QRMessage::Notice, this, false);
}

// --- Own user modes -----------------------------------------------------------------------------

void IRCConnection::eventModes(const IRCTokens& tokens, bool quiet)
{
    const QString& modes = tokens.at(3);
    // A string without a sign clears what it names.
    bool add = false;
    // A sign holds for all letters up to the next one: "+iw-o" sets invisible and wallops and
    // clears operator. Letters without a case change nothing here but still appear in the event
    // and the posted line.
    for (const QChar letter : modes) {
        switch (letter.unicode()) {
        case u'+': add = true; break;
        case u'-': add = false; break;
        case u'i': setInvisible(add); break;
        case u'o': setIRCOperator(add); break;
        case u's': setNotices(add); break;
        case u'w': setWallops(add); break;
        default: break;
        }
    }
    if (modes.isEmpty())
        return;
    // Sent even when quiet is set, so observers learn of each change; quiet holds back only the
    // event, the sound and the line.
    NotificationCenter::defaultCenter()->postOnMainThread(YourModeDidChange, this);
    if (quiet)
        return;
    // The flag is not cleared beforehand, so a halt already in force also silences the sound and
    // the line.
    fireHaltingEvent(QStringLiteral("OnUserMode"), this, [&] { return QStringList{modes}; });
    if (haltedMessage())
        return;
    if (QRAppServices* services = quor())
        services->playSoundForType(QStringLiteral("UserMode"));
    postMessage(tr("Your user modes are %1").arg(modes), realIRCHostName(), QRMessage::Mode, this, false);
}
