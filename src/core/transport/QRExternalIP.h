#pragma once
// Asks an address service for this machine's public address (what peers outside a home network
// must be told in DCC offers). The service is the user's choice: without a base URL no request is
// made. The fetch runs on the event loop of the thread that starts it and answers there.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class QRExternalIP : public QObject {
    Q_OBJECT
public:
    using DidGet = std::function<void(const QString& address)>;

    static constexpr int TimeoutMilliseconds = 60000;
    // A page that says more than an address ever needs is not an answer.
    static constexpr qsizetype MaxReplyBytes = 4096;

    // Creates a fetcher for delegate, records it as the fetch in progress and starts it. The
    // fetcher deletes itself when the fetch ends. Returns null, having made no request, when
    // baseURL is empty or not an http(s) URL.
    static QRExternalIP* getExternalIPWithDelegate(const QString& baseURL, QObject* delegate,
                                                   DidGet didGet);
    // The fetch started last by getExternalIPWithDelegate(), until it ends.
    static QRExternalIP* fetchInProgress();

    // didGet is called with the public address when one is found, on the starting thread, and
    // only while delegate (when one is given) still exists.
    QRExternalIP(QObject* delegate, DidGet didGet, QObject* parent = nullptr);
    ~QRExternalIP() override;

    // Starts the GET of the address page below baseURL. Once called, the object deletes itself
    // (deleteLater) when the fetch ends, or at once when no request could be made: then it
    // returns false.
    bool getExternalIP(const QString& baseURL);

    // The address page below baseURL; an empty URL when baseURL is empty or not http(s).
    static QUrl addressPageURL(const QString& baseURL);
    // The routable IPv4 address a reply page announces ("Your IP is: 8.8.8.8"), else null.
    static QString addressFromReply(const QByteArray& reply);

Q_SIGNALS:
    // The fetch ended, whatever its outcome; emitted just before the object deletes itself.
    void finished();

private:
    void receive();
    void complete();
    void end();

    QPointer<QObject> m_delegate;
    bool m_hasDelegate;
    DidGet m_didGet;
    QByteArray mdata;
    bool m_overlong = false;
    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
};
