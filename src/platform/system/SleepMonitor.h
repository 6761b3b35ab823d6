#pragma once
// The system's sleep and wake, from systemd-logind on the system bus. While running it holds a
// delay inhibitor, so that when logind announces a sleep the program gets time to close its
// connections; allowSleep() gives the inhibitor back and lets the sleep go ahead. After a wake
// the inhibitor is taken again for the next sleep.

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

class SleepMonitor : public QObject {
    Q_OBJECT
public:
    // The environment variable that names another bus than the system bus (tests run a private
    // dbus-daemon and a login manager of their own on it).
    static constexpr const char* BusAddressVariable = "QUOR_SYSTEM_BUS_ADDRESS";

    // Lives on the thread that creates it; the signals come on that thread.
    explicit SleepMonitor(QObject* parent = nullptr);
    // Gives back the inhibitor and leaves the bus.
    ~SleepMonitor() override;

    // Connects to the bus, listens for logind's sleep announcements and asks for the inhibitor.
    // False, with the reason logged, when the bus cannot be reached: then no notices come.
    bool start();

    // An inhibitor is held: a sleep waits (up to logind's limit) until allowSleep().
    bool isInhibiting() const { return m_inhibitor >= 0; }
    bool isSleeping() const { return m_sleeping; }

    // Releases the inhibitor so that the announced sleep can go ahead. Harmless when none is held.
    void allowSleep();

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void inhibitorReply(QDBusPendingCallWatcher* watcher);

    QString m_connectionName;
    bool m_connected = false;
    bool m_listening = false; // PrepareForSleep is connected to prepareForSleep()
    bool m_sleeping = false;
    bool m_sleepAllowed = false;
    bool m_inhibitRequested = false;
    int m_inhibitor = -1;
};
