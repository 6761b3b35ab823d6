#include "IRCConnectionWorker.h"

#include "IRCConnection.h"
#include "IRCParser.h"
#include "QRCFSocket.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {

// One unit of queued work. Qt delivers posted events of one priority in the order they were
// posted, which keeps lines from one thread in order; urgent work is posted at a higher priority.
class QueuedWorkEvent : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const int type = QEvent::registerEventType();
        return QEvent::Type(type);
    }
    explicit QueuedWorkEvent(std::function<void()> work) : QEvent(eventType()), work(std::move(work)) {}
    std::function<void()> work;
};

// Transports are released from the event loop: one may be in the middle of a delegate call.
void releaseLater(QRCFSocket* socket)
{
    if (socket)
        socket->deleteLater();
}

} // namespace

IRCConnectionWorker::IRCConnectionWorker(IRCConnection* connection)
    : m_connection(connection), m_socket(nullptr, releaseLater), m_captureTimer(this), m_reconnectTimer(this),
      m_rejoinTimer(this)
{
    m_captureTimer.setInterval(IRCConnection::CaptureIntervalMs);
    m_reconnectTimer.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
    QObject::connect(&m_captureTimer, &QTimer::timeout, this, [this] { m_connection->captureData(); });
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { m_connection->reconnectNow(); });
}

IRCConnectionWorker::~IRCConnectionWorker() = default;

void IRCConnectionWorker::start()
{
    m_parser = std::make_unique<IRCParser>(m_connection);
    QTimer::singleShot(100, this, [this] {
        if (!m_connection->connect())
            finish();
    });
}

QRCFSocket* IRCConnectionWorker::newSocket(bool useSSL)
{
    if (m_socket)
        m_socket->resetAnyPending();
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
    if (m_socket) {
        m_socket->resetAnyPending();
        m_socket->setIRCConnection(nullptr);
    }
    // The thread releases the transport on its way out (deferred deletions run as it finishes),
    // so it goes on the thread it lives on and never inside one of its own calls.
    m_socket.reset();
    thread()->quit();
}

void IRCConnectionWorker::queue(std::function<void()> work, bool urgent)
{
    if (finished())
        return;
    QCoreApplication::postEvent(this, new QueuedWorkEvent(std::move(work)),
                                urgent ? Qt::HighEventPriority : Qt::NormalEventPriority);
}

bool IRCConnectionWorker::event(QEvent* event)
{
    if (event->type() == QueuedWorkEvent::eventType()) {
        if (!finished())
            static_cast<QueuedWorkEvent*>(event)->work();
        return true;
    }
    return QObject::event(event);
}
