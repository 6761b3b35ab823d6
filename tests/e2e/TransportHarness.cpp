/*
 * Logs each callback a QRCFSocket makes and runs that socket on a thread of its own, so a test can
 * drive it and then check the log. Callbacks arrive on the transport's thread and append under
 * m_mutex; the getters take the same lock and return copies. The test's hooks run outside the
 * lock. TransportThread sets the delegate's transport pointer, so the delegate has to exist first
 * and outlive it, and hooks belong in place before connecting.
 */
#include "TestWait.h"
#include "TransportHarness.h"

#include "QuorThread.h"
#include "UnsharedCopy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <algorithm>

// Locks m_mutex itself, and QMutex is not recursive: a caller still holding the lock would
// deadlock, so the callbacks below close their locked block first.
void RecordingDelegate::record(const QString& event)
{
    QMutexLocker lock(&m_mutex);
    m_events.append(event);
    m_threads.append(QThread::currentThread());
}

void RecordingDelegate::socketWillNameLookup(QRCFSocket*)
{
    record(QStringLiteral("willNameLookup"));
}

void RecordingDelegate::socketDidResolve(QRCFSocket*, const QString& address, quint32 port)
{
    record(QStringLiteral("willConnectTo %1:%2").arg(address).arg(port));
}

void RecordingDelegate::socketLookupFailed(QRCFSocket*)
{
    record(QStringLiteral("lookupFailed"));
}

void RecordingDelegate::socketConnected(QRCFSocket* socket)
{
    // Recorded before the hook runs, so a test that sees "connected" cannot assume the hook's
    // writes have been made.
    record(QStringLiteral("connected"));
    if (onConnected)
        onConnected(socket);
}

void RecordingDelegate::availableDataFromSocket(const char* bytes, quint32 length)
{
    const QByteArray line(bytes, qsizetype(length));
    {
        // The lock ends before onLine is called, because the hook may call a getter or make the
        // transport report back through record.
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
        // Appends a 0 when there is no transport, so index i here still belongs to line i of
        // m_lines.
        m_receivedMs.append(transport ? transport->lineReceivedMs() : 0);
        if (transport && transport->lineAnsweredAhead())
            m_handedOverAsAnswered.append(line);
        // Overwritten for each line, so only the latest value remains; it stays -1 until a line
        // arrives with a transport set.
        if (transport)
            m_ringAtLastLine = transport->heldLineCapacity();
        m_threads.append(QThread::currentThread());
    }
    if (onLine)
        onLine(transport, line);
}

bool RecordingDelegate::answerAhead(const char* bytes, quint32 length)
{
    const QByteArray line(bytes, qsizetype(length));
    // An unset answersAhead gives false. The predicate runs before the lock is taken, so it may
    // use the getters.
    const bool answered = answersAhead && answersAhead(line);
    QMutexLocker lock(&m_mutex);
    m_linesAhead.append(line);
    if (answered)
        m_answeredAhead.append(line);
    if (transport) {
        // Keeps a running maximum, since the count falls again as held lines are handed over.
        m_mostHeld = std::max(m_mostHeld, transport->heldLineCount());
        m_mostHeldBytes = std::max(m_mostHeldBytes, transport->heldLineBytes());
    }
    return answered;
}

void RecordingDelegate::prepareLine(const char* bytes, quint32 length)
{
    QMutexLocker lock(&m_mutex);
    m_prepared.append({QByteArray(bytes, qsizetype(length)), m_lines.size()});
}

QList<RecordingDelegate::PreparedLine> RecordingDelegate::linesPrepared() const
{
    QMutexLocker lock(&m_mutex);
    QList<PreparedLine> copy;
    copy.reserve(m_prepared.size());
    // Copying a QByteArray would only share its buffer; building it from pointer and size gives
    // the caller bytes of its own.
    for (const PreparedLine& prepared : m_prepared)
        copy.append({QByteArray(prepared.line.constData(), prepared.line.size()), prepared.handedOver});
    return copy;
}

QList<QByteArray> RecordingDelegate::linesAhead() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_linesAhead);
}

QList<QByteArray> RecordingDelegate::linesAnsweredAhead() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_answeredAhead);
}

QList<QByteArray> RecordingDelegate::linesHandedOverAsAnswered() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_handedOverAsAnswered);
}

qsizetype RecordingDelegate::mostLinesHeld() const
{
    QMutexLocker lock(&m_mutex);
    return m_mostHeld;
}

qsizetype RecordingDelegate::mostBytesHeld() const
{
    QMutexLocker lock(&m_mutex);
    return m_mostHeldBytes;
}

qsizetype RecordingDelegate::ringAtLastLine() const
{
    QMutexLocker lock(&m_mutex);
    return m_ringAtLastLine;
}

void RecordingDelegate::socketDidEndWithError(QRCFSocket*, const QRCFSocketError* error)
{
    {
        // The error is stored before the event is recorded, so a test that sees "willDisconnect"
        // with a domain finds the error too. A null error leaves m_error as it was and is logged
        // as "nil".
        QMutexLocker lock(&m_mutex);
        if (error)
            m_error = *error;
    }
    record(error ? QStringLiteral("willDisconnect %1").arg(error->domain) : QStringLiteral("willDisconnect nil"));
}

void RecordingDelegate::socketDidDisconnect(QRCFSocket*)
{
    record(QStringLiteral("didDisconnect"));
}

void RecordingDelegate::socketProxyRefused(QRCFSocket*, int protocol)
{
    record(QStringLiteral("aborted %1").arg(protocol));
}

void RecordingDelegate::postMessage(const QString& text, const QString& from, QRMessage::Type type, QObject* sender)
{
    {
        QMutexLocker lock(&m_mutex);
        m_messages.append(text);
    }
    record(QStringLiteral("message type %1 from '%2' sender %3").arg(type).arg(from).arg(sender == this ? "self" : "other"));
}

bool RecordingDelegate::socketCertificateNeedsTrust(QRCFSocket*, const QRCertificateTrustInfo& info)
{
    {
        QMutexLocker lock(&m_mutex);
        m_trust = info;
    }
    record(QStringLiteral("needsTrust"));
    return decideTrustLater;
}

QStringList RecordingDelegate::events() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_events);
}

QList<QByteArray> RecordingDelegate::lines() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_lines);
}

QList<qint64> RecordingDelegate::linesReceivedMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_receivedMs;
}

QStringList RecordingDelegate::messages() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_messages);
}

std::optional<QRCFSocketError> RecordingDelegate::disconnectError() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

std::optional<QRCertificateTrustInfo> RecordingDelegate::trustInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_trust;
}

bool RecordingDelegate::hasLineStartingWith(const QByteArray& prefix) const
{
    // lines() does the locking and returns a copy, so the search holds no lock, but each call
    // copies all lines so far.
    for (const QByteArray& line : lines()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

bool RecordingDelegate::hasLineContaining(const QByteArray& part) const
{
    for (const QByteArray& line : lines()) {
        if (line.contains(part))
            return true;
    }
    return false;
}

// Checks the entries left by record and availableDataFromSocket; with none yet, the result is
// true.
bool RecordingDelegate::allCallsOn(QThread* thread) const
{
    QMutexLocker lock(&m_mutex);
    for (QThread* t : m_threads) {
        if (t != thread)
            return false;
    }
    return true;
}

TransportThread::TransportThread(RecordingDelegate* delegate, bool useSSL)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->start();
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    // The socket is created on the thread that will use it. runThere waits, so m_socket is set
    // when the next statement passes it to the delegate.
    runThere([this, delegate, useSSL] { m_socket = new QRCFSocket(delegate, useSSL); });
    delegate->transport = m_socket;
}

TransportThread::~TransportThread()
{
    // The socket is deleted on its own thread while the event loop still runs. Only then may the
    // loop quit, and wait() must return before m_thread is destroyed, as Qt aborts when a running
    // QThread is destroyed.
    runThere([this] {
        delete m_socket;
        m_socket = nullptr;
    });
    m_thread->quit();
    m_thread->wait();
    delete m_context; // its thread has ended: nothing can be delivered to it any more
}

void TransportThread::run(const std::function<void(QRCFSocket*)>& work)
{
    runThere([this, &work] { work(m_socket); });
}

void TransportThread::runThere(const std::function<void()>& work)
{
    QuorThread::runAndWait(m_context, work);
}

bool TransportThread::sendLine(const QString& text)
{
    bool sent = false;
    // Writing to a local by reference works because run returns only after the lambda has
    // finished.
    run([&](QRCFSocket* socket) { sent = socket->writeStringToSocket(text + QStringLiteral("\r\n")); });
    return sent;
}

void registerWhenConnected(RecordingDelegate& delegate, const QString& nick)
{
    // nick is captured by value because the hook runs after this function has returned. One arg()
    // fills both %1 places, giving a NICK and a USER line in a single write.
    delegate.onConnected = [nick](QRCFSocket* socket) {
        socket->writeStringToSocket(QStringLiteral("NICK %1\r\nUSER %1 0 * :Quor test\r\n").arg(nick));
    };
    delegate.onLine = [](QRCFSocket* socket, const QByteArray& line) {
        // mid(5) drops "PING " and keeps the rest, colon included: "PING :abc" is answered with
        // "PONG :abc".
        if (line.startsWith("PING "))
            socket->writeToSocket("PONG " + line.mid(5) + "\r\n");
    };
}
