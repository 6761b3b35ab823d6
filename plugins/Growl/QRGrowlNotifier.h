#pragma once
// The way to the desktop's notifications: org.freedesktop.Notifications on the session bus. One
// notification is a summary, a body, an icon (an image sent as "image-data", or a themed icon
// name) and whether it stays on screen (expire timeout 0) or expires as the server decides (-1).
// Any thread: the bus connection is the plug-in's own and Qt's D-Bus calls are thread-safe.
#include <QDBusConnection>
#include <QImage>
#include <QMutex>
#include <QString>
#include <optional>

class QRGrowlNotifier {
public:
    static inline const QString Service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");

    // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS (the usual one when unset).
    QRGrowlNotifier();
    ~QRGrowlNotifier();
    QRGrowlNotifier(const QRGrowlNotifier&) = delete;
    QRGrowlNotifier& operator=(const QRGrowlNotifier&) = delete;

    // True when a notification server owns the name or the bus can start one; otherwise false
    // with *why saying what is missing (the bus, or a service on it).
    bool serviceAvailable(QString* why = nullptr) const;
    // Whether the server reads markup in bodies (asked once).
    bool bodyMarkup();

    struct Note {
        QString name;       // the notification's kind ("Quor-Private Notice")
        QString summary;
        QString body;
        QImage image;       // sent when not null
        QString iconName;   // a themed icon otherwise
        bool sticky = false;
    };
    // Sends the notification without waiting for the server's answer.
    void notify(const Note& note);

private:
    QString m_connectionName;
    QDBusConnection m_bus;
    QMutex m_mutex;
    std::optional<bool> m_bodyMarkup;
};
