#include "SleepMonitor.h"

#include "SysLog.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString LoginService = QStringLiteral("org.freedesktop.login1");
const QString LoginPath = QStringLiteral("/org/freedesktop/login1");
const QString LoginManager = QStringLiteral("org.freedesktop.login1.Manager");

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("QuorSleepMonitor-%1").arg(++counter);
}

} // namespace

SleepMonitor::SleepMonitor(QObject* parent)
    : QObject(parent)
    , m_connectionName(nextConnectionName())
{
}

SleepMonitor::~SleepMonitor()
{
    allowSleep();
    if (!m_connected)
        return;
    // Leaving the bus destroys the connection later, on Qt's D-Bus thread. There it reaches into
    // every object still linked to it (the listeners of bus signals, and the senders of the
    // destroyed() signal it watches to forget them): this monitor would be read there while it
    // is being destroyed here. Stopping to listen takes it off the listeners (and waits for the
    // D-Bus thread to do so); the destroyed() link goes with it.
    if (m_listening) {
        QDBusConnection(m_connectionName)
            .disconnect(LoginService, LoginPath, LoginManager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool)));
        QObject::disconnect(this, &QObject::destroyed, nullptr, nullptr);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool SleepMonitor::start()
{
    if (m_connected)
        return true;
    const QString address = qEnvironmentVariable(BusAddressVariable);
    QDBusConnection bus = address.isEmpty()
        ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName)
        : QDBusConnection::connectToBus(address, m_connectionName);
    m_connected = true;
    if (!bus.isConnected()) {
        SysLog::log(QStringLiteral("Sleep and wake notices are off: no system bus (%1)")
                        .arg(bus.lastError().message()));
        return false;
    }
    if (!bus.connect(LoginService, LoginPath, LoginManager, QStringLiteral("PrepareForSleep"),
                     this, SLOT(prepareForSleep(bool)))) {
        SysLog::log(QStringLiteral("Sleep and wake notices are off: %1")
                        .arg(bus.lastError().message()));
        return false;
    }
    m_listening = true;
    takeInhibitor();
    return true;
}

void SleepMonitor::takeInhibitor()
{
    if (m_inhibitor >= 0 || m_inhibitRequested)
        return;
    QDBusConnection bus(m_connectionName);
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        SysLog::log(QStringLiteral("Sleep is not delayed: the bus cannot pass file descriptors"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(LoginService, LoginPath, LoginManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quor")
         << QStringLiteral("Closing IRC connections before sleep") << QStringLiteral("delay");
    m_inhibitRequested = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SleepMonitor::inhibitorReply);
}

void SleepMonitor::inhibitorReply(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    m_inhibitRequested = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError()) {
        SysLog::log(QStringLiteral("Sleep is not delayed: %1").arg(reply.error().message()));
        return;
    }
    // The reply's descriptor closes with the reply: keep a copy of our own.
    const int descriptor = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        SysLog::log(QStringLiteral("Sleep is not delayed: no inhibitor descriptor"));
        return;
    }
    if (m_inhibitor >= 0 || (m_sleeping && m_sleepAllowed)) {
        // Already held, or it came too late for a sleep that has been let go.
        ::close(descriptor);
        return;
    }
    m_inhibitor = descriptor;
}

void SleepMonitor::allowSleep()
{
    if (m_sleeping)
        m_sleepAllowed = true;
    if (m_inhibitor < 0)
        return;
    ::close(m_inhibitor);
    m_inhibitor = -1;
}

void SleepMonitor::prepareForSleep(bool start)
{
    if (start) {
        m_sleeping = true;
        m_sleepAllowed = false;
        Q_EMIT willSleep();
        return;
    }
    m_sleeping = false;
    m_sleepAllowed = false;
    takeInhibitor();
    Q_EMIT didWake();
}
