#pragma once
// The work of one DCC file transfer on its own thread (QRDCCSend.cpp: starting, connecting and
// ending; QRDCCSendFlow.cpp: the data flow both ways and the resume handshake). Private to the
// transfer: nothing outside src/dcc includes it.
#include "QRDCCSend.h"
#include "QRDCCWire.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <vector>

class QRCFDCCSocket;

namespace QRDCCSendFlow {

// How much a turbo sender keeps queued ahead of a TLS socket (a plain one queues nothing of its
// own: the system's buffer is the window).
inline constexpr qint64 TurboWindow = 256 * 1024;
// A receiver of a peer that keeps sending without waiting for acknowledgements is woken once this
// much has arrived rather than for every segment: each wake-up costs such a sender (it runs its
// loop without sleeping) a share of its core. Every read is still acknowledged at once.
inline constexpr int ReceiveLowWater = 16384;
// How often a receiver that waits for ReceiveLowWater bytes checks that the peer is not waiting
// for the acknowledgement of fewer: when nothing was read since the last check and bytes are
// waiting, the peer acknowledges block by block and every arrival is read from then on.
inline constexpr int ReceiveStallCheckMs = 20;

inline qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace QRDCCSendFlow

// The transfer's work on its own thread: the socket, the file and the data flow.
class QRDCCSendWorker : public QObject {
public:
    // The timer is a child, so it moves to the transfer's thread with the worker.
    explicit QRDCCSendWorker(QRDCCSend* send) : m_send(*send), m_stallCheck(this), m_stallTimer(this) {}
    ~QRDCCSendWorker() override { closeFile(); }

    void start();
    void connectToPeer();
    void closeConnection(bool completedByUs = false);
    void acceptResume(quint64 position);
    void resumeAccepted();
    void resumeRefused();
    void alreadyWhole();

private:
    bool openFileToSend();
    bool listen();
    bool negotiating();
    void attachSocket();
    void socketConnected(bool accepted);
    void readyRead();
    void receive();
    void startBatching();
    void updateLowWater();
    void checkLowWater();
    void readAcks();
    void pump();
    void watchForStall();
    void checkStall();
    void moved() { m_lastMoveMs = QRDCCSendFlow::nowMs(); }
    void socketDisconnected(const QString& error);
    void abortWithError(const QString& error);
    void finish();
    void closeFile();
    int kind() const { return m_send.m_usesForSend ? (m_send.m_turbo ? 2 : 1) : (m_send.m_turbo ? 4 : 3); }

    QRDCCSend& m_send;
    QRCFDCCSocket* m_socket = nullptr;
    int m_fd = -1;
    // The one buffer of the data flow: the block being sent, or what was read from the peer.
    std::vector<char> m_buffer;
    // Sender: the bytes read from the file that the socket has not taken yet start at m_sendStart
    // and end at m_readEnd; the block being sent ends at m_sendEnd.
    size_t m_sendStart = 0;
    size_t m_sendEnd = 0;
    size_t m_readEnd = 0;
    quint64 m_position = 0; // sender: next byte of the file to hand to the socket; receiver: next byte to store
    quint32 m_lastAck = 0;
    QRDCCWire::AckReader m_acks;
    bool m_writeFailed = false;
    // Receiver: the peer sent past the announced size; the transfer fails.
    bool m_overrun = false;
    // Receiver: the file was whole already when the offer came (it is not resumed).
    bool m_whole = false;
    // Receiver: the file was made for this transfer (removed when the transfer ends with it empty),
    // and the path it holds against other receives.
    bool m_createdFile = false;
    QString m_claimedPath;
    bool m_ended = false;
    bool m_flowing = false;
    // Receiver: woken for ReceiveLowWater bytes at a time while the peer keeps sending (below).
    bool m_batching = false;
    int m_lowWater = 1;
    quint64 m_positionAtCheck = 0;
    QTimer m_stallCheck;
    // A connection across which nothing moves for the stall timeout ends; a resume request that
    // gets no answer ends after the accept timeout.
    QTimer m_stallTimer;
    int m_stallMs = QRDCCSend::StallTimeoutMs;
    qint64 m_lastMoveMs = 0;
    qint64 m_resumeDeadlineMs = 0;
};
