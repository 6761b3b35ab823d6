/*
 * Keeps the running DCC transfers and chats from start to end. A start request, from a script or
 * an offer, is queued to the controller's thread, where the object enters a list under the lock,
 * joins the context registry and gets its own thread. When that thread ends, a callback takes the
 * object out of the list, joins the thread, removes it from the registry and posts the closing
 * notification. Queries copy shared pointers out under the same lock and then work without it, so
 * an object in use outlives its removal. Shutdown closes everything first and waits afterwards.
 */
#include "QRDCCController.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRDCCChat.h"
#include "QRDCCContexts.h"
#include "QRDCCSend.h"
#include "QRDCCWire.h"
#include "QRMessage.h"
#include "QRNetUtils.h"
#include "QRSharedFileManager.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "QuorThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <functional>

namespace {

// Null until registerShared() and again once the registered controller is destroyed, so callers of
// shared() must check it. Atomic because it may be read from threads other than the one that sets
// it.
std::atomic<QRDCCController*> s_controller{nullptr};

const QString DCCConnectionDidClose = QStringLiteral("DCCConnectionDidClose");
const QString DCCConnectionDidEstablished = QStringLiteral("DCCConnectionDidEstablished");

// The transfer as the resume handshake sees it; holds it while the request is handled.
class ResumeHandle : public IRCDCCTransfer {
public:
    explicit ResumeHandle(std::shared_ptr<QRDCCSend> transfer) : m_transfer(std::move(transfer)) {}
    bool resumeAcceptedForFile(const QString& file, quint16 port, const QString& token) override
    {
        return m_transfer->resumeAcceptedForFile(file, port, token);
    }
    bool doResumeForFile(const QString& file, quint64 position, quint16 port, const QString& token) override
    {
        return m_transfer->doResumeForFile(file, position, port, token);
    }

private:
    std::shared_ptr<QRDCCSend> m_transfer;
};

// What a DCC command asks of a transfer and a chat alike.
template <typename Context>
void applyRequest(Context& context, const QRDCCTransferRequest& request)
{
    // Must finish before the context is run, since a chat's settings are plain fields that its own
    // thread reads later. The template relies on both types offering the same setters; one added
    // here has to exist in both.
    context.setIRCConnection(request.connection);
    context.setNickname(request.nickname);
    context.setIPAddress(request.ipAddress);
    context.setRemoteNickname(request.remoteNickname);
    context.setRemoteIPAddress(request.remoteIPAddress);
    context.setFakeAddress(request.fakeAddress);
    context.setFakePort(request.fakePort);
    context.setBindingAddress(request.bindingAddress);
    context.setNegotiation(request.negotiation);
    context.setIsPassive(request.passive);
}

// Takes the context whose thread ended out of list; null when it is no longer there.
template <typename Context>
std::shared_ptr<Context> takeEnded(QList<std::shared_ptr<Context>>& list, const Context* raw)
{
    // The caller holds m_mutex. Matching is by address, and takeAt moves the list's reference to
    // the caller, so the object stays alive after leaving the list. Returning at once means the
    // shifted indexes are never used.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].get() == raw)
            return list.takeAt(i);
    return nullptr;
}

// After a context's thread ended: the registry lets it go, then the windows are told.
void retire(QRContext* context, const std::function<void()>& beforeTelling = {})
{
    if (QuorConnectionController* registry = QuorConnectionController::sharedConnectionController())
        registry->removeContext(context);
    // Runs after the context has left the registry and before the closing notification; a chat
    // turns its log off at this point.
    if (beforeTelling)
        beforeTelling();
    NotificationCenter::defaultCenter()->postOnMainThread(DCCConnectionDidClose, context, {}, false);
}

} // namespace

QRDCCController::QRDCCController() = default;

QRDCCController::~QRDCCController()
{
    // The threads are joined while the service pointers still stand, so work that is winding down
    // can still reach the controller.
    closeAllAndWait();
    // An instance that was never registered must not clear the pointers of the one that was.
    if (m_registered) {
        IRCEngineServices::setDCCServices(nullptr);
        QRScriptDCCServices::setShared(nullptr);
        s_controller.store(nullptr);
    }
}

void QRDCCController::registerShared()
{
    IRCEngineServices::setDCCServices(this);
    QRScriptDCCServices::setShared(this);
    s_controller.store(this);
    m_registered = true;
}

QRDCCController* QRDCCController::shared() { return s_controller.load(); }

QString QRDCCController::ownAddress(IRCConnection* connection)
{
    QString address = connection ? connection->address() : QString();
    if (address.isEmpty() || address == QLatin1String("0.0.0.0"))
        address = QuorPreferences::sharedPreferences()->dccLocalAddress();
    if (address.isEmpty() || address == QLatin1String("0.0.0.0"))
        address = QRNetUtils::localAddress();
    // The address may be a host name, for instance from the preference. If it does not resolve,
    // the text is returned as it was, so the result is not certain to be numeric.
    const QString resolved = QRNetUtils::IPAddressFromName(address);
    return resolved.isEmpty() ? address : resolved;
}

void QRDCCController::runningDCCRequest(std::shared_ptr<QRDCCSend> transfer)
{
    if (!transfer)
        return;
    // Made and set up on the connection's thread, run on the main thread.
    QMetaObject::invokeMethod(this, QuorThread::handedOver([this, transfer] {
        {
            // The lock ends with this block. QMutex is not recursive, so code reached from the
            // registry or notification calls below could deadlock by asking for transfers() if it
            // were still held.
            QMutexLocker lock(&m_mutex);
            m_transfers.append(transfer);
        }
        QuorConnectionController::addContextToSharedRegistry(transfer.get());
        NotificationCenter::defaultCenter()->postOnMainThread(DCCConnectionDidEstablished, transfer.get(), {}, false);
        // The callback carries a plain pointer because the list owns the transfer. A shared
        // pointer held by the transfer's own callback would keep it alive for good.
        QRDCCSend* raw = transfer.get();
        raw->run([this, raw] {
            std::shared_ptr<QRDCCSend> ended;
            {
                QMutexLocker lock(&m_mutex);
                ended = takeEnded(m_transfers, raw);
            }
            // Null means the transfer was already taken out, so its end is handled at most once.
            if (!ended)
                return;
            // Joined while ended still holds the object: it may be the last reference, and the
            // transfer must not be destroyed under a running thread.
            ended->waitForThread();
            retire(ended.get());
        });
    }), Qt::QueuedConnection);
}

void QRDCCController::runningDCCChat(std::shared_ptr<QRDCCChat> chat)
{
    if (!chat)
        return;
    // The queued call holds its own reference, so the chat survives until the main thread gets to
    // it even if the caller drops theirs. Until then chats() does not list it.
    QMetaObject::invokeMethod(this, QuorThread::handedOver([this, chat] {
        {
            QMutexLocker lock(&m_mutex);
            m_chats.append(chat);
        }
        QuorConnectionController::addContextToSharedRegistry(chat.get());
        QRDCCChat* raw = chat.get();
        const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        // Both the general log switch and the one for DCC chats must be on. The choice is made
        // once per chat, so a later change of preference does not affect one already started.
        const bool log = preferences->enableLogs() && preferences->dccChatLog();
        raw->run([this, raw] {
            std::shared_ptr<QRDCCChat> ended;
            {
                QMutexLocker lock(&m_mutex);
                ended = takeEnded(m_chats, raw);
            }
            if (!ended)
                return;
            ended->waitForThread();
            // Capturing ended by reference works because retire() calls the function before it
            // returns.
            retire(ended.get(), [&ended] { ended->setLog(false); });
        });
        // The log is named after the chat, which has its name once it runs.
        if (log)
            raw->setLog(true);
    }), Qt::QueuedConnection);
}

QList<std::shared_ptr<QRDCCSend>> QRDCCController::transfers() const
{
    // The copy is made before the lock is released, and each entry holds a reference. A transfer
    // in the result may therefore already have ended by the time the caller looks at it.
    QMutexLocker lock(&m_mutex);
    return m_transfers;
}

QList<std::shared_ptr<QRDCCChat>> QRDCCController::chats() const
{
    QMutexLocker lock(&m_mutex);
    return m_chats;
}

std::shared_ptr<QRDCCSend> QRDCCController::transferFor(const QRContext* context) const
{
    // The context is compared by address and never dereferenced, so a pointer to one that has
    // already gone can be passed. Null matches nothing, as null transfers are refused at the
    // start.
    QMutexLocker lock(&m_mutex);
    for (const std::shared_ptr<QRDCCSend>& transfer : m_transfers)
        if (transfer.get() == context)
            return transfer;
    return nullptr;
}

std::shared_ptr<QRDCCChat> QRDCCController::chatFor(const QRContext* context) const
{
    QMutexLocker lock(&m_mutex);
    for (const std::shared_ptr<QRDCCChat>& chat : m_chats)
        if (chat.get() == context)
            return chat;
    return nullptr;
}

void QRDCCController::closeAllAndWait()
{
    m_audioChats.shutdown();
    // Transfers queued to start are started first, so none is left behind.
    QCoreApplication::sendPostedEvents(this);
    // Taken after the queued starts have run, so those are included. The copies also keep the
    // objects alive through the waits below, whatever leaves the lists meanwhile.
    const QList<std::shared_ptr<QRDCCSend>> running = transfers();
    const QList<std::shared_ptr<QRDCCChat>> talking = chats();
    // Everything is told to close before anything is waited for, so the threads wind down side by
    // side: three that need a second each take about one second, not three.
    for (const std::shared_ptr<QRDCCSend>& transfer : running)
        transfer->closeConnection();
    for (const std::shared_ptr<QRDCCChat>& chat : talking)
        chat->closeConnection();
    for (const std::shared_ptr<QRDCCSend>& transfer : running)
        transfer->waitForThread();
    for (const std::shared_ptr<QRDCCChat>& chat : talking)
        chat->waitForThread();
    // The ends of the threads reach the main thread as events: let them arrive.
    QCoreApplication::sendPostedEvents();
    // Locked only now because the end callbacks delivered just above take the same lock. What is
    // cleared here was still waiting for an answer and never got a thread.
    QMutexLocker lock(&m_mutex);
    m_pending.clear();
    m_pendingChats.clear();
    m_waitingPrompts.clear();
}

QList<std::shared_ptr<IRCDCCTransfer>> QRDCCController::openTransfers() const
{
    QList<std::shared_ptr<IRCDCCTransfer>> handles;
    for (const std::shared_ptr<QRDCCSend>& transfer : transfers())
        handles.append(std::make_shared<ResumeHandle>(transfer));
    return handles;
}

// --- Scripts -----------------------------------------------------------------------------------------

bool QRDCCController::closeChat(QRContext* context)
{
    const std::shared_ptr<QRDCCChat> chat = chatFor(context);
    // False when the context is not a running chat; otherwise the request is handed to the chat's
    // thread, and true does not mean it has closed yet.
    return chat && chat->closeConnection();
}

std::optional<QRDCCContextState> QRDCCController::dccContextState(const QRContext* context) const
{
    // Chats are looked up first, then transfers; a context that is neither gives nullopt. The
    // fields are read one after another while the thread runs, so they need not all belong to the
    // same instant.
    if (const std::shared_ptr<QRDCCChat> chat = chatFor(context)) {
        QRDCCContextState state;
        state.isChat = true;
        state.remoteNickname = chat->remoteNickname();
        state.remoteIPAddress = chat->remoteIPAddress();
        state.ircConnection = chat->ircConnection();
        state.isConnected = chat->isConnected();
        state.usingSSL = chat->usingSSL();
        return state;
    }
    for (const std::shared_ptr<QRDCCSend>& transfer : transfers()) {
        if (transfer.get() != context)
            continue;
        // The byte total includes the part a resume skipped: a receive resumed at 1000 that has
        // since moved 500 bytes reports 1500 in bytesRead, while bytesWrite keeps its default.
        QRDCCContextState state;
        state.remoteNickname = transfer->remoteNickname();
        state.remoteIPAddress = transfer->remoteIPAddress();
        state.fileName = transfer->fileName();
        state.fileSize = transfer->fileSize();
        state.usesForSend = transfer->usesForSend();
        state.turboDCC = transfer->turboDCC();
        state.resume = transfer->resume();
        state.averageSpeed = transfer->averageSpeed();
        state.ircConnection = transfer->ircConnection();
        (transfer->usesForSend() ? state.bytesWrite : state.bytesRead) = transfer->resumePosition() + transfer->bytesMoved();
        state.isConnected = transfer->isConnected();
        state.usingSSL = transfer->usingSSL();
        return state;
    }
    return std::nullopt;
}

bool QRDCCController::runTransfer(const QRDCCTransferRequest& request, QString* error)
{
    std::shared_ptr<QRDCCSend> transfer = QRDCCContexts::make<QRDCCSend>(request.port, request.useSSL);
    applyRequest(*transfer, request);
    transfer->setFileName(request.file);
    transfer->setFileSize(request.fileSize);
    transfer->setBufferSize(request.bufferSize);
    transfer->setTurboDCC(request.turbo);
    transfer->setUsesForSend(request.usesForSend);
    transfer->setDCCType(request.usesForSend ? QStringLiteral("SEND") : QStringLiteral("RECV"));
    // Checked after the name and size are set, and just for receives. On failure the transfer is
    // dropped without having run, and the caller gets false with an empty error text.
    if (!request.usesForSend && !transfer->checkFile()) {
        if (error)
            error->clear();
        return false;
    }
    runningDCCRequest(transfer);
    // True means the start has been queued, not that a peer was reached.
    return true;
}

bool QRDCCController::runChat(const QRDCCTransferRequest& request, QString* error)
{
    // A listening chat that negotiates writes its offer through the IRC connection, so it cannot
    // do without one. A chat that connects, or listens without negotiating, passes with a null
    // connection.
    if (request.passive && request.negotiation && !request.connection) {
        if (error)
            *error = QStringLiteral("A DCC chat offer needs a registered IRC connection");
        return false;
    }
    std::shared_ptr<QRDCCChat> chat = QRDCCContexts::make<QRDCCChat>(request.port, request.useSSL);
    applyRequest(*chat, request);
    // A chat has no file direction, so the flag simply follows which side listens.
    chat->setUsesForSend(request.passive);
    runningDCCChat(chat);
    return true;
}

bool QRDCCController::runAudioChat(const QRDCCTransferRequest& request, const QRDCCAudioFormatRequest& format, bool window,
                                   QString* error)
{
    // The chats and their windows live on the main thread.
    if (QThread::currentThread() != thread()) {
        // The error pointer is not passed on, because the caller may have returned before the
        // queued call runs; request and format are copied for the same reason. True here means
        // handed over, and a later failure does not reach the caller.
        QMetaObject::invokeMethod(
            this, QuorThread::handedOver([this, request, format, window] { m_audioChats.run(request, format, window, nullptr); }),
            Qt::QueuedConnection);
        return true;
    }
    return m_audioChats.run(request, format, window, error);
}

bool QRDCCController::isChat(const QRContext* context) const { return chatFor(context) != nullptr; }

bool QRDCCController::chatIsConnected(const QRContext* context) const
{
    const std::shared_ptr<QRDCCChat> chat = chatFor(context);
    return chat && chat->isConnected();
}

bool QRDCCController::sendChatMessage(QRContext* context, const QString& text)
{
    const std::shared_ptr<QRDCCChat> chat = chatFor(context);
    // False covers both a context that is not a running chat and a chat without a connection. True
    // means the text was accepted for the chat's thread, or was empty, not that the peer has it.
    return chat && chat->sendMessage(text);
}

bool QRDCCController::shareFile(const QString& name, const QString& path, quint64 size, const QString& userMask,
                                double timeout)
{
    return QRSharedFileManager::defaultSFManager()->addSharedFile(name, path, size, userMask, timeout);
}
