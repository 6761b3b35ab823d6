#pragma once
// The AES engines: the wire text is the bare standard base64 of AES-CBC (PKCS#7 padding, all-zero
// vector) under a key derived from the passphrase with PBKDF2-HMAC-SHA1 (1000 rounds, salt
// "twigMoss"). The three engines differ only in their name and key size.

#include "QRCryptEngine.h"

#include <QByteArray>
#include <memory>

namespace Crypto {
class AesCbcKey;
}

class QRAES128Engine : public QRCryptEngine {
public:
    // Empty passphrases count as absent; one alone serves both directions.
    QRAES128Engine(const QString& encodingKey, const QString& decodingKey);
    ~QRAES128Engine() override;

    static QString staticEngineName();
    static QString staticEngineDescription();
    static int staticKeySizeInBits() { return 128; }

    QString engineName() const override { return staticEngineName(); }
    QString engineDescription() const override { return staticEngineDescription(); }
    bool needsEncodingKey() const override { return true; }
    bool needsDecodingKey() const override { return true; }
    int keySizeInBits() const { return m_keySizeInBits; }

    bool canEncrypt() const override { return !m_encryptKey.isEmpty(); }
    bool canDecrypt() const override { return !m_decryptKey.isEmpty(); }
    QString encodingKey() const override { return m_encryptKey; }
    QString decodingKey() const override { return m_decryptKey; }

    int encryptString(const QString& plain, QString& output) const override;
    int decryptString(const QString& wire, QString& output) const override;

    // The key derivation the engines use, for a passphrase and a key size.
    static std::optional<QByteArray> deriveKey(const QString& passphrase, int keySizeInBits,
                                               QString* error = nullptr);

protected:
    QRAES128Engine(const QString& encodingKey, const QString& decodingKey, int keySizeInBits);
    // The description shared by the three engines, for one key size.
    static QString descriptionForKeySize(int keySizeInBits);

private:
    std::shared_ptr<const Crypto::AesCbcKey> makeKey(const QString& passphrase) const;

    int m_keySizeInBits;
    QString m_encryptKey;
    QString m_decryptKey;
    // Keys derived once; null when there is no passphrase or the derivation failed.
    std::shared_ptr<const Crypto::AesCbcKey> m_encKey;
    std::shared_ptr<const Crypto::AesCbcKey> m_decKey;
};

class QRAES192Engine : public QRAES128Engine {
public:
    QRAES192Engine(const QString& encodingKey, const QString& decodingKey)
        : QRAES128Engine(encodingKey, decodingKey, staticKeySizeInBits())
    {
    }
    static QString staticEngineName();
    static QString staticEngineDescription() { return descriptionForKeySize(192); }
    static int staticKeySizeInBits() { return 192; }
    QString engineName() const override { return staticEngineName(); }
    QString engineDescription() const override { return staticEngineDescription(); }
};

class QRAES256Engine : public QRAES128Engine {
public:
    QRAES256Engine(const QString& encodingKey, const QString& decodingKey)
        : QRAES128Engine(encodingKey, decodingKey, staticKeySizeInBits())
    {
    }
    static QString staticEngineName();
    static QString staticEngineDescription() { return descriptionForKeySize(256); }
    static int staticKeySizeInBits() { return 256; }
    QString engineName() const override { return staticEngineName(); }
    QString engineDescription() const override { return staticEngineDescription(); }
};
