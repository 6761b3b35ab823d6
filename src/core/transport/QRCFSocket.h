#pragma once
// One IRC server connection's byte transport. It looks up the server (or proxy) name without
// blocking, connects, optionally logs in through an HTTP CONNECT, SOCKS 4, SOCKS 4a or SOCKS 5
// proxy, optionally runs TLS (over the proxy's tunnel when there is one), cuts the received
// bytes into lines for its delegate, and sends outgoing text at once or paced by a send queue.
// It never interprets IRC. One transport serves one connection attempt.
//
// Threads: the transport belongs to the thread it lives on (the IRC connection's thread, which
// runs an event loop). Its socket, lookups, timers and every delegate call live there, and all
// operations must be called there, except the send operations (writeStringToSocket, writeToSocket,
// sendData, sendBytes) and setCertificateTrustDecision, which may be called from any thread:
// while the send queue is in force they append to it under its lock, otherwise they are queued
// onto the transport's thread in order. Never delete the transport from inside a delegate call;
// use deleteLater().

#include "QRCFSocketDelegate.h"
#include "QRHeldLines.h"
#include "QRLineSplitter.h"
#include "QRObject.h"
#include "QRSSLCipherSuiteInfo.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSsl>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslError>
#include <QSslKey>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class QHostInfo;
class QRSSLCertificateParser;
class QSslSocket;
class QTcpSocket;
class QTimer;

class QRCFSocket : public QRObject {
    Q_OBJECT
public:
    // Connection state (flags()).
    enum StateFlag : quint8 {
        Finalized = 1,           // reported to the delegate as established
        StreamsOpened = 2,       // a socket was created and asked to connect
        SSLHandshakePending = 4, // TLS started, not yet established
        Cancelled = 16,          // resetAnyPending() was called
    };
    // Proxy login progress (proxyFlags()); the bits only accumulate during one login.
    enum ProxyFlag : quint8 {
        ProxyGranted = 1,
        HttpRequestSent = 2,
        Socks4RequestSent = 4,
        Socks5GreetingSent = 8,
        Socks5AuthSent = 16,
        Socks5ConnectSent = 32,
        ProxyFailed = 64,
        ProxyLoginBegun = 128,
    };
    // Values of "ProxyProtocol".
    enum ProxyProtocol : int { ProxyHTTP = 0, ProxySOCKS4 = 1, ProxySOCKS4a = 2, ProxySOCKS5 = 3 };
    // The user's answer to socketCertificateNeedsTrust. AlwaysTrust connects like ConnectOnce;
    // storing the fingerprint for next time is the caller's part.
    enum class TrustDecision { ConnectOnce, AlwaysTrust, Cancel };

    // Bytes read from the socket in one go.
    static constexpr qsizetype readChunkSize = 16384;
    // Bytes the socket takes from the system ahead of the connection.
    static constexpr qint64 ReadBufferLimit = 64 * 1024;
    // A proxy reply (an HTTP header block at most) that grows beyond this is refused.
    static constexpr qsizetype maxProxyReplyLength = 16384;
    // Received lines held while the windows catch up (the main thread's backlog is full): each
    // was offered to the delegate's answerAhead as it arrived, and they are handed over in order
    // once the backlog drains. Past this many bytes held (the lines' bytes and a small header each,
    // all in one ring: QRHeldLines), reading stops and the rest stays in the system's buffer under
    // the server's flow control. 64 KiB is some 600 channel lines ahead of the windows, as much as
    // the socket takes from the system in one go; more would only move bytes from the system's
    // buffer into the client's memory, where each stays resident until the windows take its line.
    static constexpr qsizetype ReadAheadLimit = 64 * 1024;
    // How many lines ahead of the one handed over the delegate is told of a line (prepareLine).
    static constexpr qsizetype PrepareDistance = 3;

    QRCFSocket(QRCFSocketDelegate* connection, bool useSSL, QObject* parent = nullptr);
    ~QRCFSocket() override;

    // Proxy settings: "ProxyHostname", "ProxyPort", "ProxyProtocol" (0 HTTP, 1 SOCKS 4,
    // 2 SOCKS 4a, 3 SOCKS 5), "ProxyUserid", "ProxyPassword". A non-empty map puts the proxy in
    // use and clears the login progress.
    void setProxySettings(const QVariantMap& settings);
    QVariantMap proxySettings() const { return m_proxySettings; }
    bool usingProxy() const { return m_useProxy; }
    bool usingSSL() const { return m_useSSL; }

    // Stores host and port (also when it then fails) and starts the connection: to the proxy when
    // one is in use, else to host. False, starting nothing, while a socket or a lookup exists.
    bool connectToHost(const QString& host, int port);
    // Cancels a name lookup in flight: it ends without opening anything and without any delegate
    // call.
    void resetAnyPending();
    // Tears the connection down (always true): every line still in the send queue is written
    // first, in order, the socket hands over what was written to it (bounded by the linger time)
    // and is closed, and socketDidDisconnect follows from the event loop when a socket had been
    // opened.
    bool disconnectFromHost();
    // The same; whenSent runs on this thread once everything written before the teardown has left
    // the socket, or the linger time passed, or at once when nothing was connected. A caller that
    // must not go on before its last lines are out (a sleep waiting for the QUIT) waits for it.
    bool disconnectFromHost(std::function<void()> whenSent);
    // Tells the delegate socketDidEndWithError first, when a socket had been opened.
    bool disconnectFromHostWithError(const QRCFSocketError* error);

    // Encodes text in the delegate's encoding (strictly) and sends or queues it. Text that the
    // encoding cannot carry is refused: "Text encoding failed." goes to the system log and nothing
    // is sent. The caller supplies the line ending.
    bool writeStringToSocket(const QString& text);
    // Which lines the send queue lets go first. Lines the user, a script or an answer to the server
    // sends (Normal) go ahead of the answers to peers (Answer: CTCP replies, refused offers), and
    // those ahead of automatic requests (Background: the WHO, MODE and list requests a join
    // makes); the order of lines of one kind never changes. Answers and requests are the
    // background lines.
    enum class SendOrder { Normal, Answer, Background };
    // Sends at once, or appends to the send queue while it is in force (then always true). Pacing
    // is for bursts: a line queued when nothing was sent during the last interval and nothing
    // waits leaves at once; only the lines behind it wait for the queue's ticks.
    bool writeToSocket(const QByteArray& data, SendOrder order = SendOrder::Normal);
    // Removes the queued background lines (Answer and Background) that matches picks (requests that lost their object,
    // such as those of a channel being left) and answers them, in their order. Any thread.
    QList<QByteArray> dropBackgroundLines(const std::function<bool(const QByteArray&)>& matches);
    // Writes the whole buffer now; false when the connection cannot take data.
    bool sendData(const QByteArray& data);
    bool sendBytes(const char* bytes, int length);
    // Sends the first queued item, if any, while connected (one send-queue tick): the first
    // Normal line, else the first Answer, else the first Background one.
    void flushSendQueue();
    // Sends every queued item now, the Normal lines and then the Background ones, each in order,
    // while connected; true when the queue is empty. A close does this so that its QUIT is not
    // held back behind lines paced by the queue.
    bool flushWholeSendQueue();
    // The send queue's timer runs only while lines wait in the queue (owner thread).
    bool isSendQueueTimerRunning() const;

    bool isConnected() const;
    bool isSocketConnected() const;
    bool areStreamsConnected() const;
    quint32 bytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }
    quint32 bytesWrite() const { return m_bytesWrite.load(std::memory_order_relaxed); }
    QString hostName() const { return m_hostName; }
    int socketPort() const { return m_port; }
    // The connected socket (null without one), for the local address of DCC offers
    // (QRNetUtils::IPAddressForCFSocket); use it on the transport's thread only.
    const QAbstractSocket* socketReference() const;
    // The peer's address as text; null without a socket or peer.
    QString connectedHost() const;
    // Whether the line being handed to availableDataFromSocket was answered by answerAhead when
    // it arrived (owner thread).
    bool lineAnsweredAhead() const { return m_lineAnsweredAhead; }
    // When the line being handed to availableDataFromSocket was read from the socket, in
    // milliseconds of receiveClockMs; 0 outside a hand-over (owner thread). A line held while the
    // windows catch up keeps the time it arrived, however late it is handed over.
    qint64 lineReceivedMs() const { return m_lineReceivedMs; }
    // Milliseconds of a steady clock (one that never jumps with the wall clock), never 0.
    static qint64 receiveClockMs();
    // Received lines held for the delegate until the windows catch up (owner thread).
    qsizetype heldLineCount() const { return m_heldLines.count(); }
    // Bytes the held lines take (what ReadAheadLimit bounds) and the ring holding them (owner
    // thread).
    qsizetype heldLineBytes() const { return m_heldLines.occupied(); }
    qsizetype heldLineCapacity() const { return m_heldLines.capacity(); }
    QRCFSocketDelegate* ircconnection() const { return m_connection; }
    void setIRCConnection(QRCFSocketDelegate* connection) { m_connection = connection; }
    quint8 flags() const { return m_flags; }
    quint8 proxyFlags() const { return m_proxyFlags; }

    // TLS. A fingerprint (SHA-256 hex, with or without ":") of a certificate the user trusts:
    // a server certificate that fails verification but matches it connects without asking.
    void setTrustedCertificateSHA256(const QString& fingerprint);
    // Roots trusted in place of the system store (for private CAs).
    void setCACertificates(const QList<QSslCertificate>& certificates);
    // The certificate and private key presented to the server when it asks for one (set before
    // connectToHost).
    void setClientCertificate(const QSslCertificate& certificate, const QSslKey& key);
    // Answers socketCertificateNeedsTrust. Ignored when no decision is awaited.
    void setCertificateTrustDecision(TrustDecision decision);
    // The SHA-256 fingerprint (as sha256Fingerprint gives it) of the certificate that awaits the
    // user's decision; empty when none does. Owner thread.
    QString certificateAwaitingTrust() const;
    // The server's own certificate described for the connection window; null before TLS is
    // established.
    std::unique_ptr<QRSSLCertificateParser> getSSLPeerCertificate() const;
    // The negotiated cipher suite; none without TLS.
    std::optional<QRSSLCipherSuiteInfo> getSSLCipherInfo() const;
    // The server's own certificate; null before TLS is established.
    QSslCertificate peerCertificate() const;
    QSslCipher sessionCipher() const;
    // The protocol TLS runs with; QSsl::UnknownProtocol without TLS.
    QSsl::SslProtocol negotiatedSSLProtocol() const;
    // "TLSv1.2", "TLSv1.3" (other versions as "TLS"); empty without TLS.
    QString negotiatedSSLProtocolName() const;
    static QString protocolName(QSsl::SslProtocol protocol);
    // A certificate's SHA-256 fingerprint as upper-case hex pairs joined by ":".
    static QString sha256Fingerprint(const QSslCertificate& certificate);

    // The socket's last error, converted; nullopt when there is none (a clean end).
    std::optional<QRCFSocketError> getStreamError() const;
    // The general error for a socket that is not usable.
    static QRCFSocketError getSocketError();
    static std::optional<QRCFSocketError> errorFromSocketError(QAbstractSocket::SocketError error,
                                                               const QString& description);
    // Whether a failed handshake's description says the server and the client share no protocol
    // version (a server of TLS 1.0 or 1.1 only).
    static bool isProtocolVersionRefusal(const QString& description);

private:
    // Connection (QRCFSocket.cpp)
    bool onOwnerThread() const;
    void startLookup(quint64 generation);
    void lookupFinished(const QHostInfo& info);
    void hookSocket();
    void onSocketConnected();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketEnded();
    void finalizeConnection();
    void drainAfterFinalize(const QByteArray& leftover);
    // Reads what the socket holds, up to ReadAheadLimit bytes held; toTheEnd (the peer closed
    // the connection) reads and hands over everything, waiting for the windows where it must.
    bool readLines(bool toTheEnd = false);
    bool deliver(const char* bytes, qsizetype length);
    // Hands one line to the delegate; false once the delegate tore the connection down. guard
    // watches this socket: the caller's, made once for all the lines it hands over.
    bool handOverLine(const char* bytes, qsizetype length, bool answeredAhead, qint64 received,
                      const QPointer<QRCFSocket>& guard);
    // Hands over the held lines in order while the backlog has room (the first force of them
    // whatever it holds); false once the delegate tore the connection down.
    bool handOverHeldLines(qsizetype force);
    // Tells the delegate of the held lines up to PrepareDistance behind the front not yet told of.
    void prepareHeldLines();
    // Held lines remain: go on once the backlog drained, or after BacklogWait at the latest.
    void scheduleResume();
    void resumeHeldLines(bool timedOut);
    void dropHeldLines();
    void noteCutLines();
    void releaseSocket(std::function<void()> whenSent);

    // Sending (QRCFSocketSend.cpp)
    bool sendNow(const QByteArray& data);
    // Tells the wire tap the lines of a write the socket took.
    void reportSent(const QByteArray& data) const;
    bool canSendNow() const;
    void startQueueTimer();
    // When lines wait and the timer is idle (owner thread): sends the first at once when nothing
    // left during the last interval, and starts the timer for the lines behind it.
    void wakeSendQueue();
    // Milliseconds of the transport's send clock.
    qint64 sendClockMs() const;
    bool sendQueueEmptyLocked() const { return m_sendQueue.empty() && m_answerQueue.empty() && m_backgroundQueue.empty(); }
    // The queue's next line (Normal, then Answer, then Background); null when all are empty. Under m_sendQueueLock.
    std::deque<QByteArray>* nextQueueLocked();

    // TLS (QRCFSocketTLS.cpp)
    QSslSocket* sslSocket() const;
    void startTLS();
    void onSslErrors(const QList<QSslError>& errors);
    void onEncrypted();
    QRCertificateTrustInfo trustInfo() const;
    void refuseCertificate();
    void resetTLSState();

    // Proxy login (QRCFSocketProxy.cpp)
    int proxyProtocol() const;
    void beginProxyLogin();
    void proxyLoginHttp();
    void proxyLoginSocks4(bool socks4a);
    void proxyLoginSocks5();
    void sendSocks5Auth();
    void sendSocks5Connect();
    void resolveProxyTarget(std::function<void(quint32)> then);
    void processProxyData();
    void dispatchProxyReply();
    qsizetype proxyLoginHttpFinal(QByteArrayView reply);
    qsizetype proxyLoginSocks4Final(QByteArrayView reply);
    qsizetype proxyLoginSocks5MethodReply(QByteArrayView reply);
    qsizetype proxyLoginSocks5AuthReply(QByteArrayView reply);
    qsizetype proxyLoginSocks5Final(QByteArrayView reply);
    void proxyGranted(QByteArray leftover);
    void proxyLoginFailed(const QString& text);
    void proxyEndedDuringLogin();
    void showProxyMessage(const QString& text);
    bool proxyLoginRunning() const;
    bool writeProxyRequest(const QByteArray& request);

    QRCFSocketDelegate* m_connection;
    QTcpSocket* m_socket = nullptr; // a child of this transport; released with deleteLater()
    QString m_hostName;
    int m_port = 6667;
    quint8 m_flags = 0;
    std::atomic<bool> m_cancelled{false};
    quint64 m_generation = 0;  // bumped at every teardown; stale callbacks compare it
    int m_lookupId = -1;
    int m_targetLookupId = -1;

    std::mutex m_sendQueueLock;
    std::deque<QByteArray> m_sendQueue;       // Normal lines
    std::deque<QByteArray> m_answerQueue;     // Answer lines
    std::deque<QByteArray> m_backgroundQueue; // Background lines
    QTimer* m_queueTimer = nullptr;
    int m_queueIntervalMs = 0;
    // When the last bytes were written (sendClockMs), for the line that needs no pacing.
    std::atomic<qint64> m_lastSendMs{std::numeric_limits<qint64>::min() / 2};
    std::atomic<bool> m_queueActive{false};
    std::atomic<bool> m_sendable{false};

    QRLineSplitter m_splitter;
    // Each held line's flag tells whether answerAhead answered it.
    QRHeldLines m_heldLines;
    bool m_lineAnsweredAhead = false;
    qint64 m_lineReceivedMs = 0;
    // The held lines from the front that the delegate was told of (prepareLine).
    qsizetype m_heldLinesPrepared = 0;
    bool m_holdLines = true; // off while the end of the stream is read
    QTimer* m_resumeTimer = nullptr; // the latest resume while lines are held
    std::unique_ptr<char[]> m_readBuffer;
    bool m_cutLogged = false;
    std::atomic<quint32> m_bytesRead{0};
    std::atomic<quint32> m_bytesWrite{0};

    bool m_useSSL;
    QString m_pinnedSHA256; // lower-case hex without separators
    std::optional<QList<QSslCertificate>> m_caCertificates;
    // Held only once set: even an empty certificate or key starts the TLS library, which a
    // plain connection never needs.
    struct ClientIdentity {
        QSslCertificate certificate;
        QSslKey key;
    };
    std::optional<ClientIdentity> m_clientIdentity;
    bool m_certificateUnverified = false; // the handshake went on past verification errors
    bool m_trustPending = false;          // waiting for setCertificateTrustDecision
    QList<QSslError> m_sslErrors;

    bool m_useProxy = false;
    QVariantMap m_proxySettings;
    quint8 m_proxyFlags = 0;
    QByteArray m_proxyReply; // the proxy's reply as far as it has arrived
};
