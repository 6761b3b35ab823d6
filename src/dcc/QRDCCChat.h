#pragma once
// One DCC chat: a direct, line-based text conversation with one peer, shown as a context with its
// own tab and input line. Configured by whoever makes it (the chat offer handler, DCC.CHAT), then
// run by the DCC controller on a thread of its own, where its worker listens (and writes the CHAT
// or SCHAT offer through the IRC connection) or connects through a QRCFDCCSocket, cuts what
// arrives into lines and posts each as a display line from the peer with the "OnDCCChatMessage"
// event. A chat the peer closed stays open, offline, until this side closes it; then its thread
// ends and the controller lets it go.
//
// Received text is split on bytes and each line decoded whole (a character cut across two reads
// arrives intact): UTF-8 when the line is valid UTF-8, else the context's encoding. Sent text is
// UTF-8. A peer that never sends a line break cannot grow the buffer past MaxLineBytes: the text
// so far is shown as a line.
//
// Threads. The context lives on the main thread like every context. Configuration happens before
// the run (any one thread); the queries, sendMessage() and closeConnection() may be called from
// any thread: they hand their work to the chat's thread and never wait for it. Display lines go
// to the main thread.
#include "QRContext.h"
#include "QRDCCEndpoint.h"
#include "QRDCCThread.h"
#include "QRMessage.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class IRCConnection;
class QRDCCChatWorker;
class QThread;

// Cuts a chat's byte stream into lines: CR, LF and CR LF each end one line (also when the CR
// ends one read and the LF starts the next); an empty line is a line. A line that reaches
// MaxLineBytes without a break is handed over as it is, cut after a whole UTF-8 character.
class QRDCCChatLines {
public:
    static constexpr qsizetype MaxLineBytes = 16384;

    template <typename OnLine>
    void feed(const char* bytes, qsizetype length, OnLine&& onLine);
    // Bytes of the unfinished line.
    qsizetype pendingLength() const { return m_buffer.size(); }

private:
    void append(const char* from, qsizetype count);
    QByteArray takeOverlong();

    QByteArray m_buffer;
    bool m_afterCR = false;
};

// The endpoint (QRDCCEndpoint) holds the connection, the nicks and the addresses.
class QRDCCChat : public QRContext, public QRDCCEndpoint {
    Q_OBJECT
public:
    // The closing bit of the user flags: this side asked the chat to close.
    static constexpr quint8 ClosingFlag = 0x01;

    // port: the port of an offer received (1024-65535), else 0.
    QRDCCChat(int port, bool useSSL);
    ~QRDCCChat() override;

    // --- Configuration (before the run) -------------------------------------------------------
    void setNegotiation(bool on) { m_negotiation = on; }
    void setUsesForSend(bool on) { m_usesForSend = on; }
    void setIsPassive(bool on) { m_passive = on; }

    // --- Queries (any thread) ----------------------------------------------------------------
    bool negotiation() const { return m_negotiation; }
    bool usesForSend() const { return m_usesForSend; }
    bool isPassive() const { return m_passive; }
    bool usingSSL() const { return m_useSSL; }
    // The port offered (connecting), listened on (listening), and once a peer is accepted the
    // port it came from: the name "nick@address:port" is always the peer's end of the link.
    int dccPort() const { return m_port.load(); }
    bool isListen() const { return m_listening.load(); }
    bool isConnected() const override { return m_connected.load(); }
    bool isRegistered() const override { return m_connected.load(); }
    bool isFinished() const { return m_thread.isFinished(); }

    // --- Running ----------------------------------------------------------------------------------
    // Starts the chat's thread (listening when passive, else connecting); finished runs on the
    // main thread once the thread has ended.
    void run(std::function<void()> finished);
    // Any thread: sets the closing bit and ends the chat on its thread (the socket closes, then
    // the thread ends). Always true.
    bool closeConnection();
    // Main thread: waits until the thread has ended (after closeConnection, for shutdown).
    void waitForThread();

    // Any thread: sends text followed by CR LF as UTF-8 on the chat's thread, which shows it as
    // a line of the own nick once written. Empty text sends nothing and answers true; otherwise
    // false when the chat is not connected.
    bool sendMessage(const QString& text);

    // Posts a display line in the chat's window; a line from the own nick is marked as own.
    void postMessage(const QString& text, const QString& from, QRMessage::Type type) const;
    // A status line of the chat (a CTCP line, no sender).
    void postLine(const QString& text) const { postMessage(text, QString(), QRMessage::CTCP); }
    // A line in the IRC connection's window (the console without one): for what makes the chat
    // end before it ran, whose own window goes with it.
    void postConnectionLine(const QString& text) const;

    // The text of a received line: UTF-8 when the bytes are valid UTF-8, else the encoding.
    static QString decodeLine(const QByteArray& bytes, quint32 encoding);
    // The action of a line in the CTCP ACTION form ("\x01ACTION text\x01", the closing byte
    // optional), as /me sends it, or in irssi's ("CTCP_MESSAGE " before it); nullopt for any
    // other line.
    static std::optional<QString> actionText(const QString& line);
    // Shows a line of the chat from nick: an action as an action, anything else as chat text.
    void postChatLine(const QString& line, const QString& nick) const;

private:
    friend class QRDCCChatWorker;
    void updateName();

    bool m_useSSL;
    bool m_negotiation = false;
    bool m_usesForSend = false;
    bool m_passive = false;

    std::atomic<int> m_port{0};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_listening{false};

    QRDCCThread<QRDCCChatWorker> m_thread;
};

// --- QRDCCChatLines --------------------------------------------------------------------------------

template <typename OnLine>
void QRDCCChatLines::feed(const char* bytes, qsizetype length, OnLine&& onLine)
{
    const char* p = bytes;
    const char* const end = bytes + length;
    while (p < end) {
        if (m_afterCR) {
            m_afterCR = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        const char* stop = p;
        while (stop < end && *stop != '\r' && *stop != '\n')
            ++stop;
        append(p, stop - p);
        while (m_buffer.size() >= MaxLineBytes)
            onLine(takeOverlong());
        if (stop == end)
            return;
        m_afterCR = *stop == '\r';
        onLine(std::exchange(m_buffer, QByteArray()));
        p = stop + 1;
    }
}
