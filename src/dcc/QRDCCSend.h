#pragma once
// One DCC file transfer, in either direction: configured by whoever makes it (an offer handler, a
// DCC command), then run by the DCC controller on a thread of its own, where its worker listens
// or connects through a QRCFDCCSocket, writes the offer and resume lines through the IRC
// connection, sends the file block by block (each acknowledged, or without acknowledgements in
// turbo mode) or writes what arrives to the receive target, and posts its progress lines.
//
// Sizes and positions are 64-bit; the acknowledgements on the wire carry the low 32 bits as the
// protocol has them, and completion is judged on the 64-bit counts. What goes to disk is what
// arrived: a failed write ends the transfer with an error line, only written bytes are
// acknowledged, and a peer can never write past the announced size.
//
// Threads. The context itself lives on the main thread like every context. Configuration happens
// before the run (any one thread); the queries and closeConnection() may be called from any
// thread; the resume calls come on an IRC connection's thread and queue their work onto the
// transfer's thread. The transfer's lines go to the main thread as display lines.
#include "QRContext.h"
#include "QRDCCEndpoint.h"
#include "QRDCCThread.h"
#include "QRDCCReceiveTarget.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class IRCConnection;
class QRDCCSendWorker;
class QThread;

// The endpoint (QRDCCEndpoint) holds the connection, the nicks and the addresses.
class QRDCCSend : public QRContext, public QRDCCEndpoint {
    Q_OBJECT
public:
    // port: the port of an offer received (1024-65535), else 0.
    QRDCCSend(int port, bool useSSL);
    ~QRDCCSend() override;

    // --- Configuration (before the run) -------------------------------------------------------
    // A path: its last component becomes the file name, the rest the folder (none: the receive
    // folder). A receiving transfer keeps the name as offered for the resume handshake and stores
    // the file under a safe form of it (checkFile).
    void setFileName(const QString& path);
    void setFileSize(quint64 size) { m_fileSize.store(size); }
    // 1 .. 65536 bytes per block; anything else is the preference DCCBufferSize.
    void setBufferSize(int size);
    void setNegotiation(bool on) { m_negotiation = on; }
    void setUsesForSend(bool on) { m_usesForSend = on; }
    void setIsPassive(bool on) { m_passive = on; }
    void setTurboDCC(bool on) { m_turbo = on; }
    // The base word ("SEND", "RECV"); "S" and then "T" go in front for TLS and turbo, so set
    // those first.
    void setDCCType(const QString& base);
    // A receive of a passive offer (the peer named port 0 and this token): this side listens and
    // answers the offer with its own address, the port it listens on, the size and the token, as
    // irssi and HexChat expect; a resume of it carries port 0 and the token. Empty: no such offer.
    void setPassiveToken(const QString& token) { m_passiveToken = token; }
    // Whether the offer named the size (a reverse send may not). A receive of an announced size
    // ends once it holds that many bytes, at once when it is 0 or when a resume found the file
    // whole; one of unknown size ends when the peer closes.
    void setSizeAnnounced(bool on) { m_sizeAnnounced = on; }
    // The receive target's decision (receiving transfers, before the run); false: do not run.
    bool checkFile();
    // A receive that will not run gives back the file its check made, when nothing was written.
    void discardTarget();

    // --- Queries (any thread) ----------------------------------------------------------------
    QString fileName() const;
    QString offeredFileName() const;
    QString directory() const;
    QString completePath() const;
    quint64 fileSize() const { return m_fileSize.load(); }
    int bufferSize() const { return m_bufferSize; }
    int dccPort() const { return m_port.load(); }
    QString dccType() const { return m_dccType; }
    QString passiveToken() const { return m_passiveToken; }
    bool usesForSend() const { return m_usesForSend; }
    bool isPassive() const { return m_passive; }
    bool negotiation() const { return m_negotiation; }
    bool turboDCC() const { return m_turbo; }
    bool usingSSL() const { return m_useSSL; }
    bool resume() const { return m_resume.load(); }
    quint64 resumePosition() const { return m_offset.load(); }
    bool isConnected() const override { return m_connected.load(); }
    bool isListen() const { return m_listening.load(); }
    bool completed() const { return m_completed.load(); }
    bool isFinished() const { return m_thread.isFinished(); }
    // Data bytes moved by this run (sent, or received and stored), the resume offset excluded.
    quint64 bytesMoved() const { return m_bytesMoved.load(); }
    // Seconds since the data began to flow (0 before).
    qint64 elapsedTime() const;
    // Bytes per second over the elapsed whole seconds; 0 before the first second or byte.
    double averageSpeed() const;
    // Seconds left at the average speed; -1 while unknown (no second or no byte yet).
    qint64 remainingTime() const;
    // Seconds until a listening transfer gives up waiting for its peer (0 when not listening).
    double acceptSecondsLeft() const;
    // "nick@address".
    QString connectionName() const;
    // The file's name as the transfer's lines show it (QRDCCWire::shownName).
    QString shownFileName() const;

    // A connected transfer across which nothing moves (no byte received, or none sent or
    // acknowledged) for this long ends with a line saying so: 60 seconds, as HexChat waits.
    static constexpr int StallTimeoutMs = 60 * 1000;
    // Test hook: another stall timeout for the transfers started from now (0: the default).
    static void setStallTimeoutForTests(int ms);

    // --- Running ----------------------------------------------------------------------------------
    // Starts the transfer's thread; finished runs on the main thread once it has ended.
    void run(std::function<void()> finished);
    // Any thread: ends the transfer (the worker closes its socket and file on its own thread).
    void closeConnection();
    // Main thread: waits until the thread has ended (after closeConnection, for shutdown).
    void waitForThread();
    // Any thread: the peer refused this offer (its DCC REJECT); the transfer ends with that line.
    void refuse();
    bool refused() const { return m_refused.load(); }
    // Any thread: whether this receive has asked the peer to resume and waits for its answer.
    bool awaitsResume() const { return m_awaitingResume.load(); }
    // Any thread: the peer refused the resume (its DCC REJECT): the receive ends as refused. (A
    // file that is whole already is not resumed: the receive is complete at once and the offer
    // is refused to its sender.)
    void resumeRefused();

    // --- Resume handshake (an IRC connection's thread) ----------------------------------------------
    bool doResumeForFile(const QString& file, quint64 position, int port, const QString& token);
    bool resumeAcceptedForFile(const QString& file, int port, const QString& token);

    // Posts a line of this transfer (a CTCP line, no sender) to its IRC connection's window; without a
    // connection with no target context.
    void postLine(const QString& text) const;
    // Posts a line to the IRC connection's window.
    void postConnectionLine(const QString& text) const;

private:
    friend class QRDCCSendWorker;

    bool m_useSSL;
    int m_bufferSize = 4096;
    bool m_negotiation = false;
    bool m_usesForSend = false;
    bool m_passive = false;
    bool m_turbo = false;
    bool m_sizeAnnounced = true;
    QString m_dccType;
    QString m_passiveToken;

    mutable QMutex m_mutex; // the strings that change while running
    QString m_offeredName;
    QRDCCReceiveTarget m_target;

    std::atomic<int> m_port{0};
    std::atomic<quint64> m_fileSize{0};
    std::atomic<quint64> m_offset{0};
    std::atomic<quint64> m_bytesMoved{0};
    std::atomic<qint64> m_startMs{0};
    std::atomic<qint64> m_acceptDeadlineMs{0};
    std::atomic<bool> m_resume{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_completed{false};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_awaitingResume{false};

    QRDCCThread<QRDCCSendWorker> m_thread;
};
