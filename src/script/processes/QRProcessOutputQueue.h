#pragma once
// The lines external processes send to IRC, paced: one line per interval goes to its connection's
// send operation, so a program that writes thousands of lines cannot flood the server, and the
// backlog is bounded, so it cannot fill the memory either: lines beyond it are dropped and the
// user is told how many once the backlog has drained.
//
// Threads: lives on the process controller's (the main) thread; every member is called there.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>

class IRCConnection;

class QRProcessOutputQueue : public QObject {
public:
    static constexpr int DefaultIntervalMs = 500;
    static constexpr int DefaultMaxBacklog = 1000;

    explicit QRProcessOutputQueue(QObject* parent = nullptr);

    // Tests shorten the pace and the backlog.
    void setIntervalMs(int ms) { m_timer.setInterval(ms); }
    void setMaxBacklog(int lines) { m_maxBacklog = lines; }

    // Queues one line for target (a message, or a notice). False when it was dropped.
    bool enqueue(IRCConnection* connection, const QString& target, const QString& line, bool notice);
    int backlog() const { return int(m_lines.size()); }

private:
    struct Line {
        QPointer<IRCConnection> connection;
        QString target;
        QString text;
        bool notice = false;
    };
    void sendNext();
    void reportDropped();

    std::deque<Line> m_lines;
    QTimer m_timer;
    int m_maxBacklog = DefaultMaxBacklog;
    int m_dropped = 0;
    QPointer<IRCConnection> m_droppedOn;
};
