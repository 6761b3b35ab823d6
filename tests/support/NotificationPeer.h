#pragma once
// A real desktop notification server for tests: dunst on an X display, owning
// org.freedesktop.Notifications on a private session bus (markup in bodies on), and dbus-monitor
// watching the Notify calls that reach it. Both are stopped when the object goes. Main thread of a
// test.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class NotificationPeer {
public:
    // One Notify call as dbus-monitor printed it.
    struct Note {
        QString summary;
        QString body;
        QString icon;
        QString desktopEntry; // the "desktop-entry" hint, empty without one
        int expire = -2;
        bool image = false;
    };

    NotificationPeer() = default;
    ~NotificationPeer();
    NotificationPeer(const NotificationPeer&) = delete;
    NotificationPeer& operator=(const NotificationPeer&) = delete;

    // Whether dunst is installed.
    static bool installed();
    // Starts dunst on display (":N") and the bus at busAddress, waits until it owns the service,
    // then starts the watch. False with why set when either does not come up.
    bool start(const QString& display, const QString& busAddress, QString* why);
    // What the server answered to GetCapabilities.
    QStringList capabilities() const { return m_capabilities; }
    // The Notify calls seen so far, in order.
    QList<Note> notes();
    // Waits until count calls were seen.
    bool waitForNotes(qsizetype count, int timeoutMs = 30000);
    // The watch's output and dunst's, for a failure message.
    QString log();

    // The Notify calls of dbus-monitor's output, in order.
    static QList<Note> parse(const QString& output);

private:
    QTemporaryDir m_dir;
    QProcess m_dunst;
    QProcess m_monitor;
    QString m_output;
    QStringList m_capabilities;
};
