#pragma once
// The raw log: a window that shows every line crossing one connection's socket, received lines as
// "<-- line" and sent ones as "--> line", in the order they crossed it. It listens to the
// transport itself (QRWireTap), so lines the engine answers or sends on its own are there too.
// A log belongs to a connection profile and goes on across reconnections; a one-off connection
// (no stored profile) has a log of its own. A log opened without a connection binds to the first
// connection whose lines it sees that has no log yet. The connection threads hand their lines
// over in batches that the main thread appends a few times a second, so a burst (a MOTD, a
// large NAMES) never stalls the window; the text keeps the last 10,000 lines. The view follows
// the end while it is scrolled to the bottom and stays where the user scrolled it otherwise.
#include <QHash>
#include <QMutex>
#include <functional>
#include <QStringList>
#include <QWidget>

class IRCConnection;
class QPlainTextEdit;
class QTimer;

class QRRawLogController : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaximumLines = 10000;
    static constexpr int FlushIntervalMs = 80;
    // Lines of a connection that is not listed yet, kept at most.
    static constexpr int MaximumHeldLines = 2000;

    // The open log of the connection (by its profile, or itself when it has none); null if none.
    static QRRawLogController* rawLogForConnection(IRCConnection* connection);
    // Opens (or brings forward) the log of the connection; without one, an unbound log.
    static QRRawLogController* openForConnection(IRCConnection* connection);

    explicit QRRawLogController(IRCConnection* connection);
    ~QRRawLogController() override;

    QPlainTextEdit* textView() const { return m_rawlogView; }
    // The profile bound to (0 for a one-off connection) and, for a one-off, the context id.
    qlonglong associatedProfileID() const { return m_profileID; }
    bool isBound() const { return m_bound; }
    void clearAction();
    // Appends now what the connection threads handed over (the timer does it otherwise).
    void flush();

private:
    struct Pending {
        QString contextID;
        bool received;
        QString text;
    };
    void bindTo(IRCConnection* connection);
    bool belongs(const QString& contextID);

    QPlainTextEdit* m_rawlogView;
    QTimer* m_flushTimer;
    int m_tapID = 0;
    bool m_bound = false;
    qlonglong m_profileID = 0;
    QString m_contextID; // for a one-off connection
    // Context id -> whether its lines belong here, decided the first time it is seen.
    QHash<QString, bool> m_belongs;
    QMutex m_pendingMutex;
    QList<Pending> m_pending;
    // Lines of connections not known yet (a connection's first lines may come before it is
    // listed): kept, in order, until the next flush finds their connection.
    QList<Pending> m_held;
};
