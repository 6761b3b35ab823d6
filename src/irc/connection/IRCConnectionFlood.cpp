// Flood protection: counting incoming messages per sender and kind, and telling the parser to
// drop a sender's traffic while its rate is above the user's limit. Connection thread only.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCEngineServices.h"
#include "IRCQuery.h"
#include "QRCFSocket.h"
#include "QRFlood.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <algorithm>

QRFlood* IRCConnection::floodWithNick(const QString& nick, int type) const
{
    return m_floods.find(nick, type);
}

QRFlood* IRCConnection::addFloodWithNick(const QString& nick, int type)
{
    return m_floods.add(nick, type, m_floods.now());
}

void IRCConnection::removeFloodWithNick(const QString& nick, int type)
{
    m_floods.remove(nick, type);
}

void IRCConnection::removeAllFloodForNick(const QString& nick)
{
    // Every kind: a record left behind would be inherited by the next user of the nick.
    m_floods.removeAll(nick);
}

void IRCConnection::removeAllFloods()
{
    m_floods.clear();
}

bool IRCConnection::checkFloodForNick(const QString& nick, int type, const QString& target, const QString& line)
{
    const QRCFSocket* transport = socket();
    const qint64 received = transport && !m_floods.hasClock() ? transport->lineReceivedMs() : 0;
    return checkFloodForNick(nick, type, target, line, received > 0 ? received : m_floods.now());
}

// A sender's messages fill a bucket that drains at floodRate a second; the bucket holds
// floodAfter + 1 of them, so a burst of that many passes and a sender within the rate is never
// dropped, however its lines happen to fall on the clock's seconds. The window (start, count)
// is the bucket: its level is count less what drained since start. While a sender floods, the
// drops fill the bucket too (up to one above its size), so a flood ends once the sender slows
// down to the rate, not while it goes on.
//
// Each message is measured by when it arrived, not when it is handled: lines read together, or
// held while the windows catch up and handed over later, would otherwise count as one burst.
bool IRCConnection::checkFloodForNick(const QString& nick, int type, const QString& target, const QString& line,
                                      qint64 arrivedMs)
{
    const QString name = QRFloodTable::typeName(type);
    if (name.isEmpty())
        return true;
    const qint64 now = arrivedMs;
    QRFlood* record = m_floods.add(nick, type, now);
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const double size = double(std::max(preferences->floodAfter(), 0)) + 1.0;
    const double rate = double(std::max(preferences->floodRate(), 0));
    const auto level = [&] { return double(record->count()) - rate * double(now - record->start()) / 1000.0; };
    // A new record (start 0), a clock that went back and an emptied bucket start a new window.
    if (record->start() == 0 || now < record->start() || level() <= 0.0) {
        record->setStart(now);
        record->setCount(0);
    }
    record->incrementCount();
    if (level() <= size) {
        record->setFlood(false);
        return true;
    }
    if (level() > size + 1.0)
        record->setCount(record->count() - 1);
    if (!record->flood()) {
        if (preferences->floodWarning())
            tellFloodDetected(QStringLiteral("%1 flooding detected from %2").arg(name, nick), nick, target);
        record->setFlood(true);
    }
    IRCEngineServices::fireEvent(QStringLiteral("OnFlood"), this, [&] {
        return QStringList{nick, target, name, line};
    });
    return false;
}

void IRCConnection::tellFloodDetected(const QString& text, const QString& sender, const QString& target)
{
    postMessage(text, QString(), QRMessage::Client, this, false);
    // The dropped lines were meant for a channel or a query: the user reading it learns there.
    IRCChannelPtr meantFor;
    if (QuorExtension::isChannelName(target))
        meantFor = channelWithName(target);
    else
        meantFor = queryWithName(QuorExtension::nickPart(sender));
    if (meantFor)
        postMessage(text, QString(), QRMessage::Client, meantFor.get(), false);
}
