// TLS: started after the TCP connection (and after the proxy login, over its tunnel), TLS 1.2 at
// least, the server's certificate verified against the trusted roots and the IRC server's name.
// A certificate that fails verification is either one the user pinned, or is put to the user:
// until the answer comes nothing is sent and nothing received is delivered.
#include "QRCFSocket.h"

#include "QRSSLCertificateParser.h"
#include "QuorThread.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>

// Encrypts an already connected socket and decides whether the connection may be used. startTLS()
// begins the handshake; if verification reports errors, onSslErrors() records them, checks the pin
// and lets the handshake finish. onEncrypted() then either lets the connection proceed or asks
// m_connection, whose answer comes back through setCertificateTrustDecision().
// m_certificateUnverified carries the verdict from one callback to the next, while
// SSLHandshakePending and m_trustPending make canSendNow() refuse writes until both are cleared.
QSslSocket* QRCFSocket::sslSocket() const
{
    return qobject_cast<QSslSocket*>(m_socket);
}

// Keeps only letters and digits, in lower case, so "AB:CD" and "ab cd" both become "abcd", the
// form onSslErrors() compares with. An empty string removes the pin.
void QRCFSocket::setTrustedCertificateSHA256(const QString& fingerprint)
{
    QString hex;
    for (const QChar c : fingerprint) {
        if (c.isLetterOrNumber())
            hex.append(c.toLower());
    }
    m_pinnedSHA256 = hex;
}

void QRCFSocket::setCACertificates(const QList<QSslCertificate>& certificates)
{
    m_caCertificates = certificates;
}

void QRCFSocket::setClientCertificate(const QSslCertificate& certificate, const QSslKey& key)
{
    m_clientIdentity = ClientIdentity{certificate, key};
}

// Clears only what one handshake produced; the pin, the CA list and the client identity are
// settings and stay for the next connection.
void QRCFSocket::resetTLSState()
{
    m_certificateUnverified = false;
    m_trustPending = false;
    m_sslErrors.clear();
}

void QRCFSocket::startTLS()
{
    QSslSocket* ssl = sslSocket();
    if (!ssl)
        return;
    QSslConfiguration configuration = ssl->sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // An unset list leaves the socket's own roots in place, whereas a list that was set replaces
    // them, even when it is empty.
    if (m_caCertificates)
        configuration.setCaCertificates(*m_caCertificates);
    if (m_clientIdentity && !m_clientIdentity->certificate.isNull()) {
        configuration.setLocalCertificate(m_clientIdentity->certificate);
        configuration.setPrivateKey(m_clientIdentity->key);
    }
    ssl->setSslConfiguration(configuration);
    // The socket is connected to an address (or to the proxy): the certificate must name the IRC
    // server, which is also the name sent for SNI.
    ssl->setPeerVerifyName(m_hostName);
    // Raised before the handshake starts, so canSendNow() already refuses writes while it runs;
    // onEncrypted() lowers it.
    m_flags |= SSLHandshakePending;
    ssl->startClientEncryption();
}

void QRCFSocket::onSslErrors(const QList<QSslError>& errors)
{
    QSslSocket* ssl = sslSocket();
    if (!ssl || ssl->peerCertificate().isNull())
        return; // nothing to show or pin: the handshake fails and the error path reports it
    m_sslErrors = errors;
    const QString fingerprint = sha256Fingerprint(ssl->peerCertificate()).remove(QLatin1Char(':')).toLower();
    // Without a pin, any reported error leaves the certificate unverified. A matching pin settles
    // the whole list, whatever kinds of error it holds.
    m_certificateUnverified = m_pinnedSHA256.isEmpty() || fingerprint != m_pinnedSHA256;
    // Let the handshake finish; whether the connection is used is decided in onEncrypted().
    ssl->ignoreSslErrors();
}

void QRCFSocket::onEncrypted()
{
    m_flags &= quint8(~SSLHandshakePending);
    if (!m_certificateUnverified) {
        drainAfterFinalize(QByteArray());
        return;
    }
    // Set before asking, because the answer may arrive inside the call and
    // setCertificateTrustDecision() ignores answers while nothing is pending.
    m_trustPending = true;
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    const bool willDecide = m_connection && m_connection->socketCertificateNeedsTrust(this, trustInfo());
    // The guard is tested first: if the call deleted this object, the members to its right must
    // not be read. A changed generation means the pending state no longer belongs to this
    // handshake.
    if (!guard || generation != m_generation || !m_trustPending)
        return; // torn down, or already decided inside the call
    // Also reached without an m_connection: when nobody will decide, the answer is no.
    if (!willDecide)
        refuseCertificate();
}

void QRCFSocket::setCertificateTrustDecision(TrustDecision decision)
{
    // A call from another thread is queued and runs this method again on the owner's thread, so
    // m_trustPending is checked there, when the answer takes effect. A second or late answer then
    // does nothing.
    if (!onOwnerThread()) {
        QMetaObject::invokeMethod(this, QuorThread::handedOver([this, decision] { setCertificateTrustDecision(decision); }),
                                  Qt::QueuedConnection);
        return;
    }
    if (!m_trustPending)
        return;
    if (decision == TrustDecision::Cancel) {
        refuseCertificate();
        return;
    }
    m_trustPending = false;
    m_certificateUnverified = false;
    drainAfterFinalize(QByteArray());
}

QString QRCFSocket::certificateAwaitingTrust() const
{
    const QSslSocket* ssl = sslSocket();
    return m_trustPending && ssl ? sha256Fingerprint(ssl->peerCertificate()) : QString();
}

void QRCFSocket::refuseCertificate()
{
    QStringList reasons;
    for (const QSslError& error : std::as_const(m_sslErrors))
        reasons.append(error.errorString());
    // Cleared before disconnecting, so a decision that arrives afterwards finds nothing pending.
    m_trustPending = false;
    const QRCFSocketError error{QStringLiteral("kCFStreamErrorDomainSSL"),
                                int(QAbstractSocket::SslHandshakeFailedError),
                                tr("The server's certificate is not trusted: %1").arg(reasons.join(QStringLiteral("; ")))};
    // The error is a local variable, so the pointer is valid only during this call.
    disconnectFromHostWithError(&error);
}

QRCertificateTrustInfo QRCFSocket::trustInfo() const
{
    QRCertificateTrustInfo info;
    info.hostName = m_hostName;
    const QSslSocket* ssl = sslSocket();
    if (!ssl)
        return info;
    const QSslCertificate certificate = ssl->peerCertificate();
    // An attribute with several values yields one part for each, such as "OU=a, OU=b".
    const auto describe = [](const QSslCertificate& cert, bool issuer) {
        QStringList parts;
        const QList<QByteArray> attributes = issuer ? cert.issuerInfoAttributes() : cert.subjectInfoAttributes();
        for (const QByteArray& attribute : attributes) {
            const QStringList values = issuer ? cert.issuerInfo(attribute) : cert.subjectInfo(attribute);
            for (const QString& value : values)
                parts.append(QString::fromLatin1(attribute) + QLatin1Char('=') + value);
        }
        return parts.join(QStringLiteral(", "));
    };
    info.subject = describe(certificate, false);
    info.issuer = describe(certificate, true);
    info.sha256Fingerprint = sha256Fingerprint(certificate);
    for (const QSslError& error : m_sslErrors)
        info.errors.append(error.errorString());
    return info;
}

// Upper-case hex with a colon between bytes: 32 bytes give 64 digits and 31 colons, 95 characters.
// A null certificate gives an empty string.
QString QRCFSocket::sha256Fingerprint(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return QString();
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

std::unique_ptr<QRSSLCertificateParser> QRCFSocket::getSSLPeerCertificate() const
{
    const QSslCertificate certificate = peerCertificate();
    if (certificate.isNull())
        return nullptr;
    return QRSSLCertificateParser::initWithCertificate(certificate);
}

std::optional<QRSSLCipherSuiteInfo> QRCFSocket::getSSLCipherInfo() const
{
    const QSslSocket* ssl = sslSocket();
    if (!ssl || !ssl->isEncrypted())
        return std::nullopt;
    return QRSSLCipherSuiteInfo::initWithSSLContext(ssl);
}

// Null until the session is encrypted, which is why onSslErrors(), running during the handshake,
// asks the socket directly.
QSslCertificate QRCFSocket::peerCertificate() const
{
    const QSslSocket* ssl = sslSocket();
    return ssl && ssl->isEncrypted() ? ssl->peerCertificate() : QSslCertificate();
}

QSslCipher QRCFSocket::sessionCipher() const
{
    const QSslSocket* ssl = sslSocket();
    return ssl && ssl->isEncrypted() ? ssl->sessionCipher() : QSslCipher();
}

QSsl::SslProtocol QRCFSocket::negotiatedSSLProtocol() const
{
    const QSslSocket* ssl = sslSocket();
    return ssl && ssl->isEncrypted() ? ssl->sessionProtocol() : QSsl::UnknownProtocol;
}

QString QRCFSocket::negotiatedSSLProtocolName() const
{
    return protocolName(negotiatedSSLProtocol());
}

// An unknown protocol gives an empty name, so negotiatedSSLProtocolName() is empty before
// encryption.
QString QRCFSocket::protocolName(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::UnknownProtocol:
        return QString();
    case QSsl::TlsV1_2:
        return QStringLiteral("TLSv1.2");
    case QSsl::TlsV1_3:
        return QStringLiteral("TLSv1.3");
    default:
        return QStringLiteral("TLS");
    }
}
