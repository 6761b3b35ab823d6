/*
 * Carries voice data over UDP in one direction per object, fixed when it is made. start() resolves
 * the peer and binds a socket; for a receive stream it also starts a thread that polls the socket,
 * filters datagrams by source address and passes them to the delegate. A send stream has no
 * thread: sendPacket() writes on the caller's. The socket, peer address and buffer are plain
 * members, so they are set before the thread starts and released only after it is joined; the
 * flags and counters are atomic.
 */
#include "QRAVStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int ReceiveBufferBytes = 65536;
}

std::unique_ptr<QRAVStream> QRAVStream::forSend(int port, const QString& host)
{
    return std::unique_ptr<QRAVStream>(new QRAVStream(true, port, host));
}

std::unique_ptr<QRAVStream> QRAVStream::forReceive(int port, const QString& host)
{
    return std::unique_ptr<QRAVStream>(new QRAVStream(false, port, host));
}

QRAVStream::QRAVStream(bool sending, int port, const QString& host)
    : m_sending(sending)
    , m_port(port)
    , m_hostName(host)
{
}

QRAVStream::~QRAVStream()
{
    stop();
}

// Callers build the text from errno before this runs, so the close() here cannot change the reason
// reported. Resetting m_socket lets a later start() try again.
bool QRAVStream::fail(const QString& what)
{
    m_error = what;
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    return false;
}

bool QRAVStream::lookUp()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const QByteArray name = m_hostName.toUtf8().left(64);
    if (name.isEmpty() || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found) {
        m_error = QStringLiteral("cannot find the address of %1").arg(m_hostName);
        return false;
    }
    // The AF_INET hint makes each result a sockaddr_in, so the copied size fits. The lookup had no
    // service, so the port is filled in separately.
    std::memcpy(&m_peer, found->ai_addr, sizeof m_peer);
    m_peer.sin_port = htons(quint16(m_port));
    if (found->ai_canonname)
        m_hostName = QString::fromUtf8(found->ai_canonname);
    freeaddrinfo(found);
    return true;
}

bool QRAVStream::start()
{
    if (m_socket >= 0)
        return isConnected();
    m_connected.store(false, std::memory_order_release);
    if (!lookUp())
        return false;
    // The receive loop drains the socket until a read would block, and sendPacket() must not stall
    // its caller; both rely on the non-blocking mode.
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (m_sending) {
        // The send side binds any port; its address is the one the peer's receiver accepts.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        // No SO_REUSEADDR: a port another voice chat receives on is never shared with it.
        local.sin_port = htons(quint16(m_port));
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return fail(QStringLiteral("cannot receive on UDP port %1: %2")
                            .arg(m_port)
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        m_buffer.reset(new quint8[ReceiveBufferBytes]);
        // Cleared before the thread starts, because an earlier stop() leaves the flag set and the
        // new loop would end at once.
        m_stop.store(false, std::memory_order_release);
        m_thread = std::thread([this] { receiveLoop(); });
    }
    m_connected.store(true, std::memory_order_release);
    return true;
}

// The order matters: the thread uses m_socket until it is joined, and closing first could let the
// descriptor number be reused under it. An idle thread notices the flag within the 100 ms poll
// timeout. The delegate must not call this, since a thread cannot join itself.
bool QRAVStream::stop()
{
    m_stop.store(true, std::memory_order_release);
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_socket = -1;
    }
    m_connected.store(false, std::memory_order_release);
    return true;
}

int QRAVStream::localPort() const
{
    if (m_socket < 0)
        return 0;
    // A send stream binds port 0 and the system picks the real one, so it has to be asked for;
    // m_port holds the peer's port there.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void QRAVStream::sendPacket(const quint8* bytes, qsizetype length)
{
    if (!m_sending || m_socket < 0 || length <= 0)
        return;
    // The largest multiple of the frame size that fits a datagram: with 34-byte frames, 8192 / 34
    // * 34 is 8160, so 20400 bytes go as 8160, 8160 and 4080. A frame larger than the limit gives
    // 0 there, and the max then sends one frame per datagram instead of looping forever.
    const qsizetype most = std::max<qsizetype>(m_frameBytes, MaxDatagramBytes / m_frameBytes * m_frameBytes);
    for (qsizetype at = 0; at < length; at += most) {
        const qsizetype piece = std::min(most, length - at);
        ::sendto(m_socket, bytes + at, size_t(piece), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
    }
}

void QRAVStream::receiveLoop()
{
    pollfd wait{m_socket, POLLIN, 0};
    while (!m_stop.load(std::memory_order_acquire)) {
        const int ready = ::poll(&wait, 1, 100);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready == 0)
            continue;
        // Empties the queue after each wake-up; the read that finds nothing fails and leads back
        // to the check of m_stop.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(m_socket, m_buffer.get(), ReceiveBufferBytes, 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0)
                break;
            // Only the address is compared, not the source port, because a sender binds whatever
            // port the system gives it.
            if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr) {
                m_refused.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // An empty datagram from the peer is neither counted nor delivered.
            if (got > 0) {
                m_received.fetch_add(1, std::memory_order_relaxed);
                if (m_receiver)
                    m_receiver(m_buffer.get(), got);
            }
        }
    }
}
