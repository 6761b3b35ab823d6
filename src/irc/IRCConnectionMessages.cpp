// Messages, notices and actions: one line per target and text line, with the send events and the
// echo of the user's own line.
#include "IRCConnection.h"

#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "QuorExtension.h"

#include <QDateTime>

namespace {

void noteOutgoingMessage()
{
    // Milliseconds become seconds with the fraction kept: 1500 is stored as 1.5.
    IRCConnection::setLastOutgoingMessageTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

// A process target's text goes to the script process it names, whole, never to the server.
void sendToProcess(IRCConnection* connection, const QString& reference, const QString& text)
{
    IRCProcessTargets* processes = IRCEngineServices::processTargets();
    // With no process service registered, or a reference it does not know, control falls through
    // to the notice below. The caller gets no result either way.
    if (processes && processes->writeStringToProcess(reference, text))
        return;
    connection->postMessage(QStringLiteral("Invalid process specification"), QString(), 14, nullptr, false);
}

} // namespace

// Works target by target and stops at the first failed send. For "#a,bob" with lines x and y the
// order is x and y to #a, then x and y to bob.
SendResult IRCConnection::sendPRIVMSG(const QString& targets, const QString& message)
{
    // Only null is refused; an empty but non-null string goes on.
    if (targets.isNull() || message.isNull())
        return SendResult::Refused;
    const QStringList lines = QuorExtension::arrayOfLines(message);
    // Starts true and changes only with a server send, so a list of nothing but process targets
    // reports Sent.
    bool sent = true;
    QString lastTarget;
    const QStringList targetList = targets.split(u',');
    for (const QString& target : targetList) {
        if (!sent)
            break;
        const QString nick = QuorExtension::nickPart(target);
        // Cleared for each target, so the last one decides: "#a,bob" leaves bob, while "bob,#a"
        // leaves a null nick.
        lastTarget = QString();
        if (QuorExtension::isProcess(nick)) {
            sendToProcess(this, nick.mid(1), message);
            continue;
        }
        const bool toChannel = QuorExtension::isChannelName(nick);
        for (const QString& line : lines) {
            noteOutgoingMessage();
            if (line.isEmpty())
                continue;
            // On the connection's thread this is the result of the write; from another thread true
            // means the line was queued.
            sent = sendCommand(QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :") + line);
            if (!sent)
                break;
            const QString event = toChannel ? QStringLiteral("OnSendPublicMessage") : QStringLiteral("OnSendPrivateMessage");
            // The line has already been handed over, so a handler that halts the event suppresses
            // just the echo. Scripts receive the target as given, not its nick part.
            if (IRCEngineServices::fireEvent(event, this, {target, line}))
                continue;
            if (toChannel)
                postMessage(line, nickname(), 1, nullptr, false);
            else
                postMessage(QStringLiteral("-> ") + line, nick, 2, nullptr, false);
        }
        if (!toChannel)
            lastTarget = nick;
    }
    setLastSentNick(lastTarget);
    return sent ? SendResult::Sent : SendResult::NotSent;
}

// Follows the same order and stop rule as sendPRIVMSG, but has no process targets and leaves the
// last sent nick alone.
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
        for (const QString& line : lines) {
            noteOutgoingMessage();
            if (line.isEmpty())
                continue;
            sent = sendCommand(QStringLiteral("NOTICE ") + nick + QStringLiteral(" :") + line);
            // Only a notice that went out is echoed as sent.
            if (!sent)
                break;
            if (!IRCEngineServices::fireEvent(QStringLiteral("OnSendNotice"), this, {target, line}))
                postMessage(QStringLiteral("-> - ") + line, nick, 3, nullptr, false);
        }
    }
    return sent ? SendResult::Sent : SendResult::NotSent;
}

// The event fires once, before the send, and halting it does not stop the action from going out.
// Text and target are used whole, without splitting.
SendResult IRCConnection::sendCTCPACTION(const QString& text, const QString& target)
{
    const bool halted = IRCEngineServices::fireEvent(QStringLiteral("OnSendAction"), this, {target, text});
    // The parser is touched only on the connection's own thread; a call from elsewhere leaves its
    // flag unchanged.
    if (halted && onConnectionThread()) {
        if (IRCParser* lineParser = parser())
            lineParser->setHaltedMessage(true);
    }
    const QChar delimiter(0x01);
    // sendCommand strips CR, LF and NUL but keeps 0x01, so both CTCP delimiters reach the wire.
    const bool sent = sendCommand(QStringLiteral("PRIVMSG ") + target + QStringLiteral(" :") + delimiter
                                  + QStringLiteral("ACTION ") + text + delimiter);
    if (sent && !halted)
        postMessage(QStringLiteral("-> * ") + text, nickname(), 9, this, false);
    return sent ? SendResult::Sent : SendResult::NotSent;
}
