#pragma once
// What the stream transport (QRCFSocket) asks of the IRC connection that owns it. The connection
// implements this interface and is the transport's delegate; the transport never owns it.
//
// Every call is made on the transport's own thread (the connection's thread), never on a thread of
// the name lookup. The operations with a default body are optional: a delegate that does not
// override them is simply not told. Each operation is named after what happened.

#include "QRMessage.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QObject;
class QRCFSocket;

// Why a connection ended. domain is one of "NSPOSIXErrorDomain" (code: the errno value),
// "kCFStreamErrorDomainNetDB", "kCFStreamErrorDomainSSL", "QRCFSocketSocketErrorDomain" or
// "CFStreamErrorDomainUnknown"; description is a sentence for the user.
struct QRCFSocketError {
    QString domain;
    int code = 0;
    QString description;
};

// A server certificate that did not pass verification (chain against the system's trusted roots
// and the server's host name), shown to the user to decide on.
struct QRCertificateTrustInfo {
    QString hostName;          // the IRC server name the certificate was checked against
    QString subject;           // one line, "CN=..., O=..."
    QString issuer;
    QString sha256Fingerprint; // upper-case hex pairs joined by ":"
    QStringList errors;        // why verification failed, one sentence each
};

class QRCFSocketDelegate {
public:
    virtual ~QRCFSocketDelegate() = default;

    // The name lookup of the server (or of the proxy) is about to start.
    virtual void socketWillNameLookup(QRCFSocket* socket) {}
    // The lookup gave address (dotted text); the connection to it and port starts now.
    virtual void socketDidResolve(QRCFSocket* socket, const QString& address, quint32 port) {}
    // The host name gave no address. Nothing was opened; socketDidDisconnect does not follow.
    virtual void socketLookupFailed(QRCFSocket* socket) {}
    // The connection is established: after TLS and after the proxy login when there are any.
    virtual void socketConnected(QRCFSocket* socket) {}

    // One received line without its CR or LF; never empty. The bytes are valid only during the
    // call and are not NUL-terminated.
    virtual void availableDataFromSocket(const char* bytes, quint32 length) = 0;
    // A line as it arrives, before the lines ahead of it were handed over (they may be held while
    // the windows catch up): answer now what needs no order and no window (a server's PING) and
    // return true. The same line still reaches availableDataFromSocket in its turn, where the
    // transport's lineAnsweredAhead() tells that it was answered. Same bytes rules as above.
    virtual bool answerAhead(const char* bytes, quint32 length) { return false; }
    // A line that will be handed over to availableDataFromSocket a few lines from now (at most
    // QRCFSocket::PrepareDistance lines after the one handed over next), in order and as a rule
    // once: the delegate may have what it will read for the line brought into the cache
    // meanwhile. Nothing may depend on it: a line may arrive unannounced (as the first of a read
    // does) or be announced twice (one that was held after it was announced). Same bytes rules
    // as above.
    virtual void prepareLine(const char* bytes, quint32 length) {}

    // The connection failed or the server closed it (error is null at a clean end). The socket
    // is torn down right after this returns.
    virtual void socketDidEndWithError(QRCFSocket* socket, const QRCFSocketError* error) {}
    // A connection whose socket had been opened is gone. Delivered from the event loop after the
    // teardown, never from inside it.
    virtual void socketDidDisconnect(QRCFSocket* socket) {}

    // The proxy refused the login; protocol is the "ProxyProtocol" value. The socket stays
    // connected to the proxy: tearing it down is the delegate's decision.
    virtual void socketProxyRefused(QRCFSocket* socket, int protocol) = 0;
    // Proxy progress and failure lines for the connection's window: from is empty, type is
    // QRMessage::Client, sender is the delegate itself.
    virtual void postMessage(const QString& text, const QString& from, QRMessage::Type type, QObject* sender) = 0;
    // The connection's text encoding (a TextCodec number) for every outgoing string.
    virtual quint32 textEncoding() const = 0;
    // The connection's context id, naming its row in the main window.
    virtual QString stringContextID() const { return {}; }

    // The server's certificate did not verify and matches no pinned fingerprint. Return true to
    // decide later: the transport then holds the connection (nothing is sent, received lines wait)
    // until QRCFSocket::setCertificateTrustDecision() is called. Return false, or do not override,
    // to refuse the certificate: the connection then fails with an SSL error.
    virtual bool socketCertificateNeedsTrust(QRCFSocket* socket, const QRCertificateTrustInfo& info)
    {
        return false;
    }
};
