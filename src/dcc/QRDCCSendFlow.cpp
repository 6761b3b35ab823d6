// The data flow of a DCC file transfer, both ways, and its resume handshake (the worker's
// thread). Starting, connecting and ending are in QRDCCSend.cpp.
#include "QRDCCSendWorker.h"

#include "IRCConnection.h"
#include "QRCFDCCSocket.h"
#include "QuorPreferences.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace QRDCCSendFlow;

void QRDCCSendWorker::receive()
{
    if (m_ended || m_fd < 0)
        return;
    const quint64 size = m_send.fileSize();
    for (;;) {
        const qint64 read = m_socket->readBytes(m_buffer.data(), qint64(m_buffer.size()));
        if (read <= 0)
            return;
        qint64 keep = read;
        bool beyond = false;
        if (size != 0) {
            const quint64 room = size > m_position ? size - m_position : 0;
            if (quint64(keep) > room) {
                keep = qint64(room);
                beyond = true;
            }
        }
        qint64 stored = 0;
        int error = 0;
        while (stored < keep) {
            const ssize_t n = ::pwrite(m_fd, m_buffer.data() + stored, size_t(keep - stored), off_t(m_position + quint64(stored)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            stored += n;
        }
        m_position += quint64(stored);
        m_send.m_bytesMoved.fetch_add(quint64(stored));
        if (stored > 0)
            moved();
        updateLowWater();
        if (!m_send.m_turbo && stored > 0) {
            m_socket->sendAck(m_position);
            if (m_ended)
                return; // the acknowledgement found the connection gone: the transfer has ended
        }
        if (error != 0) {
            m_writeFailed = true;
            m_send.postLine(QStringLiteral("Error: writing to file %1: %2")
                                .arg(QRDCCWire::shownName(m_send.completePath()), QString::fromLocal8Bit(std::strerror(error))));
            closeConnection();
            return;
        }
        if (beyond) {
            // A peer that breaks the protocol has not delivered the file it offered.
            m_overrun = true;
            m_send.postLine(QStringLiteral("The peer sent more than the announced %1 bytes; the rest was not stored").arg(size));
            closeConnection();
            return;
        }
        if (size != 0 && m_position >= size) {
            closeConnection(true);
            return;
        }
        // A read short of the buffer took all there was: the socket says when more comes.
        if (read < qint64(m_buffer.size()))
            return;
    }
}

void QRDCCSendWorker::startBatching()
{
    // Only with a known end: the last bytes of the file wake the receiver whatever their count.
    if (!m_socket->isDirect() || m_send.fileSize() == 0)
        return;
    m_batching = true;
    m_positionAtCheck = m_position;
    updateLowWater();
    m_stallCheck.setInterval(ReceiveStallCheckMs);
    QObject::connect(&m_stallCheck, &QTimer::timeout, this, [this] { checkLowWater(); });
    m_stallCheck.start();
}

void QRDCCSendWorker::updateLowWater()
{
    const quint64 size = m_send.fileSize();
    const quint64 left = size > m_position ? size - m_position : 1;
    const int want = m_batching ? int(qMin<quint64>(ReceiveLowWater, left)) : 1;
    if (want != m_lowWater) {
        m_lowWater = want;
        m_socket->setReadLowWater(want);
    }
}

void QRDCCSendWorker::checkLowWater()
{
    if (m_ended || !m_batching) {
        m_stallCheck.stop();
        return;
    }
    if (m_position == m_positionAtCheck && m_socket->bytesWaiting() > 0) {
        // The peer waits for the acknowledgement of what it sent: each arrival is read from now on.
        m_batching = false;
        m_stallCheck.stop();
        updateLowWater();
        receive();
        return;
    }
    m_positionAtCheck = m_position;
}

void QRDCCSendWorker::readAcks()
{
    char bytes[512];
    for (;;) {
        const qint64 read = m_socket->readBytes(bytes, sizeof bytes);
        if (read <= 0)
            break;
        if (m_send.m_turbo)
            continue;
        if (const std::optional<quint32> ack = m_acks.feed(bytes, read)) {
            if (*ack != m_lastAck)
                moved();
            m_lastAck = *ack;
        }
        if (read < qint64(sizeof bytes))
            break;
    }
    if (!m_send.m_turbo && m_position >= m_send.fileSize() && QRDCCWire::ackMatches(m_lastAck, m_position)) {
        m_send.m_completed.store(true);
        closeConnection(true);
        return;
    }
    pump();
}

void QRDCCSendWorker::pump()
{
    if (!m_flowing || m_ended || !m_send.m_usesForSend || m_fd < 0)
        return;
    const quint64 size = m_send.fileSize();
    for (;;) {
        // A write may find the connection gone at once and end the transfer under this loop.
        if (m_ended || m_fd < 0)
            return;
        // What the socket did not take of the block goes first, from the buffer: the stream has
        // no gap and nothing is read twice.
        if (m_sendStart < m_sendEnd) {
            const qint64 sent = m_socket->writeSome(m_buffer.data() + m_sendStart, qint64(m_sendEnd - m_sendStart));
            if (sent < 0) {
                closeConnection();
                return;
            }
            m_sendStart += size_t(sent);
            m_position += quint64(sent);
            m_send.m_bytesMoved.fetch_add(quint64(sent));
            if (sent > 0)
                moved();
            if (m_sendStart < m_sendEnd)
                return; // the socket says when it takes more
            if (!m_send.m_turbo)
                return; // the next block waits for this one's acknowledgement
            continue;
        }
        if (m_position >= size) {
            // A turbo sender is done once every byte left; the receiver closes the connection.
            // Nothing to send and nothing to wait for: an empty file is done at once.
            if (m_send.m_turbo && m_socket->bytesToWrite() == 0)
                m_send.m_completed.store(true);
            else if (!m_send.m_turbo && size == m_send.m_offset.load() && m_socket->bytesToWrite() == 0)
                closeConnection(true);
            return;
        }
        if (m_send.m_turbo ? !m_socket->isDirect() && m_socket->bytesToWrite() >= TurboWindow
                           : !QRDCCWire::ackMatches(m_lastAck, m_position) || m_socket->bytesToWrite() > 0)
            return;
        if (m_sendStart >= m_readEnd) {
            // Every byte read was sent: the next blocks come from the file.
            const size_t want = size_t(qMin<quint64>(m_buffer.size(), size - m_position));
            ssize_t read = -1;
            do
                read = ::pread(m_fd, m_buffer.data(), want, off_t(m_position));
            while (read < 0 && errno == EINTR);
            if (read <= 0) {
                m_send.postLine(QStringLiteral("Error: reading from file %1").arg(m_send.shownFileName()));
                closeConnection();
                return;
            }
            m_sendStart = 0;
            m_readEnd = size_t(read);
        }
        m_sendEnd = m_sendStart + qMin(size_t(m_send.m_bufferSize), m_readEnd - m_sendStart);
    }
}

void QRDCCSendWorker::acceptResume(quint64 position)
{
    if (m_fd < 0) {
        m_send.postLine(QStringLiteral("Internal error in RESUME request"));
        closeConnection();
        return;
    }
    const quint64 size = m_send.fileSize();
    if (position >= size) {
        m_send.postLine(QStringLiteral("Invalid RESUME request: Position %1 is larger than file size").arg(position));
        closeConnection();
        return;
    }
    if (m_flowing)
        return; // data already flows: too late to move
    m_send.m_offset.store(position);
    m_position = position;
    m_lastAck = quint32(position);
    const QString name = QRDCCWire::offeredName(m_send.fileName());
    if (IRCConnection* connection = m_send.ircConnection())
        connection->sendCommand(QRDCCWire::ctcpLine(
            m_send.remoteNickname(), QRDCCWire::acceptRequest(name, m_send.dccPort(), position, m_send.m_passiveToken)));
    m_send.postLine(QStringLiteral("Accepting RESUME request from %1 for \"%2\" (%3 to %4 bytes)")
                        .arg(m_send.remoteNickname(), QRDCCWire::shownName(name))
                        .arg(position)
                        .arg(size));
}

void QRDCCSendWorker::resumeAccepted()
{
    if (m_fd < 0 || m_flowing || m_resumeDeadlineMs == 0 || m_socket->isConnected() || m_socket->isListening())
        return;
    m_resumeDeadlineMs = 0;
    m_send.m_awaitingResume.store(false);
    m_send.postLine(QStringLiteral("DCC Resume request has been accepted for \"%1\"")
                        .arg(QRDCCWire::shownName(m_send.offeredFileName())));
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    m_position = end > 0 ? quint64(end) : 0;
    m_send.m_offset.store(m_position);
    // A passive offer's sender waits to be told where to connect.
    if (m_send.m_passive) {
        if (!listen())
            closeConnection();
        return;
    }
    connectToPeer();
}

void QRDCCSendWorker::alreadyWhole()
{
    // Nothing to receive, and the sender's offer ends: it is told, as for a refused offer
    // (irssi, asked to resume at the end, ends its offer without an answer).
    m_send.postLine(QStringLiteral("The file %1 is whole already: nothing more to receive").arg(m_send.shownFileName()));
    QRDCCEndpoint::answerPeer(m_send.ircConnection(), m_send.remoteNickname(),
                              QRDCCWire::ctcpReplyLine(m_send.remoteNickname(),
                                                       QRDCCWire::rejectReply(QStringLiteral("SEND"), m_send.offeredFileName())));
    m_whole = true;
    closeConnection(true);
}

void QRDCCSendWorker::resumeRefused()
{
    if (m_resumeDeadlineMs == 0 || m_ended)
        return;
    m_resumeDeadlineMs = 0;
    m_send.m_awaitingResume.store(false);
    m_send.refuse();
}

