#pragma once
// An IRC user whose client encrypts channel text the mircryption way
// (tests/data/peers/mircryption_peer.py, on the Blowfish of python3-pycryptodome): "+OK " and
// ECB in the mircryption base64 alphabet, or "+OK *" and CBC with a random vector first, in
// standard base64. It reports every message, action, notice and topic change it receives,
// decrypted with the same key when it can be, so it also reads what we send encrypted.

#include "ScriptPeer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class MircryptionPeer {
public:
    // Registered on 127.0.0.1:port as nick with key (UTF-8, 4 to 56 bytes: FiSH peers differ on
    // how much of a longer key they use); null with why set otherwise (why ends with "is not
    // installed" without python3 or pycryptodome). It reads received text as HexChat's FiSH
    // plug-in does: the one word after "+OK" is decrypted, so an action whose encrypted word runs
    // into the closing \x01 is not read (HexChatPeersTest checks the real plug-in).
    static std::unique_ptr<MircryptionPeer> start(quint16 port, const QString& nick, const QString& key, QString* why);

    bool join(const QString& channel);
    // Sends text to target encrypted; answers the text as it went on the wire ("+OK ...").
    std::optional<QString> sayECB(const QString& target, const QString& text);
    std::optional<QString> sayCBC(const QString& target, const QString& text);
    // Sends bytes (any, UTF-8 or not) encrypted in ECB, or in CBC with cbc.
    std::optional<QString> sayBytes(const QString& target, const QByteArray& bytes, bool cbc);
    // Sends text as it is.
    bool sayPlain(const QString& target, const QString& text);
    bool quit(const QString& reason = QString());

    struct Heard {
        QString from;
        QString target;
        QString wire;                    // the text as received
        std::optional<QByteArray> plain; // decrypted with the key; nothing when not encrypted or not decryptable
        QString kind;                    // "PRIVMSG", "ACTION" (wire: the action's text), "NOTICE", "TOPIC"
    };
    // Everything heard so far, in order.
    QList<Heard> heard();
    QString lastError() const { return m_lastError; }

private:
    MircryptionPeer() = default;
    std::optional<QString> say(const QString& form, const QString& target, const QString& text);
    bool step(const QString& command);

    ScriptPeer m_script;
    QString m_lastError;
};
