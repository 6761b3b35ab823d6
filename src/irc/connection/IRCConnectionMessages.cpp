// Messages, notices and actions: one line per target and text line, encrypted for a channel or
// query that has an engine, with the send events and the echo of the user's own line where the
// user reads it.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "IRCQuery.h"
#include "NotificationCenter.h"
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

IRCConnection::OutgoingPlan IRCConnection::outgoingPlan(const QString& text, QRContext* context)
{
    OutgoingPlan plan{text, context ? context->cryptEngine() : nullptr, false};
    // ">" asks for the line in clear. Only where the line would be encrypted: elsewhere it is
    // part of what the user wrote (a quote, an arrow) and goes out whole. The choice is made for
    // the whole line, so no piece of a long line goes out other than the user asked.
    if (plan.engine && !plan.engine->canEncrypt())
        plan.engine.reset();
    if (plan.engine && text.startsWith(u'>')) {
        plan.text = text.mid(1);
        plan.engine.reset();
        plan.clearAsked = true;
    }
    return plan;
}

std::optional<QString> IRCConnection::wireText(const QString& piece, const OutgoingPlan& plan, QRContext* context)
{
    if (!plan.engine)
        return piece.isEmpty() ? std::nullopt : std::optional<QString>(piece);
    QString wire;
    if (plan.engine->encryptString(piece, wire) != QRCryptEngine::StatusSuccess) {
        postMessage(tr("The crypto engine was unable to encrypt the current message (%1): %2, no data sent to the "
                       "server")
                        .arg(piece, plan.engine->lastError()),
                    QString(), QRMessage::Client, context, false);
        return std::nullopt;
    }
    if (wire.isEmpty())
        return std::nullopt;
    return wire;
}

std::optional<QString> IRCConnection::outgoingText(const QString& text, QRContext* context)
{
    const OutgoingPlan plan = outgoingPlan(text, context);
    return wireText(plan.text, plan, context);
}

bool IRCConnection::sendsOnConnectionThread(qsizetype textLength, std::function<void()> send)
{
    if (onConnectionThread() || !isConnected() || !worker())
        return false;
    if (textLength <= LongMessageUnits && m_messagesOnTheirWay.load(std::memory_order_acquire) == 0)
        return false;
    m_messagesOnTheirWay.fetch_add(1, std::memory_order_acq_rel);
    performOnConnectionThread([this, send = std::move(send)] {
        {
            // The echoes of thousands of pieces reach the main thread in batches, as received
            // lines do.
            NotificationCenter::BatchScope batch;
            send();
        }
        // Counted down on the main thread behind the echoes just posted to it, so that a message
        // sent there afterwards is not echoed before them.
        QMetaObject::invokeMethod(
            this, [this] { m_messagesOnTheirWay.fetch_sub(1, std::memory_order_acq_rel); }, Qt::QueuedConnection);
    });
    return true;
}

SendResult IRCConnection::sendPRIVMSG(const QString& targets, const QString& message)
{
    if (targets.isNull() || message.isNull())
        return SendResult::Refused;
    if (sendsOnConnectionThread(message.size(), [this, targets, message] { sendPRIVMSG(targets, message); }))
        return SendResult::Sent;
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
    const OutgoingPlan plan = outgoingPlan(line, context.get());
    // A text too long for one line goes out as several, each echoed as it was sent (the first
    // with the ">" the user typed).
    bool first = true;
    for (const QString& piece : messagePieces(head, plan.text, plan.engine.get())) {
        const QString echo = first && plan.clearAsked ? QStringLiteral(">") + piece : piece;
        first = false;
        const std::optional<QString> wire = wireText(piece, plan, context.get());
        // Not encrypted (the error line is shown) or nothing left: this piece is skipped, the rest go on.
        if (!wire)
            continue;
        if (!sendCommand(head + *wire))
            return false;
        if (toChannel)
            echoChannelLine(target, nick, echo);
        else
            echoPrivateLine(target, nick, echo);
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
    if (sendsOnConnectionThread(message.size(), [this, targets, message] { sendNOTICE(targets, message); }))
        return SendResult::Sent;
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
            const OutgoingPlan plan = outgoingPlan(line, context.get());
            for (const QString& piece : messagePieces(head, plan.text, plan.engine.get())) {
                const std::optional<QString> wire = wireText(piece, plan, context.get());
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
    if (sendsOnConnectionThread(text.size(), [this, text, target] { sendCTCPACTION(text, target); }))
        return SendResult::Sent;
    const IRCChannelPtr context = channelOrQueryWithName(target);
    const bool halted = IRCEngineServices::fireEvent(QStringLiteral("OnSendAction"), this, [&] {
        return QStringList{target, text};
    });
    if (halted && onConnectionThread()) {
        if (IRCParser* lineParser = parser())
            lineParser->setHaltedMessage(true);
    }
    const OutgoingPlan plan = outgoingPlan(text, context.get());
    const QChar delimiter(0x01);
    const QString head = QStringLiteral("PRIVMSG ") + target + QStringLiteral(" :") + delimiter + QStringLiteral("ACTION ");
    // Encrypted text ends in a blank before the frame's end, as FiSH clients write it: they read
    // the encrypted word up to the next blank, and one that ends in the frame's end is not theirs.
    const QString tail = plan.engine ? QStringLiteral(" ") + delimiter : QString(delimiter);
    const QStringList pieces = messagePieces(head, plan.text, plan.engine.get(), tail);
    if (pieces.isEmpty())
        return SendResult::NotSent;
    bool sent = false;
    bool first = true;
    for (const QString& piece : pieces) {
        const QString echo = first && plan.clearAsked ? QStringLiteral(">") + piece : piece;
        first = false;
        // Nothing of an action goes out once a piece could not be encrypted: its rest alone
        // would not say what the user meant.
        const std::optional<QString> wire = wireText(piece, plan, context.get());
        if (!wire)
            return SendResult::NotSent;
        sent = sendCommand(head + *wire + tail);
        if (!sent)
            break;
        if (!halted) {
            QObject* shownIn = context ? static_cast<QObject*>(context.get()) : this;
            postMessage(QStringLiteral("-> * ") + echo, nickname(), QRMessage::Action, shownIn, false);
        }
    }
    return sent ? SendResult::Sent : SendResult::NotSent;
}
