#pragma once
// The interface of the message encryption engines. An engine turns one line of outgoing text into
// its encrypted wire text and one received text back into plain text, with keys given when it is
// made; it is never re-keyed (a context replaces its engine to change keys).
//
// Engines are shared (std::shared_ptr) between a context and the connection thread that encrypts
// and decrypts for it. Every operation may be called from any thread: the keys and their cipher
// schedules are fixed in the constructor, and the two mutable fields are guarded.

#include <QByteArrayView>
#include <QMutex>
#include <QString>
#include <atomic>
#include <optional>

class QRCryptEngine {
public:
    // Results of encryptString and decryptString.
    static constexpr int StatusSuccess = 0;
    // Encryption failed or the output was too long; from decryptString: the text is not an
    // encrypted message (the output is then a copy of the input).
    static constexpr int StatusEncryptFailed = 2;
    static constexpr int StatusNotEncrypted = 2;
    static constexpr int StatusDecryptFailed = 3;

    virtual ~QRCryptEngine();
    QRCryptEngine(const QRCryptEngine&) = delete;
    QRCryptEngine& operator=(const QRCryptEngine&) = delete;

    virtual QString engineName() const = 0;
    virtual QString engineDescription() const = 0;
    virtual QString engineAuthor() const { return QString(); }
    virtual bool needsEncodingKey() const { return false; }
    virtual bool needsDecodingKey() const { return false; }

    // The engine holds a non-empty encoding (decoding) key.
    virtual bool canEncrypt() const = 0;
    virtual bool canDecrypt() const = 0;
    // The keys as given to the engine; making an engine of the same name from them again gives
    // an engine that works the same way.
    virtual QString encodingKey() const = 0;
    virtual QString decodingKey() const = 0;
    // Why a key the engine was given cannot be used (a key longer than its cipher takes), empty
    // when every key given can be. Such a key is never cut to fit: the engine encrypts and
    // decrypts nothing with it, and whoever takes keys from the user refuses it with this text.
    virtual QString keyError() const { return QString(); }

    // Returns one of the status constants. output is set on success (and, for a text that is not
    // encrypted, to a copy of it); on failure it is left as it was and lastError says why.
    virtual int encryptString(const QString& plain, QString& output) const = 0;
    virtual int decryptString(const QString& wire, QString& output) const = 0;

    // Longest allowed encrypted text in characters; 0 or less means no limit (the default).
    int maxEncryptLength() const { return m_maxEncryptLength.load(std::memory_order_relaxed); }
    void setMaxEncryptLength(int length)
    {
        m_maxEncryptLength.store(length, std::memory_order_relaxed);
    }

    QString lastError() const;
    void setLastError(const QString& error) const;
    void clearLastError() const { setLastError(QString()); }

    // Texts shared by the engines.
    static QString missingKeysError();
    static QString outputTooLongError();

protected:
    QRCryptEngine() = default;

    struct KeyPair {
        QString encoding;
        QString decoding;
    };
    // The rule every engine applies to the keys it is given: an empty key counts as absent; with
    // one key present it serves both directions; with neither the engine has no keys and
    // lastError says so.
    KeyPair presentKeys(const QString& encodingKey, const QString& decodingKey) const;

    // True (and lastError set) when wire is longer than a positive maxEncryptLength.
    bool exceedsMaxEncryptLength(const QString& wire) const;

    // Decrypted bytes as text, read as a received line is (TextCodec::decodeWithFallback): UTF-8,
    // and a byte that is no part of a UTF-8 sequence (a peer's Latin-1 "\xe9") as Windows-1252.
    static QString textFromDecryptedBytes(QByteArrayView bytes);

private:
    mutable QMutex m_errorMutex;
    mutable QString m_lastError;
    std::atomic<int> m_maxEncryptLength{0};
};
