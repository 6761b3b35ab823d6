#pragma once
// Turns the system's sleep and wake into the program's own notifications, posted with no object
// on the main thread's default notification centre, and lets any part delay a coming sleep while
// it finishes work: it posts the hold notification and, when done, the continue notification.

#include <QString>

class QRSleepNotification {
public:
    QRSleepNotification() = delete;

    // Posted; observers of the will-sleep notice run during the post, on the main thread, and
    // must finish or take a hold before they return.
    static const QString WillSleepNotification;   // "QRSystemWillSleep_Notification"
    static const QString DidWakeNotification;     // "QRSystemDidWake_Notification"
    // Observed, from any thread.
    static const QString HoldSleepNotification;   // "QRSystemHoldSleep_Notification"
    static const QString ContinueSleepNotification; // "QRSystemContinueSleep_Notification"

    // Called once at start-up on the main thread: listens for the system's sleep and wake and
    // observes the hold and continue notifications. False when the system's power messages
    // cannot be had (no login manager on the bus); holds and continues are counted anyway.
    static bool registerForSystemPower();
    // Stops listening and forgets the state (at shutdown, and between tests).
    static void unregisterForSystemPower();

    // A part delays the pending sleep.
    static void holdSleep();
    // A part releases its hold; the last release lets the pending sleep go ahead. A release
    // without a hold is ignored (and logged), so a stray one cannot block the next sleep.
    static void continueSleep();

    static quint32 holdCount();
    // A sleep was announced and has not been let go yet.
    static bool isSleepPending();

    // A hold not released within this time no longer delays the sleep: the sleep goes ahead
    // (and the stray holds are logged). Below the login manager's own limit for delay inhibitors
    // (InhibitDelayMaxSec, five seconds by default), so the program lets go before it is cut off.
    static constexpr int DefaultHoldTimeLimitMs = 4000;
    static int holdTimeLimit();
    static void setHoldTimeLimit(int milliseconds);

private:
    static void systemWillSleep();
    static void systemDidWake();
    static void allowSleep();
    static void holdTimeExpired();
};
