/*
 * Turns AUDIO offers and script requests into voice chats and owns them while they last. An offer
 * crosses from the connection's thread to the main thread, where it is accepted at once, shown in
 * a window, or parked in m_pending until its sheet is answered. Auto-accepted offers, accepted
 * sheets and run() meet in start(), which puts the chat in m_running through keep() and then
 * listens or connects. Neither container has a lock, so both belong to the main thread alone. The
 * close notification takes a chat out of m_running again.
 */
#include "QRDCCAudioChats.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRAudioCodec.h"
#include "QRDCCAudioChat.h"
#include "QRDCCController.h"
#include "QRDCCWire.h"
#include "QRMessage.h"
#include "QRScriptDCCServices.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "QuorThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>

namespace {

// Not owned, and null until setShared() is called, so users of shared() test it and fall back to
// running without a window.
std::atomic<QRAudioChatWindows*> sharedWindows{nullptr};

void audioConsoleLine(const QString& text)
{
    if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, QString(), QRMessage::CTCP, {}))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, nullptr, {}, false, std::move(message));
}

} // namespace

// The acquire here pairs with the release in setShared(): a thread that sees the pointer also sees
// the object as it was when registered.
QRAudioChatWindows* QRAudioChatWindows::shared() { return sharedWindows.load(std::memory_order_acquire); }
void QRAudioChatWindows::setShared(QRAudioChatWindows* windows) { sharedWindows.store(windows, std::memory_order_release); }

QRDCCAudioChats::QRDCCAudioChats() = default;

QRDCCAudioChats::~QRDCCAudioChats() { shutdown(); }

void QRDCCAudioChats::offer(IRCConnection* connection, const QStringList& args, const QString& source)
{
    const QString nick = QuorExtension::nickPart(source);
    // args[0] is the word STREAM, so address and port need three entries. Too few are answered to
    // the peer; an unusable port below is only reported locally.
    if (args.size() < 3) {
        QRDCCEndpoint::answerPeer(connection, nick,
                                  QRDCCWire::ctcpLine(nick, QStringLiteral("ERRMSG Sorry, your DCC AUDIO CHAT request can't be "
                                                                           "satisfied: Insufficient parameters")));
        return;
    }
    const QString address = QRDCCWire::addressFromField(args.at(1));
    const QString portText = QRDCCWire::trimmedField(args.at(2));
    connection->postMessage(QStringLiteral("Audio Chat offer from %1@%2:%3").arg(nick, address, QRDCCWire::shownName(portText)),
                            QString(), QRMessage::CTCP, connection, false);
    const int port = QRDCCWire::portFromField(args.at(2));
    if (port < 1) {
        connection->postMessage(QStringLiteral("The Audio Chat offer from %1 names no usable port (%2): it was not taken")
                                    .arg(nick, QRDCCWire::shownName(portText)),
                                QString(), QRMessage::CTCP, connection, false);
        return;
    }
    // The connection may be destroyed before the queued call runs. The guard is tested on the main
    // thread before the raw pointer is used.
    QPointer<QObject> guard(connection);
    // Read on the connection's thread, taken on the main thread.
    QMetaObject::invokeMethod(this, QuorThread::handedOver([this, guard, connection, nick, source, address, port] {
        if (guard)
            offerOnMainThread(connection, nick, source, address, port);
    }), Qt::QueuedConnection);
}

void QRDCCAudioChats::offerOnMainThread(IRCConnection* connection, const QString& nick, const QString& source,
                                        const QString& address, int port)
{
    auto chat = std::make_shared<QRDCCAudioChat>(port);
    chat->setIRCConnection(connection);
    chat->setNickname(connection->nickname());
    chat->setIPAddress(QRDCCController::ownAddress(connection));
    chat->setRemoteNickname(nick);
    chat->setRemoteIPAddress(address);
    // The window only when the user wants it ("OpenAudioChatGUI"); else the offer asks in a sheet.
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    QRAudioChatWindows* windows = preferences->openAudioChatGUI() ? QRAudioChatWindows::shared() : nullptr;
    // Auto-accept is decided before the window question, so with both preferences on the window
    // opens in Connect mode and asks nothing.
    if (preferences->autoAcceptDCCAudioChat()) {
        audioConsoleLine(QStringLiteral("Auto-accepting DCC AUDIO CHAT request from %1").arg(source));
        start(chat, false, windows != nullptr);
        return;
    }
    if (windows) {
        // Kept before the window opens, so the chat is already owned and its close observed
        // whatever the window does with it.
        keep(chat);
        windows->openWindow(chat, QRAudioChatWindows::Mode::Offered);
        return;
    }
    // The number ties the sheet to its chat: the first offer gets 1, the next 2, and the sheet
    // carries it as DCCConnection for offerAnswered().
    const int number = m_nextPending++;
    m_pending.insert(number, chat);
    connection->postSheet({{QStringLiteral("Code"), OfferSheetCode},
                           {QStringLiteral("Title"), QStringLiteral("Audio Chat offering")},
                           {QStringLiteral("Message"), QStringLiteral("%1 offer you the DCC Audio Chat!").arg(nick)},
                           {QStringLiteral("DefAnswer"), QStringLiteral("Accept")},
                           {QStringLiteral("AltAnswer"), QStringLiteral("Refuse")},
                           {QStringLiteral("DCCConnection"), number}});
}

bool QRDCCAudioChats::offerAnswered(int number, bool accepted)
{
    // take() removes the entry, so a second answer with the same number finds null and returns
    // false. On a refusal this local pointer is the one that lets the chat go.
    const std::shared_ptr<QRDCCAudioChat> chat = m_pending.take(number);
    if (!chat)
        return false;
    if (accepted)
        start(chat, false, false);
    return true;
}

void QRDCCAudioChats::keep(const std::shared_ptr<QRDCCAudioChat>& chat)
{
    m_running.push_back(chat);
    // The chat goes once its control connection has ended (its window may keep it longer).
    QRDCCAudioChat* raw = chat.get();
    // The observer holds a raw pointer, since a shared one would keep the chat alive. It is used
    // only as an address to compare, and the observer removes itself after the first notification.
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("DCCConnectionDidClose"), raw, [this, raw](const Notification&) {
        NotificationCenter::defaultCenter()->removeObserver(this, QStringLiteral("DCCConnectionDidClose"), raw);
        // Queued because erasing may drop the last reference, and the chat must not be destroyed
        // while its own notification is being delivered.
        QMetaObject::invokeMethod(this, QuorThread::handedOver([this, raw] {
            std::erase_if(m_running, [raw](const std::shared_ptr<QRDCCAudioChat>& c) { return c.get() == raw; });
        }), Qt::QueuedConnection);
    });
}

bool QRDCCAudioChats::start(const std::shared_ptr<QRDCCAudioChat>& chat, bool listening, bool window)
{
    // Keeping comes before starting, so a chat that ends quickly still finds its observer in
    // place. One already in the list is not added twice.
    if (std::find(m_running.begin(), m_running.end(), chat) == m_running.end())
        keep(chat);
    QRAudioChatWindows* windows = window ? QRAudioChatWindows::shared() : nullptr;
    const bool started = windows ? windows->openWindow(chat, listening ? QRAudioChatWindows::Mode::Listen
                                                                        : QRAudioChatWindows::Mode::Connect)
                                 : (listening ? chat->listen() : chat->connect());
    if (!started) {
        chat->closeConnection();
        std::erase(m_running, chat);
    }
    return started;
}

bool QRDCCAudioChats::run(const QRDCCTransferRequest& request, const QRDCCAudioFormatRequest& format, bool window, QString* error)
{
    if (request.passive && request.negotiation && !request.connection) {
        if (error)
            *error = QStringLiteral("An audio chat offer needs a registered IRC connection");
        return false;
    }
    auto chat = std::make_shared<QRDCCAudioChat>(request.port);
    // The connection is passed on only when an offer has to be sent through it; a chat that
    // connects, or listens without offering, gets null.
    chat->setIRCConnection(request.passive && request.negotiation ? request.connection : nullptr);
    chat->setNickname(request.nickname);
    chat->setIPAddress(request.ipAddress);
    chat->setRemoteNickname(request.remoteNickname);
    chat->setRemoteIPAddress(request.remoteIPAddress);
    chat->setFakeAddress(request.fakeAddress);
    chat->setFakePort(request.fakePort);
    chat->setBindingAddress(request.bindingAddress);
    // Without a given format the chat's preset stays as constructed.
    if (format.given) {
        chat->setSampleRate(format.sampleRate);
        chat->setSampleSize(format.sampleSize);
        chat->setChannelCount(format.channelCount);
        chat->setCompressionType(QRAudioCodec::compressionTypeWithID(format.codecID));
    }
    if (!start(chat, request.passive, window)) {
        if (error)
            *error = QStringLiteral("The audio chat with %1 could not be started").arg(request.remoteNickname);
        return false;
    }
    return true;
}

void QRDCCAudioChats::shutdown()
{
    m_pending.clear();
    // All chats are told to close before the first wait, so their threads wind down side by side
    // instead of one after another. The destructor calls this too; after an earlier shutdown() it
    // finds both containers empty.
    for (const std::shared_ptr<QRDCCAudioChat>& chat : m_running)
        chat->closeConnection();
    for (const std::shared_ptr<QRDCCAudioChat>& chat : m_running)
        chat->waitForThread();
    m_running.clear();
    NotificationCenter::defaultCenter()->removeObserver(this);
}
