/*
 * Carries one connection to a peer over either of two paths: a QSslSocket, or a bare non-blocking
 * descriptor watched by two socket notifiers, used when m_direct is set and SSL is not.
 * acceptOnPort listens and takes the first peer, connectToHost dials out, and the connection then
 * passes through adopt or adoptDirect, which wire up the signals. An m_fd of 0 or more selects the
 * direct path when reading and writing. m_ended keeps disconnected from being emitted twice, and
 * m_reportedConnect holds isConnected() back until connected is announced.
 */
#include "QRCFDCCSocket.h"

#include "Crypto.h"
#include "QRDCCIdentity.h"
#include "QRDCCWire.h"
#include "QuorPreferences.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSocketNotifier>
#include <QSslKey>
#include <QTcpServer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The most a connection keeps read but not yet taken by its transfer or chat.
constexpr qint64 ReadBufferBytes = 256 * 1024;

// Guards s_nextPort, which the sockets of the program share so that transfers started one after
// another try different ports. Its -1 lies below the allowed range, so the next call starts at the
// minimum.
QMutex s_portMutex;
int s_nextPort = -1;

// A server that hands each accepted connection over as a TLS-capable socket.
class DCCServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// The text of a failed socket call; empty when the peer simply went away, as Qt reports it.
QString socketErrorText(int error)
{
    if (error == 0 || error == ECONNRESET || error == EPIPE)
        return QString();
    return QString::fromLocal8Bit(std::strerror(error));
}

// An address and port of a socket: its peer's or its own.
void socketAddress(int fd, bool peer, QHostAddress* address, int* port)
{
    // sockaddr_storage has room for either address family. When the call fails both outputs keep
    // what they held, so the peer set by connectDirect survives.
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    if (result != 0)
        return;
    address->setAddress(reinterpret_cast<const sockaddr*>(&storage));
    if (storage.ss_family == AF_INET)
        *port = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    else if (storage.ss_family == AF_INET6)
        *port = ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
}

} // namespace

QRCFDCCSocket::QRCFDCCSocket(bool useSSL, QObject* parent) : QObject(parent), m_useSSL(useSSL)
{
    m_acceptTimer.setSingleShot(true);
    // The timeout closes the listener but leaves m_ended false, so a later disconnectFromHost()
    // still emits disconnected.
    connect(&m_acceptTimer, &QTimer::timeout, this, [this] {
        if (m_server)
            m_server->close();
        Q_EMIT acceptTimeout();
    });
}

QRCFDCCSocket::~QRCFDCCSocket()
{
    // The notifiers are deleted at once here rather than later, before their descriptor is closed;
    // closeDirect then finds none and closes just the descriptor.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    closeDirect();
    if (m_socket) {
        // Cut off first, because abort() can emit signals that would otherwise reach an object
        // being destroyed.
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
    // 0 makes listen() take a port of the system's choice.
    if (minimum < 1024 || minimum > 65535)
        return 0;
    // A maximum below the minimum leaves a range of one port, the minimum.
    maximum = qBound(minimum, maximum, 65535);
    QMutexLocker lock(&s_portMutex);
    // With a range of 5000 to 5002, successive calls give 5000, 5001, 5002 and 5000 again. When
    // the preferences change so that s_nextPort falls outside the range, counting restarts at the
    // new minimum.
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
    if (m_server || m_socket || m_fd >= 0) {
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
    // The lambda keeps a raw pointer because the unique_ptr moves into m_server below. It runs
    // inside the server's own incomingConnection, so it closes the server and must not delete it.
    server->onIncoming = [this, raw = server.get()](qintptr descriptor) {
        if (m_direct && !m_useSSL) {
            m_acceptTimer.stop();
            raw->close();
            adoptDirect(int(descriptor), true);
            return;
        }
        auto* socket = new QSslSocket(this);
        // A descriptor that cannot be taken over leaves the server listening and the timer
        // running, so another peer can still connect.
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
    // A range of 5000 to 5002 gives three attempts, one for each port; the loop below stops at 512
    // however wide the range is.
    const int attempts = port != 0 ? 1 : qMax(1, int(preferences->dccMaxPortNumber()) - int(preferences->dccMinPortNumber()) + 1);
    bool listening = false;
    for (int i = 0; i < qMin(attempts, 512) && !listening; ++i) {
        const int tryPort = port != 0 ? port : nextDCCPort();
        listening = server->listen(address, quint16(tryPort));
        // Another port helps only when this one is in use. With port 0 the system already had free
        // choice, so a failure there is final.
        if (!listening && (server->serverError() != QAbstractSocket::AddressInUseError || tryPort == 0))
            break;
    }
    if (!listening) {
        if (error)
            *error = server->errorString();
        return false;
    }
    // Read back from the server, since the port asked for may have been 0.
    m_port = server->serverPort();
    m_server = std::move(server);
    uint timeout = QuorPreferences::sharedPreferences()->dccAcceptTimeout();
    // A timeout of 0 becomes 180 seconds and is written back to the preferences.
    if (timeout < 1) {
        timeout = 180;
        QuorPreferences::sharedPreferences()->setDCCAcceptTimeout(timeout);
    }
    // The cap of 86400 seconds gives 86,400,000 ms, which fits an int; without it a large setting
    // would overflow.
    m_acceptTimer.start(int(qMin<uint>(timeout, 86400) * 1000));
    Q_EMIT didListenOnPort(m_port);
    return true;
}

bool QRCFDCCSocket::connectToHost(const QString& host, int port)
{
    if (m_server || m_socket || m_fd >= 0 || host.isEmpty())
        return false;
    if (m_useSSL)
        Crypto::initializeLibrary();
    m_port = port;
    QHostAddress address;
    // The direct path needs a numeric address. A host name fails setAddress and goes to
    // QSslSocket, which resolves it.
    if (m_direct && !m_useSSL && address.setAddress(host))
        return connectDirect(address, port);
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
        // onError or disconnectFromHost may have reported the end already, and the socket's own
        // signal must not report it again.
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
        // The accepting side acts as the TLS server and has to present a certificate and its key.
        // The connecting side starts encryption once TCP is up. With SSL, connected comes from
        // onEncrypted, after the handshake, and not when TCP connects.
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
        // Queued, so that connected is emitted after the server's callback has returned.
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

bool QRCFDCCSocket::connectDirect(const QHostAddress& address, int port)
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(quint16(port));
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(quint16(port));
        // toIPv4Address() answers in host byte order, the socket call wants network order.
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = socketErrorText(errno);
        return false;
    }
    m_fd = fd;
    m_peerAddress = address;
    m_peerPort = port;
    // While this is set, a writable socket means that the connection attempt has ended; once
    // cleared, it means that queued bytes can go out.
    m_directConnecting = true;
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] {
        if (m_directConnecting)
            directConnectFinished();
        else
            directWritable();
    });
    int result = 0;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length);
    while (result != 0 && errno == EINTR);
    // Connected at once or not, the end of the attempt is seen when the socket turns writable;
    // a failure at once is reported from the event loop, as one found later is.
    if (result != 0 && errno != EINPROGRESS)
        endDirect(errno == 0 ? ECONNREFUSED : errno, true);
    return true;
}

void QRCFDCCSocket::directConnectFinished()
{
    // The socket turns writable whether the attempt worked or failed, and SO_ERROR tells which.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        endDirect(error, false);
        return;
    }
    // Cleared before adoptDirect, which emits connected straight away: a handler that sends at
    // once needs isConnected() to be true. The notifier goes off because an idle socket stays
    // writable and would wake the event loop again and again.
    m_directConnecting = false;
    m_writeNotifier->setEnabled(false);
    adoptDirect(m_fd, false);
}

void QRCFDCCSocket::adoptDirect(int fd, bool accepted)
{
    m_fd = fd;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    socketAddress(fd, true, &m_peerAddress, &m_peerPort);
    socketAddress(fd, false, &m_localAddress, &m_localPort);
    // An outgoing connection brings the notifier made in connectDirect. An accepted one gets its
    // own here, off until bytes are left over.
    if (!m_writeNotifier) {
        m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { directWritable(); });
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // Until the connection is reported nobody reads: the notifier waits for that.
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] {
        // readBytes sets this flag and also turns a disabled notifier on again. The handler may
        // close the connection, which drops the notifier, so both are checked after the signal.
        // Because members are used then, a handler must not delete this object directly.
        m_readTaken = false;
        Q_EMIT readyRead();
        // Nobody read: the bytes wait in the system, and readyRead waits for the next read
        // instead of coming again at once.
        if (!m_readTaken && m_readNotifier && !m_ended)
            m_readNotifier->setEnabled(false);
    });
    // When queued, this can run after the connection has ended and closeDirect has let go of the
    // read notifier, hence the test of m_ended.
    auto report = [this] {
        if (m_ended)
            return;
        m_reportedConnect = true;
        m_readNotifier->setEnabled(true);
        Q_EMIT connected();
    };
    if (accepted)
        QMetaObject::invokeMethod(this, report, Qt::QueuedConnection);
    else
        report();
}

void QRCFDCCSocket::directWritable()
{
    if (m_fd < 0 || m_ended)
        return;
    // false means that bytes are left or that the connection failed, and neither is announced as
    // written. With nothing queued the answer is true at once, which is how a caller that
    // writeSome turned away gets its bytesWritten.
    if (!flushPending())
        return;
    m_writeNotifier->setEnabled(false);
    // disconnectFromHost was waiting for the queue to empty, and now the descriptor can be closed.
    if (m_closing) {
        m_ended = true;
        closeDirect();
        Q_EMIT disconnected(QString());
        return;
    }
    Q_EMIT bytesWritten();
}

bool QRCFDCCSocket::flushPending()
{
    // Bytes already sent stay in m_pending, before m_pendingStart, until the whole queue is gone,
    // which saves moving the rest. With 4 bytes queued and 3 taken, m_pendingStart becomes 3; once
    // the last byte goes, both are reset.
    size_t sent = m_pendingStart;
    while (sent < m_pending.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
        // SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(m_fd, m_pending.data() + sent, m_pending.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            m_bytesWrite += quint64(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            endDirect(n < 0 ? errno : EPIPE, true);
            return false;
        }
    }
    m_pendingStart = sent;
    if (m_pendingStart == m_pending.size()) {
        m_pending.clear();
        m_pendingStart = 0;
        return true;
    }
    m_writeNotifier->setEnabled(true);
    return false;
}

void QRCFDCCSocket::endDirect(int error, bool queued)
{
    if (m_ended)
        return;
    // Set before anything is emitted, so isConnected() is false from here on and a second failure
    // is ignored. Callers in the middle of a send or a read pass queued, so that disconnected
    // arrives after they have returned their result.
    m_ended = true;
    m_error = socketErrorText(error);
    closeDirect();
    if (queued)
        QMetaObject::invokeMethod(this, [this] { Q_EMIT disconnected(m_error); }, Qt::QueuedConnection);
    else
        Q_EMIT disconnected(m_error);
}

void QRCFDCCSocket::closeDirect()
{
    // The notifiers may be the callers: they go once the current call has returned.
    for (std::unique_ptr<QSocketNotifier>* notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            notifier->release()->deleteLater();
        }
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        // From now on the methods take their QSslSocket branch, where a direct connection has no
        // m_socket: sends fail and reads give 0. The peer's address and port stay, so
        // connectedHost() still answers.
        m_fd = -1;
    }
    m_directConnecting = false;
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
    // A peer that closed the connection is an ordinary end, reported with an empty text as on the
    // direct path.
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
    if (m_fd >= 0 && !m_ended) {
        // What is still queued (the last acknowledgement) leaves first; "disconnected" follows.
        if (flush && !m_pending.empty() && !m_directConnecting) {
            // m_closing makes isConnected() false, so nothing more can be queued, and
            // directWritable closes the descriptor once the queue is empty. A second call without
            // flush closes it at once and drops what is left.
            m_closing = true;
            if (m_readNotifier)
                m_readNotifier->setEnabled(false);
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_ended = true;
        closeDirect();
        Q_EMIT disconnected(QString());
        return;
    }
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        // What is still queued (the last acknowledgement) leaves first; "disconnected" follows.
        if (flush)
            m_socket->disconnectFromHost();
        else
            m_socket->abort();
    }
    // Reports the end where no signal of the socket has done so, as when there was just a
    // listener. If abort() above already emitted disconnected, m_ended is set and this is passed
    // over.
    if (!m_ended && (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)) {
        m_ended = true;
        Q_EMIT disconnected(QString());
    }
}

bool QRCFDCCSocket::isListening() const { return m_server && m_server->isListening(); }

bool QRCFDCCSocket::isConnected() const
{
    if (m_fd >= 0)
        return !m_ended && !m_directConnecting && !m_closing && m_reportedConnect;
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_reportedConnect;
}

QString QRCFDCCSocket::connectedHost() const
{
    // m_peerPort is tested too because it outlives the descriptor. An IPv4 peer seen through an
    // IPv6 socket has a mapped address, which is turned back into the plain dotted form.
    if (m_fd >= 0 || m_peerPort != 0) {
        bool mapped = false;
        const quint32 v4 = m_peerAddress.toIPv4Address(&mapped);
        return mapped ? QHostAddress(v4).toString() : m_peerAddress.toString();
    }
    if (!m_socket)
        return QString();
    QHostAddress address = m_socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

int QRCFDCCSocket::connectedPort() const
{
    if (m_peerPort != 0)
        return m_peerPort;
    return m_socket ? m_socket->peerPort() : 0;
}

QString QRCFDCCSocket::localHost() const
{
    // On the direct path this was read from the descriptor in adoptDirect, so it too remains after
    // the close. With no connection yet, the listener's address is the answer.
    if (m_localPort != 0)
        return m_localAddress.toString();
    if (m_socket)
        return m_socket->localAddress().toString();
    return m_server ? m_server->serverAddress().toString() : QString();
}

int QRCFDCCSocket::localPort() const
{
    if (m_localPort != 0)
        return m_localPort;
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
    // The digest of 32 bytes becomes 64 hex digits with 31 colons between the pairs, 95 characters
    // in all.
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool QRCFDCCSocket::sendBytes(const char* bytes, qsizetype length)
{
    // On this path true means sent or queued. If the system takes 6 of 10 bytes, the other 4 go to
    // m_pending and are added to m_bytesWrite when flushPending sends them.
    if (m_fd >= 0) {
        if (!isConnected())
            return false;
        qsizetype sent = 0;
        // While older bytes are queued, new ones must line up behind them; sending now would put
        // them out of order in the stream.
        if (m_pending.empty()) {
            while (sent < length) {
                const ssize_t n = ::send(m_fd, bytes + sent, size_t(length - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                else {
                    endDirect(n < 0 ? errno : EPIPE, true);
                    return false;
                }
            }
            m_bytesWrite += quint64(sent);
        }
        if (sent < length) {
            m_pending.insert(m_pending.end(), bytes + sent, bytes + length);
            m_writeNotifier->setEnabled(true);
        }
        return true;
    }
    if (!m_socket || m_ended)
        return false;
    // Here m_bytesWrite counts what QSslSocket accepted into its buffer, which may be ahead of
    // what the system has taken.
    const qint64 written = m_socket->write(bytes, length);
    if (written > 0)
        m_bytesWrite += quint64(written);
    // The bytes go to the system now, not on the event loop's next turn: a block and its
    // acknowledgement each cost a wake-up less on both ends.
    const bool wasFlushing = m_flushing;
    m_flushing = true;
    m_socket->flush();
    // Put back to its earlier value, not to false, so that a nested call does not clear the flag
    // for the outer one.
    m_flushing = wasFlushing;
    return written == length;
}

bool QRCFDCCSocket::sendAck(quint64 total)
{
    char ack[4];
    QRDCCWire::writeAck(total, ack);
    // Through sendBytes, a partly taken acknowledgement is completed from the queue before later
    // bytes go out.
    return sendBytes(ack, sizeof ack);
}

qint64 QRCFDCCSocket::writeSome(const char* bytes, qint64 length)
{
    // Unlike the direct path, which may take a part, this one answers with the full length or -1.
    if (m_fd < 0)
        return sendBytes(bytes, length) ? length : -1;
    if (!isConnected())
        return -1;
    // A queued acknowledgement goes first. While some of it remains the answer is 0, and the
    // caller waits for bytesWritten.
    if (!m_pending.empty() && !flushPending())
        return m_ended ? -1 : 0;
    for (;;) {
        const ssize_t n = ::send(m_fd, bytes, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            m_bytesWrite += quint64(n);
            // The rest is not queued: the caller keeps it and offers it again after bytesWritten,
            // which the notifier brings about. If 20000 of 65536 bytes are taken, the next call
            // starts at byte 20000.
            if (n < length)
                m_writeNotifier->setEnabled(true);
            return n;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier->setEnabled(true);
            return 0;
        }
        // The answer is -1 at once, while disconnected follows from the event loop.
        endDirect(errno, true);
        return -1;
    }
}

qint64 QRCFDCCSocket::bytesToWrite() const
{
    if (m_fd >= 0)
        return qint64(m_pending.size() - m_pendingStart);
    if (!m_socket)
        return 0;
    // With TLS, bytes wait in two places: plain ones not encrypted yet, and encrypted ones not
    // handed to the system yet.
    return m_useSSL ? m_socket->encryptedBytesToWrite() + m_socket->bytesToWrite() : m_socket->bytesToWrite();
}

qint64 QRCFDCCSocket::readBytes(char* into, qint64 max)
{
    if (m_fd >= 0) {
        // Set even when nothing can be read, since what counts is that the readyRead handler
        // tried.
        m_readTaken = true;
        // A max of 0 must not get as far as recv, whose answer of 0 would then be taken for the
        // peer's close.
        if (m_ended || m_directConnecting || !m_reportedConnect || max <= 0)
            return 0;
        ssize_t n = 0;
        do
            n = ::recv(m_fd, into, size_t(max), MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            m_bytesRead += quint64(n);
        } else if (n == 0) {
            // recv gives 0 when the peer has closed its side and everything sent was read. Error 0
            // makes the text of disconnected empty.
            endDirect(0, true);
            return 0;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            endDirect(errno, true);
            return 0;
        }
        // Turns the notifier on again after an earlier readyRead that nobody answered. During a
        // flushing close it stays off.
        if (m_readNotifier && !m_readNotifier->isEnabled() && !m_closing)
            m_readNotifier->setEnabled(true);
        return n > 0 ? n : 0;
    }
    if (!m_socket)
        return 0;
    const qint64 read = m_socket->read(into, max);
    if (read > 0)
        m_bytesRead += quint64(read);
    return read;
}

void QRCFDCCSocket::setReadLowWater(int bytes)
{
    if (m_fd < 0 || m_ended)
        return;
    // The system reports the socket readable only once this many bytes wait, so readyRead comes
    // less often. A shorter remainder does not wake the reader while the peer stays connected, so
    // the mark has to be lowered before the last bytes.
    const int value = qMax(1, bytes);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value);
}

qint64 QRCFDCCSocket::bytesWaiting() const
{
    int waiting = 0;
    // FIONREAD counts what the system holds without taking it out. A connection on a QSslSocket
    // gives 0 here, whatever it has buffered.
    if (m_fd < 0 || m_ended || ::ioctl(m_fd, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}
