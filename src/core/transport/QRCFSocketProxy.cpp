// The proxy login: HTTP CONNECT, SOCKS 4, SOCKS 4a and SOCKS 5 (with RFC 1929 user and
// password), run in the clear on the connection to the proxy before anything else.
//
// A reply may arrive in pieces: it is collected until it is complete (8 bytes for SOCKS 4, 2 for
// the SOCKS 5 method and authorization replies, the whole SOCKS 5 connect reply with its bound
// address, the HTTP header block up to its blank line) and only its own bytes are taken; server
// lines that follow it in the same read go on to the line splitter.
#include "QRCFSocket.h"

#include "QRAppServices.h"

#include "QRProxyErrors.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QtEndian>

namespace {

QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

quint8 byteAt(QByteArrayView bytes, qsizetype index)
{
    return quint8(bytes[index]);
}

} // namespace

int QRCFSocket::proxyProtocol() const
{
    return m_proxySettings.value(QStringLiteral("ProxyProtocol")).toInt();
}

bool QRCFSocket::proxyLoginRunning() const
{
    return m_useProxy && (m_proxyFlags & ProxyLoginBegun) && !(m_proxyFlags & (ProxyGranted | ProxyFailed));
}

void QRCFSocket::showProxyMessage(const QString& text)
{
    if (m_connection)
        m_connection->postMessage(text, QString(), QRMessage::Client, dynamic_cast<QObject*>(m_connection));
}

void QRCFSocket::beginProxyLogin()
{
    if (m_proxyFlags & ProxyLoginBegun)
        return;
    m_proxyFlags |= ProxyLoginBegun;
    const int protocol = proxyProtocol();
    switch (protocol) {
    case ProxyHTTP:
        proxyLoginHttp();
        break;
    case ProxySOCKS4:
    case ProxySOCKS4a:
        proxyLoginSocks4(protocol == ProxySOCKS4a);
        break;
    case ProxySOCKS5:
        proxyLoginSocks5();
        break;
    default:
        // Waiting for a login that never starts would hang the connection for good.
        proxyLoginFailed(QString::fromLatin1(QRProxyErrors::unknownProtocol).arg(protocol));
        break;
    }
}

bool QRCFSocket::writeProxyRequest(const QByteArray& request)
{
    if (writeToSocket(request))
        return true;
    proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::RequestFailed));
    return false;
}

void QRCFSocket::proxyLoginHttp()
{
    m_proxyFlags |= HttpRequestSent;
    showProxyMessage(tr("Using HTTP Protocol..."));
    const QString request = QStringLiteral("CONNECT %1:%2 HTTP/1.0\n\n").arg(m_hostName).arg(m_port);
    if (!writeStringToSocket(request))
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::RequestFailed));
}

void QRCFSocket::resolveProxyTarget(std::function<void(quint32)> then)
{
    // The IRC server's first IPv4 address, looked up without blocking the connection's thread.
    const quint64 generation = m_generation;
    m_targetLookupId = QHostInfo::lookupHost(m_hostName, this, [this, generation, then](const QHostInfo& info) {
        m_targetLookupId = -1;
        if (generation != m_generation || !m_socket)
            return;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                then(address.toIPv4Address());
                return;
            }
        }
        // Asking the proxy for 255.255.255.255 would only earn a refusal that names the wrong cause.
        proxyLoginFailed(QString::fromLatin1(QRProxyErrors::targetLookupFailed).arg(m_hostName));
    });
}

void QRCFSocket::proxyLoginSocks4(bool socks4a)
{
    showProxyMessage(socks4a ? tr("Using SOCKSv4a protocol...") : tr("Using SOCKSv4 protocol..."));
    const auto send = [this, socks4a](quint32 address) {
        QString userid = m_proxySettings.value(QStringLiteral("ProxyUserid")).toString();
        const QString password = m_proxySettings.value(QStringLiteral("ProxyPassword")).toString();
        if (!password.isEmpty())
            userid += QLatin1Char(' ') + password;
        QByteArray request;
        request.append(char(4)).append(char(1));
        request.append(bigEndian16(quint16(m_port)));
        request.append(bigEndian32(address));
        request.append(userid.toUtf8()).append('\0');
        if (socks4a)
            request.append(m_hostName.toUtf8()).append('\0');
        m_proxyFlags |= Socks4RequestSent;
        writeProxyRequest(request);
    };
    if (socks4a)
        send(0x00000020); // 0.0.0.32: the proxy resolves the name sent after the user id
    else
        resolveProxyTarget(send);
}

void QRCFSocket::proxyLoginSocks5()
{
    showProxyMessage(tr("Using SOCKSv5 protocol..."));
    const bool credentials = !m_proxySettings.value(QStringLiteral("ProxyUserid")).toString().isEmpty()
        && !m_proxySettings.value(QStringLiteral("ProxyPassword")).toString().isEmpty();
    QByteArray greeting;
    if (credentials)
        greeting = QByteArray::fromRawData("\x05\x02\x00\x02", 4);
    else
        greeting = QByteArray::fromRawData("\x05\x01\x00", 3);
    m_proxyFlags |= Socks5GreetingSent;
    writeProxyRequest(QByteArray(greeting.constData(), greeting.size()));
}

void QRCFSocket::sendSocks5Auth()
{
    const QByteArray user = m_proxySettings.value(QStringLiteral("ProxyUserid")).toString().toUtf8().left(255);
    const QByteArray password = m_proxySettings.value(QStringLiteral("ProxyPassword")).toString().toUtf8().left(255);
    QByteArray request;
    request.append(char(1));
    request.append(char(user.size())).append(user);
    request.append(char(password.size())).append(password);
    m_proxyFlags |= Socks5AuthSent;
    writeProxyRequest(request);
}

void QRCFSocket::sendSocks5Connect()
{
    resolveProxyTarget([this](quint32 address) {
        QByteArray request;
        request.append(char(5)).append(char(1)).append(char(0)).append(char(1));
        request.append(bigEndian32(address));
        request.append(bigEndian16(quint16(m_port)));
        m_proxyFlags |= Socks5ConnectSent;
        writeProxyRequest(request);
    });
}

void QRCFSocket::processProxyData()
{
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 count = m_socket->read(m_readBuffer.get(), readChunkSize);
        if (count < 0) {
            const std::optional<QRCFSocketError> error = getStreamError();
            disconnectFromHostWithError(error ? &*error : nullptr);
            return;
        }
        if (count == 0)
            break;
        m_bytesRead.fetch_add(quint32(count), std::memory_order_relaxed);
        if (m_proxyFlags & ProxyFailed)
            continue; // the login is over; what the proxy still says is not read as a reply
        m_proxyReply.append(m_readBuffer.get(), count);
        if (m_proxyReply.size() > maxProxyReplyLength) {
            proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::UnrecognizedReply));
            return;
        }
    }
    dispatchProxyReply();
}

void QRCFSocket::dispatchProxyReply()
{
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    // Each complete reply is taken from the front; the handler of the request sent last reads it.
    while (guard && generation == m_generation && proxyLoginRunning() && !m_proxyReply.isEmpty()) {
        const QByteArrayView reply(m_proxyReply);
        qsizetype used = 0;
        if (m_proxyFlags & Socks5ConnectSent)
            used = proxyLoginSocks5Final(reply);
        else if (m_proxyFlags & Socks5AuthSent)
            used = proxyLoginSocks5AuthReply(reply);
        else if (m_proxyFlags & Socks5GreetingSent)
            used = proxyLoginSocks5MethodReply(reply);
        else if (m_proxyFlags & Socks4RequestSent)
            used = proxyLoginSocks4Final(reply);
        else if (m_proxyFlags & HttpRequestSent)
            used = proxyLoginHttpFinal(reply);
        if (used == 0 || !guard || generation != m_generation)
            return; // incomplete: wait for the next read
        if (m_proxyFlags & ProxyFailed) {
            m_proxyReply.clear();
            return;
        }
        QByteArray rest = m_proxyReply.mid(used);
        m_proxyReply.clear();
        if (m_proxyFlags & ProxyGranted) {
            proxyGranted(rest);
            return;
        }
        m_proxyReply = rest;
    }
}

qsizetype QRCFSocket::proxyLoginHttpFinal(QByteArrayView reply)
{
    const QByteArrayView prefix("HTTP");
    if (!reply.startsWith(prefix.first(qMin(prefix.size(), reply.size())))) {
        // Not an HTTP status line: without a way to recognise a later one, waiting would hang.
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::UnrecognizedReply));
        return reply.size();
    }
    const qsizetype lineEnd = reply.indexOf('\n');
    if (lineEnd < 0)
        return 0;
    const QByteArrayView statusLine = reply.first(lineEnd); // a CR before the LF stays in it
    const qsizetype firstSpace = statusLine.indexOf(' ');
    QByteArrayView status;
    if (firstSpace >= 0) {
        status = statusLine.sliced(firstSpace + 1);
        const qsizetype nextSpace = status.indexOf(' ');
        if (nextSpace >= 0)
            status = status.first(nextSpace);
    }
    if (firstSpace < 0 || status != QByteArrayView("200")) {
        proxyLoginFailed(QStringLiteral("Proxy: %1").arg(QString::fromLatin1(statusLine)));
        return reply.size();
    }
    // Granted: the tunnel starts after the blank line that ends the header block.
    for (qsizetype at = lineEnd; at < reply.size(); ++at) {
        if (reply[at] != '\n')
            continue;
        qsizetype end = 0;
        if (at + 1 < reply.size() && reply[at + 1] == '\n')
            end = at + 2;
        else if (at + 2 < reply.size() && reply[at + 1] == '\r' && reply[at + 2] == '\n')
            end = at + 3;
        if (end > 0) {
            m_proxyFlags |= ProxyGranted;
            return end;
        }
    }
    return 0;
}

qsizetype QRCFSocket::proxyLoginSocks4Final(QByteArrayView reply)
{
    if (reply.size() < 8)
        return 0;
    const quint8 result = byteAt(reply, 1);
    if (result == 90) {
        showProxyMessage(tr("Proxy: access granted"));
        m_proxyFlags |= ProxyGranted;
    } else if (result >= 91 && result <= 93) {
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::RequestFailed + (result - 91)));
    } else {
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::UnrecognizedReply));
    }
    return 8;
}

qsizetype QRCFSocket::proxyLoginSocks5MethodReply(QByteArrayView reply)
{
    if (reply.size() < 2)
        return 0;
    switch (byteAt(reply, 1)) {
    case 0:
        showProxyMessage(tr("Proxy: using authorization method 0 (no auth)"));
        sendSocks5Connect();
        break;
    case 2:
        showProxyMessage(tr("Proxy: using authorization method 2 (user/pass)"));
        sendSocks5Auth();
        break;
    case 255:
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::NoAcceptableMethod));
        break;
    default:
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::UnrecognizedReply));
        break;
    }
    return 2;
}

qsizetype QRCFSocket::proxyLoginSocks5AuthReply(QByteArrayView reply)
{
    if (reply.size() < 2)
        return 0;
    if (byteAt(reply, 1) == 0) {
        showProxyMessage(tr("Proxy: authorization OK access granted"));
        sendSocks5Connect();
    } else {
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::AuthorizationFailed));
    }
    return 2;
}

qsizetype QRCFSocket::proxyLoginSocks5Final(QByteArrayView reply)
{
    if (reply.size() < 2)
        return 0;
    const quint8 code = byteAt(reply, 1);
    if (code != 0) {
        const int row = code <= 9 ? QRProxyErrors::IdentMismatch + code : int(QRProxyErrors::UnrecognizedReply);
        proxyLoginFailed(QRProxyErrors::textForRow(row));
        return reply.size();
    }
    // Version, code, reserved, address type, the bound address, the bound port.
    if (reply.size() < 5)
        return 0;
    qsizetype length = 0;
    switch (byteAt(reply, 3)) {
    case 1:
        length = 4 + 4 + 2;
        break;
    case 4:
        length = 4 + 16 + 2;
        break;
    case 3:
        length = 4 + 1 + byteAt(reply, 4) + 2;
        break;
    default:
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::UnrecognizedReply));
        return reply.size();
    }
    if (reply.size() < length)
        return 0;
    showProxyMessage(tr("Proxy: target data OK, request granted"));
    m_proxyFlags |= ProxyGranted;
    return length;
}

void QRCFSocket::proxyGranted(QByteArray leftover)
{
    if (!m_useSSL) {
        drainAfterFinalize(leftover);
        return;
    }
    if (!leftover.isEmpty()) {
        // The server speaks second in TLS: bytes before our hello are not from a TLS server.
        proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::UnrecognizedReply));
        return;
    }
    startTLS();
}

void QRCFSocket::proxyLoginFailed(const QString& text)
{
    m_proxyFlags |= ProxyFailed;
    m_proxyReply.clear();
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    if (QRAppServices* app = quor())
        app->beep();
    showProxyMessage(text);
    if (!guard || generation != m_generation || !m_connection)
        return;
    if (QRAppServices* app = quor())
        app->removeSpinningCellForItem(m_connection->stringContextID());
    m_connection->socketProxyRefused(this, proxyProtocol());
}

void QRCFSocket::proxyEndedDuringLogin()
{
    // The proxy closed before its reply was complete: say so rather than end without a word.
    proxyLoginFailed(QRProxyErrors::textForRow(QRProxyErrors::UnrecognizedReply));
}
