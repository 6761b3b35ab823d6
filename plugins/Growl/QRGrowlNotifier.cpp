// Notifications over org.freedesktop.Notifications.
#include "QRGrowlNotifier.h"
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QUuid>

namespace {

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, bytes.
struct QRNotificationImage {
    int width = 0;
    int height = 0;
    // Bytes from the start of one row to the next, which may include padding.
    int rowStride = 0;
    bool hasAlpha = true;
    // Eight bits and four channels with alpha describe the RGBA8888 pixels that imageData()
    // produces; a change of format there has to change these too.
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

// The order and types of the fields make up the D-Bus signature (iiibiiay) that servers expect of
// the hint, so neither may change.
QDBusArgument& operator<<(QDBusArgument& argument, const QRNotificationImage& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order they are written. Registering the type with Qt D-Bus needs both
// operators, even though images are only sent here.
const QDBusArgument& operator>>(const QDBusArgument& argument, QRNotificationImage& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

} // namespace

// Has to stand at global scope, and before imageData()'s result is put into a QVariant.
Q_DECLARE_METATYPE(QRNotificationImage)

namespace {

// Turns an image into the hint's form. One of 512 x 256 is scaled to 128 x 64, with a stride of
// 512 and 32,768 bytes of pixels.
QRNotificationImage imageData(const QImage& source)
{
    // Servers scale what they show; a small icon keeps the message small.
    QImage image = source.width() > 128 || source.height() > 128
        ? source.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : source;
    // This format keeps the bytes in the order red, green, blue, alpha on every machine, whatever
    // its endianness.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    QRNotificationImage data;
    data.width = image.width();
    data.height = image.height();
    data.rowStride = int(image.bytesPerLine());
    // This constructor copies the pixels, so they outlive the local image.
    data.data = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return data;
}

} // namespace

// The unique name gives each notifier a connection of its own, which the destructor can close
// without touching the application's shared session bus connection. m_connectionName must stay
// declared before m_bus, whose initialiser uses it.
QRGrowlNotifier::QRGrowlNotifier()
    : m_connectionName(QStringLiteral("quor-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_bus(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                : QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), m_connectionName))
{
    // Must happen before notify() sends an image, as Qt cannot marshal an unregistered type.
    qDBusRegisterMetaType<QRNotificationImage>();
}

QRGrowlNotifier::~QRGrowlNotifier()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool QRGrowlNotifier::serviceAvailable(QString* why) const
{
    if (!m_bus.isConnected()) {
        if (why) {
            const QString error = m_bus.lastError().message();
            *why = QStringLiteral("the session bus cannot be reached")
                + (error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error));
        }
        return false;
    }
    QDBusConnectionInterface* bus = m_bus.interface();
    // A failed query gives false here and falls through to the next check.
    if (bus && bus->isServiceRegistered(Service).value())
        return true;
    // A server that is not running yet still counts when the bus can start it on demand.
    const QDBusReply<QStringList> activatable = m_bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    if (activatable.isValid() && activatable.value().contains(Service))
        return true;
    if (why)
        *why = QStringLiteral("no notification service (%1) runs on the session bus").arg(Service);
    return false;
}

bool QRGrowlNotifier::bodyMarkup()
{
    // The lock is held during the call, so threads arriving together wait for one answer, up to 5
    // seconds, instead of each asking. The outcome is kept for good, a failed call included.
    QMutexLocker lock(&m_mutex);
    if (!m_bodyMarkup) {
        const QDBusReply<QStringList> capabilities = m_bus.call(
            QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("GetCapabilities")), QDBus::Block, 5000);
        // Without an answer the body is escaped all the same: escaped text shown plainly is
        // still readable, markup taken from IRC is not harmless.
        m_bodyMarkup = !capabilities.isValid() || capabilities.value().contains(QStringLiteral("body-markup"));
    }
    return *m_bodyMarkup;
}

void QRGrowlNotifier::notify(const Note& note)
{
    // "desktop-entry" names the program's desktop entry (quor.desktop): the server groups and
    // places the notification by it and shows the entry's icon and name.
    QVariantMap hints{{QStringLiteral("x-quor-notification"), note.name},
                      {QStringLiteral("desktop-entry"), QStringLiteral("quor")}};
    if (!note.image.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(note.image)));
    // The arguments follow the order of Notify: application, id to replace (0 makes a new
    // notification), icon, summary, body, actions, hints and timeout. The icon name is left empty
    // when an image goes with the hints.
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    call << QStringLiteral("Quor") << uint(0) << (note.image.isNull() ? note.iconName : QString()) << note.summary
         << note.body << QStringList() << hints << int(note.sticky ? 0 : -1);
    m_bus.send(call);
}
