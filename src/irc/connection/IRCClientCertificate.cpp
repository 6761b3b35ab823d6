// Reading and matching the client certificate and key with OpenSSL; Qt gets them as DER and as an
// unencrypted PEM key that lives only in memory.
#include "IRCClientCertificate.h"
#include "OpenSSLLibrary.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace {

// One deleter for the OpenSSL types used here: overload resolution on the pointer type picks the
// matching free function, so an early return releases what was made so far.
struct OpenSSLFree {
    void operator()(X509* p) const { QUOR_OPENSSL(X509_free)(p); }
    void operator()(EVP_PKEY* p) const { QUOR_OPENSSL(EVP_PKEY_free)(p); }
    void operator()(BIO* p) const { QUOR_OPENSSL(BIO_free)(p); }
    void operator()(X509_SIG* p) const { QUOR_OPENSSL(X509_SIG_free)(p); }
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { QUOR_OPENSSL(PKCS8_PRIV_KEY_INFO_free)(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, OpenSSLFree>;

// A missing key or text that is not a number converts to 0 and so counts as off.
bool profileSwitch(const QVariantMap& profile, const char* key)
{
    return profile.value(QLatin1String(key)).toInt() != 0;
}

QString expandedPath(const QString& path)
{
    // Only the user's own home is expanded: "~/certs/a.pem" keeps its slash through mid(1) and
    // becomes the home path plus "/certs/a.pem", while "~other/a.pem" stays as written.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool isPem(const QByteArray& data)
{
    // Searches the whole data, not just its start, because PEM files may carry text before the
    // first block.
    return data.contains("-----BEGIN ");
}

Owned<BIO> memoryBIO(const QByteArray& data)
{
    // The BIO reads straight from data's bytes without copying them, so data must stay alive and
    // unchanged as long as the BIO is used.
    return Owned<BIO>(QUOR_OPENSSL(BIO_new_mem_buf)(data.constData(), int(data.size())));
}

bool readFile(const QString& path, const QString& what, QByteArray* data, QString* error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("No %1 file is set in the connection profile.").arg(what);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the %1 file %2: %3").arg(what, path, file.errorString());
        return false;
    }
    *data = file.readAll();
    return true;
}

Owned<X509> parseCertificate(const QByteArray& data)
{
    if (isPem(data)) {
        Owned<BIO> bio = memoryBIO(data);
        // The PEM reader skips blocks of other kinds, so a private key may stand before the
        // certificate in the same file.
        return Owned<X509>(QUOR_OPENSSL(PEM_read_bio_X509)(bio.get(), nullptr, nullptr, nullptr));
    }
    // d2i functions advance the pointer they are given, hence a local one instead of the data's
    // own.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    return Owned<X509>(QUOR_OPENSSL(d2i_X509)(nullptr, &bytes, long(data.size())));
}

// Hands OpenSSL the password; an empty one ends the read instead of asking on the terminal.
int passwordCallback(char* buffer, int size, int, void* userData)
{
    const QByteArray& password = *static_cast<const QByteArray*>(userData);
    // A password longer than OpenSSL's buffer is refused, not cut: a shortened one would be a
    // different password.
    if (password.isEmpty() || password.size() > size)
        return 0;
    memcpy(buffer, password.constData(), size_t(password.size()));
    return int(password.size());
}

// The private key in data; encrypted tells whether it was stored encrypted.
Owned<EVP_PKEY> parsePrivateKey(const QByteArray& data, QByteArray password, bool* encrypted)
{
    // In PEM the word ENCRYPTED appears in the block's title or in its Proc-Type header, so
    // encryption is known even when decoding fails. DER has no such mark and is found out by
    // trying: first a plain key, then an encrypted PKCS#8 container.
    if (isPem(data)) {
        *encrypted = data.contains("ENCRYPTED");
        Owned<BIO> bio = memoryBIO(data);
        Owned<EVP_PKEY> key(QUOR_OPENSSL(PEM_read_bio_PrivateKey)(bio.get(), nullptr, passwordCallback, &password));
        password.fill('\0');
        return key;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    Owned<EVP_PKEY> key(QUOR_OPENSSL(d2i_AutoPrivateKey)(nullptr, &bytes, long(data.size())));
    *encrypted = false;
    if (key)
        return key;
    // Back to the first byte for the second attempt, as the first may have moved the pointer.
    bytes = reinterpret_cast<const unsigned char*>(data.constData());
    Owned<X509_SIG> sealed(QUOR_OPENSSL(d2i_X509_SIG)(nullptr, &bytes, long(data.size())));
    // Neither form fits; encrypted stays false, so load reports that the file holds no key instead
    // of blaming the password.
    if (!sealed)
        return nullptr;
    *encrypted = true;
    // A wrong password gives null here, and with encrypted already true load can tell a wrong
    // password from a missing one.
    Owned<PKCS8_PRIV_KEY_INFO> info(QUOR_OPENSSL(PKCS8_decrypt)(sealed.get(), password.constData(), int(password.size())));
    password.fill('\0');
    return Owned<EVP_PKEY>(info ? QUOR_OPENSSL(EVP_PKCS82PKEY)(info.get()) : nullptr);
}

// The key as Qt holds it, or null for an algorithm other than RSA and EC.
QSslKey toQt(EVP_PKEY* key)
{
    QSsl::KeyAlgorithm algorithm;
    switch (QUOR_OPENSSL(EVP_PKEY_get_base_id)(key)) {
    case EVP_PKEY_RSA:
        algorithm = QSsl::Rsa;
        break;
    case EVP_PKEY_EC:
        algorithm = QSsl::Ec;
        break;
    default:
        return QSslKey();
    }
    // A secure-memory BIO, since the key is about to be written into it unencrypted.
    Owned<BIO> bio(QUOR_OPENSSL(BIO_new)(QUOR_OPENSSL(BIO_s_secmem)()));
    // The null cipher leaves the PEM unencrypted, so Qt needs no password to read it.
    if (!bio || QUOR_OPENSSL(PEM_write_bio_PrivateKey)(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QSslKey();
    char* pem = nullptr;
    const long length = QUOR_OPENSSL(BIO_ctrl)(bio.get(), BIO_CTRL_INFO, 0, reinterpret_cast<char*>(&pem)); // BIO_get_mem_data
    // pem points into the BIO's own memory; the text is a copy, which is overwritten once Qt has
    // parsed it.
    QByteArray text(pem, qsizetype(length));
    QSslKey converted(text, algorithm, QSsl::Pem, QSsl::PrivateKey);
    text.fill('\0');
    return converted;
}

QSslCertificate toQt(X509* certificate)
{
    // With a null output the call only returns the DER length; the second call fills the buffer
    // and advances out, so der.data() itself is not passed.
    const int length = QUOR_OPENSSL(i2d_X509)(certificate, nullptr);
    if (length <= 0)
        return QSslCertificate();
    QByteArray der(length, Qt::Uninitialized);
    unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
    QUOR_OPENSSL(i2d_X509)(certificate, &out);
    return QSslCertificate(der, QSsl::Der);
}

} // namespace

IRCClientCertificate::IRCClientCertificate(QSslCertificate certificate, QSslKey key)
    : m_certificate(std::move(certificate)), m_privateKey(std::move(key))
{
}

bool IRCClientCertificate::wantedBy(const QVariantMap& profile)
{
    return profileSwitch(profile, "UseSSL") && profileSwitch(profile, "UseCertificate");
}

std::optional<IRCClientCertificate> IRCClientCertificate::fromProfile(const QVariantMap& profile, QString* error)
{
    const QString certPath = expandedPath(profile.value(QStringLiteral("CertificatePath")).toString());
    if (profileSwitch(profile, "UsePrivateKey")) {
        QString keyPath = expandedPath(profile.value(QStringLiteral("PrivateKeyPath")).toString());
        // Must be caught here: load takes an empty key path to mean the certificate's own file and
        // would look for the key there.
        if (keyPath.isEmpty()) {
            *error = QStringLiteral("No private key file is set in the connection profile.");
            return std::nullopt;
        }
        return load(certPath, keyPath, profile.value(QStringLiteral("PrivateKeyPassword")).toString(), error);
    }
    return load(certPath, QString(), profile.value(QStringLiteral("CertificatePassword")).toString(), error);
}

std::optional<IRCClientCertificate> IRCClientCertificate::load(const QString& certPath, const QString& keyPath,
                                                               const QString& keyPassword, QString* error)
{
    // Comes before the first QUOR_OPENSSL call below.
    if (!OpenSSLLibrary::load(error))
        return std::nullopt;
    const QString certWhat = QStringLiteral("client certificate");
    QByteArray certData;
    if (!readFile(certPath, certWhat, &certData, error))
        return std::nullopt;
    Owned<X509> certificate = parseCertificate(certData);
    // OpenSSL's error queue belongs to the thread and outlives the call; entries left by parsing
    // could be mistaken for errors of a later TLS operation on the same thread.
    QUOR_OPENSSL(ERR_clear_error)();
    if (!certificate) {
        *error = QStringLiteral("The file %1 holds no certificate (PEM or DER).").arg(certPath);
        return std::nullopt;
    }
    // Used for the messages only: it names the file the key was really looked for in.
    const QString keyFile = keyPath.isEmpty() ? certPath : keyPath;
    QByteArray keyData = certData;
    if (!keyPath.isEmpty() && !readFile(keyPath, QStringLiteral("private key"), &keyData, error))
        return std::nullopt;
    bool encrypted = false;
    Owned<EVP_PKEY> key = parsePrivateKey(keyData, keyPassword.toUtf8(), &encrypted);
    keyData.fill('\0');
    QUOR_OPENSSL(ERR_clear_error)();
    if (!key) {
        if (encrypted && keyPassword.isEmpty())
            *error = QStringLiteral("The private key in %1 is encrypted and no password is set for it.").arg(keyFile);
        else if (encrypted)
            *error = QStringLiteral("The password for the private key in %1 is wrong.").arg(keyFile);
        else
            *error = QStringLiteral("The file %1 holds no private key (PEM or DER).").arg(keyFile);
        return std::nullopt;
    }
    // Compares the certificate's public key with the private key's; it says nothing about expiry
    // dates or the issuer.
    if (QUOR_OPENSSL(X509_check_private_key)(certificate.get(), key.get()) != 1) {
        QUOR_OPENSSL(ERR_clear_error)();
        *error = QStringLiteral("The private key in %1 does not belong to the certificate in %2.").arg(keyFile, certPath);
        return std::nullopt;
    }
    QSslKey qtKey = toQt(key.get());
    if (qtKey.isNull()) {
        *error = QStringLiteral("The private key in %1 is not an RSA or EC key.").arg(keyFile);
        return std::nullopt;
    }
    QSslCertificate qtCertificate = toQt(certificate.get());
    if (qtCertificate.isNull()) {
        *error = QStringLiteral("The certificate in %1 cannot be used.").arg(certPath);
        return std::nullopt;
    }
    // The only place that calls the private constructor, so a pair built from files has passed the
    // match and both conversions.
    return IRCClientCertificate(std::move(qtCertificate), std::move(qtKey));
}
