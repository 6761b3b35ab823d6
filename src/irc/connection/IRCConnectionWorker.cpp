#include "IRCConnectionWorker.h"

#include "IRCConnection.h"
#include "IRCParser.h"
#include "QRCFSocket.h"
#include "QuorThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QThread>

namespace {

// Transports are released from the event loop: one may be in the middle of a delegate call.
void releaseLater(QRCFSocket* socket)
{
    if (socket)
        socket->deleteLater();
}

} // namespace

IRCConnectionWorker::IRCConnectionWorker(IRCConnection* connection)
    : m_connection(connection), m_socket(nullptr, releaseLater), m_parser(std::make_unique<IRCParser>(connection)),
      m_captureTimer(this), m_reconnectTimer(this), m_rejoinTimer(this), m_registrationTimer(this)
{
    m_captureTimer.setInterval(IRCConnection::CaptureIntervalMs);
    m_reconnectTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    m_registrationTimer.setSingleShot(true);
    QObject::connect(&m_captureTimer, &QTimer::timeout, this, [this] { m_connection->captureData(); });
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { m_connection->reconnectNow(); });
    QObject::connect(&m_rejoinTimer, &QTimer::timeout, this, [this] { m_connection->rejoinChannels(); });
    QObject::connect(&m_registrationTimer, &QTimer::timeout, this, [this] { m_connection->registrationTimedOut(); });
    // A child, so it moves to the connection's thread with the worker; the unique pointer still
    // deletes it first (a child that is deleted leaves its parent).
    m_parser->setParent(this);
}

IRCConnectionWorker::~IRCConnectionWorker()
{
    // The last thing the connection's thread does for its connection: whoever destroys the
    // connection after the thread ended (QThread::wait() synchronises where the thread sanitizer
    // cannot see it) acquires this and sees everything the thread did.
    QuorThread::releaseHandOver();
}

void IRCConnectionWorker::start()
{
    QTimer::singleShot(100, this, [this] {
        if (!m_connection->connect())
            finish();
    });
}

QRCFSocket* IRCConnectionWorker::newSocket(bool useSSL)
{
    // The previous attempt's transport says nothing more: a late close from it must not touch
    // the new attempt's state.
    if (m_socket) {
        m_socket->resetAnyPending();
        m_socket->setIRCConnection(nullptr);
        m_socket->disconnectFromHost();
    }
    m_socket.reset(new QRCFSocket(m_connection, useSSL));
    return m_socket.get();
}

void IRCConnectionWorker::finish()
{
    if (m_finished.exchange(true, std::memory_order_acq_rel))
        return;
    m_captureTimer.stop();
    m_reconnectTimer.stop();
    m_rejoinTimer.stop();
    m_registrationTimer.stop();
    if (m_socket) {
        m_socket->resetAnyPending();
        m_socket->setIRCConnection(nullptr);
    }
    // Nothing waits for a welcome that cannot come any more.
    m_connection->registrationEnded(QStringLiteral("the connection was closed"));
    // The thread releases the transport, the parser and this worker on its way out (deferred
    // deletions run as it finishes), so each goes on the thread it lives on and never inside one
    // of its own calls. From here on work queued for the connection is dropped.
    m_socket.reset();
    m_connection->attachWorker(nullptr);
    deleteLater();
    thread()->quit();
}

void IRCConnectionWorker::queue(std::function<void()> work, bool urgent)
{
    if (finished())
        return;
    {
        QMutexLocker lock(&m_queueMutex);
        (urgent ? m_urgentWork : m_work).push_back(std::move(work));
    }
    // One wake-up per item; whichever wake-up comes first takes urgent work first. The wake-up
    // carries nothing: the work itself goes through the locked queues, so every hand-over is
    // ordered by our own lock.
    static const QMetaMethod wakeUp =
        staticMetaObject.method(staticMetaObject.indexOfMethod("runNext()"));
    wakeUp.invoke(this, Qt::QueuedConnection);
}

void IRCConnectionWorker::runNext()
{
    std::function<void()> work;
    {
        QMutexLocker lock(&m_queueMutex);
        std::deque<std::function<void()>>& queue = m_urgentWork.empty() ? m_work : m_urgentWork;
        if (queue.empty())
            return;
        work = std::move(queue.front());
        queue.pop_front();
    }
    if (!finished())
        work();
}
