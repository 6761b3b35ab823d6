// The commands a connection sends: fixed lines, CTCP requests and messages.
#include "IRCConnection.h"
#include "QRCFSocket.h"
#include "TextCodec.h"

#include "IRCChannel.h"
#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <atomic>

namespace {

// One value for the whole process, not one per connection. It is atomic because the two accessors
// below take no lock.
std::atomic<double> s_lastOutgoingMessageTime{0.0};

constexpr QChar CTCPDelimiter = QChar(0x01);

// Refused never comes from here: the send methods return it themselves when they reject an
// argument before anything is written.
SendResult result(bool sent)
{
    return sent ? SendResult::Sent : SendResult::NotSent;
}

// The colon marks the last IRC argument, which may then hold spaces or be empty: "gone home"
// becomes " :gone home" and stays one argument instead of two.
QString trailing(const QString& text)
{
    return QStringLiteral(" :") + text;
}

} // namespace

double IRCConnection::lastOutgoingMessageTime()
{
    // Relaxed order is enough because the number stands alone: no other data is published along
    // with it.
    return s_lastOutgoingMessageTime.load(std::memory_order_relaxed);
}

void IRCConnection::setLastOutgoingMessageTime(double seconds)
{
    s_lastOutgoingMessageTime.store(seconds, std::memory_order_relaxed);
}

SendResult IRCConnection::sendPASS()
{
    const QString password = attribute(QStringLiteral("Password")).toString();
    // Having no password is not a failure: nothing is written, and the step still reports Sent.
    if (password.isEmpty())
        return SendResult::Sent;
    return result(sendCommand(QStringLiteral("PASS ") + password));
}

SendResult IRCConnection::sendNICK(const QString& nick)
{
    if (nick.isEmpty())
        return SendResult::Refused;
    return result(sendCommand(QStringLiteral("NICK ") + nick));
}

SendResult IRCConnection::sendUSER()
{
    const QVariantMap profile = attributes();
    // An empty profile stops the registration line altogether, while a profile that only lacks a
    // user name or real name goes on with the defaults below.
    if (profile.isEmpty())
        return SendResult::NotSent;
    QString user = profile.value(QStringLiteral("UserName")).toString();
    if (user.isEmpty())
        user = QStringLiteral("Quor");
    QString real = profile.value(QStringLiteral("RealName")).toString();
    if (real.isEmpty())
        real = QCoreApplication::translate("IRCConnection", "Quor User");
    // The mode argument is a bit mask, 8 for invisible and 4 for wallops. Both together give 12
    // and neither gives 0, so a nameless profile with both set sends "USER Quor 12 . :" followed
    // by the default real name.
    int mode = 0;
    if (profile.value(QStringLiteral("Invisible")).toBool())
        mode += 8;
    if (profile.value(QStringLiteral("Wallops")).toBool())
        mode += 4;
    return result(sendCommand(QStringLiteral("USER ") + user + u' ' + QString::number(mode) + QStringLiteral(" .")
                              + trailing(real)));
}

SendResult IRCConnection::sendJOIN(const QString& channel, const QString& key, JoinAsker asker)
{
    if (channel.isEmpty())
        return SendResult::Refused;
    QString line = QStringLiteral("JOIN ") + channel;
    // Without a key the line ends at the channel, with no space left behind it.
    if (!key.isEmpty())
        line += u' ' + key;
    // Noted before it is written: a part asked right after it finds it.
    noteJoinsAsked(channel, asker);
    return result(sendCommand(line));
}

SendResult IRCConnection::sendPART(const QString& channel, const QString& reason)
{
    if (channel.isEmpty())
        return SendResult::Refused;
    // A null and an empty reason both take the default here, unlike in sendQUIT, where an empty
    // one is kept.
    const QString text = reason.isEmpty() ? QuorPreferences::sharedPreferences()->defaultLeaveMessage() : reason;
    // The whole argument is passed on, so "#a,#b" clears the waiting requests of both channels
    // before the single PART line is handed over.
    dropRequestsForChannels(channel);
    return result(sendCommand(QStringLiteral("PART ") + channel + trailing(text)));
}

// The automatic requests of a join (WHO, MODE, lists) still waiting behind the user's lines would
// reach the server after the PART (or once a kick put us out) and only earn "not on that channel"
// errors: they go, and the channel no longer waits for their replies. Done on the connection's
// thread, in order behind the writes queued there before.
void IRCConnection::dropRequestsForChannels(const QString& channels)
{
    // The keys are encoded and lowercased like the bytes of a queued line, and the values keep the
    // readable name for the channel lookup. "#Quor, #Help" gives the keys "#quor" and "#help" with
    // the values "#Quor" and "#Help"; empty parts are skipped.
    QHash<QByteArray, QString> names;
    for (const QString& name : channels.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names.insert(TextCodec::encodeLossy(name.trimmed(), textEncoding()).toLower(), name.trimmed());
    // The names are captured by copy because the lambda may run after this method has returned.
    // The transport is fetched inside it for the same reason: what counts is whether one exists at
    // that moment.
    const auto drop = [this, names] {
        QRCFSocket* transport = socket();
        if (!transport)
            return;
        // Only the second word of a line is compared, so "WHO #quor" and "MODE #quor b" both match
        // the key "#quor". The size check comes first because a line of one word has no second
        // word to read.
        const QList<QByteArray> dropped = transport->dropBackgroundLines([&names](const QByteArray& line) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            return words.size() >= 2 && names.contains(words.at(1).toLower());
        });
        // Reading the second word unchecked relies on these being the lines the predicate
        // accepted. Each channel is told which request was dropped, so that it stops waiting for
        // the reply; a channel that can no longer be found is passed over.
        for (const QByteArray& line : dropped) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (const IRCChannelPtr channel = channelWithName(names.value(words.at(1).toLower())))
                channel->requestDropped(TextCodec::decodeLossy(line, textEncoding()));
        }
    };
    if (onConnectionThread())
        drop();
    else
        performOnConnectionThread(drop);
}

SendResult IRCConnection::sendQUIT(const QString& reason)
{
    // Only a missing reason takes the default; an empty one is sent empty.
    const QString text = reason.isNull() ? QuorPreferences::sharedPreferences()->defaultQuitMessage() : reason;
    return result(sendCommand(QStringLiteral("QUIT") + trailing(text)));
}

SendResult IRCConnection::sendKICK(const QString& channel, const QString& nick, const QString& comment)
{
    if (channel.isEmpty() || nick.isEmpty())
        return SendResult::NotSent;
    QString line = QStringLiteral("KICK ") + channel + u' ' + nick;
    // Without a comment the line ends at the nick, and the kick text is left to the server.
    if (!comment.isEmpty())
        line += trailing(comment);
    return result(sendCommand(line));
}

SendResult IRCConnection::sendKILL(const QString& nick, const QString& comment)
{
    if (nick.isEmpty())
        return SendResult::NotSent;
    // The trailing part is always written, so an empty comment still gives "KILL nick :".
    return result(sendCommand(QStringLiteral("KILL ") + nick + trailing(comment)));
}

SendResult IRCConnection::sendINVITE(const QString& channel, const QString& nick)
{
    if (channel.isEmpty() || nick.isEmpty())
        return SendResult::Refused;
    // The protocol wants the nick before the channel, the reverse of this method's parameters.
    return result(sendCommand(QStringLiteral("INVITE ") + nick + u' ' + channel));
}

SendResult IRCConnection::sendMODE(const QString& target, const QString& modes, const QString& argument)
{
    if (target.isNull())
        return SendResult::NotSent;
    QString line = QStringLiteral("MODE ") + target;
    // Null means "leave out", which is not the same as empty. Null modes give "MODE #quor", which
    // asks for the current modes, and any argument is then ignored. With "+o" and "ann" the line
    // is "MODE #quor +o ann".
    if (!modes.isNull()) {
        line += u' ' + modes;
        if (!argument.isNull())
            line += u' ' + argument;
    }
    return result(sendCommand(line));
}

SendResult IRCConnection::sendTOPIC(const QString& channel, const QString& topic)
{
    if (channel.isEmpty())
        return SendResult::Refused;
    QString line = QStringLiteral("TOPIC ") + channel;
    // With an empty topic the line is just "TOPIC #quor", which the server takes as a question for
    // the current topic, not as a change.
    if (!topic.isEmpty()) {
        // An encrypted channel's topic is encrypted like its messages.
        const IRCChannelPtr context = channelOrQueryWithName(channel);
        // Without a value the whole command is given up: sent without its text, the line would
        // turn into a query.
        const std::optional<QString> wire = outgoingText(topic, context.get());
        if (!wire)
            return SendResult::NotSent;
        line += trailing(*wire);
    }
    return result(sendCommand(line));
}

SendResult IRCConnection::sendNAMES(const QString& channel)
{
    if (channel.isEmpty())
        return SendResult::Refused;
    return result(sendCommand(QStringLiteral("NAMES ") + channel));
}

SendResult IRCConnection::sendMOTD()
{
    // Raised before the write, so that the flag is already up when the reply comes in.
    setForceMOTD(true);
    return result(sendCommand(QStringLiteral("MOTD")));
}

SendResult IRCConnection::sendISON(const QString& nicks)
{
    return result(sendCommand(QStringLiteral("ISON ") + nicks));
}

SendResult IRCConnection::sendUSERHOST(const QString& nicks)
{
    return result(sendCommand(QStringLiteral("USERHOST ") + nicks));
}

SendResult IRCConnection::sendWHO(const QString& mask, bool ircOp)
{
    return result(sendCommand(QStringLiteral("WHO ") + mask + (ircOp ? QStringLiteral(" o") : QString())));
}

SendResult IRCConnection::sendWHOIS(const QString& nick, const QString& server)
{
    // A server name goes in front of the nick and directs the query to that server.
    if (!server.isEmpty())
        return result(sendCommand(QStringLiteral("WHOIS ") + server + u' ' + nick));
    return result(sendCommand(QStringLiteral("WHOIS ") + nick));
}

SendResult IRCConnection::sendWHOWAS(const QString& nick, int count)
{
    QString line = QStringLiteral("WHOWAS ") + nick;
    // Zero stands for no limit and is left out of the line.
    if (count != 0)
        line += u' ' + QString::number(count);
    return result(sendCommand(line));
}

SendResult IRCConnection::sendPING(const QString& text)
{
    return result(sendCommand(QStringLiteral("PING ") + text));
}

SendResult IRCConnection::sendPONG(const QString& text)
{
    // The answer to the server's PING: its argument whole (it may hold spaces), and ahead of any
    // paced lines, so a paste backlog cannot make the server drop us for a ping timeout.
    return result(sendCommandAhead(QStringLiteral("PONG :") + text));
}

SendResult IRCConnection::sendMarkAway(bool away)
{
    if (away)
        return result(sendCommand(QStringLiteral("AWAY") + trailing(awayMessage()), false));
    // AWAY without a text is how a client tells the server it is back; with a text it marks the
    // user away.
    return result(sendCommand(QStringLiteral("AWAY"), false));
}

SendResult IRCConnection::sendCTCPRequest(const QString& nick, const QString& body)
{
    // The delimiter goes on both sides of the body, which is how the receiver tells a request from
    // plain text. A body of VERSION for ann travels as "PRIVMSG ann :", the delimiter, "VERSION"
    // and the delimiter again.
    return result(sendCommand(QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :") + CTCPDelimiter + body
                              + CTCPDelimiter));
}

SendResult IRCConnection::sendCTCPCLIENTINFO(const QString& nick) { return sendCTCPRequest(nick, QStringLiteral("CLIENTINFO")); }
SendResult IRCConnection::sendCTCPFINGER(const QString& nick) { return sendCTCPRequest(nick, QStringLiteral("FINGER")); }
SendResult IRCConnection::sendCTCPSOURCE(const QString& nick) { return sendCTCPRequest(nick, QStringLiteral("SOURCE")); }
SendResult IRCConnection::sendCTCPTIME(const QString& nick) { return sendCTCPRequest(nick, QStringLiteral("TIME")); }
SendResult IRCConnection::sendCTCPUSERINFO(const QString& nick) { return sendCTCPRequest(nick, QStringLiteral("USERINFO")); }
SendResult IRCConnection::sendCTCPVERSION(const QString& nick) { return sendCTCPRequest(nick, QStringLiteral("VERSION")); }

SendResult IRCConnection::sendCTCPPING(const QString& nick)
{
    // The peer echoes the argument in its reply, so the send time comes back with it and the round
    // trip can be worked out in whole seconds.
    return sendCTCPRequest(nick, QStringLiteral("PING ") + QString::number(QDateTime::currentSecsSinceEpoch()));
}

SendResult IRCConnection::sendCTCPERRMSG(const QString& text, const QString& nick)
{
    return sendCTCPRequest(nick, QStringLiteral("ERRMSG ") + text);
}

SendResult IRCConnection::sendCTCPAVATAR(const QString& text, const QString& nick)
{
    // Sent as a NOTICE, and so not through sendCTCPRequest, which writes a PRIVMSG. By CTCP
    // convention a NOTICE carries a reply and is not answered in turn.
    return result(sendCommand(QStringLiteral("NOTICE ") + nick + QStringLiteral(" :") + CTCPDelimiter
                              + QStringLiteral("AVATAR ") + text + CTCPDelimiter));
}
