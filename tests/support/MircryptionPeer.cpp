/*
 * Controls a helper script that acts as an IRC user, by a protocol of text lines. Each sending
 * method builds one command line, hands it to m_script and judges the answer by its first words; a
 * refusal or a missing answer ends in m_lastError. What the script has received comes back apart
 * from these answers, as event lines that heard() takes to pieces. An object comes from start(),
 * so the script has been started before another method can run.
 */
#include "MircryptionPeer.h"

std::unique_ptr<MircryptionPeer> MircryptionPeer::start(quint16 port, const QString& nick, const QString& key,
                                                        QString* why)
{
    // The constructor is private, which std::make_unique could not call, so the object is made
    // with new here.
    std::unique_ptr<MircryptionPeer> peer(new MircryptionPeer);
    if (!peer->m_script.start(QStringLiteral("mircryption_peer.py"),
                              {QStringLiteral("--port"), QString::number(port), QStringLiteral("--nick"), nick,
                               QStringLiteral("--key"), key},
                              why))
        return nullptr;
    return peer;
}

bool MircryptionPeer::step(const QString& command)
{
    const std::optional<QString> reply = m_script.request(command);
    if (reply && reply->startsWith(QLatin1String("ok")))
        return true;
    // A refusal is kept word for word; without an answer the command and the script's own errors
    // stand in for it. Success does not clear an older message, so read it only after a failure.
    m_lastError = reply.value_or(QStringLiteral("no answer to \"%1\" %2").arg(command, m_script.errors()));
    return false;
}

bool MircryptionPeer::join(const QString& channel)
{
    return step(QStringLiteral("join ") + channel);
}

std::optional<QString> MircryptionPeer::say(const QString& form, const QString& target, const QString& text)
{
    const QString prefix = QStringLiteral("ok say ");
    // This form of arg() fills its places in one pass, so a "%1" inside text stays as it is.
    const std::optional<QString> reply = m_script.request(QStringLiteral("say %1 %2 %3").arg(form, target, text));
    if (!reply || !reply->startsWith(prefix)) {
        m_lastError = reply.value_or(QStringLiteral("no answer to say"));
        return std::nullopt;
    }
    // For "ok say +OK abc" the caller gets "+OK abc".
    return reply->mid(prefix.size());
}

std::optional<QString> MircryptionPeer::sayECB(const QString& target, const QString& text)
{
    return say(QStringLiteral("ecb"), target, text);
}

std::optional<QString> MircryptionPeer::sayCBC(const QString& target, const QString& text)
{
    return say(QStringLiteral("cbc"), target, text);
}

std::optional<QString> MircryptionPeer::sayBytes(const QString& target, const QByteArray& bytes, bool cbc)
{
    // Hex keeps blanks and line ends in bytes from breaking the command line: the bytes 0A 20
    // travel as "0a20".
    return say(cbc ? QStringLiteral("cbc-hex") : QStringLiteral("ecb-hex"), target, QString::fromLatin1(bytes.toHex()));
}

bool MircryptionPeer::sayPlain(const QString& target, const QString& text)
{
    return step(QStringLiteral("plain %1 %2").arg(target, text));
}

bool MircryptionPeer::quit(const QString& reason)
{
    return step(QStringLiteral("quit ") + reason);
}

QList<MircryptionPeer::Heard> MircryptionPeer::heard()
{
    // "heard KIND FROM TARGET PLAIN-HEX|- WIRE..."
    QList<Heard> all;
    for (const QString& line : m_script.events(QStringLiteral("heard "))) {
        const QStringList words = line.split(QLatin1Char(' '));
        // Five words come before the wire text, which may hold blanks itself and is joined again
        // from word 5 on.
        if (words.size() < 6)
            continue;
        Heard heard{words[2], words[3], words.mid(5).join(QLatin1Char(' ')), std::nullopt, words[1]};
        // A "-" leaves plain without a value, which differs from a text that decrypted to nothing.
        if (words[4] != QLatin1String("-"))
            heard.plain = QByteArray::fromHex(words[4].toLatin1());
        all.append(heard);
    }
    return all;
}
