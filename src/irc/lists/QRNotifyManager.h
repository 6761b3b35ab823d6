#pragma once
// The notify poller of one connection: from registration on it asks the server, with USERHOST
// lines of at most five nicks, about the notify entries of its profile (and those of every
// profile), a round every 30 seconds, and reports who came on line or left: a line, the script
// event "OnNotifyOnLine" / "OnNotifyOffLine", the user's actions and "NotifiesDidChange" (object:
// the connection) for the notify window.
//
// Threads: made by the notify list on the connection's thread and owned by the connection's
// worker there; every member is called on that thread only.

#include "QRNotify.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class IRCConnection;
class QRNotifyList;

class QRNotifyManager : public QObject {
    Q_OBJECT
public:
    // The times of the poll: the first round this long after start, then a round every interval;
    // a tick that finds a round still waiting for its reply tries again after the retry time. A
    // round whose reply has not come after two intervals is given up. Tests shorten them.
    static constexpr int StartDelayMs = 3000;
    static constexpr int PollIntervalMs = 30000;
    static constexpr int RetryDelayMs = 5000;
    // At most this many nicks in one USERHOST line.
    static constexpr int BatchSize = 5;
    static void setPollTimes(int startDelayMs, int intervalMs, int retryDelayMs);

    QRNotifyManager(IRCConnection* connection, QRNotifyList* list, QObject* parent);
    ~QRNotifyManager() override;

    // At registration: takes the entries of the profile and starts polling.
    void start();
    // On loss or sleep: stops polling, drops this connection's on-line records and no longer
    // follows the list until started again.
    void stop();
    // Takes the entries of the connection's profile from the list again (the list changed).
    void loadFromNotifyList();

    QList<std::shared_ptr<QRNotify>> notifies() const { return m_notifies; }
    int numberOfNotifies() const { return int(m_notifies.size()); }
    // The watched entry of nick (any case), or null.
    std::shared_ptr<QRNotify> notifyWithNick(const QString& nick) const;
    // Negative counts as 0; null past the end.
    std::shared_ptr<QRNotify> notifyAtIndex(int index) const;

    // A USERHOST reply: true when it answers the running round (it is consumed); a reply that
    // names a nick the round did not ask about is the user's own and is left alone.
    bool handleUserHost(const QString& reply);

private:
    void installTimer();
    void captureConnectionData();
    void beginRound();
    void endRound();
    // Sends the next batch of the round; ends the round when none is left.
    void retrieveIsOnUsers();
    void processNotify(const std::shared_ptr<QRNotify>& entry);
    void report(const std::shared_ptr<QRNotify>& entry, bool online);

    IRCConnection* const m_connection;
    QRNotifyList* const m_list;
    bool m_started = false;
    QTimer m_startTimer;
    QTimer m_pollTimer;
    QTimer m_retryTimer;
    QList<std::shared_ptr<QRNotify>> m_notifies;
    qsizetype m_position = 0;
    QList<std::shared_ptr<QRNotify>> m_isOnUsers;
    bool m_waitForInfo = false;
    QElapsedTimer m_roundClock;
};
