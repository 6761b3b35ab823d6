// Flood protection: counting incoming messages per sender and kind, and telling the parser to
// drop a sender's traffic while its rate is above the user's limit. Connection thread only.
#include "IRCConnection.h"

#include "IRCEngineServices.h"
#include "QRFlood.h"
#include "QuorPreferences.h"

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
    const QString name = QRFloodTable::typeName(type);
    if (name.isEmpty())
        return true;
    const qint64 now = m_floods.now();
    QRFlood* record = m_floods.add(nick, type, now);
    record->incrementCount();
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    if (record->count() <= preferences->floodAfter())
        return true;
    // A new record starts at 0, so the first time its count passes the limit the window simply
    // starts then; a clock that went back starts it again as well.
    const qint64 elapsed = now - record->start();
    if (elapsed == 0 || (elapsed > 0 && record->count() / elapsed > preferences->floodRate())) {
        if (!record->flood()) {
            if (preferences->floodWarning())
                postMessage(QStringLiteral("%1 flooding detected from %2").arg(name, nick), QString(), 14, this,
                            false);
            record->setFlood(true);
        }
        IRCEngineServices::fireEvent(QStringLiteral("OnFlood"), this, [&] {
            return QStringList{nick, target, name, line};
        });
        return false;
    }
    record->setFlood(false);
    record->setCount(1);
    record->setStart(now);
    return true;
}
