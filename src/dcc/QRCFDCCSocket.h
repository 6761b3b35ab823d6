#pragma once
// The byte stream of one DCC connection: it listens on a port (the next port of the DCC range when
// none is given, moving on while a port is in use) with an accept timeout, or connects to a host;
// optionally runs TLS (the listening side presents the user's own self-signed identity, and no
// peer is verified: the peer's SHA-256 fingerprint is there to be shown instead); writes raw bytes
// and 4-byte acknowledgements and counts what it read and wrote.
//
// Listening sockets set SO_REUSEADDR (Qt's server socket does so on Linux) and never
// SO_REUSEPORT, so a port still held by another transfer is never shared with it.
//
// A socket set direct (file transfers) moves the data of a plain connection straight between its
// caller's buffers and the system: reads land in the caller's buffer, writes go to the system at
// once, and nothing is queued in between, so a transfer holds the same memory whatever the load.
// TLS connections, and a direct socket told to connect to a host name rather than an address, go
// through Qt's socket as the others do.
//
// Thread: made, used and destroyed on one thread (its transfer's own), whose event loop runs it.
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTcpServer;

class QRCFDCCSocket : public QObject {
    Q_OBJECT
public:
    QRCFDCCSocket(bool useSSL, QObject* parent = nullptr);
    ~QRCFDCCSocket() override;

    bool usingSSL() const { return m_useSSL; }
    // Nothing but an address: the address to listen on (empty: every interface).
    void setBindingAddress(const QString& address) { m_bindingAddress = address; }
    // Before listening or connecting: move a plain connection's data without Qt's buffers.
    void setDirect(bool on) { m_direct = on; }
    // Whether the connection moves its data directly.
    bool isDirect() const { return m_fd >= 0; }

    // Listens on port (0: the next port of the DCC range); false with *error set on failure.
    // While listening the accept timeout runs (DCCAcceptTimeout seconds; a value below 1 is
    // stored as 180 and used).
    bool acceptOnPort(int port, QString* error);
    // Starts connecting; false when a connection already exists or the host is empty.
    bool connectToHost(const QString& host, int port);
    // Ends the connection or the listening; with flush, bytes still queued leave first.
    void disconnectFromHost(bool flush);

    bool isListening() const;
    bool isConnected() const;
    int socketPort() const { return m_port; }
    QString connectedHost() const;
    int connectedPort() const;
    QString localHost() const;
    int localPort() const;
    // The peer certificate's SHA-256 fingerprint as "AB:CD:..."; empty without TLS.
    QString peerFingerprint() const;
    QString errorString() const { return m_error; }

    // Queues bytes for the peer; false when not connected.
    bool sendBytes(const char* bytes, qsizetype length);
    bool sendAck(quint64 total);
    // Hands bytes to the peer without queuing them beyond what the system takes now (a direct
    // connection; any other queues them all): the count taken, or -1 when the connection is gone.
    // When fewer than length were taken, bytesWritten follows once the system takes bytes again.
    qint64 writeSome(const char* bytes, qint64 length);
    // Bytes queued that the system has not taken yet.
    qint64 bytesToWrite() const;
    // Reads what arrived, up to max bytes; 0 when nothing is waiting (readyRead follows when
    // something arrives) or once the peer has closed (disconnected follows).
    qint64 readBytes(char* into, qint64 max);
    // A direct connection: readyRead waits until at least bytes are waiting (or the peer closed);
    // 1 is the default. Other connections ignore it.
    void setReadLowWater(int bytes);
    // Bytes that arrived and wait to be read (a direct connection; 0 for others).
    qint64 bytesWaiting() const;
    quint64 bytesRead() const { return m_bytesRead; }
    quint64 bytesWrite() const { return m_bytesWrite; }

    // The next port of the DCC range (DCCMinPortNumber .. DCCMaxPortNumber, wrapping); 0 when the
    // range starts below 1024 (the system chooses). Shared by every transfer.
    static int nextDCCPort();
    // Test hook: forget the place in the range.
    static void resetNextDCCPort();

Q_SIGNALS:
    void didListenOnPort(int port);
    void connected();
    void readyRead();
    void bytesWritten();
    // The connection ended (error empty when it simply closed).
    void disconnected(const QString& error);
    void acceptTimeout();

private:
    void adopt(QSslSocket* socket, bool accepted);
    void onEncrypted();
    void onError();
    // The direct connection.
    bool connectDirect(const QHostAddress& address, int port);
    void adoptDirect(int fd, bool accepted);
    void directConnectFinished();
    void directWritable();
    bool flushPending();
    void endDirect(int error, bool queued);
    void closeDirect();

    bool m_direct = false;
    int m_fd = -1;
    bool m_directConnecting = false;
    bool m_readTaken = false; // readBytes was called since readyRead
    bool m_closing = false; // a direct connection closes once its queued bytes are out
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    // Bytes of sendBytes that the system did not take at once (an acknowledgement to a peer that
    // reads none): they leave before anything else.
    std::vector<char> m_pending;
    size_t m_pendingStart = 0; // the first byte of m_pending not sent yet
    QHostAddress m_peerAddress;
    QHostAddress m_localAddress;
    int m_peerPort = 0;
    int m_localPort = 0;

    bool m_useSSL;
    QString m_bindingAddress;
    std::unique_ptr<QTcpServer> m_server;
    QPointer<QSslSocket> m_socket;
    QTimer m_acceptTimer;
    int m_port = 0;
    bool m_ended = false;
    bool m_flushing = false;
    bool m_reportedConnect = false;
    QString m_error;
    quint64 m_bytesRead = 0;
    quint64 m_bytesWrite = 0;
};
