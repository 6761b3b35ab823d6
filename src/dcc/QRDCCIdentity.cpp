/*
 * Keeps one P-256 key and its self-signed certificate as two PEM files in the application support
 * folder. ensure() reads the pair first and generates and writes a new one when either half is
 * missing or does not parse. load() reads without creating anything, so it belongs after a
 * successful ensure().
 */
#include "QRDCCIdentity.h"

#include "AtomicFile.h"
#include "OpenSSLLibrary.h"
#include "Paths.h"

#include <QFile>
#include <QMutex>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// Held for the whole of ensure() and load(), so no thread of this process reads between the two
// file writes or generates a second pair at the same time.
QMutex s_mutex;

QByteArray memoryContents(BIO* bio)
{
    char* data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied into the QByteArray before
    // makeIdentity() frees the BIO.
    const long length = QUOR_OPENSSL(BIO_ctrl)(bio, BIO_CTRL_INFO, 0, &data);
    return length > 0 && data ? QByteArray(data, int(length)) : QByteArray();
}

bool writePrivate(const QString& path, const QByteArray& bytes, QString* reason)
{
    return AtomicFile::writeWhole(path, bytes, reason, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A P-256 key and a certificate for it, signed by itself, valid for ten years.
bool makeIdentity(QByteArray* keyPem, QByteArray* certificatePem, QString* error)
{
    if (!OpenSSLLibrary::load(error))
        return false;
    EVP_PKEY* key = QUOR_OPENSSL(EVP_PKEY_Q_keygen)(nullptr, nullptr, "EC", "P-256");
    X509* certificate = QUOR_OPENSSL(X509_new)();
    bool ok = key && certificate;
    if (ok) {
        // The version field counts from zero, so 2 means X.509 v3.
        QUOR_OPENSSL(X509_set_version)(certificate, 2);
        // The mask keeps the low 31 bits, so the serial is not negative and fits a 32-bit long.
        QUOR_OPENSSL(ASN1_INTEGER_set)(QUOR_OPENSSL(X509_get_serialNumber)(certificate),
                                       long(QDateTime::currentSecsSinceEpoch() & 0x7fffffff));
        // Starting a day back keeps the certificate valid for a peer whose clock runs up to a day
        // behind.
        QUOR_OPENSSL(X509_gmtime_adj)(QUOR_OPENSSL(X509_getm_notBefore)(certificate), -86400);
        QUOR_OPENSSL(X509_gmtime_adj)(QUOR_OPENSSL(X509_getm_notAfter)(certificate), 10L * 365 * 86400);
        QUOR_OPENSSL(X509_set_pubkey)(certificate, key);
        X509_NAME* name = QUOR_OPENSSL(X509_get_subject_name)(certificate);
        QUOR_OPENSSL(X509_NAME_add_entry_by_txt)(name, "CN", MBSTRING_ASC,
                                                 reinterpret_cast<const unsigned char*>("Quor DCC"), -1, -1, 0);
        // Issuer equal to subject is what makes it self-signed. name still belongs to the
        // certificate and is not freed here. Signing comes last because the signature covers the
        // fields set above.
        QUOR_OPENSSL(X509_set_issuer_name)(certificate, name);
        // X509_sign returns the signature's length, not 1, on success.
        ok = QUOR_OPENSSL(X509_sign)(certificate, key, QUOR_OPENSSL(EVP_sha256)()) > 0;
    }
    if (ok) {
        BIO* keyBio = QUOR_OPENSSL(BIO_new)(QUOR_OPENSSL(BIO_s_mem)());
        BIO* certificateBio = QUOR_OPENSSL(BIO_new)(QUOR_OPENSSL(BIO_s_mem)());
        ok = keyBio && certificateBio
            && QUOR_OPENSSL(PEM_write_bio_PrivateKey)(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
            && QUOR_OPENSSL(PEM_write_bio_X509)(certificateBio, certificate) == 1;
        if (ok) {
            *keyPem = memoryContents(keyBio);
            *certificatePem = memoryContents(certificateBio);
        }
        if (keyBio)
            QUOR_OPENSSL(BIO_free)(keyBio);
        if (certificateBio)
            QUOR_OPENSSL(BIO_free)(certificateBio);
    }
    if (certificate)
        QUOR_OPENSSL(X509_free)(certificate);
    if (key)
        QUOR_OPENSSL(EVP_PKEY_free)(key);
    if (!ok && error)
        *error = QStringLiteral("The DCC identity could not be made");
    return ok && !keyPem->isEmpty() && !certificatePem->isEmpty();
}

QRDCCIdentity::Identity readIdentity()
{
    QRDCCIdentity::Identity identity;
    QFile keyFile(QRDCCIdentity::keyPath());
    QFile certificateFile(QRDCCIdentity::certificatePath());
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return identity;
    // Text that does not parse gives a null key or certificate, not an error; ensure() tests for
    // that.
    identity.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    identity.certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
    return identity;
}

} // namespace

namespace QRDCCIdentity {

QString keyPath() { return Paths::appSupportDir() + QStringLiteral("/DCCIdentity.key"); }
QString certificatePath() { return Paths::appSupportDir() + QStringLiteral("/DCCIdentity.crt"); }

bool ensure(QString* error)
{
    QMutexLocker lock(&s_mutex);
    const Identity existing = readIdentity();
    // Both halves must load. One alone is not kept, because a new key would not match an old
    // certificate.
    if (!existing.key.isNull() && !existing.certificate.isNull())
        return true;
    QByteArray keyPem;
    QByteArray certificatePem;
    if (!makeIdentity(&keyPem, &certificatePem, error))
        return false;
    Paths::ensureDir(Paths::appSupportDir());
    QString reason;
    // The certificate is not tried when the key failed, so reason describes the write that stopped
    // it.
    if (!writePrivate(keyPath(), keyPem, &reason) || !writePrivate(certificatePath(), certificatePem, &reason)) {
        if (error)
            *error = QStringLiteral("The DCC identity could not be written to %1: %2").arg(Paths::appSupportDir(), reason);
        return false;
    }
    return true;
}

Identity load()
{
    QMutexLocker lock(&s_mutex);
    return readIdentity();
}

} // namespace QRDCCIdentity
