#pragma once
// Runs a QRCFSocket the way an IRC connection does: on a thread of its own with an event loop,
// with a delegate that records every call (and the thread it came on) for the test to inspect
// from the main thread.

#include "QRCFSocket.h"
#include "TestWait.h"
#include "QRCFSocketDelegate.h"
#include "RequirePeer.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>


// Pumps the main thread's events until predicate holds or timeoutMs passes.

class RecordingDelegate : public QObject, public QRCFSocketDelegate {
    Q_OBJECT
public:

    void socketWillNameLookup(QRCFSocket* socket) override;
    void socketDidResolve(QRCFSocket* socket, const QString& address, quint32 port) override;
    void socketLookupFailed(QRCFSocket* socket) override;
    void socketConnected(QRCFSocket* socket) override;
    void availableDataFromSocket(const char* bytes, quint32 length) override;
    bool answerAhead(const char* bytes, quint32 length) override;
    void prepareLine(const char* bytes, quint32 length) override;
    void socketDidEndWithError(QRCFSocket* socket, const QRCFSocketError* error) override;
    void socketDidDisconnect(QRCFSocket* socket) override;
    void socketProxyRefused(QRCFSocket* socket, int protocol) override;
    void postMessage(const QString& text, const QString& from, QRMessage::Type type, QObject* sender) override;
    quint32 textEncoding() const override { return encoding; }
    QString stringContextID() const override { return QStringLiteral("42"); }
    bool socketCertificateNeedsTrust(QRCFSocket* socket, const QRCertificateTrustInfo& info) override;

    // Copies, safe from the main thread.
    QStringList events() const;
    QList<QByteArray> lines() const;
    // The lines offered to answerAhead as they arrived, and those it answered.
    QList<QByteArray> linesAhead() const;
    QList<QByteArray> linesAnsweredAhead() const;
    // The lines told of ahead (prepareLine), each with the count of lines handed over by then.
    struct PreparedLine {
        QByteArray line;
        qsizetype handedOver;
    };
    QList<PreparedLine> linesPrepared() const;
    // The handed-over lines the transport said were answered ahead (lineAnsweredAhead()).
    QList<QByteArray> linesHandedOverAsAnswered() const;
    // When the transport read each handed-over line (lineReceivedMs()), in the order of lines().
    QList<qint64> linesReceivedMs() const;
    // The most lines the transport held at once, seen as each line arrived.
    qsizetype mostLinesHeld() const;
    // The most bytes the held lines took at once (heldLineBytes()), and the ring holding them as the
    // last line was handed over (heldLineCapacity()).
    qsizetype mostBytesHeld() const;
    qsizetype ringAtLastLine() const;
    QStringList messages() const;
    std::optional<QRCFSocketError> disconnectError() const;
    std::optional<QRCertificateTrustInfo> trustInfo() const;
    bool hasEvent(const QString& event) const { return events().contains(event); }
    bool hasLineStartingWith(const QByteArray& prefix) const;
    bool hasLineContaining(const QByteArray& part) const;
    // True when every call came on the thread given.
    bool allCallsOn(QThread* thread) const;

    quint32 encoding = 4; // UTF-8
    QRCFSocket* transport = nullptr; // set by TransportThread
    // Runs on the transport's thread for each line, after it is recorded.
    std::function<void(QRCFSocket*, const QByteArray&)> onLine;
    // Which arriving lines answerAhead answers (none when unset).
    std::function<bool(const QByteArray&)> answersAhead;
    std::function<void(QRCFSocket*)> onConnected;
    // The answer to socketCertificateNeedsTrust.
    bool decideTrustLater = true;

private:
    void record(const QString& event);

    mutable QMutex m_mutex;
    QStringList m_events;
    QList<QByteArray> m_lines;
    QList<qint64> m_receivedMs;
    QList<QByteArray> m_linesAhead;
    QList<QByteArray> m_answeredAhead;
    QList<PreparedLine> m_prepared;
    QList<QByteArray> m_handedOverAsAnswered;
    qsizetype m_mostHeld = 0;
    qsizetype m_mostHeldBytes = 0;
    qsizetype m_ringAtLastLine = -1;
    QStringList m_messages;
    std::optional<QRCFSocketError> m_error;
    std::optional<QRCertificateTrustInfo> m_trust;
    QList<QThread*> m_threads;
};

// A thread with an event loop that owns one transport.
class TransportThread {
public:
    explicit TransportThread(RecordingDelegate* delegate, bool useSSL = false);
    ~TransportThread();

    // Runs work on the transport's thread and waits for it.
    void run(const std::function<void(QRCFSocket*)>& work);
    // Sends text (CR LF added) from the transport's thread.
    bool sendLine(const QString& text);
    QThread* thread() const { return m_thread.get(); }
    QRCFSocket* transport() const { return m_socket; }

private:
    // Runs work on the transport's thread and waits for it.
    void runThere(const std::function<void()>& work);

    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;
    QRCFSocket* m_socket = nullptr;
};

// Registers on an IRC server once connected and answers the server's PING.
void registerWhenConnected(RecordingDelegate& delegate, const QString& nick);
