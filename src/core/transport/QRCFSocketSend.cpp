// Sending: at once, or paced by the send queue, and safely from any thread.
#include "QRCFSocket.h"
#include "QRWireTap.h"

#include "QuorPreferences.h"
#include "QuorThread.h"
#include "SysLog.h"
#include "TextCodec.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace {
// Below this interval (seconds) the queue is not used and every write goes out at once.
constexpr float minimumQueueInterval = 0.1f;
} // namespace

bool QRCFSocket::writeStringToSocket(const QString& text)
{
    std::optional<QByteArray> bytes;
    if (m_connection)
        bytes = TextCodec::encode(text, m_connection->textEncoding());
    if (!bytes || bytes->isEmpty()) {
        SysLog::log(QStringLiteral("Text encoding failed."));
        return false;
    }
    return writeToSocket(*bytes);
}

bool QRCFSocket::writeToSocket(const QByteArray& data, SendOrder order)
{
    if (m_queueActive.load(std::memory_order_acquire)) {
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> lock(m_sendQueueLock);
            wasEmpty = sendQueueEmptyLocked();
            (order == SendOrder::Background ? m_backgroundQueue
             : order == SendOrder::Answer   ? m_answerQueue
                                            : m_sendQueue)
                .push_back(data);
        }
        // The timer sleeps while the queue is empty; the first line behind an empty queue wakes
        // it (and leaves at once when the connection was quiet). Seen under the lock, so a tick
        // that just emptied the queue cannot miss this line.
        if (wasEmpty) {
            if (onOwnerThread())
                wakeSendQueue();
            else
                QMetaObject::invokeMethod(this, QuorThread::handedOver([this] { wakeSendQueue(); }),
                                          Qt::QueuedConnection);
        }
        return true;
    }
    return sendData(data);
}

bool QRCFSocket::sendData(const QByteArray& data)
{
    if (onOwnerThread())
        return sendNow(data);
    // The socket belongs to the transport's thread: the write is queued there, behind every
    // write queued before it.
    if (!m_sendable.load(std::memory_order_acquire))
        return false;
    QMetaObject::invokeMethod(this, QuorThread::handedOver([this, data] { sendNow(data); }), Qt::QueuedConnection);
    return true;
}

bool QRCFSocket::sendBytes(const char* bytes, int length)
{
    if (!bytes || length < 0)
        return false;
    return sendData(QByteArray(bytes, length));
}

bool QRCFSocket::canSendNow() const
{
    // Nothing leaves before TLS is established and its certificate accepted: the socket would
    // otherwise hold the bytes and send them the moment the handshake ends.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState
        && !(m_flags & SSLHandshakePending) && !m_trustPending;
}

bool QRCFSocket::sendNow(const QByteArray& data)
{
    if (!canSendNow())
        return false;
    if (data.isEmpty())
        return true;
    // The socket keeps whatever the kernel does not take at once and sends it as the peer reads,
    // so a write is taken whole or refused whole: no line is ever split or sent twice.
    const qint64 written = m_socket->write(data);
    if (written < 0)
        return false;
    m_bytesWrite.fetch_add(quint32(written), std::memory_order_relaxed);
    if ((m_flags & Finalized) && m_connection && QRWireTap::isListenedTo())
        reportSent(data);
    m_lastSendMs.store(sendClockMs(), std::memory_order_relaxed);
    return written == data.size();
}

void QRCFSocket::reportSent(const QByteArray& data) const
{
    // One report per line the write carried, without its line end.
    const QString contextID = m_connection->stringContextID();
    const quint32 encoding = m_connection->textEncoding();
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        qsizetype last = end;
        if (last > start && data.at(last - 1) == '\r')
            --last;
        if (last > start)
            QRWireTap::report({contextID, QRWireTap::Direction::Sent, data.mid(start, last - start), encoding});
        start = end + 1;
    }
}

qint64 QRCFSocket::sendClockMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QList<QByteArray> QRCFSocket::dropBackgroundLines(const std::function<bool(const QByteArray&)>& matches)
{
    QList<QByteArray> dropped;
    std::lock_guard<std::mutex> lock(m_sendQueueLock);
    for (std::deque<QByteArray>* queue : {&m_answerQueue, &m_backgroundQueue}) {
        std::erase_if(*queue, [&](const QByteArray& line) {
            if (!matches(line))
                return false;
            dropped.append(line);
            return true;
        });
    }
    return dropped;
}

std::deque<QByteArray>* QRCFSocket::nextQueueLocked()
{
    if (!m_sendQueue.empty())
        return &m_sendQueue;
    if (!m_answerQueue.empty())
        return &m_answerQueue;
    if (!m_backgroundQueue.empty())
        return &m_backgroundQueue;
    return nullptr;
}

void QRCFSocket::flushSendQueue()
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(m_sendQueueLock);
        std::deque<QByteArray>* queue = nextQueueLocked();
        if (queue && isConnected()) {
            // An item whose write failed stays first and is tried again at the next tick.
            if (sendNow(queue->front()))
                queue->pop_front();
        }
        empty = sendQueueEmptyLocked();
    }
    if (!m_queueTimer || !onOwnerThread())
        return;
    // An idle connection has no reason to wake up: the next line queued wakes the queue again.
    if (empty)
        m_queueTimer->stop();
    else if (m_queueTimer->interval() != m_queueIntervalMs)
        m_queueTimer->start(m_queueIntervalMs); // after a shortened first wait, whole ticks again
}

bool QRCFSocket::flushWholeSendQueue()
{
    std::lock_guard<std::mutex> lock(m_sendQueueLock);
    while (std::deque<QByteArray>* queue = nextQueueLocked()) {
        if (!isConnected() || !sendNow(queue->front()))
            break;
        queue->pop_front();
    }
    return sendQueueEmptyLocked();
}

void QRCFSocket::wakeSendQueue()
{
    if (!m_queueTimer || m_queueTimer->isActive())
        return;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(m_sendQueueLock);
        waiting = !sendQueueEmptyLocked();
    }
    if (!waiting)
        return;
    const qint64 quiet = sendClockMs() - m_lastSendMs.load(std::memory_order_relaxed);
    if (quiet >= m_queueIntervalMs) {
        // Nothing left during the last interval: this line is not part of a burst.
        flushSendQueue();
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(m_sendQueueLock);
            more = !sendQueueEmptyLocked();
        }
        if (more)
            m_queueTimer->start(m_queueIntervalMs);
        return;
    }
    // The rest of the interval since the last write, then whole ticks.
    m_queueTimer->start(int(m_queueIntervalMs - quiet));
}

bool QRCFSocket::isSendQueueTimerRunning() const
{
    return m_queueTimer && m_queueTimer->isActive();
}

void QRCFSocket::startQueueTimer()
{
    const float interval = QuorPreferences::sharedPreferences()->dataQueueTimeout();
    if (!(interval >= minimumQueueInterval))
        return;
    m_queueTimer = new QTimer(this);
    m_queueTimer->setTimerType(Qt::PreciseTimer);
    m_queueIntervalMs = qRound(interval * 1000.0f);
    m_queueTimer->setInterval(m_queueIntervalMs);
    connect(m_queueTimer, &QTimer::timeout, this, &QRCFSocket::flushSendQueue);
    m_queueActive.store(true, std::memory_order_release);
    // Lines queued while the connection was being established may already wait.
    wakeSendQueue();
}
