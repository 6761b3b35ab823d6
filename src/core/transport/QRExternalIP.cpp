/*
 * Fetches this machine's public address with one HTTP GET and publishes it through QRNetUtils.
 * getExternalIP() builds the page URL and starts the request; receive() gathers the body in mdata,
 * and complete() judges it, stores a routable address and calls the callback. A refused URL and a
 * completed request both finish in end(), which drops the registration, emits finished() and
 * schedules deletion. The registration is one process-wide pointer to the latest fetcher, guarded
 * by a mutex.
 */
#include "QRExternalIP.h"

#include "QRNetUtils.h"
#include "SysLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

const QString AddressPagePath = QStringLiteral("/cgi-bin/myip.pl");
const QString ReplyPrefix = QStringLiteral("Your IP is: ");

QMutex& inProgressMutex()
{
    static QMutex mutex;
    return mutex;
}

QPointer<QRExternalIP>& inProgress()
{
    static QPointer<QRExternalIP> fetcher;
    return fetcher;
}

} // namespace

QRExternalIP* QRExternalIP::getExternalIPWithDelegate(const QString& baseURL, QObject* delegate,
                                                      DidGet didGet)
{
    auto* fetcher = new QRExternalIP(delegate, std::move(didGet));
    {
        QMutexLocker lock(&inProgressMutex());
        inProgress() = fetcher;
    }
    // On failure end() has already scheduled the deletion, so the pointer must not reach the
    // caller.
    if (!fetcher->getExternalIP(baseURL))
        return nullptr;
    return fetcher;
}

QRExternalIP* QRExternalIP::fetchInProgress()
{
    QMutexLocker lock(&inProgressMutex());
    return inProgress().data();
}

QRExternalIP::QRExternalIP(QObject* delegate, DidGet didGet, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_hasDelegate(delegate != nullptr)
    , m_didGet(std::move(didGet))
{
}

QRExternalIP::~QRExternalIP()
{
    QMutexLocker lock(&inProgressMutex());
    // A newer fetch may have taken the slot, so an object clears only its own entry.
    if (inProgress() == this)
        inProgress() = nullptr;
}

QUrl QRExternalIP::addressPageURL(const QString& baseURL)
{
    const QString trimmed = baseURL.trimmed();
    if (trimmed.isEmpty())
        return {};
    QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    QString path = url.path();
    // Dropping trailing slashes avoids a doubled one: a base path of "/a//" becomes
    // "/a/cgi-bin/myip.pl".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + AddressPagePath);
    return url;
}

QString QRExternalIP::addressFromReply(const QByteArray& reply)
{
    const QString text = QString::fromUtf8(reply);
    if (text.size() <= ReplyPrefix.size() || !text.startsWith(ReplyPrefix))
        return {};
    // The page may end its line; anything else around the address makes it no address.
    const QString address = text.mid(ReplyPrefix.size()).trimmed();
    if (!QRNetUtils::isRoutable(address))
        return {};
    return address;
}

bool QRExternalIP::getExternalIP(const QString& baseURL)
{
    if (m_reply)
        return false;   // one fetch per object; the running one goes on
    const QUrl url = addressPageURL(baseURL);
    if (url.isEmpty()) {
        if (!baseURL.trimmed().isEmpty())
            SysLog::log(QStringLiteral("External address: not an http(s) URL: %1").arg(baseURL));
        end();
        return false;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(TimeoutMilliseconds);
    m_manager = new QNetworkAccessManager(this);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &QRExternalIP::receive);
    connect(m_reply, &QNetworkReply::finished, this, &QRExternalIP::complete);
    return true;
}

void QRExternalIP::receive()
{
    const QByteArray piece = m_reply->readAll();
    if (m_overlong)
        return;
    if (mdata.size() + piece.size() > MaxReplyBytes) {
        // Set before abort(), which can emit finished() and so run complete() and end() inside
        // this call; complete() must already see the reply as too long.
        m_overlong = true;
        mdata.clear();
        m_reply->abort();
        return;
    }
    mdata.append(piece);
}

void QRExternalIP::complete()
{
    // Unread bytes are taken before the verdict, since they may still push the reply past the
    // limit.
    if (m_reply->bytesAvailable() > 0)
        receive();
    const bool failed = m_reply->error() != QNetworkReply::NoError || m_overlong;
    if (failed) {
        SysLog::log(QStringLiteral("External address: %1 failed: %2")
                        .arg(m_reply->url().toString(),
                             m_overlong ? QStringLiteral("reply too long") : m_reply->errorString()));
    } else if (const QString address = addressFromReply(mdata); !address.isNull()) {
        QRNetUtils::setMyIP(address);
        // The QPointer is null both for a delegate never given and for one destroyed since;
        // m_hasDelegate tells them apart, and only the second silences the callback.
        if (m_didGet && (!m_hasDelegate || m_delegate))
            m_didGet(QRNetUtils::myIP());
    }
    end();
}

void QRExternalIP::end()
{
    {
        // The lock is released before finished() is emitted: a slot may call fetchInProgress(),
        // and this mutex is not recursive.
        QMutexLocker lock(&inProgressMutex());
        if (inProgress() == this)
            inProgress() = nullptr;
    }
    if (m_reply)
        m_reply->disconnect(this);
    Q_EMIT finished();
    // Deletion is deferred because receive() or complete() may still be on the stack.
    deleteLater();
}
