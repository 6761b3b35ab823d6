// Questions the connection puts to the user, and what their answers do.
#include "IRCConnection.h"

#include "IRCEngineServices.h"

#include "QRCFSocket.h"
#include "QuorPreferences.h"

namespace {

const QString CodeKey = QStringLiteral("Code");
// The certificate a trust prompt is about: an answer is only applied to that certificate, never
// to one a later attempt put up meanwhile.
const QString FingerprintKey = QStringLiteral("Fingerprint");
const QString TrustedCertificateKey = QStringLiteral("TrustedCertificateSHA256");

constexpr int DefaultAnswer = 1;
constexpr int AlternateAnswer = 0;

} // namespace

bool IRCConnection::socketCertificateNeedsTrust(QRCFSocket*, const QRCertificateTrustInfo& info)
{
    const QString message = tr("%1\n\nSubject: %2\nIssuer: %3\nSHA-256 fingerprint: %4")
                                .arg(info.errors.join(QLatin1Char('\n')), info.subject, info.issuer,
                                     info.sha256Fingerprint);
    postSheet({{CodeKey, CertificateTrustPrompt},
               {QStringLiteral("Title"), tr("The certificate of %1 could not be verified").arg(info.hostName)},
               {QStringLiteral("Message"), message},
               {QStringLiteral("DefAnswer"), tr("Connect once")},
               {QStringLiteral("AltAnswer"), tr("Always trust")},
               {QStringLiteral("ThirdAnswer"), tr("Cancel")},
               {FingerprintKey, info.sha256Fingerprint}});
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
