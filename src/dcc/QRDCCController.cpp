#include "QRDCCController.h"

#include "IRCConnection.h"
#include "QRDCCChat.h"
#include "NotificationCenter.h"
#include "QRDCCSend.h"
#include "QRDCCWire.h"
#include "QRMessage.h"
#include "QRNetUtils.h"
#include "QRSharedFileManager.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <functional>

namespace {

std::atomic<QRDCCController*> s_controller{nullptr};

const QString DCCConnectionDidClose = QStringLiteral("DCCConnectionDidClose");
const QString DCCConnectionDidEstablished = QStringLiteral("DCCConnectionDidEstablished");

QString refusal(const char* offer)
{
    return QStringLiteral("Sorry, your DCC %1 request can't be satisfied: ").arg(QLatin1String(offer));
}

// A line of the connection's window (an offer line).
void offerLine(IRCConnection* connection, const QString& text) { connection->postMessage(text, QString(), 8, connection, false); }

// A line with no target context (a console line).
void consoleLine(const QString& text)
{
    if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, QString(), 8, {}))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, nullptr, {}, false,
                                                              std::move(message));
}

// Tells the sender that its offer was refused (a CTCP reply "DCC REJECT"), so that its side ends
// the offer instead of waiting for a connection that never comes.
void rejectOffer(IRCConnection* connection, const QString& nick, const QString& type, const QString& argument)
{
    if (connection && !nick.isEmpty())
        connection->sendCommand(QRDCCWire::ctcpReplyLine(nick, QRDCCWire::rejectReply(type, argument)), false);
}

// Why an offer to connect to address and port cannot be taken (empty: it can): ports below 1024
// belong to the system, and the address 0 names no host (connecting to it reaches this machine).
QString unusableEndpoint(const QString& what, const QString& nick, const QString& address, const QString& portText)
{
    bool numeric = false;
    const qlonglong port = portText.toLongLong(&numeric);
    if (!numeric || port < 1024 || port > 65535)
        return QStringLiteral("The %1 offer from %2 names no usable port (%3): it was not taken").arg(what, nick, portText);
    if (address == QLatin1String("0.0.0.0"))
        return QStringLiteral("The %1 offer from %2 names no usable address (%3): it was not taken").arg(what, nick, address);
    return QString();
}

QString userHostPart(const QString& source)
{
    const qsizetype bang = source.indexOf(u'!');
    return bang >= 0 ? source.mid(bang + 1) : QString();
}

// The transfer as the resume handshake sees it; holds it while the request is handled.
class ResumeHandle : public IRCDCCTransfer {
public:
    explicit ResumeHandle(std::shared_ptr<QRDCCSend> transfer) : m_transfer(std::move(transfer)) {}
    bool resumeAcceptedForFile(const QString& file, quint16 port) override
    {
        return m_transfer->resumeAcceptedForFile(file, port);
    }
    bool doResumeForFile(const QString& file, quint64 position, quint16 port) override
    {
        return m_transfer->doResumeForFile(file, position, port);
    }

private:
    std::shared_ptr<QRDCCSend> m_transfer;
};

// Transfers and chats are contexts: they are destroyed on the main thread.
template <typename Context>
std::shared_ptr<Context> makeContext(int port, bool useSSL)
{
    Context* context = new Context(port, useSSL);
    if (QThread::currentThread() != qApp->thread())
        context->moveToThread(qApp->thread());
    return std::shared_ptr<Context>(context, [](Context* object) {
        if (QThread::currentThread() == qApp->thread())
            delete object;
        else
            object->deleteLater();
    });
}

// The own side of a transfer or chat that answers an offer on connection, and the peer's nick.
template <typename Context>
void setOwnSide(Context& context, IRCConnection* connection, const QString& nick)
{
    context.setIRCConnection(connection);
    context.setNickname(connection->nickname());
    context.setIPAddress(QRDCCController::ownAddress(connection));
    context.setRemoteNickname(nick);
}

// What a DCC command asks of a transfer and a chat alike.
template <typename Context>
void applyRequest(Context& context, const QRDCCTransferRequest& request)
{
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
    if (beforeTelling)
        beforeTelling();
    NotificationCenter::defaultCenter()->postOnMainThread(DCCConnectionDidClose, context, {}, false);
}

// The file name of an offer or a request: its last path component.
QString lastComponent(const QString& field) { return field.mid(field.lastIndexOf(u'/') + 1); }

// A transfer that sends a shared file a peer asked for: listening for a GET (passive), connecting
// to the peer for a RECV.
std::shared_ptr<QRDCCSend> sharedFileSender(IRCConnection* connection, const QString& nick, const QString& path,
                                            quint64 size, int port, const QString& remoteAddress, bool passive,
                                            bool turbo, bool useSSL)
{
    std::shared_ptr<QRDCCSend> transfer = makeContext<QRDCCSend>(port, useSSL);
    setOwnSide(*transfer, connection, nick);
    transfer->setRemoteIPAddress(remoteAddress);
    transfer->setFileName(path);
    transfer->setFileSize(size);
    transfer->setTurboDCC(turbo);
    transfer->setNegotiation(true);
    transfer->setIsPassive(passive);
    transfer->setUsesForSend(true);
    transfer->setDCCType(QStringLiteral("SEND"));
    return transfer;
}

} // namespace

QRDCCController::QRDCCController() = default;

QRDCCController::~QRDCCController()
{
    closeAllAndWait();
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
    const QString resolved = QRNetUtils::IPAddressFromName(address);
    return resolved.isEmpty() ? address : resolved;
}

void QRDCCController::runningDCCRequest(std::shared_ptr<QRDCCSend> transfer)
{
    if (!transfer)
        return;
    QMetaObject::invokeMethod(this, [this, transfer] {
        {
            QMutexLocker lock(&m_mutex);
            m_transfers.append(transfer);
        }
        QuorConnectionController::addContextToSharedRegistry(transfer.get());
        NotificationCenter::defaultCenter()->postOnMainThread(DCCConnectionDidEstablished, transfer.get(), {}, false);
        QRDCCSend* raw = transfer.get();
        raw->run([this, raw] {
            std::shared_ptr<QRDCCSend> ended;
            {
                QMutexLocker lock(&m_mutex);
                ended = takeEnded(m_transfers, raw);
            }
            if (!ended)
                return;
            ended->waitForThread();
            retire(ended.get());
        });
    }, Qt::QueuedConnection);
}

void QRDCCController::runningDCCChat(std::shared_ptr<QRDCCChat> chat)
{
    if (!chat)
        return;
    QMetaObject::invokeMethod(this, [this, chat] {
        {
            QMutexLocker lock(&m_mutex);
            m_chats.append(chat);
        }
        QuorConnectionController::addContextToSharedRegistry(chat.get());
        QRDCCChat* raw = chat.get();
        const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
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
            retire(ended.get(), [&ended] { ended->setLog(false); });
        });
        // The log is named after the chat, which has its name once it runs.
        if (log)
            raw->setLog(true);
    }, Qt::QueuedConnection);
}

QList<std::shared_ptr<QRDCCSend>> QRDCCController::transfers() const
{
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
    const QList<std::shared_ptr<QRDCCSend>> running = transfers();
    const QList<std::shared_ptr<QRDCCChat>> talking = chats();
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
    QMutexLocker lock(&m_mutex);
    m_pending.clear();
    m_pendingChats.clear();
}

// --- Offers ----------------------------------------------------------------------------------------

int QRDCCController::holdForPrompt(std::shared_ptr<QRDCCSend> transfer)
{
    QMutexLocker lock(&m_mutex);
    const int number = m_nextPending++;
    m_pending.insert(number, std::move(transfer));
    return number;
}

std::shared_ptr<QRDCCSend> QRDCCController::prepareReceive(IRCConnection* connection, const QString& source, int port,
                                                           bool useSSL, const QString& offered, quint64 size, bool turbo,
                                                           bool passive, bool negotiation)
{
    std::shared_ptr<QRDCCSend> transfer = makeContext<QRDCCSend>(port, useSSL);
    setOwnSide(*transfer, connection, QuorExtension::nickPart(source));
    // The offered name is kept for the handshake; the file lands under a safe form of it in the
    // receive folder (checkFile).
    transfer->setFileName(offered.isEmpty() ? QStringLiteral("dccrecvfilename") : offered);
    transfer->setFileSize(size);
    transfer->setTurboDCC(turbo);
    transfer->setNegotiation(negotiation);
    transfer->setIsPassive(passive);
    transfer->setUsesForSend(false);
    transfer->setDCCType(QStringLiteral("RECV"));
    return transfer;
}

void QRDCCController::takeOrAsk(IRCConnection* connection, std::shared_ptr<QRDCCSend> transfer, const QString& offerType,
                                const QString& source, const QString& offered, bool turbo, bool useSSL,
                                const QVariantMap& sheet)
{
    if (QuorPreferences::sharedPreferences()->autoAcceptDCCRecv()) {
        consoleLine(QStringLiteral("Auto-accepting DCC %1%2%3 request from %4 for file %5")
                        .arg(turbo ? QStringLiteral("T") : QString(), useSSL ? QStringLiteral("S") : QString(), offerType,
                             source, offered));
        if (transfer->checkFile())
            runningDCCRequest(transfer);
        return;
    }
    QVariantMap asked = sheet;
    asked.insert(QStringLiteral("DefAnswer"), QStringLiteral("Accept"));
    asked.insert(QStringLiteral("AltAnswer"), QStringLiteral("Refuse"));
    asked.insert(QStringLiteral("DCCConnection"), holdForPrompt(std::move(transfer)));
    connection->postSheet(asked);
}

void QRDCCController::eventDCCCHAT(IRCConnection* connection, const QStringList& args, const QString& source, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.size() < 3) {
        connection->sendCTCPERRMSG(refusal("CHAT") + QStringLiteral("Insufficient parameters"), nick);
        return;
    }
    const QString address = QRDCCWire::addressFromField(args.at(1));
    const QString portText = QRDCCWire::trimmedField(args.at(2));
    offerLine(connection, QStringLiteral("DCC Chat offer from %1@%2:%3").arg(nick, address, portText));
    const int port = QRDCCWire::portFromField(args.at(2));
    if (const QString why = unusableEndpoint(QStringLiteral("DCC Chat"), nick, address, portText); !why.isEmpty()) {
        offerLine(connection, why);
        rejectOffer(connection, nick, QStringLiteral("CHAT"), QStringLiteral("chat"));
        return;
    }
    std::shared_ptr<QRDCCChat> chat = makeContext<QRDCCChat>(port, useSSL);
    setOwnSide(*chat, connection, nick);
    chat->setRemoteIPAddress(address);
    chat->setNegotiation(true);
    chat->setIsPassive(false);
    chat->setUsesForSend(false);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    if (preferences->autoAcceptDCCChat()) {
        consoleLine(QStringLiteral("Auto-accepting DCC CHAT request from %1").arg(source));
        runningDCCChat(chat);
        return;
    }
    int number = 0;
    {
        QMutexLocker lock(&m_mutex);
        number = m_nextPending++;
        m_pendingChats.insert(number, chat);
    }
    connection->postSheet({{QStringLiteral("Code"), 1008},
                           {QStringLiteral("Title"), QStringLiteral("Chat DCC offering")},
                           {QStringLiteral("Message"), QStringLiteral("%1 offer you the DCC Chat!").arg(nick)},
                           {QStringLiteral("DefAnswer"), QStringLiteral("Accept")},
                           {QStringLiteral("AltAnswer"), QStringLiteral("Refuse")},
                           {QStringLiteral("DCCConnection"), number}});
}

void QRDCCController::eventDCCAUDIOSTREAM(IRCConnection* connection, const QStringList& args, const QString& source)
{
    m_audioChats.offer(connection, args, source);
}

void QRDCCController::eventDCCSEND(IRCConnection* connection, const QStringList& args, const QString& source,
                                   bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.size() < 4) {
        connection->sendCTCPERRMSG(refusal("SEND") + QStringLiteral("Insufficient parameters"), nick);
        return;
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QString offered = lastComponent(args.at(0));
    const QString address = QRDCCWire::addressFromField(args.at(1));
    const QString portText = QRDCCWire::trimmedField(args.at(2));
    const QString sizeText = QRDCCWire::trimmedField(args.at(3));
    if (preferences->dccFileTypesEnabled() && preferences->fileNameMatchDCCFileTypes(offered)) {
        offerLine(connection, QStringLiteral("DCC Send offer from %1@%2 file %3, rejected!").arg(nick, address, offered));
        rejectOffer(connection, nick, QStringLiteral("SEND"), offered);
        return;
    }
    offerLine(connection, QStringLiteral("DCC Send offer from %1@%2:%3 file %4 size %5 bytes")
                              .arg(nick, address, portText, offered, sizeText));
    const int port = portText.toInt();
    // A port of 0 or less asks this side to listen (the peer connects); any other must be one to
    // connect to.
    if (const QString why = unusableEndpoint(QStringLiteral("DCC Send"), nick, address, portText);
        portText.toLongLong() > 0 && !why.isEmpty()) {
        offerLine(connection, why);
        rejectOffer(connection, nick, QStringLiteral("SEND"), offered);
        return;
    }
    std::shared_ptr<QRDCCSend> transfer = prepareReceive(connection, source, port, useSSL, offered,
                                                         QRDCCWire::sizeFromField(sizeText).value_or(0), turbo, port <= 0, false);
    transfer->setRemoteIPAddress(address);
    takeOrAsk(connection, std::move(transfer), QStringLiteral("SEND"), source, offered, turbo, useSSL,
              {{QStringLiteral("Code"), 1009},
               {QStringLiteral("Title"), QStringLiteral("DCC Send offering")},
               {QStringLiteral("Message"), QStringLiteral("%1 offer you the file %2?\n\nRemote Address: %3\nRemote Port: %4")
                                               .arg(nick, offered, address, portText)}});
}

void QRDCCController::eventDCCRSEND(IRCConnection* connection, const QStringList& args, const QString& source,
                                    bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.isEmpty()) {
        connection->sendCTCPERRMSG(refusal("RSEND") + QStringLiteral("Insufficient parameters"), nick);
        return;
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QString offered = lastComponent(args.at(0));
    if (preferences->dccFileTypesEnabled() && preferences->fileNameMatchDCCFileTypes(offered)) {
        offerLine(connection, QStringLiteral("DCC Reverse Send offer from %1 file %2, rejected!").arg(nick, offered));
        rejectOffer(connection, nick, QStringLiteral("RSEND"), offered);
        return;
    }
    std::optional<quint64> size;
    if (args.size() >= 2)
        size = QRDCCWire::sizeFromField(args.at(1));
    if (!size)
        offerLine(connection, QStringLiteral("The above request is broken: The second parameter should be the file "
                                             "size but does not appear to be a number; trying to continue"));
    std::shared_ptr<QRDCCSend> transfer = prepareReceive(connection, source, 0, useSSL, offered, size.value_or(0), turbo, true, true);
    const QString sizeShown = size.value_or(0) == 0 ? QStringLiteral("unknown") : QString::number(*size);
    takeOrAsk(connection, std::move(transfer), QStringLiteral("RSEND"), source, offered, turbo, useSSL,
              {{QStringLiteral("Code"), 1010},
               {QStringLiteral("Title"), QStringLiteral("DCC Reverse Send offering")},
               {QStringLiteral("Message"), QStringLiteral("%1 wants to send you the file '%2', %3 bytes large.\nYou will be the "
                                                          "passive side of the connection.")
                                               .arg(nick, offered, sizeShown)}});
}

void QRDCCController::eventDCCGET(IRCConnection* connection, const QStringList& args, const QString& source,
                                  bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.isEmpty()) {
        connection->sendCTCPERRMSG(refusal("GET") + QStringLiteral("Insufficient parameters"), nick);
        return;
    }
    const QString name = lastComponent(args.at(0));
    const QString sizeText = args.size() >= 2 ? QRDCCWire::trimmedField(args.at(1)) : QString();
    const quint64 size = sizeText.isEmpty() ? 0 : QRDCCWire::sizeFromField(sizeText).value_or(0);
    const std::optional<QRSharedFile> shared = QRSharedFileManager::defaultSFManager()->sharedFileWithName(name, source, size);
    // The share is checked again now: the file may have gone or been replaced by a link.
    const QFileInfo info(shared ? shared->filePath() : QString());
    if (!shared || info.isSymLink() || !info.isFile()) {
        connection->sendCTCPERRMSG(refusal("GET")
                                       + QStringLiteral("No file offer named '%1' (with size %2) available for %3 [%4]")
                                             .arg(name, args.size() >= 2 ? args.at(1) : QStringLiteral("any"), nick,
                                                  userHostPart(source)),
                                   nick);
        return;
    }
    std::shared_ptr<QRDCCSend> transfer = sharedFileSender(connection, nick, shared->filePath(),
                                                           size != 0 ? size : quint64(info.size()), 0, QString(), true,
                                                           turbo, useSSL);
    offerLine(connection, QStringLiteral("Accepting file request from %1 [%2] for '%3' (real file: %4)")
                              .arg(nick, userHostPart(source), shared->name(), shared->filePath()));
    runningDCCRequest(transfer);
}

void QRDCCController::eventDCCRECV(IRCConnection* connection, const QStringList& args, const QString& source,
                                   bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.size() < 3) {
        connection->sendCTCPERRMSG(refusal("RECV") + QStringLiteral("Insufficient parameters"), nick);
        return;
    }
    const QString name = lastComponent(args.at(0));
    const QString address = QRDCCWire::addressFromField(args.at(1));
    const int port = QRDCCWire::portFromField(args.at(2));
    const quint64 position = args.size() > 3 ? QRDCCWire::sizeFromField(args.at(3)).value_or(0) : 0;
    const std::optional<QRSharedFile> shared = QRSharedFileManager::defaultSFManager()->sharedFileWithName(name, source, 0);
    const QFileInfo info(shared ? shared->filePath() : QString());
    if (!shared || info.isSymLink() || !info.isFile()) {
        consoleLine(QStringLiteral("%1 is ready to receive the file \"%2\"").arg(nick, name));
        consoleLine(QStringLiteral("The remote client is listening on address %1 and port %2").arg(address).arg(port));
        const QString options = useSSL ? (turbo ? QStringLiteral("-s -t -c") : QStringLiteral("-s -c"))
                                       : (turbo ? QStringLiteral("-t -c") : QStringLiteral("-c"));
        consoleLine(QStringLiteral("Use %1/dcc.send %2 -i=%3 -p=%4 %5%1 to send the file")
                        .arg(QChar(2))
                        .arg(options, address)
                        .arg(port)
                        .arg(nick));
        return;
    }
    if (const QString why = unusableEndpoint(QStringLiteral("DCC Recv"), nick, address, QRDCCWire::trimmedField(args.at(2)));
        !why.isEmpty()) {
        offerLine(connection, why);
        return;
    }
    if (position > shared->fileSize()) {
        connection->sendCTCPERRMSG(
            refusal("RECV") + QStringLiteral("Invalid RECV request: Position %1 is larger than file size").arg(position), nick);
        return;
    }
    runningDCCRequest(sharedFileSender(connection, nick, shared->filePath(), shared->fileSize(), port, address, false,
                                       turbo, useSSL));
}

QList<std::shared_ptr<IRCDCCTransfer>> QRDCCController::openTransfers() const
{
    QList<std::shared_ptr<IRCDCCTransfer>> handles;
    for (const std::shared_ptr<QRDCCSend>& transfer : transfers())
        handles.append(std::make_shared<ResumeHandle>(transfer));
    return handles;
}

void QRDCCController::offerAnswered(IRCConnection*, int returnCode, const QVariantMap& sheet)
{
    if (sheet.value(QStringLiteral("Code")).toInt() == QRDCCAudioChats::OfferSheetCode) {
        const int number = sheet.value(QStringLiteral("DCCConnection")).toInt();
        QMetaObject::invokeMethod(this, [this, number, returnCode] { m_audioChats.offerAnswered(number, returnCode == 1); },
                                  Qt::QueuedConnection);
        return;
    }
    std::shared_ptr<QRDCCSend> transfer;
    std::shared_ptr<QRDCCChat> chat;
    {
        QMutexLocker lock(&m_mutex);
        const int number = sheet.value(QStringLiteral("DCCConnection")).toInt();
        transfer = m_pending.take(number);
        chat = m_pendingChats.take(number);
    }
    if (chat && returnCode == 1) {
        runningDCCChat(chat);
        return;
    }
    if (chat) {
        rejectOffer(chat->ircConnection(), chat->remoteNickname(), QStringLiteral("CHAT"), QStringLiteral("chat"));
        return;
    }
    if (!transfer || transfer->usesForSend())
        return;
    // What comes after an accepted offer (the question about an existing file, say) is asked
    // once the offer's own prompt has gone.
    QMetaObject::invokeMethod(
        this,
        [this, transfer, returnCode] {
            if (returnCode == 1 && transfer->checkFile()) {
                runningDCCRequest(transfer);
                return;
            }
            // Refused, or no place to store it: the sender's offer ends too.
            rejectOffer(transfer->ircConnection(), transfer->remoteNickname(),
                        transfer->negotiation() ? QStringLiteral("RSEND") : QStringLiteral("SEND"),
                        transfer->offeredFileName());
        },
        Qt::QueuedConnection);
}

bool QRDCCController::offerRejected(IRCConnection* connection, const QString& source, const QString& type,
                                    const QString& argument)
{
    const QString nick = QuorExtension::nickPart(source);
    const bool isChat = type.compare(QLatin1String("CHAT"), Qt::CaseInsensitive) == 0;
    if (isChat) {
        for (const std::shared_ptr<QRDCCChat>& chat : chats()) {
            if (chat->ircConnection() == connection && chat->isListen()
                && chat->remoteNickname().compare(nick, Qt::CaseInsensitive) == 0) {
                offerLine(connection, QStringLiteral("%1 refused the DCC Chat").arg(nick));
                chat->closeConnection();
                return true;
            }
        }
        return false;
    }
    // The refusal names the file as it was offered; irssi calls its side of a SEND a GET.
    QString name = argument.trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    for (const std::shared_ptr<QRDCCSend>& transfer : transfers()) {
        if (transfer->ircConnection() == connection && transfer->usesForSend() && !transfer->isConnected()
            && !transfer->refused() && transfer->remoteNickname().compare(nick, Qt::CaseInsensitive) == 0
            && QRDCCWire::sameOfferedName(name, QRDCCWire::offeredName(transfer->fileName()))) {
            transfer->refuse();
            return true;
        }
    }
    return false;
}

// --- Scripts -----------------------------------------------------------------------------------------

bool QRDCCController::closeChat(QRContext* context)
{
    const std::shared_ptr<QRDCCChat> chat = chatFor(context);
    return chat && chat->closeConnection();
}

std::optional<QRDCCContextState> QRDCCController::dccContextState(const QRContext* context) const
{
    if (const std::shared_ptr<QRDCCChat> chat = chatFor(context)) {
        QRDCCContextState state;
        state.isChat = true;
        state.remoteNickname = chat->remoteNickname();
        state.remoteIPAddress = chat->remoteIPAddress();
        state.isConnected = chat->isConnected();
        state.usingSSL = chat->usingSSL();
        return state;
    }
    for (const std::shared_ptr<QRDCCSend>& transfer : transfers()) {
        if (transfer.get() != context)
            continue;
        QRDCCContextState state;
        state.remoteNickname = transfer->remoteNickname();
        state.remoteIPAddress = transfer->remoteIPAddress();
        state.fileName = transfer->fileName();
        state.fileSize = transfer->fileSize();
        state.usesForSend = transfer->usesForSend();
        state.turboDCC = transfer->turboDCC();
        state.resume = transfer->resume();
        state.averageSpeed = transfer->averageSpeed();
        (transfer->usesForSend() ? state.bytesWrite : state.bytesRead) = transfer->resumePosition() + transfer->bytesMoved();
        state.isConnected = transfer->isConnected();
        state.usingSSL = transfer->usingSSL();
        return state;
    }
    return std::nullopt;
}

bool QRDCCController::runTransfer(const QRDCCTransferRequest& request, QString* error)
{
    std::shared_ptr<QRDCCSend> transfer = makeContext<QRDCCSend>(request.port, request.useSSL);
    applyRequest(*transfer, request);
    transfer->setFileName(request.file);
    transfer->setFileSize(request.fileSize);
    transfer->setBufferSize(request.bufferSize);
    transfer->setTurboDCC(request.turbo);
    transfer->setUsesForSend(request.usesForSend);
    transfer->setDCCType(request.usesForSend ? QStringLiteral("SEND") : QStringLiteral("RECV"));
    if (!request.usesForSend && !transfer->checkFile()) {
        if (error)
            error->clear();
        return false;
    }
    runningDCCRequest(transfer);
    return true;
}

bool QRDCCController::runChat(const QRDCCTransferRequest& request, QString* error)
{
    if (request.passive && request.negotiation && !request.connection) {
        if (error)
            *error = QStringLiteral("A DCC chat offer needs a registered IRC connection");
        return false;
    }
    std::shared_ptr<QRDCCChat> chat = makeContext<QRDCCChat>(request.port, request.useSSL);
    applyRequest(*chat, request);
    chat->setUsesForSend(request.passive);
    runningDCCChat(chat);
    return true;
}

bool QRDCCController::runAudioChat(const QRDCCTransferRequest& request, const QRDCCAudioFormatRequest& format, bool window,
                                   QString* error)
{
    // The chats and their windows live on the main thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, request, format, window] { m_audioChats.run(request, format, window, nullptr); },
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
    return chat && chat->sendMessage(text);
}

bool QRDCCController::shareFile(const QString& name, const QString& path, quint64 size, const QString& userMask,
                                double timeout)
{
    return QRSharedFileManager::defaultSFManager()->addSharedFile(name, path, size, userMask, timeout);
}
