/*
 * Encrypts text with AES-CBC and carries the result as base64. The constructor settles which
 * passphrase serves which direction and derives the keys, so encryptString and decryptString work
 * with ready keys and never repeat the derivation. Outgoing text passes through UTF-8, the cipher,
 * base64 and the length check; incoming text takes the reverse path, with its shape checked before
 * the cipher sees it. Failures come back as a status code, with the reason in lastError. The 192
 * and 256 bit engines run the same code with another key size.
 */
#include "QRAESEngine.h"

#include "Base64.h"
#include "Crypto.h"
#include "SysLog.h"

namespace {

constexpr int kIterations = 1000;
const QByteArray kSalt = QByteArrayLiteral("twigMoss");
const QByteArray kZeroVector(Crypto::AesCbcKey::blockSize, '\0');

} // namespace

QRAES128Engine::QRAES128Engine(const QString& encodingKey, const QString& decodingKey)
    : QRAES128Engine(encodingKey, decodingKey, staticKeySizeInBits())
{
}

QRAES128Engine::QRAES128Engine(const QString& encodingKey, const QString& decodingKey,
                               int keySizeInBits)
    : m_keySizeInBits(keySizeInBits)
{
    // makeKey reads m_keySizeInBits, so the size must be set before this point, as the initializer
    // list does.
    const KeyPair keys = presentKeys(encodingKey, decodingKey);
    m_encryptKey = keys.encoding;
    m_decryptKey = keys.decoding;
    m_encKey = makeKey(m_encryptKey);
    // Equal passphrases share one key object, which saves a second derivation. With no passphrase
    // at all, both pointers are null.
    m_decKey = m_decryptKey == m_encryptKey ? m_encKey : makeKey(m_decryptKey);
}

QRAES128Engine::~QRAES128Engine() = default;

// QRCryptManager finds an engine by comparing with this exact text, so changing it breaks lookups
// by the old name.
QString QRAES128Engine::staticEngineName()
{
    return QStringLiteral("AES 128bits");
}

QString QRAES192Engine::staticEngineName()
{
    return QStringLiteral("AES 192bits");
}

QString QRAES256Engine::staticEngineName()
{
    return QStringLiteral("AES 256bits");
}

QString QRAES128Engine::staticEngineDescription()
{
    return descriptionForKeySize(staticKeySizeInBits());
}

QString QRAES128Engine::descriptionForKeySize(int keySizeInBits)
{
    return QStringLiteral(
               "AES (Advanced Encryption Standard) is a symmetric block cipher based on the "
               "Rijndael algorithm, with keys of 128, 192 or 256 bits. The text is encrypted "
               "with AES in CBC mode and then converted to base64 notation. The keys are "
               "passphrases of any length. If only one key is provided, this engine will use it "
               "for both encrypting and decrypting. This engine works with a key of %1bits.")
        .arg(keySizeInBits);
}

std::optional<QByteArray> QRAES128Engine::deriveKey(const QString& passphrase, int keySizeInBits,
                                                    QString* error)
{
    // The size is passed in bytes: 128 bits ask for 16, 256 bits for 32. Salt, rounds and size all
    // shape the key, so changing one makes texts encrypted earlier unreadable, including the keys
    // QRCryptManager protects for storage.
    return Crypto::pbkdf2HmacSha1(passphrase.toUtf8(), kSalt, kIterations, keySizeInBits / 8,
                                  error);
}

// Gives null for an empty passphrase without touching lastError, and null with lastError set when
// the derivation or the cipher setup fails. The constructor does not throw on either; the missing
// key shows up when encryptString or decryptString is called.
std::shared_ptr<const Crypto::AesCbcKey> QRAES128Engine::makeKey(const QString& passphrase) const
{
    if (passphrase.isEmpty())
        return nullptr;
    QString error;
    const std::optional<QByteArray> derived = deriveKey(passphrase, m_keySizeInBits, &error);
    if (!derived) {
        SysLog::log(QStringLiteral("DeriveKey: ") + error);
        setLastError(error);
        return nullptr;
    }
    auto key = std::make_shared<const Crypto::AesCbcKey>(*derived);
    if (!key->isValid()) {
        SysLog::log(QStringLiteral("DeriveKey: ") + key->error());
        setLastError(key->error());
        return nullptr;
    }
    return key;
}

int QRAES128Engine::encryptString(const QString& plain, QString& output) const
{
    // Tests the key object and not canEncrypt(), which looks at the passphrase and stays true
    // after a failed derivation.
    if (!m_encKey) {
        setLastError(QStringLiteral("No key to encrypt with"));
        return StatusEncryptFailed;
    }
    QByteArray bytes = plain.toUtf8();
    // Text from the first NUL on is not sent: "ab", NUL, "cd" encrypts as "ab".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString error;
    const std::optional<QByteArray> cipher = m_encKey->encrypt(bytes, kZeroVector, &error);
    if (!cipher) {
        SysLog::log(QStringLiteral("cdsaEncrypt: ") + error);
        setLastError(error);
        return StatusEncryptFailed;
    }
    // Base64 is plain ASCII, so Latin-1 converts it without loss. With padding, 5 bytes of text
    // become one 16-byte block and 24 characters.
    const QString wire = QString::fromLatin1(QuorExtension::encodeBase64(*cipher));
    // A caller that sets a limit (the server's line length) must learn that the text would be
    // cut, whichever engine made it.
    if (exceedsMaxEncryptLength(wire))
        return StatusEncryptFailed;
    // Assigned only after the last check, so a failure leaves the caller's string as it was.
    output = wire;
    return StatusSuccess;
}

int QRAES128Engine::decryptString(const QString& wire, QString& output) const
{
    if (!m_decKey) {
        setLastError(QStringLiteral("No key to decrypt with"));
        return StatusDecryptFailed;
    }
    // Any text is tried: one that is not base64 of whole blocks is not a message of ours.
    const std::optional<QByteArray> cipher = QuorExtension::decodeFromBase64(wire.toLatin1());
    // Valid base64 can still have the wrong size: 20 characters without "=" decode to 15 bytes,
    // which is no whole block.
    if (!cipher || cipher->isEmpty() || cipher->size() % Crypto::AesCbcKey::blockSize != 0) {
        setLastError(QStringLiteral("The message is not an encrypted text"));
        return StatusDecryptFailed;
    }
    QString error;
    // The vector must be the one encryptString passes, or the first block would come out wrong.
    const std::optional<QByteArray> plain = m_decKey->decrypt(*cipher, kZeroVector, &error);
    if (!plain) {
        SysLog::log(QStringLiteral("cdsaDecrypt: ") + error);
        setLastError(error);
        return StatusDecryptFailed;
    }
    output = textFromDecryptedBytes(*plain);
    return StatusSuccess;
}
