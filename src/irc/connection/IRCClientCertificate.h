#pragma once
// The client certificate and private key a connection profile asks TLS to present: read from the
// profile's files ("CertificatePath", and "PrivateKeyPath" when "UsePrivateKey" is on, else the key
// from the certificate's own file), PEM or DER, RSA or EC keys, with their passwords, and checked
// to belong together. Loading is plain file reading and parsing: any thread may call it (the
// connection's thread does, as it starts its transport).

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QVariantMap>
#include <optional>

class IRCClientCertificate {
public:
    // True when the profile asks for a client certificate: "UseSSL" and "UseCertificate" both on.
    static bool wantedBy(const QVariantMap& profile);
    // The pair the profile names, or nullopt with error set to a line for the user.
    static std::optional<IRCClientCertificate> fromProfile(const QVariantMap& profile, QString* error);
    // The certificate from certPath; the private key from keyPath (the certificate's file when
    // keyPath is empty), decrypted with keyPassword when it is encrypted.
    static std::optional<IRCClientCertificate> load(const QString& certPath, const QString& keyPath,
                                                    const QString& keyPassword, QString* error);

    QSslCertificate certificate() const { return m_certificate; }
    QSslKey privateKey() const { return m_privateKey; }

private:
    IRCClientCertificate(QSslCertificate certificate, QSslKey key);

    QSslCertificate m_certificate;
    QSslKey m_privateKey;
};
