#include "QRCFDCCSocket.h"

#include "Crypto.h"
#include "QRDCCIdentity.h"
#include "QRDCCWire.h"
#include "QuorPreferences.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

namespace {

// The most a connection keeps read but not yet taken by its transfer or chat.
constexpr qint64 ReadBufferBytes = 256 * 1024;

QMutex s_portMutex;
int s_nextPort = -1;

// A server that hands each accepted connection over as a TLS-capable socket.
class DCCServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

} // namespace

QRCFDCCSocket::QRCFDCCSocket(bool useSSL, QObject* parent) : QObject(parent), m_useSSL(useSSL)
{
    m_acceptTimer.setSingleShot(true);
    connect(&m_acceptTimer, &QTimer::timeout, this, [this] {
        if (m_server)
            m_server->close();
        Q_EMIT acceptTimeout();
    });
}

QRCFDCCSocket::~QRCFDCCSocket()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

int QRCFDCCSocket::nextDCCPort()
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const int minimum = int(preferences->dccMinPortNumber());
    int maximum = int(preferences->dccMaxPortNumber());
    if (minimum < 1024 || minimum > 65535)
        return 0;
    maximum = qBound(minimum, maximum, 65535);
    QMutexLocker lock(&s_portMutex);
    if (s_nextPort < minimum || s_nextPort > maximum)
        s_nextPort = minimum;
    const int port = s_nextPort;
    s_nextPort = port >= maximum ? minimum : port + 1;
    return port;
}

void QRCFDCCSocket::resetNextDCCPort()
{
    QMutexLocker lock(&s_portMutex);
    s_nextPort = -1;
}

bool QRCFDCCSocket::acceptOnPort(int port, QString* error)
{
    if (m_server || m_socket) {
        if (error)
            *error = QStringLiteral("Attempting to accept while connected. Disconnect first.");
        return false;
    }
    if (m_useSSL) {
        Crypto::initializeLibrary();
        if (!QRDCCIdentity::ensure(error))
            return false;
    }
    QHostAddress address = QHostAddress::AnyIPv4;
    if (!m_bindingAddress.isEmpty() && !address.setAddress(m_bindingAddress)) {
        if (error)
            *error = QStringLiteral("Invalid binding address %1").arg(m_bindingAddress);
        return false;
    }
    auto server = std::make_unique<DCCServer>();
    server->onIncoming = [this, raw = server.get()](qintptr descriptor) {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // One connection per transfer: the first peer is taken, the listening ends.
        m_acceptTimer.stop();
        raw->close();
        adopt(socket, true);
    };
    // A port in use moves to the next one of the range; a port given by the caller is tried once.
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const int attempts = port != 0 ? 1 : qMax(1, int(preferences->dccMaxPortNumber()) - int(preferences->dccMinPortNumber()) + 1);
    bool listening = false;
    for (int i = 0; i < qMin(attempts, 512) && !listening; ++i) {
        const int tryPort = port != 0 ? port : nextDCCPort();
        listening = server->listen(address, quint16(tryPort));
        if (!listening && (server->serverError() != QAbstractSocket::AddressInUseError || tryPort == 0))
            break;
    }
    if (!listening) {
        if (error)
            *error = server->errorString();
        return false;
    }
    m_port = server->serverPort();
    m_server = std::move(server);
    uint timeout = QuorPreferences::sharedPreferences()->dccAcceptTimeout();
    if (timeout < 1) {
        timeout = 180;
        QuorPreferences::sharedPreferences()->setDCCAcceptTimeout(timeout);
    }
    m_acceptTimer.start(int(qMin<uint>(timeout, 86400) * 1000));
    Q_EMIT didListenOnPort(m_port);
    return true;
}

bool QRCFDCCSocket::connectToHost(const QString& host, int port)
{
    if (m_server || m_socket || host.isEmpty())
        return false;
    if (m_useSSL)
        Crypto::initializeLibrary();
    m_port = port;
    auto* socket = new QSslSocket(this);
    adopt(socket, false);
    socket->connectToHost(host, quint16(port));
    return true;
}

void QRCFDCCSocket::adopt(QSslSocket* socket, bool accepted)
{
    m_socket = socket;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What arrived waits in the system's buffer rather than in ours: a reader slower than its
    // peer (a disk slower than the network) holds a bounded amount of memory.
    socket->setReadBufferSize(ReadBufferBytes);
    connect(socket, &QSslSocket::readyRead, this, &QRCFDCCSocket::readyRead);
    // Bytes written by sendBytes' own flush are announced by nobody: its caller is still
    // sending and learns what is left from bytesToWrite(). Only the system taking bytes later,
    // from the event loop, says "bytesWritten".
    connect(socket, &QSslSocket::bytesWritten, this, [this] {
        if (!m_flushing)
            Q_EMIT bytesWritten();
    });
    connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { onError(); });
    connect(socket, &QSslSocket::disconnected, this, [this] {
        if (!m_ended) {
            m_ended = true;
            Q_EMIT disconnected(QString());
        }
    });
    // Peers present self-signed certificates by nature: nothing is verified, the fingerprint
    // is shown instead.
    connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) { socket->ignoreSslErrors(); });
    connect(socket, &QSslSocket::encrypted, this, &QRCFDCCSocket::onEncrypted);
    if (m_useSSL) {
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (accepted) {
            QRDCCIdentity::Identity identity = QRDCCIdentity::load();
            configuration.setLocalCertificate(identity.certificate);
            configuration.setPrivateKey(identity.key);
        }
        socket->setSslConfiguration(configuration);
        if (accepted)
            socket->startServerEncryption();
        else
            connect(socket, &QSslSocket::connected, socket, [socket] { socket->startClientEncryption(); });
    } else if (accepted) {
        QMetaObject::invokeMethod(this, [this] {
            m_reportedConnect = true;
            Q_EMIT connected();
        }, Qt::QueuedConnection);
    } else {
        connect(socket, &QSslSocket::connected, this, [this] {
            m_reportedConnect = true;
            Q_EMIT connected();
        });
    }
}

void QRCFDCCSocket::onEncrypted()
{
    m_reportedConnect = true;
    Q_EMIT connected();
}

void QRCFDCCSocket::onError()
{
    if (!m_socket || m_ended)
        return;
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError && m_socket->state() != QAbstractSocket::UnconnectedState)
        return; // the disconnected signal follows
    m_error = m_socket->errorString();
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        m_error.clear();
    m_ended = true;
    Q_EMIT disconnected(m_error);
}

void QRCFDCCSocket::disconnectFromHost(bool flush)
{
    m_acceptTimer.stop();
    if (m_server)
        m_server->close();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        // What is still queued (the last acknowledgement) leaves first; "disconnected" follows.
        if (flush)
            m_socket->disconnectFromHost();
        else
            m_socket->abort();
    }
    if (!m_ended && (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)) {
        m_ended = true;
        Q_EMIT disconnected(QString());
    }
}

bool QRCFDCCSocket::isListening() const { return m_server && m_server->isListening(); }

bool QRCFDCCSocket::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_reportedConnect;
}

QString QRCFDCCSocket::connectedHost() const
{
    if (!m_socket)
        return QString();
    QHostAddress address = m_socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

int QRCFDCCSocket::connectedPort() const { return m_socket ? m_socket->peerPort() : 0; }

QString QRCFDCCSocket::localHost() const
{
    if (m_socket)
        return m_socket->localAddress().toString();
    return m_server ? m_server->serverAddress().toString() : QString();
}

int QRCFDCCSocket::localPort() const
{
    if (m_socket)
        return m_socket->localPort();
    return m_port;
}

QString QRCFDCCSocket::peerFingerprint() const
{
    if (!m_socket || !m_useSSL)
        return QString();
    const QSslCertificate certificate = m_socket->peerCertificate();
    if (certificate.isNull())
        return QString();
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool QRCFDCCSocket::sendBytes(const char* bytes, qsizetype length)
{
    if (!m_socket || m_ended)
        return false;
    const qint64 written = m_socket->write(bytes, length);
    if (written > 0)
        m_bytesWrite += quint64(written);
    // The bytes go to the system now, not on the event loop's next turn: a block and its
    // acknowledgement each cost a wake-up less on both ends.
    const bool wasFlushing = m_flushing;
    m_flushing = true;
    m_socket->flush();
    m_flushing = wasFlushing;
    return written == length;
}

bool QRCFDCCSocket::sendAck(quint64 total)
{
    const QByteArray ack = QRDCCWire::ackBytes(total);
    return sendBytes(ack.constData(), ack.size());
}

qint64 QRCFDCCSocket::bytesToWrite() const
{
    if (!m_socket)
        return 0;
    return m_useSSL ? m_socket->encryptedBytesToWrite() + m_socket->bytesToWrite() : m_socket->bytesToWrite();
}

qint64 QRCFDCCSocket::readBytes(char* into, qint64 max)
{
    if (!m_socket)
        return 0;
    const qint64 read = m_socket->read(into, max);
    if (read > 0)
        m_bytesRead += quint64(read);
    return read;
}
