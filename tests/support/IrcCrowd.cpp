/*
 * Turns each call into one text command for the crowd script and waits for its reply. Steps that
 * only succeed or fail go through step(), which takes a reply starting with "ok" as success;
 * names() and heard() send their own requests because they parse what the reply holds. The time
 * allowed for a reply grows with m_count, so start() sets that before it launches the script. A
 * failure leaves its text in m_lastError, which a later success does not clear.
 */
#include "IrcCrowd.h"

std::unique_ptr<IrcCrowd> IrcCrowd::start(quint16 port, int count, QString* why, const QString& nickPrefix)
{
    std::unique_ptr<IrcCrowd> crowd(new IrcCrowd);
    crowd->m_prefix = nickPrefix;
    crowd->m_count = count;
    if (!crowd->m_script.start(QStringLiteral("irc_crowd.py"),
                               {QStringLiteral("--port"), QString::number(port), QStringLiteral("--count"),
                                QString::number(count), QStringLiteral("--prefix"), nickPrefix},
                               why, crowd->timeoutMs()))
        return nullptr;
    return crowd;
}

// In milliseconds: 500 clients give 30000 + 60 * 500 = 60000.
int IrcCrowd::timeoutMs() const
{
    // Generous: under the sanitizers and on a busy machine every client still gets its turn.
    return 30000 + 60 * m_count;
}

// Ends in a space so that the next word can follow directly; the default range gives an empty
// string. With 500 clients, (10, -1) gives "@10-499 ".
QString IrcCrowd::range(int first, int last) const
{
    if (first == 0 && last < 0)
        return QString();
    return QStringLiteral("@%1-%2 ").arg(first).arg(last < 0 ? m_count - 1 : last);
}

bool IrcCrowd::step(const QString& command, int extraMs)
{
    const std::optional<QString> reply = m_script.request(command, timeoutMs() + extraMs);
    if (reply && reply->startsWith(QLatin1String("ok")))
        return true;
    m_lastError = reply ? *reply : QStringLiteral("no answer to \"%1\" %2").arg(command, m_script.errors());
    return false;
}

bool IrcCrowd::join(const QString& channel, int first, int last, const QString& key)
{
    // Trimming drops the space left at the end when key is empty.
    return step((QStringLiteral("join ") + range(first, last) + channel + QLatin1Char(' ') + key).trimmed());
}

bool IrcCrowd::part(const QString& channel, const QString& reason, int first, int last)
{
    return step(QStringLiteral("part ") + range(first, last) + channel + QLatin1Char(' ') + reason);
}

bool IrcCrowd::say(const QString& target, const QString& text, int first, int last)
{
    return step(QStringLiteral("say ") + range(first, last) + target + QLatin1Char(' ') + text);
}

bool IrcCrowd::quit(const QString& reason, int first, int last)
{
    return step(QStringLiteral("quit ") + range(first, last) + reason);
}

bool IrcCrowd::raw(int index, const QString& line)
{
    // The text is filled in last, so a "%1" inside it is not taken for a placeholder.
    return step(QStringLiteral("raw %1 %2").arg(index).arg(line));
}

bool IrcCrowd::rawBytes(int index, const QByteArray& line)
{
    // Hex carries bytes that are not valid UTF-8 through a text command unchanged: the bytes 63 e9
    // travel as "63e9".
    return step(QStringLiteral("rawhex %1 %2").arg(index).arg(QString::fromLatin1(line.toHex())));
}

bool IrcCrowd::paste(int index, const QString& target, int count, const QString& text)
{
    return step(QStringLiteral("paste %1 %2 %3 %4").arg(index).arg(target).arg(count).arg(text), 1000 * count);
}

bool IrcCrowd::pace(int index, const QString& target, int count, double perSecond, const QString& text)
{
    // One extra second a line covers rates down to one line a second; slower ones draw on the base
    // limit.
    return step(QStringLiteral("pace %1 %2 %3 %4 %5").arg(index).arg(target).arg(count).arg(perSecond).arg(text),
                1000 * count);
}

std::optional<QStringList> IrcCrowd::names(const QString& channel)
{
    // "ok names #c N entry entry ..."
    const std::optional<QString> reply = m_script.request(QStringLiteral("names ") + channel, timeoutMs());
    const QStringList words = reply ? reply->split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    // The four fixed words are "ok", "names", the channel and the count; a count of 0 with no
    // entries is a valid, empty list.
    if (words.size() < 4 || words[0] != QLatin1String("ok")) {
        m_lastError = reply.value_or(QStringLiteral("no answer to names"));
        return std::nullopt;
    }
    QStringList entries = words.mid(4);
    // The entries must add up to the announced count, so a list cut short is refused instead of
    // returned.
    if (entries.size() != words[3].toInt()) {
        m_lastError = *reply;
        return std::nullopt;
    }
    entries.sort();
    return entries;
}

QMap<QString, int> IrcCrowd::heard()
{
    QMap<QString, int> counts;
    const std::optional<QString> reply = m_script.request(QStringLiteral("heard"), timeoutMs());
    // An empty map can mean a failed request as well as nothing heard. The prefix tested here is
    // the 8 characters skipped below; "JOIN=12" then becomes JOIN with 12.
    if (!reply || !reply->startsWith(QLatin1String("ok heard"))) {
        m_lastError = reply.value_or(QStringLiteral("no answer to heard"));
        return counts;
    }
    for (const QString& pair : reply->mid(8).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        counts.insert(pair.left(equals), pair.mid(equals + 1).toInt());
    }
    return counts;
}
