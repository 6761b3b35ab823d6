#pragma once
// The "MIRCryption" engine: Blowfish with a shared key, in the mircryption/FiSH wire forms.
//
//   ECB (default): "+OK " + 12 characters of FiSH's own base64 per 8-byte block.
//   CBC (key prefixed "cbc:", any case): "+OK *" + standard base64 of a random 8-byte first
//   block followed by the text, chained from an all-zero vector.
//
// Received text may also start "mcps " in place of "+OK ".

#include "QRCryptEngine.h"

#include <QByteArray>
#include <memory>
#include <optional>

namespace Crypto {
class BlowfishKey;
}

class QRMIRCryption : public QRCryptEngine {
public:
    // The longest Blowfish key in bytes of its UTF-8 form: the key schedule takes this many, and
    // FiSH peers use every one of them. A longer key is refused (keyError), never cut.
    static constexpr int maxKeyBytes = 72;

    // Empty keys count as absent; one key alone serves both directions.
    QRMIRCryption(const QString& encodingKey, const QString& decodingKey);
    ~QRMIRCryption() override;

    // Asked of the engine type without an instance.
    static QString staticEngineName();
    static QString staticEngineDescription();

    QString engineName() const override { return staticEngineName(); }
    QString engineDescription() const override { return staticEngineDescription(); }
    bool needsEncodingKey() const override { return true; }
    bool needsDecodingKey() const override { return true; }

    bool canEncrypt() const override { return !m_encryptKey.isEmpty(); }
    bool canDecrypt() const override { return !m_decryptKey.isEmpty(); }
    // With any "cbc:" prefix, so that the mode survives storing and restoring the keys.
    QString encodingKey() const override { return m_givenEncodingKey; }
    QString decodingKey() const override { return m_givenDecodingKey; }
    QString keyError() const override { return m_keyError; }
    bool encryptsWithCBC() const { return m_encryptCBC; }
    bool decryptsWithCBC() const { return m_decryptCBC; }

    int encryptString(const QString& plain, QString& output) const override;
    int decryptString(const QString& wire, QString& output) const override;

private:
    std::optional<QString> encryptEcb(QByteArray plain) const;
    std::optional<QString> encryptCbc(const QByteArray& plain) const;
    std::optional<QByteArray> decryptEcb(QStringView text) const;
    std::optional<QByteArray> decryptCbc(QStringView text) const;

    QString m_givenEncodingKey;
    QString m_givenDecodingKey;
    QString m_encryptKey;   // without the mode prefix
    QString m_decryptKey;
    // Key schedules, made once; null when a key has no usable bytes (e.g. it starts with NUL) or
    // too many (m_keyError says so).
    std::shared_ptr<const Crypto::BlowfishKey> m_fencKey;
    std::shared_ptr<const Crypto::BlowfishKey> m_fdecKey;
    bool m_encryptCBC = false;
    bool m_decryptCBC = false;
    QString m_keyError;
};
