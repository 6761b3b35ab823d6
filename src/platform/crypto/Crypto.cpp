#include "Crypto.h"
#include "OpenSSLLibrary.h"

// Blowfish lives only in OpenSSL's low-level API and in the legacy provider. The low-level
// functions are still built into libcrypto 3 (deprecated, not removed) and need no provider to be
// loaded, so a missing legacy.so cannot make the engines fall back to anything weaker.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstring>

namespace {

// Empties the calling thread's OpenSSL error queue and describes its most recent entry.
QString takeOpenSslError(const char* operation)
{
    unsigned long code = 0;
    unsigned long last = 0;
    while ((code = QUOR_OPENSSL(ERR_get_error)()) != 0)
        last = code;
    if (last == 0)
        return QString::fromLatin1(operation) + QLatin1String(" failed");
    std::array<char, 256> text{};
    QUOR_OPENSSL(ERR_error_string_n)(last, text.data(), text.size());
    return QString::fromLatin1(operation) + QLatin1String(": ") + QString::fromLatin1(text.data());
}

void store(QString* target, const QString& value)
{
    if (target)
        *target = value;
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

const unsigned char* bytes(QByteArrayView data)
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { QUOR_OPENSSL(EVP_CIPHER_CTX_free)(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const char* aesCbcName(qsizetype keyLength)
{
    switch (keyLength) {
    case 16: return "AES-128-CBC";
    case 24: return "AES-192-CBC";
    case 32: return "AES-256-CBC";
    default: return nullptr;
    }
}

} // namespace

namespace Crypto {

// ---- Blowfish ------------------------------------------------------------------------------

struct BlowfishKey::Schedule {
    BF_KEY key;
};

BlowfishKey::BlowfishKey(QByteArrayView key)
{
    if (key.isEmpty() || key.size() > maxKeyLength || !OpenSSLLibrary::load())
        return;
    auto schedule = std::make_unique<Schedule>();
    QUOR_OPENSSL(BF_set_key)(&schedule->key, int(key.size()), bytes(key));
    m_schedule = std::move(schedule);
}

BlowfishKey::~BlowfishKey() = default;

bool BlowfishKey::encryptEcb(QByteArray& data) const
{
    if (!m_schedule || data.size() % blockSize != 0)
        return false;
    unsigned char* p = bytes(data);
    for (qsizetype i = 0; i < data.size(); i += blockSize)
        QUOR_OPENSSL(BF_ecb_encrypt)(p + i, p + i, &m_schedule->key, BF_ENCRYPT);
    return true;
}

bool BlowfishKey::decryptEcb(QByteArray& data) const
{
    if (!m_schedule || data.size() % blockSize != 0)
        return false;
    unsigned char* p = bytes(data);
    for (qsizetype i = 0; i < data.size(); i += blockSize)
        QUOR_OPENSSL(BF_ecb_encrypt)(p + i, p + i, &m_schedule->key, BF_DECRYPT);
    return true;
}

bool BlowfishKey::encryptCbc(QByteArray& data, QByteArrayView iv) const
{
    if (!m_schedule || data.size() % blockSize != 0 || iv.size() != blockSize)
        return false;
    // BF_cbc_encrypt advances the vector it is given: work on a copy so iv stays the caller's.
    std::array<unsigned char, blockSize> chain{};
    std::memcpy(chain.data(), iv.data(), blockSize);
    QUOR_OPENSSL(BF_cbc_encrypt)(bytes(data), bytes(data), long(data.size()), &m_schedule->key, chain.data(),
                   BF_ENCRYPT);
    return true;
}

bool BlowfishKey::decryptCbc(QByteArray& data, QByteArrayView iv) const
{
    if (!m_schedule || data.size() % blockSize != 0 || iv.size() != blockSize)
        return false;
    std::array<unsigned char, blockSize> chain{};
    std::memcpy(chain.data(), iv.data(), blockSize);
    QUOR_OPENSSL(BF_cbc_encrypt)(bytes(data), bytes(data), long(data.size()), &m_schedule->key, chain.data(),
                   BF_DECRYPT);
    return true;
}

// ---- AES-CBC -------------------------------------------------------------------------------

// Two contexts keyed once, one per direction. Each call copies the one it needs, so the key
// expansion is not repeated per message and the templates are only ever read.
struct AesCbcKey::Contexts {
    CipherContext encrypt;
    CipherContext decrypt;
};

AesCbcKey::AesCbcKey(QByteArrayView key)
{
    const char* name = aesCbcName(key.size());
    if (!name) {
        m_error = QStringLiteral("AES key of %1 bytes: 16, 24 or 32 are needed").arg(key.size());
        return;
    }
    if (!OpenSSLLibrary::load(&m_error))
        return;
    EVP_CIPHER* cipher = QUOR_OPENSSL(EVP_CIPHER_fetch)(nullptr, name, nullptr);
    if (!cipher) {
        m_error = takeOpenSslError("EVP_CIPHER_fetch");
        return;
    }
    const std::array<unsigned char, blockSize> zeroIv{};
    auto contexts = std::make_unique<Contexts>();
    contexts->encrypt.reset(QUOR_OPENSSL(EVP_CIPHER_CTX_new)());
    contexts->decrypt.reset(QUOR_OPENSSL(EVP_CIPHER_CTX_new)());
    const bool ok = contexts->encrypt && contexts->decrypt
        && QUOR_OPENSSL(EVP_EncryptInit_ex2)(contexts->encrypt.get(), cipher, bytes(key), zeroIv.data(), nullptr)
        && QUOR_OPENSSL(EVP_DecryptInit_ex2)(contexts->decrypt.get(), cipher, bytes(key), zeroIv.data(), nullptr);
    QUOR_OPENSSL(EVP_CIPHER_free)(cipher);   // the contexts keep their own reference
    if (!ok) {
        m_error = takeOpenSslError("AES key setup");
        return;
    }
    m_contexts = std::move(contexts);
}

AesCbcKey::~AesCbcKey() = default;

namespace {

// Runs one whole CBC pass (update + final) on a copy of a keyed template context.
std::optional<QByteArray> runCbc(const EVP_CIPHER_CTX* keyed, QByteArrayView input,
                                 QByteArrayView iv, QString* error)
{
    CipherContext ctx(QUOR_OPENSSL(EVP_CIPHER_CTX_new)());
    if (!ctx || !QUOR_OPENSSL(EVP_CIPHER_CTX_copy)(ctx.get(), keyed)
        || !QUOR_OPENSSL(EVP_CipherInit_ex2)(ctx.get(), nullptr, nullptr, bytes(iv), -1, nullptr)) {
        store(error, takeOpenSslError("AES context"));
        return std::nullopt;
    }
    QByteArray output(input.size() + AesCbcKey::blockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    if (!QUOR_OPENSSL(EVP_CipherUpdate)(ctx.get(), bytes(output), &written, bytes(input), int(input.size()))
        || !QUOR_OPENSSL(EVP_CipherFinal_ex)(ctx.get(), bytes(output) + written, &finalWritten)) {
        store(error, takeOpenSslError("AES-CBC"));
        return std::nullopt;
    }
    output.truncate(written + finalWritten);
    return output;
}

} // namespace

std::optional<QByteArray> AesCbcKey::encrypt(QByteArrayView plain, QByteArrayView iv,
                                             QString* error) const
{
    if (!m_contexts) {
        store(error, m_error);
        return std::nullopt;
    }
    if (iv.size() != blockSize || plain.size() > INT_MAX - blockSize) {
        store(error, QStringLiteral("AES-CBC: bad vector or input size"));
        return std::nullopt;
    }
    return runCbc(m_contexts->encrypt.get(), plain, iv, error);
}

std::optional<QByteArray> AesCbcKey::decrypt(QByteArrayView cipher, QByteArrayView iv,
                                             QString* error) const
{
    if (!m_contexts) {
        store(error, m_error);
        return std::nullopt;
    }
    if (iv.size() != blockSize || cipher.isEmpty() || cipher.size() % blockSize != 0
        || cipher.size() > INT_MAX - blockSize) {
        store(error, QStringLiteral("AES-CBC: the text is not a whole number of blocks"));
        return std::nullopt;
    }
    return runCbc(m_contexts->decrypt.get(), cipher, iv, error);
}

// ---- Key derivation and random bytes ---------------------------------------------------------

std::optional<QByteArray> pbkdf2HmacSha1(QByteArrayView password, QByteArrayView salt,
                                         int iterations, int keyLength, QString* error)
{
    if (iterations < 1 || keyLength < 1) {
        store(error, QStringLiteral("PBKDF2: iterations and key length must be positive"));
        return std::nullopt;
    }
    if (QString why; !OpenSSLLibrary::load(&why)) {
        store(error, why);
        return std::nullopt;
    }
    QByteArray key(keyLength, Qt::Uninitialized);
    // An empty password is legal for PBKDF2; hand OpenSSL a valid pointer for it all the same.
    static const char empty = '\0';
    const char* pass = password.isEmpty() ? &empty : password.data();
    if (!QUOR_OPENSSL(PKCS5_PBKDF2_HMAC)(pass, int(password.size()), bytes(salt), int(salt.size()),
                           iterations, QUOR_OPENSSL(EVP_sha1)(), keyLength, bytes(key))) {
        store(error, takeOpenSslError("PBKDF2"));
        return std::nullopt;
    }
    return key;
}

bool initializeLibrary()
{
    // Loading initialises the library without its exit handler. The first initialisation decides
    // whether that handler is registered; every later one, Qt's included, leaves it as it is.
    return OpenSSLLibrary::load();
}

std::optional<QByteArray> randomBytes(int count)
{
    if (count < 0 || !OpenSSLLibrary::load())
        return std::nullopt;
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && QUOR_OPENSSL(RAND_bytes)(bytes(out), count) != 1) {
        QUOR_OPENSSL(ERR_clear_error)();
        return std::nullopt;
    }
    return out;
}

} // namespace Crypto
