#pragma once
// Thin wrappers over OpenSSL 3 libcrypto for the message encryption engines: Blowfish (ECB and
// CBC, no padding), AES-CBC with PKCS#7 padding, PBKDF2-HMAC-SHA1 and random bytes.
//
// Key objects make their key schedule once, when constructed, and are immutable afterwards:
// every const member may be called from any number of threads at the same time.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace Crypto {

// Loads and initialises OpenSSL for the whole process without its clean-up at exit; false when the
// library cannot be loaded. Call it before Qt's TLS backend is first used (a TLS socket, an HTTPS
// request), so that the library is set up this way and not by Qt, and before any thread uses it.
//
// That clean-up frees the state of every thread that used the library, while a thread may still
// be freeing its own: QThread::wait() returns before the thread has run its thread-local
// destructors, so a program that waits for its threads and returns from main races them (a
// double free, or the thread's state lost). The system takes the memory back at exit.
bool initializeLibrary();

// A Blowfish key schedule. Blowfish takes keys of 1 to 72 bytes; callers that follow a format
// with a shorter limit cut the key themselves.
class BlowfishKey {
public:
    static constexpr int blockSize = 8;
    static constexpr int maxKeyLength = 72;

    // An empty key, or one longer than maxKeyLength, gives an invalid object whose operations
    // all fail.
    explicit BlowfishKey(QByteArrayView key);
    ~BlowfishKey();
    BlowfishKey(const BlowfishKey&) = delete;
    BlowfishKey& operator=(const BlowfishKey&) = delete;

    bool isValid() const { return m_schedule != nullptr; }

    // In place, one 8-byte block at a time. The size must be a multiple of 8; otherwise (or with
    // an invalid key) nothing is changed and false is returned.
    bool encryptEcb(QByteArray& data) const;
    bool decryptEcb(QByteArray& data) const;

    // In place, chaining from iv (8 bytes). Same size rule as ECB.
    bool encryptCbc(QByteArray& data, QByteArrayView iv) const;
    bool decryptCbc(QByteArray& data, QByteArrayView iv) const;

private:
    struct Schedule;
    std::unique_ptr<const Schedule> m_schedule;
};

// An AES key of 16, 24 or 32 bytes for CBC mode with PKCS#7 padding.
class AesCbcKey {
public:
    static constexpr int blockSize = 16;

    // A key of any other length gives an invalid object; error() then says why.
    explicit AesCbcKey(QByteArrayView key);
    ~AesCbcKey();
    AesCbcKey(const AesCbcKey&) = delete;
    AesCbcKey& operator=(const AesCbcKey&) = delete;

    bool isValid() const { return m_contexts != nullptr; }
    QString error() const { return m_error; }

    // iv must be 16 bytes. On failure gives nothing and, when error is given, stores the reason.
    std::optional<QByteArray> encrypt(QByteArrayView plain, QByteArrayView iv,
                                      QString* error = nullptr) const;
    // Fails on a text that is empty, not a whole number of blocks, or whose padding is wrong.
    std::optional<QByteArray> decrypt(QByteArrayView cipher, QByteArrayView iv,
                                      QString* error = nullptr) const;

private:
    struct Contexts;
    std::unique_ptr<const Contexts> m_contexts;
    QString m_error;
};

// PBKDF2 with HMAC-SHA1 as the pseudo-random function. Gives nothing when iterations or
// keyLength is below 1, or when the library fails (error, when given, says why).
std::optional<QByteArray> pbkdf2HmacSha1(QByteArrayView password, QByteArrayView salt,
                                         int iterations, int keyLength,
                                         QString* error = nullptr);

// count bytes from the library's cryptographically secure generator; nothing on failure.
std::optional<QByteArray> randomBytes(int count);

} // namespace Crypto
