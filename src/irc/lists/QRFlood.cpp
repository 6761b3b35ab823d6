/*
 * Derives a record's folded nick and hash from its nick, and keeps the three in step when the nick
 * changes, telling the owning table so that the record can still be found.
 */
#include "QRFlood.h"

#include "QRFloodTable.h"
#include "QuorExtension.h"

#include <algorithm>

QRFlood::QRFlood(const QString& nick, int type)
    : m_nick(nick), m_folded(foldNick(nick)), m_type(type), m_hash(QuorExtension::myHash(nick))
{
}

void QRFlood::setNick(const QString& nick)
{
    // Kept because the table still holds the record under the old folded nick, and m_folded
    // changes below.
    const QString oldFolded = m_folded;
    m_nick = nick;
    m_folded = foldNick(nick);
    m_hash = QuorExtension::myHash(nick);
    if (m_table)
        m_table->refile(this, m_keyHash, oldFolded);
}

QString QRFlood::description() const
{
    return QStringLiteral("Nick= %1 Type= %2").arg(m_nick).arg(m_type);
}

QString QRFlood::foldNick(const QString& nick)
{
    const auto isUpper = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    if (std::none_of(nick.cbegin(), nick.cend(), isUpper))
        return nick; // most nicks arrive folded already: no copy
    QString folded = nick;
    for (QChar& c : folded) {
        if (isUpper(c))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}
