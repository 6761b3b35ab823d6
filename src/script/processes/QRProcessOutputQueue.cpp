/*
 * Paces lines to IRC with a timer that runs only while the queue is busy. enqueue stores a line
 * and wakes a quiet queue, and sendNext sends one line per tick. The tick that finds the queue
 * empty stops the timer and reports the lines refused meanwhile.
 */
#include "QRProcessOutputQueue.h"

#include "IRCConnection.h"
#include "QRMessage.h"

#include <QCoreApplication>

QRProcessOutputQueue::QRProcessOutputQueue(QObject* parent) : QObject(parent), m_timer(this)
{
    m_timer.setInterval(DefaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &QRProcessOutputQueue::sendNext);
}

bool QRProcessOutputQueue::enqueue(IRCConnection* connection, const QString& target, const QString& line,
                                   bool notice)
{
    if (!connection || target.isEmpty())
        return false;
    // With the default limit of 1000, a sudden burst gets 1001 lines accepted, as the first leaves
    // at once; the next is refused.
    if (int(m_lines.size()) >= m_maxBacklog) {
        ++m_dropped;
        m_droppedOn = connection;
        return false;
    }
    m_lines.push_back({connection, target, line, notice});
    if (!m_timer.isActive()) {
        // The first line of a quiet queue goes at once; the pace holds from the second on.
        sendNext();
        m_timer.start();
    }
    return true;
}

void QRProcessOutputQueue::sendNext()
{
    if (m_lines.empty()) {
        m_timer.stop();
        reportDropped();
        return;
    }
    const Line line = m_lines.front();
    m_lines.pop_front();
    // A line whose connection has been deleted is discarded, yet still uses up its tick.
    if (line.connection) {
        if (line.notice)
            line.connection->sendNOTICE(line.target, line.text);
        else
            line.connection->sendPRIVMSG(line.target, line.text);
    }
}

void QRProcessOutputQueue::reportDropped()
{
    if (m_dropped == 0)
        return;
    if (m_droppedOn) {
        m_droppedOn->postMessage(QCoreApplication::translate("QRProcessOutputQueue",
                                                             "%1 lines of a program's output were not sent: it wrote "
                                                             "faster than the server may be sent to.")
                                     .arg(m_dropped),
                                 QString(), QRMessage::Client, m_droppedOn, false);
    }
    // Reset even when the connection is gone and no message was posted, so the next burst counts
    // from zero.
    m_dropped = 0;
    m_droppedOn = nullptr;
}
