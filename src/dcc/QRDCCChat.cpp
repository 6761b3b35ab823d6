/*
 * Runs a text chat over a direct connection, split between a context object and a worker on the
 * chat's own thread. The context posts write() and close() to the worker; the worker drives the
 * socket, cuts received bytes into lines and posts them for display and to scripts. Both share the
 * atomic port, connected and listening values and ClosingFlag, which tells a wanted end from a
 * lost link. A lost link leaves the chat open but offline, with the worker still there; closing it
 * reaches finish(), which ends the worker once.
 */
#include "QRDCCChat.h"

#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "NotificationCenter.h"
#include "QRCFDCCSocket.h"
#include "QRDCCWire.h"
#include "QRMessage.h"
#include "QRNetUtils.h"
#include "QRSleepNotification.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Posted when the chat starts listening and when it starts contacting the peer, as well as when
// the link is up, so receiving it does not prove a connection.
const QString DCCConnectionDidEstablished = QStringLiteral("DCCConnectionDidEstablished");

} // namespace

// --- QRDCCChatLines --------------------------------------------------------------------------------

void QRDCCChatLines::append(const char* from, qsizetype count)
{
    if (count > 0)
        m_buffer.append(from, count);
}

// Needs at least MaxLineBytes bytes in the buffer. If the last byte before the limit is the lead
// of a two-byte character, start + 2 passes the limit by one, so the cut moves back one byte and
// the lead stays in the buffer with its second byte.
QByteArray QRDCCChatLines::takeOverlong()
{
    // Never inside a UTF-8 character: the character the limit would cut (its lead byte at most
    // three bytes back) waits for the next line. Bytes that are not UTF-8 are cut at the limit.
    qsizetype cut = MaxLineBytes;
    qsizetype start = cut - 1;
    for (int back = 0; back < 3 && start > 0 && (quint8(m_buffer.at(start)) & 0xC0) == 0x80; ++back)
        --start;
    const quint8 lead = quint8(m_buffer.at(start));
    const int length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC0 && lead < 0xE0 ? 2 : 1;
    // The start > 0 test keeps the cut above zero, so each call removes something and a caller
    // that loops makes progress.
    if (start > 0 && start + length > cut)
        cut = start;
    QByteArray line = m_buffer.left(cut);
    m_buffer.remove(0, cut);
    return line;
}

// --- The worker ------------------------------------------------------------------------------------

// The chat's work on its own thread: the socket, the received lines, the sent text.
class QRDCCChatWorker : public QObject {
public:
    explicit QRDCCChatWorker(QRDCCChat* chat) : m_chat(*chat) {}

    void start();
    void close();
    void write(const QString& text);

private:
    bool listen();
    bool negotiating();
    void connectToPeer();
    void socketConnected(bool accepted);
    void readyRead();
    void socketDisconnected(const QString& error);
    void acceptTimeout();
    void abortWithError(const QString& error);
    void finish();

    QRDCCChat& m_chat;
    QRCFDCCSocket* m_socket = nullptr;
    QRDCCChatLines m_lines;
    // Set once by finish(); after it nothing more is sent or closed.
    bool m_ended = false;
    // The end of the link has been handled. This can be true while m_ended is still false: the
    // chat is then offline but not closed.
    bool m_socketGone = false;
};

void QRDCCChatWorker::start()
{
    // Created here and not in the constructor, so that the socket is made on the thread that runs
    // start().
    m_socket = new QRCFDCCSocket(m_chat.m_useSSL, this);
    m_socket->setBindingAddress(m_chat.bindingAddress());
    // m_listening is read before socketConnected() clears it, and that is how an accepted link is
    // told from one this side opened.
    QObject::connect(m_socket, &QRCFDCCSocket::connected, this, [this] { socketConnected(m_chat.m_listening.load()); });
    QObject::connect(m_socket, &QRCFDCCSocket::readyRead, this, [this] { readyRead(); });
    QObject::connect(m_socket, &QRCFDCCSocket::disconnected, this,
                     [this](const QString& error) { socketDisconnected(error); });
    QObject::connect(m_socket, &QRCFDCCSocket::acceptTimeout, this, [this] { acceptTimeout(); });
    // Connecting counts as started even if it fails at once, because socketDisconnected() then
    // leaves the chat open offline. Only a failed listen or offer ends the worker here.
    const bool ok = m_chat.m_passive ? listen() : (connectToPeer(), true);
    if (!ok) {
        m_chat.setStatus(QRContext::stsO);
        finish();
    }
}

bool QRDCCChatWorker::listen()
{
    QString error;
    if (!m_socket->acceptOnPort(m_chat.dccPort(), &error)) {
        // The chat goes at once: its window with it, so the line is shown where it was asked for.
        m_chat.postConnectionLine(QRDCCEndpoint::cannotListenLine(QStringLiteral("DCC chat"), m_chat.remoteNickname(), error));
        return false;
    }
    // The port and the name it gives are set before the chat says it listens: whoever sees it
    // listening sees both.
    m_chat.m_port.store(m_socket->socketPort());
    m_chat.updateName();
    m_chat.m_listening.store(true);
    m_chat.setStatus(QRContext::stsG);
    NotificationCenter::defaultCenter()->postOnMainThread(DCCConnectionDidEstablished, &m_chat, {}, false);
    m_chat.postLine(QRDCCEndpoint::listeningLine(m_socket->localHost(), m_socket->socketPort()));
    // Without negotiation, listening is enough. With it, a failed offer fails the whole start,
    // since the peer would not learn of the port.
    return !m_chat.m_negotiation || negotiating();
}

bool QRDCCChatWorker::negotiating()
{
    IRCConnection* connection = m_chat.ircConnection();
    if (!connection || !m_chat.m_usesForSend) {
        m_chat.postConnectionLine(QStringLiteral("Error: the DCC chat with %1 has no IRC connection to be offered through")
                                      .arg(m_chat.remoteNickname()));
        return false;
    }
    const std::optional<quint32> number = QRDCCEndpoint::offerNumber(m_chat.offerAddress());
    if (!number) {
        connection->postMessage(QRDCCEndpoint::unconvertibleAddressLine(), QString(), QRMessage::CTCP, connection, false);
        return false;
    }
    // The offer is made only after listening has begun, because it is built from the port the
    // socket really got.
    const int port = m_chat.offerPort(m_socket->socketPort());
    if (!connection->sendCommand(
            QRDCCWire::ctcpLine(m_chat.remoteNickname(), QRDCCWire::chatOfferRequest(m_chat.m_useSSL, *number, port)))) {
        m_chat.postConnectionLine(QStringLiteral("Error: the DCC chat offer to %1 could not be sent").arg(m_chat.remoteNickname()));
        return false;
    }
    m_chat.postLine(QStringLiteral("Sent DCC %1 request to %2, waiting for remote client to connect...")
                        .arg(QStringLiteral("CHAT"), m_chat.remoteNickname()));
    return true;
}

void QRDCCChatWorker::connectToPeer()
{
    const QString host = m_chat.remoteIPAddress();
    m_chat.setStatus(QRContext::stsG);
    NotificationCenter::defaultCenter()->postOnMainThread(DCCConnectionDidEstablished, &m_chat, {}, false);
    m_chat.postLine(QRDCCEndpoint::contactingLine(host, m_chat.dccPort()));
    // A refusal here takes the same path as a lost link, so status, events and the error line come
    // from one place.
    if (!m_socket->connectToHost(host, m_chat.dccPort()))
        socketDisconnected(QStringLiteral("no address to connect to"));
}

void QRDCCChatWorker::socketConnected(bool accepted)
{
    m_chat.m_listening.store(false);
    // An accepted chat is named, like one that connected, by the peer's end of the link: its
    // address and the port it came from. Whoever sees the chat connected sees that name.
    if (accepted) {
        m_chat.setRemoteIPAddress(m_socket->connectedHost());
        m_chat.m_port.store(m_socket->connectedPort());
    }
    m_chat.updateName();
    m_chat.m_connected.store(true);
    m_chat.setStatus(QRContext::stsC);
    IRCEngineServices::fireEvent(QStringLiteral("OnDCCChatConnected"), &m_chat,
                                 {m_chat.remoteIPAddress(), QString::number(m_chat.dccPort()), m_chat.remoteNickname()});
    NotificationCenter::defaultCenter()->postOnMainThread(DCCConnectionDidEstablished, &m_chat, {}, false);
    m_chat.postLine(QStringLiteral("Connected to %1 on port %2").arg(m_socket->connectedHost()).arg(m_socket->connectedPort()));
    m_chat.postLine(QStringLiteral("The local address is %1:%2").arg(m_socket->localHost()).arg(m_socket->localPort()));
    if (m_socket->usingSSL()) {
        const QString fingerprint = m_socket->peerFingerprint();
        m_chat.postLine(fingerprint.isEmpty()
                            ? QStringLiteral("The peer showed no certificate")
                            : QStringLiteral("The peer's certificate (SHA-256, not verified): %1").arg(fingerprint));
    }
    // Bytes may have arrived before m_connected was set, and readyRead() ignores calls made until
    // then. This call picks them up.
    readyRead();
}

void QRDCCChatWorker::readyRead()
{
    if (!m_socket || !m_chat.m_connected.load())
        return;
    char bytes[16384];
    // The posts of one read reach the main thread together.
    NotificationCenter::BatchScope batch;
    // Reads until nothing is left. A line split between two reads stays in m_lines until its end
    // arrives, so the buffer size does not limit a line.
    for (;;) {
        const qint64 read = m_socket->readBytes(bytes, sizeof bytes);
        if (read <= 0)
            return;
        m_lines.feed(bytes, read, [this](const QByteArray& line) {
            const QString text = QRDCCChat::decodeLine(line, m_chat.textEncoding());
            const QString nick = m_chat.remoteNickname();
            m_chat.postChatLine(text, nick);
            IRCEngineServices::fireEvent(QStringLiteral("OnDCCChatMessage"), &m_chat, {nick, text});
        });
    }
}

// Runs after sendMessage() has returned, so a link lost in between is reported as a line in the
// chat. The user's own text is shown only once the socket took it.
void QRDCCChatWorker::write(const QString& text)
{
    if (m_ended || !m_socket || !m_socket->isConnected()) {
        m_chat.postLine(QStringLiteral("Error: the chat is not connected; not sent: %1").arg(text));
        return;
    }
    // Sent as UTF-8 whatever the chat's encoding is; that encoding serves only as the fallback
    // when decoding received lines.
    const QByteArray bytes = text.toUtf8() + "\r\n";
    if (!m_socket->sendBytes(bytes.constData(), bytes.size())) {
        m_chat.postLine(QStringLiteral("Error: not sent: %1").arg(text));
        return;
    }
    m_chat.postChatLine(text, m_chat.nickname());
}

void QRDCCChatWorker::socketDisconnected(const QString& error)
{
    // Both the socket's signal and a failed connectToPeer() lead here; the flag makes the close
    // event fire once.
    if (m_socketGone)
        return;
    m_socketGone = true;
    m_chat.setStatus(QRContext::stsD);
    const bool closing = m_chat.uflags() & QRDCCChat::ClosingFlag;
    // An error is reported only if the user did not ask for the end. abortWithError() just
    // reports, and the cleanup below runs either way.
    if (!closing && !error.isEmpty())
        abortWithError(error);
    m_chat.m_connected.store(false);
    m_chat.m_listening.store(false);
    m_chat.setStatus(QRContext::stsO);
    // What arrived without a final line break is still shown.
    if (m_lines.pendingLength() > 0)
        m_lines.feed("\n", 1, [this](const QByteArray& line) {
            const QString nick = m_chat.remoteNickname();
            const QString text = QRDCCChat::decodeLine(line, m_chat.textEncoding());
            m_chat.postChatLine(text, nick);
            IRCEngineServices::fireEvent(QStringLiteral("OnDCCChatMessage"), &m_chat, {nick, text});
        });
    IRCEngineServices::fireEvent(QStringLiteral("OnDCCChatClosed"), &m_chat, {m_chat.remoteNickname(), error});
    // A requested close ends the worker now. Otherwise it stays, and a later close() finds
    // m_socketGone set and goes straight to finish().
    if (closing) {
        finish();
        return;
    }
    if (error.isEmpty())
        m_chat.postLine(QStringLiteral("Error: remote end closed connection"));
    // The socket goes once its signal returned; the chat stays open, offline.
    QMetaObject::invokeMethod(this, [this] {
        if (m_socket) {
            // Cut off first, so that nothing the socket emits while being deleted reaches this
            // worker. The null pointer afterwards makes write() and readyRead() take their
            // no-socket branches.
            m_socket->disconnect(this);
            delete m_socket;
            m_socket = nullptr;
        }
    }, Qt::QueuedConnection);
}

void QRDCCChatWorker::acceptTimeout()
{
    // A true result from the script event suppresses the standard line; the chat is closed in both
    // cases.
    if (!IRCEngineServices::fireEvent(QStringLiteral("OnDCCError"), &m_chat,
                                      {QStringLiteral("0"), QStringLiteral("60"), m_chat.remoteNickname()}))
        m_chat.postLine(QStringLiteral("DCC CHAT to %1 timed out. Aborting!!").arg(m_chat.remoteNickname()));
    m_chat.closeConnection();
}

void QRDCCChatWorker::abortWithError(const QString& error)
{
    if (!IRCEngineServices::fireEvent(QStringLiteral("OnDCCError"), &m_chat,
                                      {QStringLiteral("0"), QStringLiteral("-1"), m_chat.remoteNickname()}))
        m_chat.postLine(QStringLiteral("Error: %1").arg(error));
}

void QRDCCChatWorker::close()
{
    m_chat.setUflag(QRDCCChat::ClosingFlag, true);
    if (m_ended)
        return;
    // With a live or listening socket, finish() must wait: the disconnected signal brings
    // socketDisconnected(), which sees ClosingFlag and finishes. In the other cases no signal is
    // expected, so the state is cleared and the worker ended below.
    if (m_socket && !m_socketGone && (m_socket->isConnected() || m_socket->isListening())) {
        m_chat.setStatus(QRContext::stsD);
        m_socket->disconnectFromHost(true);
        return; // the disconnected signal ends the thread
    }
    if (!m_socketGone) {
        m_socketGone = true;
        m_chat.m_connected.store(false);
        m_chat.m_listening.store(false);
    }
    m_chat.setStatus(QRContext::stsO);
    finish();
}

void QRDCCChatWorker::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    m_chat.m_thread.endWorker(this, m_socket);
}

// --- The context -----------------------------------------------------------------------------------

QRDCCChat::QRDCCChat(int port, bool useSSL) : m_useSSL(useSSL)
{
    // Ports outside 1024-65535 are kept as 0: 80 becomes 0, 5000 stays. When listening, the
    // socket's actual port replaces the value.
    m_port.store(port >= 1024 && port <= 65535 ? port : 0);
    NotificationCenter::defaultCenter()->addObserver(this, QRSleepNotification::WillSleepNotification, nullptr,
                                                     [this](const Notification&) { closeConnection(); });
}

QRDCCChat::~QRDCCChat()
{
    // The observer goes first, because its lambda holds this object and a sleep notification must
    // not call into it during destruction. The thread is then joined before the members its worker
    // refers to disappear.
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_thread.isRunning()) {
        closeConnection();
        m_thread.wait();
    }
    m_thread.release();
}

void QRDCCChat::updateName()
{
    setContextName(QStringLiteral("%1@%2:%3").arg(remoteNickname(), remoteIPAddress()).arg(dccPort()));
}

// Strict UTF-8 is tried first for each line, so a peer may mix encodings; only lines that are not
// valid UTF-8 use the chat's encoding.
QString QRDCCChat::decodeLine(const QByteArray& bytes, quint32 encoding)
{
    if (std::optional<QString> text = TextCodec::decode(bytes, TextCodec::UTF8))
        return *text;
    return TextCodec::decodeWithFallback(bytes, encoding);
}

void QRDCCChat::postMessage(const QString& text, const QString& from, QRMessage::Type type) const
{
    QVariantMap info;
    // The sender's name alone marks a line as the user's own, compared without case, so "Nick" and
    // "nick" count as the same.
    if (!from.isEmpty() && from.compare(nickname(), Qt::CaseInsensitive) == 0)
        info.insert(QStringLiteral("QROwnMessage"), QStringLiteral("1"));
    if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, from, type, info))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, const_cast<QRDCCChat*>(this), {},
                                                              false, std::move(message));
}

// Returns the text of an action, or nothing for an ordinary line. "\x01ACTION waves\x01" gives
// "waves", "\x01ACTION\x01" gives an empty action, and "\x01ACTIONS x\x01" gives nothing. The
// closing \x01 may be absent.
std::optional<QString> QRDCCChat::actionText(const QString& line)
{
    // irssi frames the CTCPs of a chat with a word of its own; the others send them bare.
    static const QString irssiFrame = QStringLiteral("CTCP_MESSAGE ");
    // The literal is in two pieces because a hex escape takes every hex digit that follows:
    // joined, the A and C of ACTION would become part of the character code.
    static const QString start = QStringLiteral("\x01" "ACTION");
    QStringView rest(line);
    if (rest.startsWith(irssiFrame))
        rest = rest.mid(irssiFrame.size());
    if (!rest.startsWith(start))
        return std::nullopt;
    rest = rest.mid(start.size());
    if (rest.endsWith(u'\x01'))
        rest.chop(1);
    if (!rest.isEmpty() && rest.front() != u' ')
        return std::nullopt; // another CTCP word that begins with ACTION
    return rest.mid(rest.isEmpty() ? 0 : 1).toString();
}

void QRDCCChat::postChatLine(const QString& line, const QString& nick) const
{
    if (const std::optional<QString> action = actionText(line))
        postMessage(*action, nick, QRMessage::Action);
    else
        postMessage(line, nick, QRMessage::DCCChat);
}

// For lines that must outlive the chat's own window: they go to the IRC connection, or without one
// are posted with no sender.
void QRDCCChat::postConnectionLine(const QString& text) const
{
    if (IRCConnection* connection = ircConnection()) {
        connection->postMessage(text, QString(), QRMessage::CTCP, connection, false);
    } else if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, QString(), QRMessage::CTCP, {})) {
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, nullptr, {}, false, std::move(message));
    }
}

void QRDCCChat::run(std::function<void()> finished)
{
    // Named before the thread starts, so the context has a name from the outset; the worker
    // renames it when the port or the peer's address becomes known.
    updateName();
    m_thread.start(this, QStringLiteral("DCC chat ") + remoteNickname(), std::make_unique<QRDCCChatWorker>(this),
                   [](QRDCCChatWorker& worker) { worker.start(); }, std::move(finished));
}

bool QRDCCChat::closeConnection()
{
    // Set before the request is posted, so if the link drops before close() runs,
    // socketDisconnected() already treats it as a wanted end.
    setUflag(ClosingFlag, true);
    m_thread.post([](QRDCCChatWorker& worker) { worker.close(); });
    return true;
}

void QRDCCChat::waitForThread() { m_thread.wait(); }

// True means the text was queued, or was empty and needed no sending; it does not mean the peer
// got it. A later failure shows up as a line from write().
bool QRDCCChat::sendMessage(const QString& text)
{
    if (text.isEmpty())
        return true;
    if (!isConnected())
        return false;
    m_thread.post([text](QRDCCChatWorker& worker) { worker.write(text); });
    return true;
}
