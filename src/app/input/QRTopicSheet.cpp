/*
 * Turns the channel's topic into styled text, lets the user edit it in a sheet and sends the
 * result as a TOPIC command. The sheet answers later, through a callback, so the channel and its
 * connection are looked up again at that time.
 */
#include "QRTopicSheet.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCControlCodes.h"
#include "QuorStylesColorsSheet.h"

#include <QCoreApplication>
#include <QPointer>

QuorStylesColorsSheet* QRTopicSheet::open(QWidget* window, IRCChannel* channel, QObject* receiver)
{
    const QString title = QCoreApplication::translate("QRTopicSheet", "Topic for the channel %1").arg(channel->contextName());
    const AttributedText topic = QuorExtension::attributedStringWithAttributes(channel->topic(), nullptr);
    // The sheet does not block the caller, so the channel can be destroyed while it is open; the
    // guarded pointer then reads null and nothing is sent.
    QPointer<IRCChannel> target = channel;
    return QuorStylesColorsSheet::ask(window, title, topic, receiver, [target](const QString& edited) {
        IRCConnection* connection = target ? target->connection() : nullptr;
        if (!connection)
            return;
        QString line = edited;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // An emptied sheet clears the topic ("TOPIC #c" alone would only ask for it).
        if (line.isEmpty())
            connection->sendCommand(QStringLiteral("TOPIC %1 :").arg(target->contextName()));
        else
            connection->sendTOPIC(target->contextName(), line);
    });
}
