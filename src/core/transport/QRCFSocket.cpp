#include "QRCFSocket.h"
#include "QRWireTap.h"

#include "Crypto.h"
#include "NotificationCenter.h"
#include "SysLog.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <netdb.h>

namespace {

// A socket closed while data is still on its way gets this long to hand it over before it is
// cut off.
constexpr int lingerMilliseconds = 5000;

QString pointerText(const void* pointer)
{
    return QStringLiteral("0x%1").arg(quintptr(pointer), 0, 16);
}

// The ring of held lines at its fullest: reading stops once ReadAheadLimit bytes are held, which
// the last read's lines (a chunk's, with a header each, and the unfinished line it completed) may
// overrun. Made at this size when lines are first held, so it is never copied to grow; only the
// pages the lines reach are touched, and it is given back once they are all handed over.
constexpr qsizetype HeldRingSize = QRCFSocket::ReadAheadLimit + 2 * QRCFSocket::readChunkSize + QRLineSplitter::maxLineLength;

// The lines of one read that are handed over as they are split, told of ahead to the delegate
// (prepareLine): the splitter hands over the lines of a read in place, so the same search finds the
// lines behind the one handed over. A line that is not where the search put it (one completing the
// last read's unfinished line, one cleaned of NUL bytes or cut) starts the search again behind it.
class ReadLookAhead {
public:
    ReadLookAhead(const char* bytes, qsizetype length) : m_begin(bytes), m_next(bytes), m_end(bytes + length) {}

    // line is handed over now: tell(bytes, length) is called for the lines up to PrepareDistance
    // behind it that were not told of yet.
    template <typename Tell>
    void handingOver(const char* line, qsizetype length, Tell&& tell)
    {
        if (m_count > 0 && m_starts[m_first] == line) {
            m_first = (m_first + 1) % Distance;
            --m_count;
        } else {
            m_count = 0;
            m_first = 0;
            // A line assembled in the splitter's own buffer lies outside the read (std::less
            // orders any two pointers).
            const std::less<const char*> before;
            if (before(line, m_begin) || !before(line, m_end))
                return;
            // Behind its end: the rest of a line cut to maxLineLength is skipped as the splitter
            // skips it.
            m_next = QRLineSplitter::findSpecial(line + length, m_end);
        }
        while (m_count < Distance && m_next < m_end) {
            const char* start = m_next;
            while (start < m_end && (*start == '\r' || *start == '\n'))
                ++start;
            const char* const stop = QRLineSplitter::findSpecial(start, m_end);
            // An unfinished line, one with a NUL byte or one to be cut is not handed over in place.
            if (stop == m_end || *stop == '\0' || stop - start > QRLineSplitter::maxLineLength) {
                m_next = m_end;
                return;
            }
            m_next = stop;
            m_starts[(m_first + m_count) % Distance] = start;
            ++m_count;
            tell(start, stop - start);
        }
    }

private:
    static constexpr qsizetype Distance = QRCFSocket::PrepareDistance;
    const char* const m_begin;
    const char* m_next;      // where the search for the next line goes on
    const char* const m_end;
    const char* m_starts[Distance] = {}; // the lines told of, oldest at m_first
    qsizetype m_first = 0;
    qsizetype m_count = 0;
};

} // namespace

QRCFSocket::QRCFSocket(QRCFSocketDelegate* connection, bool useSSL, QObject* parent)
    : QRObject(parent)
    , m_connection(connection)
    , m_heldLines(HeldRingSize, HeldRingSize)
    , m_readBuffer(new char[readChunkSize])
    , m_useSSL(useSSL)
{
}

QRCFSocket::~QRCFSocket()
{
    // No delegate calls from here: the delegate may be half destroyed itself.
    NotificationCenter::defaultCenter()->cancelBacklogDrained(this);
    if (m_lookupId != -1)
        QHostInfo::abortHostLookup(m_lookupId);
    if (m_targetLookupId != -1)
        QHostInfo::abortHostLookup(m_targetLookupId);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool QRCFSocket::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void QRCFSocket::setProxySettings(const QVariantMap& settings)
{
    m_proxySettings = settings;
    m_useProxy = !settings.isEmpty();
    if (m_useProxy)
        m_proxyFlags = 0;
}

bool QRCFSocket::connectToHost(const QString& host, int port)
{
    m_hostName = host;
    m_port = port;
    if (m_socket || m_lookupId != -1)
        return false;
    if (!onOwnerThread()) {
        SysLog::log(QStringLiteral("QRCFSocket %1 must be connected from its own thread.").arg(pointerText(this)));
        return false;
    }
    // A fresh attempt: nothing of an earlier one carries over.
    m_cancelled.store(false);
    m_proxyFlags = 0;
    m_proxyReply.clear();
    m_splitter.reset();
    m_cutLogged = false;
    resetTLSState();

    const quint64 generation = m_generation;
    // The delegate hears of the lookup from the event loop, after this call has returned, and
    // the lookup starts only then so the announcement always comes first.
    QMetaObject::invokeMethod(this, [this, generation] { startLookup(generation); }, Qt::QueuedConnection);
    m_lookupId = -2; // a lookup is on its way
    return true;
}

void QRCFSocket::startLookup(quint64 generation)
{
    if (generation != m_generation || m_cancelled.load()) {
        m_lookupId = -1;
        return;
    }
    QPointer<QRCFSocket> guard(this);
    if (m_connection)
        m_connection->socketWillNameLookup(this);
    if (!guard || generation != m_generation || m_cancelled.load()) {
        if (guard)
            m_lookupId = -1;
        return;
    }
    const QString target = m_useProxy ? m_proxySettings.value(QStringLiteral("ProxyHostname")).toString()
                                      : m_hostName;
    m_lookupId = QHostInfo::lookupHost(target, this, [this](const QHostInfo& info) { lookupFinished(info); });
}

void QRCFSocket::lookupFinished(const QHostInfo& info)
{
    m_lookupId = -1;
    if (m_cancelled.load())
        return;

    // The first IPv4 address, as the address is shown in dotted form; an IPv6 address only when
    // the name has no IPv4 one.
    QHostAddress address;
    for (const QHostAddress& candidate : info.addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate;
            break;
        }
        if (address.isNull())
            address = candidate;
    }
    if (address.isNull()) {
        if (m_connection)
            m_connection->socketLookupFailed(this);
        return;
    }

    const quint32 port = m_useProxy ? m_proxySettings.value(QStringLiteral("ProxyPort")).toUInt() : quint32(m_port);
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    if (m_connection)
        m_connection->socketDidResolve(this, address.toString(), port);
    if (!guard || generation != m_generation || m_cancelled.load() || m_socket)
        return;

    // OpenSSL set up by us (without its clean-up at exit) before Qt's TLS backend loads it.
    if (m_useSSL)
        Crypto::initializeLibrary();
    m_socket = m_useSSL ? new QSslSocket(this) : new QTcpSocket(this);
    // What the connection has not taken yet stays in the system's buffer, under the server's flow
    // control, instead of piling up here while a burst is being shown.
    m_socket->setReadBufferSize(ReadBufferLimit);
    hookSocket();
    m_flags |= StreamsOpened;
    m_socket->connectToHost(address, quint16(port));
}

void QRCFSocket::hookSocket()
{
    connect(m_socket, &QAbstractSocket::connected, this, &QRCFSocket::onSocketConnected);
    connect(m_socket, &QIODevice::readyRead, this, &QRCFSocket::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &QRCFSocket::onSocketError);
    connect(m_socket, &QAbstractSocket::disconnected, this, &QRCFSocket::onSocketEnded);
    if (QSslSocket* ssl = sslSocket()) {
        connect(ssl, &QSslSocket::sslErrors, this, &QRCFSocket::onSslErrors);
        connect(ssl, &QSslSocket::encrypted, this, &QRCFSocket::onEncrypted);
    }
}

void QRCFSocket::resetAnyPending()
{
    m_cancelled.store(true);
    if (!onOwnerThread())
        return; // the lookup sees the flag when it ends
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
}

void QRCFSocket::onSocketConnected()
{
    // The proxy login runs in the clear; TLS follows over its tunnel.
    if (m_useProxy)
        beginProxyLogin();
    else if (m_useSSL)
        startTLS();
    else
        finalizeConnection();
}

void QRCFSocket::onReadyRead()
{
    if (!m_socket || (m_flags & SSLHandshakePending) || m_trustPending)
        return; // what arrives now waits in the socket until the connection is established
    if (proxyLoginRunning()) {
        processProxyData();
        return;
    }
    if (m_useProxy && (m_proxyFlags & ProxyFailed)) {
        m_socket->skip(m_socket->bytesAvailable()); // the login failed: nothing more is read
        return;
    }
    if (m_flags & Finalized)
        readLines();
}

void QRCFSocket::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onSocketEnded();
        return;
    }
    // Lines that arrived before the failure and were held for the windows are still handed over.
    if (!handOverHeldLines(std::numeric_limits<qsizetype>::max()) || !m_socket)
        return;
    const std::optional<QRCFSocketError> converted = errorFromSocketError(error, m_socket->errorString());
    disconnectFromHostWithError(converted ? &*converted : nullptr);
}

void QRCFSocket::onSocketEnded()
{
    if (!m_socket)
        return;
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    // Lines that arrived just before the end are still delivered.
    if (m_flags & SSLHandshakePending) {
        // Not a clean end: the server went away before TLS was established.
        const QRCFSocketError error{QStringLiteral("kCFStreamErrorDomainSSL"),
                                    int(QAbstractSocket::SslHandshakeFailedError),
                                    tr("The server closed the connection during the TLS handshake.")};
        disconnectFromHostWithError(&error);
        return;
    }
    if ((m_flags & Finalized) && !m_trustPending) {
        if (!readLines(true))
            return;
    } else if (proxyLoginRunning()) {
        processProxyData();
        if (!guard || generation != m_generation)
            return;
        if (proxyLoginRunning())
            proxyEndedDuringLogin();
    }
    if (guard && generation == m_generation && m_socket)
        disconnectFromHostWithError(nullptr);
}

void QRCFSocket::finalizeConnection()
{
    if (m_flags & Finalized)
        return;
    m_flags &= quint8(~SSLHandshakePending);
    startQueueTimer();
    m_flags |= Finalized;
    m_sendable.store(true);
    if (m_connection)
        m_connection->socketConnected(this);
}

void QRCFSocket::drainAfterFinalize(const QByteArray& leftover)
{
    // Server lines that came in the same read as the end of the proxy reply, then whatever
    // waited in the socket while the connection was being established.
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    NotificationCenter::HoldOffScope hold;
    NotificationCenter::BatchScope batch;
    finalizeConnection();
    if (!guard || generation != m_generation || !m_socket)
        return;
    if (!leftover.isEmpty()) {
        if (!deliver(leftover.constData(), leftover.size()))
            return;
        noteCutLines();
    }
    if (m_socket->bytesAvailable() > 0)
        readLines();
    else
        scheduleResume();
}

bool QRCFSocket::readLines(bool toTheEnd)
{
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    // The lines of a read never wait for the windows one by one: while the main thread's backlog
    // is full they are held here, each answered ahead as it arrives when it needs no window (a
    // PING), and handed over in order as the backlog drains. At the end of the stream everything
    // is handed over, waiting for the windows as it must.
    std::optional<NotificationCenter::HoldOffScope> hold;
    if (!toTheEnd)
        hold.emplace();
    // What the lines of this read post to the main thread reaches it together, with one wake-up.
    NotificationCenter::BatchScope batch;
    const bool holding = m_holdLines;
    m_holdLines = !toTheEnd;
    const auto restore = qScopeGuard([&] {
        if (guard)
            m_holdLines = holding;
    });
    if (!handOverHeldLines(toTheEnd ? std::numeric_limits<qsizetype>::max() : 0))
        return false;
    // A socket that the peer closed is no longer open for reading, yet its buffer still holds
    // what arrived before the end: read by what is available, not until read() fails.
    while (m_socket && m_socket->bytesAvailable() > 0 && (toTheEnd || m_heldLines.occupied() < ReadAheadLimit)) {
        const qint64 count = m_socket->read(m_readBuffer.get(), readChunkSize);
        if (count < 0) {
            const std::optional<QRCFSocketError> error = getStreamError();
            disconnectFromHostWithError(error ? &*error : nullptr);
            return false;
        }
        if (count == 0)
            break;
        m_bytesRead.fetch_add(quint32(count), std::memory_order_relaxed);
        if (!deliver(m_readBuffer.get(), count))
            return false;
    }
    if (!guard || generation != m_generation)
        return false;
    noteCutLines();
    scheduleResume();
    return true;
}

qint64 QRCFSocket::receiveClockMs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + 1;
}

bool QRCFSocket::handOverLine(const char* bytes, qsizetype length, bool answeredAhead, qint64 received,
                              const QPointer<QRCFSocket>& guard)
{
    QRCFSocketDelegate* connection = m_connection;
    if (!connection)
        return true;
    const quint64 generation = m_generation;
    m_lineAnsweredAhead = answeredAhead;
    m_lineReceivedMs = received;
    connection->availableDataFromSocket(bytes, quint32(length));
    if (guard.isNull())
        return false;
    m_lineAnsweredAhead = false;
    m_lineReceivedMs = 0;
    return generation == m_generation;
}

bool QRCFSocket::handOverHeldLines(qsizetype force)
{
    const NotificationCenter* center = NotificationCenter::defaultCenter();
    const QPointer<QRCFSocket> guard(this);
    char line[QRLineSplitter::maxLineLength];
    while (!m_heldLines.empty()) {
        if (force > 0)
            --force;
        else if (center->isBacklogFull())
            break;
        prepareHeldLines();
        // The delegate reads a copy of its own: a call that tears the connection down gives the
        // ring back, and one that reads on appends to it.
        const QRHeldLines::Line held = m_heldLines.front();
        const qsizetype length = held.length;
        Q_ASSERT(length <= qsizetype(sizeof line));
        const bool answeredAhead = held.flag;
        const qint64 received = held.received;
        std::memcpy(line, held.bytes, std::size_t(length));
        m_heldLines.pop();
        if (m_heldLinesPrepared > 0)
            --m_heldLinesPrepared;
        if (!handOverLine(line, length, answeredAhead, received, guard))
            return false;
    }
    return true;
}

void QRCFSocket::prepareHeldLines()
{
    // The front line is handed over next: only the lines behind it are told of, each once.
    const qsizetype last = std::min(PrepareDistance, m_heldLines.count() - 1);
    m_heldLinesPrepared = std::max<qsizetype>(m_heldLinesPrepared, 1);
    for (; m_heldLinesPrepared <= last; ++m_heldLinesPrepared) {
        QRCFSocketDelegate* connection = m_connection;
        if (!connection)
            return;
        const QRHeldLines::Line ahead = m_heldLines.at(m_heldLinesPrepared);
        connection->prepareLine(ahead.bytes, quint32(ahead.length));
    }
}

void QRCFSocket::scheduleResume()
{
    if (m_heldLines.empty())
        return;
    const quint64 generation = m_generation;
    NotificationCenter::defaultCenter()->callWhenBacklogDrained(this, [this, generation] {
        if (generation == m_generation)
            resumeHeldLines(false);
    });
    // A main thread held up elsewhere slows the connection instead of stopping it.
    if (!m_resumeTimer) {
        m_resumeTimer = new QTimer(this);
        m_resumeTimer->setSingleShot(true);
        connect(m_resumeTimer, &QTimer::timeout, this, [this] { resumeHeldLines(true); });
    }
    if (!m_resumeTimer->isActive())
        m_resumeTimer->start(NotificationCenter::BacklogWait);
}

void QRCFSocket::resumeHeldLines(bool timedOut)
{
    if (m_resumeTimer)
        m_resumeTimer->stop();
    NotificationCenter::defaultCenter()->cancelBacklogDrained(this);
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    {
        NotificationCenter::HoldOffScope hold;
        NotificationCenter::BatchScope batch;
        if (!handOverHeldLines(timedOut ? qsizetype(NotificationCenter::MaxBatch) : 0))
            return;
    }
    if (!guard || generation != m_generation)
        return;
    // Room again: what waited in the socket meanwhile is read now.
    if (m_socket && (m_flags & Finalized) && !m_trustPending && m_socket->bytesAvailable() > 0
        && m_heldLines.occupied() < ReadAheadLimit) {
        readLines();
        return;
    }
    scheduleResume();
}

void QRCFSocket::dropHeldLines()
{
    m_heldLines.clear();
    m_heldLinesPrepared = 0;
    m_lineAnsweredAhead = false;
    m_lineReceivedMs = 0;
    if (m_resumeTimer)
        m_resumeTimer->stop();
    NotificationCenter::defaultCenter()->cancelBacklogDrained(this);
}

bool QRCFSocket::deliver(const char* bytes, qsizetype length)
{
    const quint64 generation = m_generation;
    QPointer<QRCFSocket> guard(this);
    QRCFSocketDelegate* connection = m_connection;
    if (!connection)
        return true;
    // Returns false once the delegate tore the connection down (or released the transport)
    // inside a call: the rest of the bytes belong to a connection that is gone.
    const bool tapped = QRWireTap::isListenedTo();
    const QString contextID = tapped ? connection->stringContextID() : QString();
    const NotificationCenter* center = NotificationCenter::defaultCenter();
    // Every line of these bytes arrived now, whenever it is handled.
    const qint64 received = receiveClockMs();
    ReadLookAhead lookAhead(bytes, length);
    return m_splitter.feed(bytes, length, [&](const char* line, qsizetype count) {
        if (tapped)
            QRWireTap::report({contextID, QRWireTap::Direction::Received, QByteArray(line, count),
                               connection->textEncoding()});
        const bool answered = connection->answerAhead(line, quint32(count));
        if (guard.isNull() || generation != m_generation)
            return false;
        // Behind held lines, or while the windows are far behind: held, in order.
        if (!m_heldLines.empty() || (m_holdLines && center->isBacklogFull())) {
            m_heldLines.push(line, count, answered, received);
            return true;
        }
        lookAhead.handingOver(line, count, [connection](const char* ahead, qsizetype aheadLength) {
            connection->prepareLine(ahead, quint32(aheadLength));
        });
        return handOverLine(line, count, answered, received, guard);
    });
}

void QRCFSocket::noteCutLines()
{
    if (m_cutLogged || m_splitter.cutLineCount() == 0)
        return;
    m_cutLogged = true;
    SysLog::log(QStringLiteral("QRCFSocket %1 received a line longer than %2 bytes from %3; it was cut to that length.")
                    .arg(pointerText(this))
                    .arg(QRLineSplitter::maxLineLength)
                    .arg(m_hostName));
}

bool QRCFSocket::disconnectFromHostWithError(const QRCFSocketError* error)
{
    if ((m_flags & StreamsOpened) && m_connection) {
        const quint64 generation = m_generation;
        QPointer<QRCFSocket> guard(this);
        m_connection->socketDidEndWithError(this, error);
        if (!guard)
            return true;
        if (generation != m_generation)
            return true; // the delegate tore it down itself
    }
    return disconnectFromHost();
}

bool QRCFSocket::disconnectFromHost()
{
    return disconnectFromHost({});
}

bool QRCFSocket::disconnectFromHost(std::function<void()> whenSent)
{
    if (m_queueTimer) {
        m_queueTimer->stop();
        delete m_queueTimer;
        m_queueTimer = nullptr;
    }
    m_queueActive.store(false);
    // Lines the queue still paces go out now, in order: a QUIT behind them is not lost.
    flushWholeSendQueue();
    {
        std::lock_guard<std::mutex> lock(m_sendQueueLock);
        m_sendQueue.clear();
        m_answerQueue.clear();
        m_backgroundQueue.clear();
    }
    m_sendable.store(false);

    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    if (m_targetLookupId >= 0)
        QHostInfo::abortHostLookup(m_targetLookupId);
    m_targetLookupId = -1;
    releaseSocket(std::move(whenSent));

    const bool opened = m_flags & StreamsOpened;
    m_flags = 0;
    m_cancelled.store(false);
    ++m_generation;
    dropHeldLines();
    m_proxyReply.clear();
    m_splitter.reset();
    resetTLSState();

    if (opened) {
        QMetaObject::invokeMethod(this, [this] {
            if (m_connection)
                m_connection->socketDidDisconnect(this);
        }, Qt::QueuedConnection);
    }
    return true;
}

void QRCFSocket::releaseSocket(std::function<void()> whenSent)
{
    if (!m_socket) {
        if (whenSent)
            whenSent();
        return;
    }
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    // However the socket goes (closed after its last bytes left, cut off after the linger time,
    // or with this transport), what was written before is out or given up by then.
    if (whenSent)
        QObject::connect(socket, &QObject::destroyed, [whenSent = std::move(whenSent)] { whenSent(); });
    // The socket may be in the middle of emitting a signal: it goes with deleteLater(). A connected
    // socket first hands over what was written to it (a QUIT line, say), bounded in time.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            QTimer::singleShot(lingerMilliseconds, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            return;
        }
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

bool QRCFSocket::isSocketConnected() const
{
    return m_socket && m_socket->socketDescriptor() != -1;
}

bool QRCFSocket::areStreamsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool QRCFSocket::isConnected() const
{
    if (!isSocketConnected() || !areStreamsConnected())
        return false;
    if (m_useSSL) {
        const QSslSocket* ssl = sslSocket();
        return ssl && ssl->isEncrypted() && !m_trustPending;
    }
    return true;
}

const QAbstractSocket* QRCFSocket::socketReference() const
{
    return m_socket;
}

QString QRCFSocket::connectedHost() const
{
    if (!m_socket)
        return QString();
    const QHostAddress peer = m_socket->peerAddress();
    return peer.isNull() ? QString() : peer.toString();
}

std::optional<QRCFSocketError> QRCFSocket::getStreamError() const
{
    if (!m_socket || m_socket->error() == QAbstractSocket::UnknownSocketError)
        return std::nullopt;
    return errorFromSocketError(m_socket->error(), m_socket->errorString());
}

QRCFSocketError QRCFSocket::getSocketError()
{
    return QRCFSocketError{QStringLiteral("QRCFSocketSocketErrorDomain"), -1,
                           tr("General CFSocket error")};
}

bool QRCFSocket::isProtocolVersionRefusal(const QString& description)
{
    // OpenSSL's reasons when the two ends share no protocol version: the client's own check of
    // the server's choice, or the server's alert about the client's. ("wrong version number" is
    // not one: it is what a server that speaks no TLS at all gives.)
    static const char* const reasons[] = {"unsupported protocol", "alert protocol version"};
    for (const char* reason : reasons) {
        if (description.contains(QLatin1String(reason), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QRCFSocketError> QRCFSocket::errorFromSocketError(QAbstractSocket::SocketError error,
                                                                const QString& description)
{
    const QString posix = QStringLiteral("NSPOSIXErrorDomain");
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return std::nullopt; // the clean end of the stream
    case QAbstractSocket::ConnectionRefusedError:
        return QRCFSocketError{posix, ECONNREFUSED, description};
    case QAbstractSocket::SocketTimeoutError:
        return QRCFSocketError{posix, ETIMEDOUT, description};
    case QAbstractSocket::NetworkError:
        return QRCFSocketError{posix, ENETUNREACH, description};
    case QAbstractSocket::SocketAccessError:
        return QRCFSocketError{posix, EACCES, description};
    case QAbstractSocket::SocketResourceError:
        return QRCFSocketError{posix, ENOBUFS, description};
    case QAbstractSocket::AddressInUseError:
        return QRCFSocketError{posix, EADDRINUSE, description};
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QRCFSocketError{posix, EADDRNOTAVAIL, description};
    case QAbstractSocket::UnsupportedSocketOperationError:
        return QRCFSocketError{posix, EOPNOTSUPP, description};
    case QAbstractSocket::HostNotFoundError:
        return QRCFSocketError{QStringLiteral("kCFStreamErrorDomainNetDB"), EAI_NONAME,
                               QString::fromLocal8Bit(gai_strerror(EAI_NONAME))};
    case QAbstractSocket::SslHandshakeFailedError:
        // The server speaks only a protocol version older than the TLS 1.2 asked for (or
        // refuses every one offered): said in words, not in the TLS library's.
        if (isProtocolVersionRefusal(description))
            return QRCFSocketError{QStringLiteral("kCFStreamErrorDomainSSL"), int(error),
                                   tr("The server offers only TLS 1.1 or older, which is not safe: Quor connects "
                                      "with TLS 1.2 or later.")};
        return QRCFSocketError{QStringLiteral("kCFStreamErrorDomainSSL"), int(error), description};
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QRCFSocketError{QStringLiteral("kCFStreamErrorDomainSSL"), int(error), description};
    default:
        return QRCFSocketError{QStringLiteral("CFStreamErrorDomainUnknown"), int(error), description};
    }
}
