// Messages, notices and actions: one line per target and text line, encrypted for a channel or
// query that has an engine, with the send events and the echo of the user's own line where the
// user reads it.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "IRCQuery.h"
#include "QRCryptEngine.h"
#include "QRIgnore.h"
#include "QRMessage.h"
#include "QuorExtension.h"

#include <QDateTime>

namespace {

void noteOutgoingMessage()
{
    IRCConnection::setLastOutgoingMessageTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

// A process target's text goes to the script process it names, whole, never to the server.
void sendToProcess(IRCConnection* connection, const QString& reference, const QString& text)
{
    IRCProcessTargets* processes = IRCEngineServices::processTargets();
    if (processes && processes->writeStringToProcess(reference, text))
        return;
    connection->postMessage(QStringLiteral("Invalid process specification"), QString(), QRMessage::Client, nullptr,
                            false);
}

} // namespace

std::optional<QString> IRCConnection::outgoingText(const QString& text, QRContext* context)
{
    if (!context)
        return text;
    const std::shared_ptr<QRCryptEngine> engine = context->cryptEngine();
    // ">" asks for the line in clear. Only where the line would be encrypted: elsewhere it is
    // part of what the user wrote (a quote, an arrow) and goes out whole.
    if (!engine || !engine->canEncrypt())
        return text;
    if (text.startsWith(u'>')) {
        const QString clear = text.mid(1);
        return clear.isEmpty() ? std::nullopt : std::optional<QString>(clear);
    }
    QString wire;
    if (engine->encryptString(text, wire) != QRCryptEngine::StatusSuccess) {
        postMessage(tr("The crypto engine was unable to encrypt the current message (%1): %2, no data sent to the "
                       "server")
                        .arg(text, engine->lastError()),
                    QString(), QRMessage::Client, context, false);
        return std::nullopt;
    }
    if (wire.isEmpty())
        return std::nullopt;
    return wire;
}

SendResult IRCConnection::sendPRIVMSG(const QString& targets, const QString& message)
{
    if (targets.isNull() || message.isNull())
        return SendResult::Refused;
    const QStringList lines = QuorExtension::arrayOfLines(message);
    bool sent = true;
    QString lastTarget;
    const QStringList targetList = targets.split(u',');
    for (const QString& target : targetList) {
        if (!sent)
            break;
        const QString nick = QuorExtension::nickPart(target);
        lastTarget = QString();
        if (QuorExtension::isProcess(nick)) {
            sendToProcess(this, nick.mid(1), message);
            continue;
        }
        const bool toChannel = QuorExtension::isChannelName(nick);
        for (const QString& line : lines) {
            sent = sendMessageLine(target, nick, toChannel, line);
            if (!sent)
                break;
        }
        if (!toChannel)
            lastTarget = nick;
    }
    setLastSentNick(lastTarget);
    return sent ? SendResult::Sent : SendResult::NotSent;
}

bool IRCConnection::sendMessageLine(const QString& target, const QString& nick, bool toChannel, const QString& line)
{
    noteOutgoingMessage();
    if (line.isEmpty())
        return true;
    if (m_ignoreManager->isIgnoredNick(target, toChannel ? QRIgnore::Public : QRIgnore::Msgs) == 1) {
        postMessage(tr("Warning: you are ignoring message from/to %1").arg(nick), nickname(), QRMessage::Client,
                    nullptr, false);
        return true;
    }
    const IRCChannelPtr context = channelOrQueryWithName(nick);
    const QString head = QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :");
    // A text too long for one line goes out as several, each echoed as it was sent.
    for (const QString& piece : messagePieces(head, line, context.get())) {
        const std::optional<QString> wire = outgoingText(piece, context.get());
        // Not encrypted (the error line is shown) or nothing left: this piece is skipped, the rest go on.
        if (!wire)
            continue;
        if (!sendCommand(head + *wire))
            return false;
        if (toChannel)
            echoChannelLine(target, nick, piece);
        else
            echoPrivateLine(target, nick, piece);
    }
    return true;
}

void IRCConnection::echoChannelLine(const QString& target, const QString& channelName, const QString& line)
{
    if (IRCEngineServices::fireEvent(QStringLiteral("OnSendPublicMessage"), this,
                                     [&] { return QStringList{target, line}; }))
        return;
    const IRCChannelPtr channel = channelWithName(channelName);
    postMessage(line, nickname(), QRMessage::Standard, channel.get(), false);
}

void IRCConnection::echoPrivateLine(const QString& target, const QString& nick, const QString& line)
{
    if (IRCEngineServices::fireEvent(QStringLiteral("OnSendPrivateMessage"), this,
                                     [&] { return QStringList{target, line}; }))
        return;
    const std::shared_ptr<IRCQuery> query = queryWithName(nick);
    if (!query)
        postMessage(QStringLiteral("-> ") + line, nick, QRMessage::Private, nullptr, false);
    else if (query->isJoined())
        postMessage(line, nickname(), QRMessage::Standard, query.get(), false);
    else
        postMessage(tr("No channel joined. Type /join <[#]channel>"), QString(), QRMessage::Client, query.get(), false);
}

SendResult IRCConnection::sendNOTICE(const QString& targets, const QString& message)
{
    if (targets.isNull() || message.isNull())
        return SendResult::Refused;
    const QStringList lines = QuorExtension::arrayOfLines(message);
    bool sent = true;
    const QStringList targetList = targets.split(u',');
    for (const QString& target : targetList) {
        if (!sent)
            break;
        const QString nick = QuorExtension::nickPart(target);
        if (QuorExtension::isProcess(nick)) {
            sendToProcess(this, nick.mid(1), message);
            continue;
        }
        const IRCChannelPtr context = channelOrQueryWithName(nick);
        const QString head = QStringLiteral("NOTICE ") + nick + QStringLiteral(" :");
        for (const QString& line : lines) {
            noteOutgoingMessage();
            if (line.isEmpty())
                continue;
            for (const QString& piece : messagePieces(head, line, context.get())) {
                const std::optional<QString> wire = outgoingText(piece, context.get());
                if (!wire)
                    continue;
                sent = sendCommand(head + *wire);
                // Only a notice that went out is echoed as sent.
                if (!sent)
                    break;
                if (!IRCEngineServices::fireEvent(QStringLiteral("OnSendNotice"), this,
                                                  [&] { return QStringList{target, piece}; }))
                    postMessage(QStringLiteral("-> - ") + piece, nick, QRMessage::Notice, nullptr, false);
            }
            if (!sent)
                break;
        }
    }
    return sent ? SendResult::Sent : SendResult::NotSent;
}

SendResult IRCConnection::sendCTCPACTION(const QString& text, const QString& target)
{
    const IRCChannelPtr context = channelOrQueryWithName(target);
    const bool halted = IRCEngineServices::fireEvent(QStringLiteral("OnSendAction"), this, [&] {
        return QStringList{target, text};
    });
    if (halted && onConnectionThread()) {
        if (IRCParser* lineParser = parser())
            lineParser->setHaltedMessage(true);
    }
    const std::optional<QString> wire = outgoingText(text, context.get());
    if (!wire)
        return SendResult::NotSent;
    const QChar delimiter(0x01);
    const bool sent = sendCommand(QStringLiteral("PRIVMSG ") + target + QStringLiteral(" :") + delimiter
                                  + QStringLiteral("ACTION ") + *wire + delimiter);
    if (sent && !halted) {
        QObject* shownIn = context ? static_cast<QObject*>(context.get()) : this;
        postMessage(QStringLiteral("-> * ") + text, nickname(), QRMessage::Action, shownIn, false);
    }
    return sent ? SendResult::Sent : SendResult::NotSent;
}
