// Sending: at once, or paced by the send queue, and safely from any thread.
#include "QRCFSocket.h"

#include "QuorPreferences.h"
#include "QuorThread.h"
#include "SysLog.h"
#include "TextCodec.h"

#include <QTcpSocket>
#include <QTimer>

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

bool QRCFSocket::writeToSocket(const QByteArray& data)
{
    if (m_queueActive.load(std::memory_order_acquire)) {
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> lock(m_sendQueueLock);
            wasEmpty = m_sendQueue.empty();
            m_sendQueue.push_back(data);
        }
        // The timer sleeps while the queue is empty; the first line behind an empty queue wakes
        // it. Seen under the lock, so a tick that just emptied the queue cannot miss this line.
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
    return written == data.size();
}

void QRCFSocket::flushSendQueue()
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(m_sendQueueLock);
        if (!m_sendQueue.empty() && isConnected()) {
            // An item whose write failed stays first and is tried again at the next tick.
            if (sendNow(m_sendQueue.front()))
                m_sendQueue.pop_front();
        }
        empty = m_sendQueue.empty();
    }
    // An idle connection has no reason to wake up: the next line queued starts the timer again.
    if (empty && m_queueTimer && onOwnerThread())
        m_queueTimer->stop();
}

bool QRCFSocket::flushWholeSendQueue()
{
    std::lock_guard<std::mutex> lock(m_sendQueueLock);
    while (!m_sendQueue.empty() && isConnected()) {
        if (!sendNow(m_sendQueue.front()))
            break;
        m_sendQueue.pop_front();
    }
    return m_sendQueue.empty();
}

void QRCFSocket::wakeSendQueue()
{
    if (!m_queueTimer || m_queueTimer->isActive())
        return;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(m_sendQueueLock);
        waiting = !m_sendQueue.empty();
    }
    if (waiting)
        m_queueTimer->start();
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
    m_queueTimer->setInterval(qRound(interval * 1000.0f));
    connect(m_queueTimer, &QTimer::timeout, this, &QRCFSocket::flushSendQueue);
    m_queueActive.store(true, std::memory_order_release);
    // Lines queued while the connection was being established may already wait.
    wakeSendQueue();
}
