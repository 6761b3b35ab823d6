// Questions the connection puts to the user, and what their answers do.
#include "IRCConnection.h"

#include "IRCEngineServices.h"

#include "QRCFSocket.h"
#include "QuorPreferences.h"

#include <QMutex>
#include <QSet>

namespace {

const QString CodeKey = QStringLiteral("Code");
// The certificate a trust prompt is about: an answer is only applied to that certificate, never
// to one a later attempt put up meanwhile.
const QString FingerprintKey = QStringLiteral("Fingerprint");
const QString TrustedCertificateKey = QStringLiteral("TrustedCertificateSHA256");
// The server the certificate was presented for.
const QString HostKey = QStringLiteral("Host");

constexpr int DefaultAnswer = 1;
constexpr int AlternateAnswer = 0;

// The certificates the user chose to always trust while the program runs, each with its server:
// another profile's connection to that server is not asked again about that certificate.
class TrustedThisRun {
public:
    void insert(const QString& host, const QString& fingerprint)
    {
        QMutexLocker lock(&m_mutex);
        m_trusted.insert(key(host, fingerprint));
    }
    bool contains(const QString& host, const QString& fingerprint) const
    {
        QMutexLocker lock(&m_mutex);
        return m_trusted.contains(key(host, fingerprint));
    }

private:
    static QString key(const QString& host, const QString& fingerprint) { return host.toLower() + u' ' + fingerprint; }
    mutable QMutex m_mutex;
    QSet<QString> m_trusted;
};

TrustedThisRun& trustedThisRun()
{
    static TrustedThisRun trusted;
    return trusted;
}

} // namespace

bool IRCConnection::socketCertificateNeedsTrust(QRCFSocket*, const QRCertificateTrustInfo& info)
{
    // Always trusted already, for another profile: answered so for this one too, without a question.
    if (!info.sha256Fingerprint.isEmpty() && trustedThisRun().contains(info.hostName, info.sha256Fingerprint)) {
        sheetDidEnd(AlternateAnswer, {{CodeKey, CertificateTrustPrompt},
                                      {FingerprintKey, info.sha256Fingerprint},
                                      {HostKey, info.hostName}});
        return true;
    }
    const QString message = tr("%1\n\nSubject: %2\nIssuer: %3\nSHA-256 fingerprint: %4")
                                .arg(info.errors.join(QLatin1Char('\n')), info.subject, info.issuer,
                                     info.sha256Fingerprint);
    postSheet({{CodeKey, CertificateTrustPrompt},
               {QStringLiteral("Title"), tr("The certificate of %1 could not be verified").arg(info.hostName)},
               {QStringLiteral("Message"), message},
               {QStringLiteral("DefAnswer"), tr("Connect once")},
               {QStringLiteral("AltAnswer"), tr("Always trust")},
               {QStringLiteral("ThirdAnswer"), tr("Cancel")},
               {FingerprintKey, info.sha256Fingerprint},
               {HostKey, info.hostName}});
    // The transport holds the connection until the answer comes.
    return true;
}

void IRCConnection::sheetDidEnd(int returnCode, const QVariantMap& contextInfo)
{
    // Every other prompt belongs to the error-reply handling, which knows what its answers do.
    if (contextInfo.value(CodeKey).toInt() != CertificateTrustPrompt) {
        IRCEngineServices::errorReplies()->sheetDidEnd(this, returnCode, contextInfo);
        return;
    }
    const QString fingerprint = contextInfo.value(FingerprintKey).toString();
    QRCFSocket::TrustDecision decision = QRCFSocket::TrustDecision::Cancel;
    if (returnCode == DefaultAnswer)
        decision = QRCFSocket::TrustDecision::ConnectOnce;
    else if (returnCode == AlternateAnswer && !fingerprint.isEmpty())
        decision = QRCFSocket::TrustDecision::AlwaysTrust;

    if (decision == QRCFSocket::TrustDecision::AlwaysTrust) {
        if (const QString host = contextInfo.value(HostKey).toString(); !host.isEmpty())
            trustedThisRun().insert(host, fingerprint);
        // Kept in the profile, so the next connect to this certificate asks nothing.
        {
            QMutexLocker lock(&m_stateMutex);
            // Changed on a copy and put in place, as a profile handed out shares the map's data.
            QVariantMap profile = m_connectionAttributes;
            profile.insert(TrustedCertificateKey, fingerprint);
            m_connectionAttributes = profile;
        }
        // Only this key is written: the stored profile may hold what other sessions saved since.
        QuorPreferences::sharedPreferences()->saveConnectionAttribute(profileID(), TrustedCertificateKey, fingerprint);
    }
    performOnConnectionThread([this, decision, fingerprint] {
        QRCFSocket* transport = socket();
        if (!transport || fingerprint.isEmpty() || transport->certificateAwaitingTrust() != fingerprint)
            return;
        if (decision == QRCFSocket::TrustDecision::Cancel)
            m_trustCancelled.store(true, std::memory_order_release);
        transport->setCertificateTrustDecision(decision);
    });
}
