/*
 * Holds what the encryption engines share: choosing keys, checking the length of the output and
 * keeping the last error. The helpers record their failures through setLastError, and the mutex
 * lets one thread read the text while another replaces it.
 */
#include "QRCryptEngine.h"

#include "TextCodec.h"

#include <QMutexLocker>

QRCryptEngine::~QRCryptEngine() = default;

QString QRCryptEngine::lastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

void QRCryptEngine::setLastError(const QString& error) const
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = error;
}

QString QRCryptEngine::missingKeysError()
{
    return QStringLiteral("Missing both encrypt and decrypt key: at least one is needed");
}

QString QRCryptEngine::outputTooLongError()
{
    return QStringLiteral("Data buffer too long");
}

QRCryptEngine::KeyPair QRCryptEngine::presentKeys(const QString& encodingKey,
                                                  const QString& decodingKey) const
{
    if (encodingKey.isEmpty() && decodingKey.isEmpty()) {
        setLastError(missingKeysError());
        return {};
    }
    // A single key fills both places, so engines can compare the two and build one cipher key.
    if (encodingKey.isEmpty())
        return {decodingKey, decodingKey};
    if (decodingKey.isEmpty())
        return {encodingKey, encodingKey};
    return {encodingKey, decodingKey};
}

bool QRCryptEngine::exceedsMaxEncryptLength(const QString& wire) const
{
    // With a limit of 40, a text of 40 characters passes and one of 41 is refused.
    const int limit = maxEncryptLength();
    if (limit < 1 || wire.size() <= limit)
        return false;
    setLastError(outputTooLongError());
    return true;
}

QString QRCryptEngine::textFromDecryptedBytes(QByteArrayView bytes)
{
    return TextCodec::decodeWithFallback(bytes, TextCodec::UTF8);
}
