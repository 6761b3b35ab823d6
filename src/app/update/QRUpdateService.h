#pragma once
// Where the update service lives and how it is asked: the version answer at
// "<base>/downloads/Quor/version" and the archive at "<base>/downloads/Quor/<ArchiveName>", both
// fetched past any cache with a 60 s time-out, over HTTPS only. The base URL is the user's
// preference "UpdateCheckBaseURL"; while it is empty no request is made. Any thread (no state).

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QRUpdateService {
public:
    // The build revision of this program, compared with the answer's "Revision".
    static constexpr int BuildRevision = 212;
    static constexpr int TimeoutMilliseconds = 60000;

    enum class BaseURLState {
        Usable,
        Empty,     // no service set up: no request is made
        NotHTTPS,  // http:// or another scheme: refused
        Invalid,   // not a URL with a host
    };

    // What baseURL (leading and trailing white space ignored) is good for.
    static BaseURLState checkBaseURL(const QString& baseURL);
    // The user's words for a base URL that cannot be used (empty for a usable one).
    static QString refusalText(const QString& baseURL);

    // The version answer's URL; empty unless checkBaseURL() is Usable.
    static QUrl versionURL(const QString& baseURL);
    // The archive's URL (the name as the service gave it, encoded as a path); empty unless the
    // base URL is usable and the name is not empty.
    static QUrl archiveURL(const QString& baseURL, const QString& archiveName);

    // A GET of url that ignores cached copies, stores none, and gives up after timeoutMs without
    // data. Certificates are verified against the system store, and the file SSL_CERT_FILE
    // names, when set, is trusted as well (as OpenSSL's own clients do).
    static QNetworkRequest request(const QUrl& url, int timeoutMs = TimeoutMilliseconds);
    // The certificates of the file named by SSL_CERT_FILE (none when unset or unreadable).
    static QList<QSslCertificate> extraCACertificates();
};
