/*
 * Judges a base URL, builds the service's URLs from it and prepares the requests that fetch them.
 * checkBaseURL is the gate: versionURL and archiveURL both go through serviceURL, which returns an
 * empty URL unless the verdict is Usable, and refusalText words the same verdict for the user.
 * request doesn't repeat that check, so callers pass it a URL built here.
 */
#include "QRUpdateService.h"

#include "Crypto.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QSslConfiguration>

namespace {

const QString ServicePath = QStringLiteral("/downloads/Quor/");
const QString VersionName = QStringLiteral("version");

// QRUpdateService is no QObject and has no tr of its own; the context string must match the one in
// the translation files.
QString tr(const char* text)
{
    return QCoreApplication::translate("QRUpdateService", text);
}

// The base URL with the service's folder added to its path.
QUrl serviceURL(const QString& baseURL, const QString& name)
{
    if (QRUpdateService::checkBaseURL(baseURL) != QRUpdateService::BaseURLState::Usable || name.isEmpty())
        return {};
    QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + ServicePath + name, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

QRUpdateService::BaseURLState QRUpdateService::checkBaseURL(const QString& baseURL)
{
    const QString trimmed = baseURL.trimmed();
    if (trimmed.isEmpty())
        return BaseURLState::Empty;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return BaseURLState::Invalid;
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
        return BaseURLState::NotHTTPS;
    if (url.host().isEmpty())
        return BaseURLState::Invalid;
    return BaseURLState::Usable;
}

QString QRUpdateService::refusalText(const QString& baseURL)
{
    switch (checkBaseURL(baseURL)) {
    case BaseURLState::Usable:
        return {};
    case BaseURLState::Empty:
        return tr("No update service is set up, so Quor cannot look for a new version. Enter the "
                  "service's https:// address as \"Update check service\" on the Connection page of "
                  "Edit > Preferences.");
    case BaseURLState::NotHTTPS:
        return tr("The update service's address \"%1\" is refused: it must begin with https://.")
            .arg(baseURL.trimmed());
    // Leaves the switch for the final return, which gives every path a result.
    case BaseURLState::Invalid:
        break;
    }
    return tr("The update service's address \"%1\" is not a valid https:// address.").arg(baseURL.trimmed());
}

QUrl QRUpdateService::versionURL(const QString& baseURL)
{
    return serviceURL(baseURL, VersionName);
}

QUrl QRUpdateService::archiveURL(const QString& baseURL, const QString& archiveName)
{
    return serviceURL(baseURL, archiveName);
}

QNetworkRequest QRUpdateService::request(const QUrl& url, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A redirect may only go to another https:// address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    // OpenSSL set up by us before Qt's TLS backend loads it.
    Crypto::initializeLibrary();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // setCaCertificates replaces the whole list, so the system's certificates are put back beside
    // the extra ones; without extras the default configuration stays as it is.
    if (const QList<QSslCertificate> extra = extraCACertificates(); !extra.isEmpty())
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    request.setSslConfiguration(tls);
    return request;
}

QList<QSslCertificate> QRUpdateService::extraCACertificates()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (file.isEmpty())
        return {};
    // FixedString takes the path literally: a * or [ in it is no wildcard.
    return QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}
