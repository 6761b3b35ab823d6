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
// Thread: made, used and destroyed on one thread (its transfer's own), whose event loop runs it.
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <memory>

class QTcpServer;

class QRCFDCCSocket : public QObject {
    Q_OBJECT
public:
    QRCFDCCSocket(bool useSSL, QObject* parent = nullptr);
    ~QRCFDCCSocket() override;

    bool usingSSL() const { return m_useSSL; }
    // Nothing but an address: the address to listen on (empty: every interface).
    void setBindingAddress(const QString& address) { m_bindingAddress = address; }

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
    // Bytes queued that the system has not taken yet.
    qint64 bytesToWrite() const;
    // Reads what arrived, up to max bytes.
    qint64 readBytes(char* into, qint64 max);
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
