/*
 * Runs one DCC file transfer in either direction. QRDCCSend is the context that other threads
 * query and command, and QRDCCSendWorker does the socket and file work, reached through calls
 * posted to m_thread. For a receive, checkFile() must succeed before run(), because the worker
 * takes over the descriptor and path claim it obtained; for a send the worker opens the file
 * itself. Progress is shared through atomics, the names and target through m_mutex. A closed
 * connection is judged in socketDisconnected(), and finish() then releases the file, the claim and
 * the worker.
 */
#include "QRDCCSend.h"
#include "QRDCCSendWorker.h"

#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QRAppServices.h"
#include "QRCFDCCSocket.h"
#include "QRDCCWire.h"
#include "QRMessage.h"
#include "QRNetUtils.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace QRDCCSendFlow;

namespace {

// The receiving side reads this much at a time.
constexpr qint64 ReceiveChunk = 32768;
// The sending side reads the file this much at a time (in whole blocks, at least one) and hands
// it to the socket block by block: a system call costs more than the copy of a small block, and
// with one read per block the reads of a 4,096-byte transfer would cost its sender as much as its
// socket does.
constexpr size_t SendReadAhead = 65536;

// The stall timeout the tests set (0: QRDCCSend::StallTimeoutMs).
std::atomic<int> s_stallTimeoutMs{0};

} // namespace


// --- The context ----------------------------------------------------------------------------------

QRDCCSend::QRDCCSend(int port, bool useSSL) : m_useSSL(useSSL)
{
    // A port outside 1024 to 65535, such as 80, is stored as 0.
    m_port.store(port >= 1024 && port <= 65535 ? port : 0);
    m_offeredName = QStringLiteral("dccrecvfilename");
    m_target.fileName = m_offeredName;
    m_target.directory = QuorPreferences::sharedPreferences()->dccRecvFilePath();
    // 0 is outside the accepted range, so this takes the size from the preferences.
    setBufferSize(0);
}

QRDCCSend::~QRDCCSend()
{
    // The close is only posted, so the wait is what keeps the worker from using this object while
    // it is destroyed.
    if (m_thread.isRunning()) {
        closeConnection();
        m_thread.wait();
    }
    m_thread.release();
    // A descriptor still in the target was never taken over by a worker, which sets it to -1 when
    // it does, so it is closed here.
    if (m_target.fd >= 0)
        ::close(m_target.fd);
    m_target.release();
}

void QRDCCSend::setFileName(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    const QString clean = QDir::cleanPath(Paths::expandTilde(path));
    const qsizetype slash = clean.lastIndexOf(u'/');
    // Kept apart from the target's name, which checkFile() may change to a safe or numbered one.
    // Resume messages must carry the name the peer used.
    m_offeredName = slash >= 0 ? clean.mid(slash + 1) : clean;
    m_target.fileName = m_offeredName;
    // "/home/u/a.bin" gives the folder "/home/u". For "/a.bin" the part before the slash would be
    // empty, so the root is named outright, and a bare "a.bin" goes to the preferred folder.
    if (slash > 0)
        m_target.directory = clean.left(slash);
    else if (slash == 0)
        m_target.directory = QStringLiteral("/");
    else
        m_target.directory = QuorPreferences::sharedPreferences()->dccRecvFilePath();
}

void QRDCCSend::setBufferSize(int size)
{
    if (size < 1 || size > 65536)
        size = int(QuorPreferences::sharedPreferences()->dccBufferSize());
    // The preference is bounded as well. The worker divides by this size, so it must never be 0.
    m_bufferSize = qBound(1, size, 65536);
}

// The word is built from the TLS and turbo settings of this moment, so both must be set before the
// call.
void QRDCCSend::setDCCType(const QString& base) { m_dccType = QRDCCWire::typeWord(base, m_useSSL, m_turbo); }

bool QRDCCSend::checkFile()
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The decision works on a copy because it may wait for the user's answer; holding m_mutex that
    // long would block fileName() and the other readers.
    QRDCCReceiveTarget target;
    {
        QMutexLocker lock(&m_mutex);
        target = m_target;
    }
    // Without an announced size, a larger file on disk cannot be recognised as a different one.
    if (m_sizeAnnounced)
        target.offeredSize = fileSize();
    const bool ok = target.check(preferences->autoAcceptDCCRecv(), int(preferences->dccAutoReceiveOperation()),
                                 int(preferences->dccManuallyReceiveOperation()),
                                 [this](const QString& text) { postLine(QStringLiteral("Error!! ") + text); });
    QMutexLocker lock(&m_mutex);
    // Copied back after a failure too. By then check() has given up the claim, and the resume flag
    // and offset are stored as false and 0.
    m_target = target;
    m_resume.store(ok && target.resume);
    m_offset.store(ok ? target.offset : 0);
    return ok;
}

void QRDCCSend::discardTarget()
{
    QMutexLocker lock(&m_mutex);
    // Once the worker has taken a receive's descriptor and claim, this finds neither and leaves
    // the running transfer alone.
    m_target.discardUnused();
}

QString QRDCCSend::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_target.fileName;
}

QString QRDCCSend::offeredFileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_offeredName;
}

QString QRDCCSend::directory() const
{
    QMutexLocker lock(&m_mutex);
    return m_target.directory;
}

QString QRDCCSend::completePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_target.completePath();
}

qint64 QRDCCSend::elapsedTime() const
{
    const qint64 start = m_startMs.load();
    // A start of 0 means not connected yet. The result is in whole seconds, so it stays 0 during
    // the first one.
    return start == 0 ? 0 : (nowMs() - start) / 1000;
}

double QRDCCSend::averageSpeed() const
{
    const qint64 seconds = elapsedTime();
    const quint64 moved = bytesMoved();
    if (seconds <= 0 || moved == 0)
        return 0.0;
    // The division is between integers: 10,000 bytes in 3 seconds give 3,333. The early return
    // keeps the divisor above 0.
    return double(moved / quint64(seconds));
}

qint64 QRDCCSend::remainingTime() const
{
    const double speed = averageSpeed();
    if (speed <= 0)
        return -1;
    // Bytes that were there before a resume count as done. With a size of 10,000, an offset of
    // 4,000 and 2,000 bytes moved in 2 seconds, 4,000 are left at 1,000 a second, so 4 seconds
    // remain.
    const quint64 done = m_offset.load() + bytesMoved();
    const quint64 size = fileSize();
    // These are unsigned, so a plain subtraction would wrap to a huge number if more than the
    // stated size had moved.
    const quint64 left = size > done ? size - done : 0;
    return qint64(double(left) / speed);
}

double QRDCCSend::acceptSecondsLeft() const
{
    const qint64 deadline = m_acceptDeadlineMs.load();
    if (!isListen() || deadline == 0)
        return 0.0;
    return qMax(0.0, double(deadline - nowMs()) / 1000.0);
}

QString QRDCCSend::connectionName() const { return remoteNickname() + u'@' + remoteIPAddress(); }

QString QRDCCSend::shownFileName() const { return QRDCCWire::shownName(fileName()); }

void QRDCCSend::setStallTimeoutForTests(int ms) { s_stallTimeoutMs.store(qMax(0, ms)); }

void QRDCCSend::postLine(const QString& text) const
{
    // With a connection, in its window (or the channel shown on it): a line without a place would
    // land in whatever is shown, a DCC chat with someone else among them.
    if (IRCConnection* connection = ircConnection()) {
        connection->postMessage(text, QString(), QRMessage::CTCP, connection, false);
        return;
    }
    // Without a connection there is no window to name, so the line goes out as a notification on
    // the main thread.
    if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, QString(), QRMessage::CTCP, {}))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, nullptr, {}, false,
                                                              std::move(message));
}

void QRDCCSend::postConnectionLine(const QString& text) const
{
    if (IRCConnection* connection = ircConnection())
        connection->postMessage(text, QString(), QRMessage::CTCP, connection, false);
    else
        postLine(text);
}

void QRDCCSend::run(std::function<void()> finished)
{
    setContextName(connectionName());
    // The worker is constructed on the caller's thread, but its start() is handed to m_thread to
    // run.
    m_thread.start(this, QStringLiteral("DCC ") + fileName(), std::make_unique<QRDCCSendWorker>(this),
                   [](QRDCCSendWorker& worker) { worker.start(); }, std::move(finished));
}

void QRDCCSend::closeConnection()
{
    m_thread.post([](QRDCCSendWorker& worker) { worker.closeConnection(); });
}

void QRDCCSend::waitForThread() { m_thread.wait(); }

void QRDCCSend::refuse()
{
    // Set before the close is posted, so that socketDisconnected() finds it and reports a refusal
    // instead of an abort.
    m_refused.store(true);
    closeConnection();
}

void QRDCCSend::resumeRefused()
{
    m_thread.post([](QRDCCSendWorker& worker) { worker.resumeRefused(); });
}

bool QRDCCSend::doResumeForFile(const QString& file, quint64 position, int port, const QString& token)
{
    // For a send, whose peer asks to start further on. Port, token and name must match what was
    // offered, so a request meant for another transfer is turned down and can be tried elsewhere.
    if (!m_usesForSend || port != dccPort() || token != m_passiveToken
        || !QRDCCWire::sameOfferedName(file, QRDCCWire::offeredName(fileName())))
        return false;
    m_resume.store(true);
    m_thread.post([position](QRDCCSendWorker& worker) { worker.acceptResume(position); });
    return true;
}

bool QRDCCSend::resumeAcceptedForFile(const QString& file, int port, const QString& token)
{
    // The opposite role: this side receives and had asked to resume. The name compared is the
    // peer's own, since the local file may have been renamed.
    if (m_usesForSend || !resume() || port != dccPort() || token != m_passiveToken
        || !QRDCCWire::sameOfferedName(file, offeredFileName()))
        return false;
    if (!m_thread.hasWorker())
        return false;
    m_thread.post([](QRDCCSendWorker& worker) { worker.resumeAccepted(); });
    return true;
}

// --- The worker -----------------------------------------------------------------------------------

void QRDCCSendWorker::start()
{
    {
        QMutexLocker lock(&m_send.m_mutex);
        if (!m_send.m_usesForSend) {
            // The descriptor, the created flag and the claim move to the worker and are cleared in
            // the target, so each has one owner. From here closeFile() releases them, and neither
            // discardTarget() nor the destructor does.
            m_fd = m_send.m_target.fd;
            m_send.m_target.fd = -1;
            m_createdFile = m_send.m_target.created;
            m_send.m_target.created = false;
            m_claimedPath = m_send.m_target.claimedPath;
            m_send.m_target.claimedPath.clear();
        }
    }
    m_position = m_send.m_offset.load();
    // Acknowledgements are 32-bit in this protocol, so a position past 4 GiB wraps: 4,294,967,306
    // becomes 10.
    m_lastAck = quint32(m_position);
    const size_t block = size_t(m_send.m_bufferSize);
    // A send buffer holds whole blocks: blocks of 4,096 give 65,536 bytes and blocks of 3,000 give
    // 21 of them, 63,000 bytes. The lower bound of one block matters if a block is ever larger
    // than the read-ahead.
    m_buffer.resize(m_send.m_usesForSend ? qMax<size_t>(1, SendReadAhead / block) * block : size_t(ReceiveChunk));
    m_socket = new QRCFDCCSocket(m_send.m_useSSL, this);
    m_socket->setBindingAddress(m_send.bindingAddress());
    m_socket->setDirect(true);
    // The handlers are in place before anything listens or connects, so no early signal is missed.
    attachSocket();
    bool ok = true;
    if (m_send.m_usesForSend)
        ok = openFileToSend();
    else if (m_fd < 0) {
        m_send.postLine(QStringLiteral("I cannot open the file %1!").arg(QRDCCWire::shownName(m_send.completePath())));
        ok = false;
    }
    watchForStall();
    if (ok) {
        // A receive that resumes asks first (a passive one too: it listens once the peer agreed),
        // unless the file is whole already.
        if (!m_send.m_usesForSend && m_send.resume() && m_send.m_sizeAnnounced && m_position >= m_send.fileSize()) {
            alreadyWhole();
            return;
        }
        if (!m_send.m_usesForSend && m_send.resume()) {
            IRCConnection* connection = m_send.ircConnection();
            // The request travels over IRC, so without a connection there is nobody to ask and the
            // transfer ends.
            ok = connection
                && connection->sendCommand(QRDCCWire::ctcpLine(
                    m_send.remoteNickname(), QRDCCWire::resumeRequest(m_send.offeredFileName(), m_send.dccPort(),
                                                                      m_send.m_offset.load(), m_send.m_passiveToken)));
            const uint timeout = QuorPreferences::sharedPreferences()->dccAcceptTimeout();
            // A preference of 0 means 180 seconds here, 30 stays 30, and anything above a day is
            // cut to 86,400.
            m_resumeDeadlineMs = nowMs() + qint64(qBound<uint>(1, timeout < 1 ? 180 : timeout, 86400)) * 1000;
            m_send.m_awaitingResume.store(ok);
            // Data is not flowing yet, so for now the timer's checks act on the resume deadline
            // alone.
            m_stallTimer.start();
        } else if (m_send.m_passive)
            ok = listen();
        else
            connectToPeer();
    }
    // When connectToPeer() fails it calls finish() itself and leaves ok true, so the transfer is
    // not ended twice.
    if (!ok)
        finish();
}

void QRDCCSendWorker::watchForStall()
{
    // Started once something is awaited: the answer to a resume request, or the data.
    const int tests = s_stallTimeoutMs.load();
    m_stallMs = tests > 0 ? tests : QRDCCSend::StallTimeoutMs;
    // A sixth of the timeout, kept between 20 ms and 5 seconds: 600 ms is checked every 100 ms,
    // and 60,000 ms every 5,000 instead of 10,000.
    m_stallTimer.setInterval(qBound(20, m_stallMs / 6, 5000));
    QObject::connect(&m_stallTimer, &QTimer::timeout, this, [this] { checkStall(); });
}

void QRDCCSendWorker::checkStall()
{
    if (m_ended)
        return;
    const qint64 now = nowMs();
    // A deadline of 0 means no answer to a resume request is awaited.
    if (m_resumeDeadlineMs != 0 && now >= m_resumeDeadlineMs) {
        // The peer never answered the resume request.
        m_resumeDeadlineMs = 0;
        m_send.postLine(QStringLiteral("DCC SEND %1 from %2 timed out.").arg(m_send.shownFileName(), m_send.remoteNickname()));
        closeConnection();
        return;
    }
    if (!m_flowing || now - m_lastMoveMs < m_stallMs)
        return;
    // A turbo sender that sent everything only waits for its receiver to close.
    if (m_send.m_usesForSend && m_send.m_completed.load()) {
        // Passing true keeps this a normal ending: m_completed stays set, which
        // socketDisconnected() accepts for a turbo send whose position has reached the file's
        // size.
        closeConnection(true);
        return;
    }
    // Rounded up, so a timeout of 500 ms is reported as 1 second and not 0.
    const int seconds = (m_stallMs + 999) / 1000;
    m_send.postLine(m_send.m_usesForSend
                        ? QStringLiteral("Transfer stalled: nothing reached %1 for %2 seconds (%3)")
                              .arg(m_send.remoteNickname())
                              .arg(seconds)
                              .arg(m_send.shownFileName())
                        : QStringLiteral("Transfer stalled: nothing came from %1 for %2 seconds (%3)")
                              .arg(m_send.remoteNickname())
                              .arg(seconds)
                              .arg(m_send.shownFileName()));
    closeConnection();
}

bool QRDCCSendWorker::openFileToSend()
{
    const QString path = m_send.completePath();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // fstat() runs only if the open succeeded. Folders, pipes and devices are turned down, since
    // the size offered to the peer must be that of a regular file.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeFile();
        m_send.postLine(QStringLiteral("Error!! I cannot open the file %1!").arg(QRDCCWire::shownName(path)));
        return false;
    }
    // Stored before listen() is called, because negotiating() puts this size into the offer.
    m_send.m_fileSize.store(quint64(st.st_size));
    return true;
}

bool QRDCCSendWorker::listen()
{
    QString error;
    if (!m_socket->acceptOnPort(m_send.dccPort(), &error)) {
        m_send.postLine(QStringLiteral("Error: %1").arg(error));
        return false;
    }
    // The port and the deadline are in place before the transfer says it listens: a reader that
    // sees it listening reads the port it listens on.
    m_send.m_port.store(m_socket->socketPort());
    // The socket's accept timer runs for the preference's seconds from now.
    const uint timeout = QuorPreferences::sharedPreferences()->dccAcceptTimeout();
    // This deadline only feeds acceptSecondsLeft(); the actual timeout arrives as the socket's
    // acceptTimeout signal.
    m_send.m_acceptDeadlineMs.store(nowMs() + qint64(qMin<uint>(timeout < 1 ? 180 : timeout, 86400)) * 1000);
    m_send.m_listening.store(true);
    m_send.postLine(QRDCCEndpoint::listeningLine(m_socket->localHost(), m_socket->socketPort()));
    // The offer goes out once the socket listens, so a peer that connects at once finds the port
    // open.
    return !m_send.m_negotiation || negotiating();
}

bool QRDCCSendWorker::negotiating()
{
    IRCConnection* connection = m_send.ircConnection();
    if (!connection)
        return true;
    const std::optional<quint32> number = QRDCCEndpoint::offerNumber(m_send.offerAddress());
    if (!number) {
        connection->postMessage(QRDCCEndpoint::unconvertibleAddressLine(), QString(), QRMessage::CTCP, connection, false);
        return false;
    }
    const int port = m_send.offerPort(m_socket->socketPort());
    const quint64 size = m_send.m_usesForSend && m_send.resume() ? m_send.m_offset.load() : m_send.fileSize();
    const QString name = QRDCCWire::offeredName(m_send.fileName());
    // A passive offer is answered with the offer itself, under the peer's own name and token.
    const QString request = m_send.m_passiveToken.isEmpty()
        ? QRDCCWire::fileOfferRequest(m_send.m_dccType, name, *number, port, size)
        : QRDCCWire::passiveReply(QRDCCWire::typeWord(QStringLiteral("SEND"), m_send.m_useSSL, m_send.m_turbo),
                                  m_send.offeredFileName(), *number, port, size, m_send.m_passiveToken);
    // The length is checked in UTF-8 bytes, not characters, so a name in accented letters reaches
    // the limit sooner than its length suggests.
    const QString line = QRDCCWire::ctcpLine(m_send.remoteNickname(), request);
    // A line the server would cut loses its closing 0x01: such a name is not offered.
    if (line.toUtf8().size() > IRCConnection::MaxLineBytes - 2) {
        m_send.postConnectionLine(
            QStringLiteral("Error: the file name %1 is too long to be offered").arg(QRDCCWire::shownName(name)));
        return false;
    }
    // The offered port can differ from the one listened on. It is stored before the line is sent,
    // because a resume request may come back at once and doResumeForFile() compares its port.
    m_send.m_port.store(port);
    if (!connection->sendCommand(line))
        return false;
    if (m_send.m_usesForSend)
        m_send.postConnectionLine(QStringLiteral("Sent DCC %1 request to %2, waiting for remote client to connect...")
                                      .arg(m_send.m_dccType, m_send.remoteNickname()));
    return true;
}

void QRDCCSendWorker::connectToPeer()
{
    const QString host = m_send.remoteIPAddress();
    m_send.postLine(QRDCCEndpoint::contactingLine(host, m_send.dccPort()));
    if (!m_socket->connectToHost(host, m_send.dccPort())) {
        m_send.postLine(QStringLiteral("Transfer failed: Aborted"));
        finish();
    }
}

void QRDCCSendWorker::attachSocket()
{
    // m_listening is still set when a peer came in through listen() and false after an outgoing
    // connection, which tells the two apart. socketConnected() clears it, so it is read first.
    QObject::connect(m_socket, &QRCFDCCSocket::connected, this, [this] { socketConnected(m_send.m_listening.load()); });
    QObject::connect(m_socket, &QRCFDCCSocket::readyRead, this, [this] { readyRead(); });
    QObject::connect(m_socket, &QRCFDCCSocket::bytesWritten, this, [this] { pump(); });
    QObject::connect(m_socket, &QRCFDCCSocket::disconnected, this,
                     [this](const QString& error) { socketDisconnected(error); });
    QObject::connect(m_socket, &QRCFDCCSocket::acceptTimeout, this, [this] {
        // A script that handles the event and returns true suppresses the timeout line.
        if (!IRCEngineServices::fireEvent(QStringLiteral("OnDCCError"), &m_send,
                                          {QString::number(kind()), QStringLiteral("60"), m_send.remoteNickname()}))
            m_send.postLine((m_send.m_usesForSend ? QStringLiteral("DCC SEND %1 to %2 timed out.")
                                                  : QStringLiteral("DCC SEND %1 from %2 timed out."))
                                .arg(m_send.shownFileName(), m_send.remoteNickname()));
        // Set so that a later disconnect signal is ignored and does not report the same transfer
        // as aborted.
        m_ended = true;
        finish();
    });
}

void QRDCCSendWorker::socketConnected(bool accepted)
{
    m_send.m_listening.store(false);
    const QString peer = m_socket->connectedHost();
    // Whoever sees the transfer connected sees the peer's address.
    if (accepted) {
        m_send.m_port.store(m_socket->localPort());
        m_send.setRemoteIPAddress(peer);
    }
    m_send.m_connected.store(true);
    m_send.setStatus(QRContext::stsC);
    // The event follows who connected, not the direction of the file: a passive receive that
    // listened also raises OnDCCSendConnected.
    if (accepted) {
        IRCEngineServices::fireEvent(QStringLiteral("OnDCCSendConnected"), &m_send,
                                     {peer, QString::number(m_socket->localPort()), m_send.fileName(), m_send.remoteNickname()});
    } else {
        IRCEngineServices::fireEvent(QStringLiteral("OnDCCRecvConnected"), &m_send,
                                     {m_send.remoteIPAddress(), QString::number(m_send.dccPort()), m_send.fileName(),
                                      m_send.remoteNickname()});
    }
    m_send.postLine(QStringLiteral("Connected to %1 on port %2").arg(peer).arg(m_socket->connectedPort()));
    m_send.postLine(QStringLiteral("The local address is %1:%2").arg(m_socket->localHost()).arg(m_socket->localPort()));
    if (m_socket->usingSSL()) {
        const QString fingerprint = m_socket->peerFingerprint();
        m_send.postLine(fingerprint.isEmpty()
                            ? QStringLiteral("The peer showed no certificate")
                            : QStringLiteral("The peer's certificate (SHA-256, not verified): %1").arg(fingerprint));
    }
    // Set only now, so time spent waiting for the peer does not lower the average speed.
    m_send.m_startMs.store(nowMs());
    // Until this is set, readyRead() ignores incoming data and checkStall() does not count
    // silence, so it comes before the first pump() or receive().
    m_flowing = true;
    moved();
    m_stallTimer.start();
    if (m_send.m_usesForSend) {
        m_send.postLine(QStringLiteral("Transferring data..."));
        pump();
    } else if (m_send.m_sizeAnnounced && m_position >= m_send.fileSize()) {
        // Nothing is to come (an empty file, or a resume that found the file whole), and the
        // peer may wait for this side to close: the receive is done.
        closeConnection(true);
    } else {
        startBatching();
        // Called directly because bytes may have arrived while readyRead() was still ignoring
        // them, and no new signal need follow for those.
        receive();
    }
}

void QRDCCSendWorker::readyRead()
{
    if (!m_flowing)
        return;
    // What a sender gets back from its peer is acknowledgements, not file data.
    if (m_send.m_usesForSend)
        readAcks();
    else
        receive();
}

void QRDCCSendWorker::closeConnection(bool completedByUs)
{
    if (completedByUs)
        m_send.m_completed.store(true);
    if (!m_socket) {
        finish();
        return;
    }
    // An open or listening socket reports its end through the disconnected signal, which leads to
    // socketDisconnected(). One that is neither, as while a resume answer is awaited, may send no
    // signal, so the handler is called directly.
    if (m_socket->isConnected() || m_socket->isListening())
        m_socket->disconnectFromHost(completedByUs);
    else
        socketDisconnected(QString());
}

void QRDCCSendWorker::socketDisconnected(const QString& error)
{
    // A close can be reported more than once, for instance by a signal after a timeout; only the
    // first report counts.
    if (m_ended)
        return;
    m_ended = true;
    m_send.m_connected.store(false);
    m_send.m_listening.store(false);
    m_send.setStatus(QRContext::stsO);
    const quint64 size = m_send.fileSize();
    bool completed = false;
    if (m_send.m_usesForSend) {
        // Having handed over the last byte is not enough. A plain send also needs the peer's last
        // acknowledgement to match the position, while a turbo send goes by its completed flag or
        // an empty socket buffer.
        completed = m_flowing && m_position >= size
            && (m_send.m_turbo ? m_send.m_completed.load() || m_socket->bytesToWrite() == 0
                               : QRDCCWire::ackMatches(m_lastAck, m_position));
    } else {
        // The count must be exact: with 5,000 bytes announced, 4,999 is a failure. A size of 0
        // gives nothing to compare with, so any count passes if no write failed.
        completed = m_whole || (m_flowing && !m_writeFailed && !m_overrun && (size == 0 || m_position == size));
    }
    // Stored before finish(), because closeFile() reads it to decide whether an empty file stays.
    // The turbo test above needed the earlier value.
    m_send.m_completed.store(completed);
    const QString file = m_send.fileName();
    const QString name = QRDCCWire::shownName(file);
    if (completed)
        if (QRAppServices* app = m_send.quor())
            app->playSoundForType(QStringLiteral("DCCTransfer"));
    if (completed && m_send.m_usesForSend) {
        IRCEngineServices::fireEvent(QStringLiteral("OnDCCSendTransferComplete"), &m_send,
                                     {m_send.remoteIPAddress(), QString::number(m_send.dccPort()), file,
                                      QString::number(size), m_send.remoteNickname()});
        m_send.postLine(QStringLiteral("Transfer completed (%1)").arg(name));
    } else if (completed) {
        IRCEngineServices::fireEvent(QStringLiteral("OnDCCRecvTransferComplete"), &m_send,
                                     {m_send.remoteIPAddress(), QString::number(m_send.dccPort()), file, m_send.remoteNickname()});
        m_send.postLine(QStringLiteral("Reception completed (%1)").arg(name));
        if (QuorPreferences::sharedPreferences()->dccOpenReceivedFile()) {
            if (QRDCCUserPrompts* prompts = QRDCCUserPrompts::shared())
                prompts->openFile(m_send.completePath());
        }
    } else if (m_send.m_refused.load()) {
        // A refusal gets this one line and raises no OnDCCError event.
        m_send.postConnectionLine(QStringLiteral("%1 refused the file %2").arg(m_send.remoteNickname(), name));
    } else {
        m_send.postLine(QStringLiteral("Transfer failed: Aborted (%1)").arg(name));
        abortWithError(error);
    }
    finish();
}

void QRDCCSendWorker::abortWithError(const QString& error)
{
    // A script that halts the event hides the detailed error line below; the line saying the
    // transfer failed has already been posted.
    const bool halted = IRCEngineServices::fireEvent(
        QStringLiteral("OnDCCError"), &m_send, {QString::number(kind()), QStringLiteral("-1"), m_send.remoteNickname()});
    if (!halted && !error.isEmpty())
        m_send.postLine(QStringLiteral("Error: %1").arg(error));
}

void QRDCCSendWorker::finish()
{
    m_stallCheck.stop();
    m_stallTimer.stop();
    m_send.m_awaitingResume.store(false);
    m_ended = true;
    m_flowing = false;
    closeFile();
    // Comes last because it hands over the worker and its socket; the timers are stopped and the
    // file closed by then.
    m_send.m_thread.endWorker(this, m_socket);
}

void QRDCCSendWorker::closeFile()
{
    // Can be called again without harm: after a failed openFileToSend(), finish() comes here a
    // second time and finds -1 and no claim.
    if (m_fd >= 0) {
        // A receive that ends without a byte leaves no empty file of its own behind.
        struct stat st {};
        // Only a file made for this transfer may be removed, and not after success, since an empty
        // file can be a complete one.
        const bool empty = m_createdFile && !m_send.m_completed.load() && ::fstat(m_fd, &st) == 0 && st.st_size == 0;
        ::close(m_fd);
        m_fd = -1;
        if (empty)
            ::unlink(QFile::encodeName(m_send.completePath()).constData());
    }
    // Given up after the file is closed and perhaps removed, so no other receive can claim the
    // path and then lose its new file to the unlink above.
    if (!m_claimedPath.isEmpty()) {
        QRDCCReceiveTarget::unclaim(m_claimedPath);
        m_claimedPath.clear();
    }
}
