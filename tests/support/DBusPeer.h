#pragma once
// A private dbus-daemon for tests, listening on a socket in a temporary folder and stopped when
// the object goes. Any client may own any name and send anything on it.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class DBusPeer {
public:
    DBusPeer() = default;
    ~DBusPeer();

    DBusPeer(const DBusPeer&) = delete;
    DBusPeer& operator=(const DBusPeer&) = delete;

    // Starts the daemon and waits for its address. False, with *reason set, when dbus-daemon is
    // not installed or does not come up.
    bool start(QString* reason);
    void stop();

    // The address clients connect to (QDBusConnection::connectToBus).
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};
