// The DCC offers of peers (SEND, RSEND, GET, RECV, CHAT) as the engine hands them over, the
// questions they put to the user, one at a time, and the answers to them; the refusals of peers.
#include "QRDCCController.h"

#include "IRCConnection.h"
#include "QRDCCChat.h"
#include "QRDCCContexts.h"
#include "QRDCCSend.h"
#include "QRDCCWire.h"
#include "QRSharedFileManager.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QFileInfo>

namespace {

// The text ends with ": ", so a caller appends the reason directly: refusal("GET") gives "Sorry,
// your DCC GET request can't be satisfied: ".
QString refusal(const char* offer)
{
    return QStringLiteral("Sorry, your DCC %1 request can't be satisfied: ").arg(QLatin1String(offer));
}

// The longest file name an offer's question shows whole; a longer one is cut in its middle, and
// the question holds the whole name as its tool tip.
constexpr int PromptNameCharacters = 60;

// A line of the connection's window (an offer line).
void offerLine(IRCConnection* connection, const QString& text)
{
    connection->postMessage(text, QString(), QRMessage::CTCP, connection, false);
}

// A console line: in the connection's window (or the channel shown on it), never in whatever
// happens to be shown (a DCC chat with someone else).
void consoleLine(IRCConnection* connection, const QString& text) { offerLine(connection, text); }

// Refuses an offer with a CTCP error text (the offer's refusal prefix and the reason).
void refuseWithError(IRCConnection* connection, const QString& nick, const QString& text)
{
    // With no connection or no nick there is nobody to answer, and the refusal is dropped
    // silently. On the connection's thread answerPeer may drop it too, once the nick has used up
    // its share of CTCP answers.
    if (connection && !nick.isEmpty())
        QRDCCEndpoint::answerPeer(connection, nick, QRDCCWire::ctcpLine(nick, QStringLiteral("ERRMSG ") + text));
}

// Tells the sender that its offer was refused (a CTCP reply "DCC REJECT"), so that its side ends
// the offer instead of waiting for a connection that never comes.
void rejectOffer(IRCConnection* connection, const QString& nick, const QString& type, const QString& argument)
{
    if (connection && !nick.isEmpty())
        QRDCCEndpoint::answerPeer(connection, nick, QRDCCWire::ctcpReplyLine(nick, QRDCCWire::rejectReply(type, argument)));
}

// Why an offer to connect to address and port cannot be taken (empty: it can): a port must be a
// number from 1024 to 65535 (those below belong to the system), and the address 0 names no host
// (connecting to it reaches this machine).
QString unusableEndpoint(const QString& what, const QString& nick, const QString& address, const QString& portText)
{
    // The port is tested before the address, so an offer wrong in both is reported for its port.
    // Callers rely on this test: an empty result means that contactPort(portText) holds a value,
    // which they then dereference without asking again.
    if (!QRDCCWire::contactPort(portText))
        return QStringLiteral("The %1 offer from %2 names no usable port (%3): it was not taken")
            .arg(what, nick, QRDCCWire::shownName(portText));
    if (address == QLatin1String("0.0.0.0"))
        return QStringLiteral("The %1 offer from %2 names no usable address (%3): it was not taken").arg(what, nick, address);
    return QString();
}

QString userHostPart(const QString& source)
{
    // Cuts at the first '!': "nick!user@host" gives "user@host". A source without '!' gives an
    // empty string.
    const qsizetype bang = source.indexOf(u'!');
    return bang >= 0 ? source.mid(bang + 1) : QString();
}

// The file name of an offer or a request: its last path component.
QString lastComponent(const QString& field) { return field.mid(field.lastIndexOf(u'/') + 1); }

// A transfer that sends a shared file a peer asked for: listening for a GET (passive), connecting
// to the peer for a RECV.
std::shared_ptr<QRDCCSend> sharedFileSender(IRCConnection* connection, const QString& nick, const QString& path,
                                            quint64 size, int port, const QString& remoteAddress, bool passive,
                                            bool turbo, bool useSSL)
{
    // eventDCCGET passes port 0, no remote address and passive set, as the peer will connect here;
    // eventDCCRECV passes the peer's port and address with passive clear, as this side connects.
    std::shared_ptr<QRDCCSend> transfer = QRDCCContexts::make<QRDCCSend>(port, useSSL);
    QRDCCContexts::setOwnSide(*transfer, connection, nick);
    transfer->setRemoteIPAddress(remoteAddress);
    // The whole path is stored, not the name the peer asked for. offerRejected therefore puts it
    // through QRDCCWire::offeredName before comparing it with the name in a refusal.
    transfer->setFileName(path);
    transfer->setFileSize(size);
    transfer->setTurboDCC(turbo);
    transfer->setNegotiation(true);
    transfer->setIsPassive(passive);
    // offerRejected reads this flag to tell a file going out from one coming in.
    transfer->setUsesForSend(true);
    transfer->setDCCType(QStringLiteral("SEND"));
    return transfer;
}

// A received name as a question shows it: cut when long, never able to turn the text around.
QString promptName(const QString& offered)
{
    // Hidden characters are removed before the cut, so they do not use up any of the characters
    // allowed. takeOrAsk repeats the same two steps to find out whether the name was cut; change
    // both together.
    return QRDCCWire::shownName(QRDCCWire::elidedName(QRDCCWire::withoutHidden(offered), PromptNameCharacters));
}

} // namespace

// --- Questions, one at a time ------------------------------------------------------------------------

void QRDCCController::askUser(IRCConnection* connection, const QVariantMap& sheet)
{
    {
        // Testing and setting m_promptOpen under one lock keeps two offers arriving together from
        // both finding the place free. The loser joins the queue, which promptDone empties from
        // the front, so questions appear in the order they came.
        QMutexLocker lock(&m_mutex);
        if (m_promptOpen) {
            // The guarded pointer turns null if the connection is destroyed during the wait. The
            // sheet still carries the offer's number then, which promptDone needs to let go of the
            // held transfer or chat.
            m_waitingPrompts.append({QPointer<IRCConnection>(connection), sheet});
            return;
        }
        m_promptOpen = true;
        m_promptConnection = connection;
    }
    // Both calls are made after the lock is released, since the answer to the sheet needs m_mutex
    // as well.
    watchPromptConnection(connection);
    connection->postSheet(sheet);
}

// The unique connection type keeps a single watch per connection however many questions it shows.
// The queued type makes promptConnectionGone run from this object's event loop, not in the middle
// of the connection's destruction.
void QRDCCController::watchPromptConnection(IRCConnection* connection)
{
    // A question whose connection goes away is answered by nobody: it no longer holds the others.
    connect(connection, &QObject::destroyed, this, &QRDCCController::promptConnectionGone,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

void QRDCCController::promptConnectionGone(QObject* connection)
{
    bool open = false;
    {
        QMutexLocker lock(&m_mutex);
        // The object is already destroyed when this runs, so its pointer is compared and not
        // followed. If the open question belongs to another connection, nothing happens here;
        // waiting questions of the lost connection are dropped when promptDone reaches them.
        open = m_promptOpen && m_promptConnection == connection;
    }
    if (open)
        promptDone();
}

// Ends the current question and shows the next one whose connection still exists. It loops because
// several waiting questions in a row may have lost theirs. It takes m_mutex itself, so it must be
// called without holding it.
void QRDCCController::promptDone()
{
    for (;;) {
        WaitingPrompt next;
        {
            QMutexLocker lock(&m_mutex);
            if (m_waitingPrompts.isEmpty()) {
                // The place is given up only when the queue is empty. While another question
                // follows, m_promptOpen stays true, so an offer arriving between two questions
                // queues up instead of overtaking those that wait.
                m_promptOpen = false;
                m_promptConnection = nullptr;
                return;
            }
            next = m_waitingPrompts.takeFirst();
            m_promptConnection = next.connection.data();
        }
        QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
        // A pointer that is still set is not enough: the connection must also be known to the
        // controller of connections. Where there is no such controller, the pointer alone decides.
        if (next.connection && (!registry || registry->contextExists(next.connection.data()))) {
            watchPromptConnection(next.connection.data());
            next.connection->postSheet(next.sheet);
            return;
        }
        // Its connection has gone, and the offer with it.
        QMutexLocker lock(&m_mutex);
        // Transfers and chats draw their numbers from the same counter, so a number is in one of
        // the two maps at most and the other removal does nothing. The loop then tries the next
        // question.
        const int number = next.sheet.value(QStringLiteral("DCCConnection")).toInt();
        m_pending.remove(number);
        m_pendingChats.remove(number);
    }
}

// --- Offers ----------------------------------------------------------------------------------------

int QRDCCController::holdForPrompt(std::shared_ptr<QRDCCSend> transfer)
{
    // Keeps the transfer alive while its question waits or is shown. The number returned travels
    // in the sheet as "DCCConnection", and offerAnswered takes the transfer out again by it.
    QMutexLocker lock(&m_mutex);
    const int number = m_nextPending++;
    m_pending.insert(number, std::move(transfer));
    return number;
}

std::shared_ptr<QRDCCSend> QRDCCController::prepareReceive(IRCConnection* connection, const QString& source, int port,
                                                           bool useSSL, const QString& offered, quint64 size, bool turbo,
                                                           bool passive, bool negotiation)
{
    // Shared by SEND and RSEND. An active SEND comes with a port and neither passive nor
    // negotiation, a passive SEND with port 0 and both, an RSEND always with port 0 and both.
    std::shared_ptr<QRDCCSend> transfer = QRDCCContexts::make<QRDCCSend>(port, useSSL);
    QRDCCContexts::setOwnSide(*transfer, connection, QuorExtension::nickPart(source));
    // The offered name is kept for the handshake; the file lands under a safe form of it in the
    // receive folder (checkFile).
    transfer->setFileName(offered.isEmpty() ? QStringLiteral("dccrecvfilename") : offered);
    // A size that was missing or could not be read arrives here as 0.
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
        // Turbo and SSL become letters before the type: both set with "SEND" shows "TSSEND",
        // neither shows "SEND". All values go into one arg call, which replaces in a single pass,
        // so a "%1" inside a file name stays as it is.
        consoleLine(connection, QStringLiteral("Auto-accepting DCC %1%2%3 request from %4 for file %5")
                        .arg(turbo ? QStringLiteral("T") : QString(), useSSL ? QStringLiteral("S") : QString(), offerType,
                             source, QRDCCWire::shownName(offered)));
        if (transfer->checkFile())
            runningDCCRequest(transfer);
        return;
    }
    QVariantMap asked = sheet;
    asked.insert(QStringLiteral("DefAnswer"), QStringLiteral("Accept"));
    asked.insert(QStringLiteral("AltAnswer"), QStringLiteral("Refuse"));
    // The transfer is moved into m_pending here and the local pointer is empty afterwards. It has
    // to be held before askUser posts the sheet, or an answer would find nothing under its number.
    asked.insert(QStringLiteral("DCCConnection"), holdForPrompt(std::move(transfer)));
    // The whole name, where the question shows it cut.
    const QString whole = QRDCCWire::withoutHidden(offered);
    // Compares the cut form with the whole name; they differ just when the question had to shorten
    // it. A short name gets no tool tip.
    if (QRDCCWire::elidedName(whole, PromptNameCharacters) != whole)
        asked.insert(QStringLiteral("ToolTip"), QRDCCWire::shownName(whole));
    askUser(connection, asked);
}

void QRDCCController::eventDCCCHAT(IRCConnection* connection, const QStringList& args, const QString& source, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    // The address is in args 1 and the port in args 2; args 0 is not read, but it still counts
    // towards the three required.
    if (args.size() < 3) {
        refuseWithError(connection, nick, refusal("CHAT") + QStringLiteral("Insufficient parameters"));
        return;
    }
    const QString address = QRDCCWire::addressFromField(args.at(1));
    const QString portText = QRDCCWire::trimmedField(args.at(2));
    offerLine(connection, QStringLiteral("DCC Chat offer from %1@%2:%3").arg(nick, address, QRDCCWire::shownName(portText)));
    // An unusable offer is reported to the user and also refused to the peer, with the same type
    // and argument that offerAnswered sends when the user says no.
    if (const QString why = unusableEndpoint(QStringLiteral("DCC Chat"), nick, address, portText); !why.isEmpty()) {
        offerLine(connection, why);
        rejectOffer(connection, nick, QStringLiteral("CHAT"), QStringLiteral("chat"));
        return;
    }
    // contactPort holds a value here, because unusableEndpoint has just accepted the same
    // portText.
    std::shared_ptr<QRDCCChat> chat = QRDCCContexts::make<QRDCCChat>(*QRDCCWire::contactPort(portText), useSSL);
    QRDCCContexts::setOwnSide(*chat, connection, nick);
    chat->setRemoteIPAddress(address);
    chat->setNegotiation(true);
    chat->setIsPassive(false);
    chat->setUsesForSend(false);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // An accepted chat starts at once. It gets no number, is not put in m_pendingChats and does
    // not wait for a question that is already open.
    if (preferences->autoAcceptDCCChat()) {
        consoleLine(connection, QStringLiteral("Auto-accepting DCC CHAT request from %1").arg(source));
        runningDCCChat(chat);
        return;
    }
    int number = 0;
    {
        // The number and the entry are made in one step under the lock, and before the question is
        // asked, so that offerAnswered can find the chat whenever the answer comes.
        QMutexLocker lock(&m_mutex);
        number = m_nextPending++;
        m_pendingChats.insert(number, chat);
    }
    askUser(connection, {{QStringLiteral("Code"), 1008},
                         {QStringLiteral("Title"), QStringLiteral("Chat DCC offering")},
                         {QStringLiteral("Message"), QStringLiteral("%1 offer you the DCC Chat!").arg(nick)},
                         {QStringLiteral("DefAnswer"), QStringLiteral("Accept")},
                         {QStringLiteral("AltAnswer"), QStringLiteral("Refuse")},
                         {QStringLiteral("DCCConnection"), number}});
}

void QRDCCController::eventDCCAUDIOSTREAM(IRCConnection* connection, const QStringList& args, const QString& source)
{
    // Voice chats keep their own offers. Their answers still come through offerAnswered, which
    // recognises them by the sheet's code and passes them back to m_audioChats.
    m_audioChats.offer(connection, args, source);
}

// Expects name, address, port and size, with an optional token as the fifth field. The offer
// passes the file type filter, then the endpoint test, and then goes to takeOrAsk, which accepts
// it or puts it to the user.
void QRDCCController::eventDCCSEND(IRCConnection* connection, const QStringList& args, const QString& source,
                                   bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.size() < 4) {
        refuseWithError(connection, nick, refusal("SEND") + QStringLiteral("Insufficient parameters"));
        return;
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // Any folders in front are dropped: "a/b.txt" becomes "b.txt". The filter, the question and
    // the refusals all use this shortened name.
    const QString offered = lastComponent(args.at(0));
    const QString address = QRDCCWire::addressFromField(args.at(1));
    const QString portText = QRDCCWire::trimmedField(args.at(2));
    const QString sizeText = QRDCCWire::trimmedField(args.at(3));
    const QString token = args.size() >= 5 ? QRDCCWire::trimmedField(args.at(4)) : QString();
    // A name that matches the user's file types is refused without a question, before the port is
    // looked at and even when offers are accepted automatically.
    if (preferences->dccFileTypesEnabled() && preferences->fileNameMatchDCCFileTypes(offered)) {
        offerLine(connection, QStringLiteral("DCC Send offer from %1@%2 file %3, rejected!")
                                  .arg(nick, address, QRDCCWire::shownName(offered)));
        rejectOffer(connection, nick, QStringLiteral("SEND"), offered);
        return;
    }
    offerLine(connection, QStringLiteral("DCC Send offer from %1@%2:%3 file %4 size %5 bytes")
                              .arg(nick, address, QRDCCWire::shownName(portText), QRDCCWire::shownName(offered),
                                   QRDCCWire::shownName(sizeText)));
    // A passive offer names port 0 and a token: this side listens and answers where. Any other
    // offer must name a port to connect to.
    const bool passive = portText == QLatin1String("0") && QRDCCWire::isPassiveToken(token);
    // Port "0" counts as passive only together with a token that passes isPassiveToken. Port 0
    // without one is tested like any other port.
    if (!passive) {
        if (const QString why = unusableEndpoint(QStringLiteral("DCC Send"), nick, address, portText); !why.isEmpty()) {
            offerLine(connection, why);
            rejectOffer(connection, nick, QStringLiteral("SEND"), offered);
            return;
        }
    }
    // The passive case must pick 0 without touching contactPort, since its port was not tested
    // above; otherwise the test guarantees a value. The last argument makes negotiation follow
    // passive.
    std::shared_ptr<QRDCCSend> transfer =
        prepareReceive(connection, source, passive ? 0 : *QRDCCWire::contactPort(portText), useSSL, offered,
                       QRDCCWire::sizeFromField(sizeText).value_or(0), turbo, passive, passive);
    transfer->setRemoteIPAddress(address);
    // The token must be set before the transfer is moved into takeOrAsk. offerAnswered also
    // depends on it: a negotiated receive with a token is refused as SEND, one without as RSEND.
    if (passive)
        transfer->setPassiveToken(token);
    takeOrAsk(connection, std::move(transfer), QStringLiteral("SEND"), source, offered, turbo, useSSL,
              {{QStringLiteral("Code"), 1009},
               {QStringLiteral("Title"), QStringLiteral("DCC Send offering")},
               {QStringLiteral("Message"), QStringLiteral("%1 offer you the file %2?\n\nRemote Address: %3\nRemote Port: %4")
                                               .arg(nick, promptName(offered), address, QRDCCWire::shownName(portText))}});
}

// The reverse offer names a file and perhaps a size, but no address or port: this side listens and
// the peer connects. Just the name is required.
void QRDCCController::eventDCCRSEND(IRCConnection* connection, const QStringList& args, const QString& source,
                                    bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.isEmpty()) {
        refuseWithError(connection, nick, refusal("RSEND") + QStringLiteral("Insufficient parameters"));
        return;
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QString offered = lastComponent(args.at(0));
    if (preferences->dccFileTypesEnabled() && preferences->fileNameMatchDCCFileTypes(offered)) {
        offerLine(connection, QStringLiteral("DCC Reverse Send offer from %1 file %2, rejected!")
                                  .arg(nick, QRDCCWire::shownName(offered)));
        rejectOffer(connection, nick, QStringLiteral("RSEND"), offered);
        return;
    }
    std::optional<quint64> size;
    if (args.size() >= 2)
        size = QRDCCWire::sizeFromField(args.at(1));
    // A missing or unreadable size does not end the offer. The user is told, and the receive goes
    // on with size 0 and marked as having no announced size.
    if (!size)
        offerLine(connection, QStringLiteral("The above request is broken: The second parameter should be the file "
                                             "size but does not appear to be a number; trying to continue"));
    // Port 0 with passive and negotiation set, and no token: that combination lets offerAnswered
    // know an RSEND when it refuses one.
    std::shared_ptr<QRDCCSend> transfer = prepareReceive(connection, source, 0, useSSL, offered, size.value_or(0), turbo, true, true);
    // Without a size the transfer ends when the peer closes.
    transfer->setSizeAnnounced(size.has_value());
    // A missing size and an announced 0 both read "unknown". The size is dereferenced only when it
    // is not 0, which means that it is present: 1500 shows "1500".
    const QString sizeShown = size.value_or(0) == 0 ? QStringLiteral("unknown") : QString::number(*size);
    takeOrAsk(connection, std::move(transfer), QStringLiteral("RSEND"), source, offered, turbo, useSSL,
              {{QStringLiteral("Code"), 1010},
               {QStringLiteral("Title"), QStringLiteral("DCC Reverse Send offering")},
               {QStringLiteral("Message"), QStringLiteral("%1 wants to send you the file '%2', %3 bytes large.\nYou will be the "
                                                          "passive side of the connection.")
                                               .arg(nick, promptName(offered), sizeShown)}});
}

// Serves a file the user already shares, so no question is asked: the request either matches a
// share and starts, or is answered with an error.
void QRDCCController::eventDCCGET(IRCConnection* connection, const QStringList& args, const QString& source,
                                  bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.isEmpty()) {
        refuseWithError(connection, nick, refusal("GET") + QStringLiteral("Insufficient parameters"));
        return;
    }
    const QString name = lastComponent(args.at(0));
    const QString sizeText = args.size() >= 2 ? QRDCCWire::trimmedField(args.at(1)) : QString();
    // No size field and an unreadable one both give 0. The refusal below shows "any" just when the
    // field was left out.
    const quint64 size = sizeText.isEmpty() ? 0 : QRDCCWire::sizeFromField(sizeText).value_or(0);
    const std::optional<QRSharedFile> shared = QRSharedFileManager::defaultSFManager()->sharedFileWithName(name, source, size);
    // The share is checked again now: the file may have gone or been replaced by a link.
    const QFileInfo info(shared ? shared->filePath() : QString());
    // QFileInfo::isFile follows links and is true for a link to a file, so links need their own
    // test. Without a share the path is empty and the first condition already refuses.
    if (!shared || info.isSymLink() || !info.isFile()) {
        refuseWithError(connection, nick,
                        refusal("GET")
                            + QStringLiteral("No file offer named '%1' (with size %2) available for %3 [%4]")
                                  .arg(name, args.size() >= 2 ? args.at(1) : QStringLiteral("any"), nick,
                                       userHostPart(source)));
        return;
    }
    // The size asked for is used when there is one, otherwise the size on disk now: a request
    // without a size for a file of 2000 bytes announces 2000.
    std::shared_ptr<QRDCCSend> transfer = sharedFileSender(connection, nick, shared->filePath(),
                                                           size != 0 ? size : quint64(info.size()), 0, QString(), true,
                                                           turbo, useSSL);
    // The real path is shown in the user's window and is not part of any answer sent to the peer
    // from here.
    offerLine(connection, QStringLiteral("Accepting file request from %1 [%2] for '%3' (real file: %4)")
                              .arg(nick, userHostPart(source), QRDCCWire::shownName(shared->name()),
                                   QRDCCWire::shownName(shared->filePath())));
    runningDCCRequest(transfer);
}

// The peer is already listening and wants a file. If it matches a share, this side connects and
// sends; if not, the user gets a ready command for sending a file by hand.
void QRDCCController::eventDCCRECV(IRCConnection* connection, const QStringList& args, const QString& source,
                                   bool turbo, bool useSSL)
{
    const QString nick = QuorExtension::nickPart(source);
    if (args.size() < 3) {
        refuseWithError(connection, nick, refusal("RECV") + QStringLiteral("Insufficient parameters"));
        return;
    }
    const QString name = lastComponent(args.at(0));
    const QString address = QRDCCWire::addressFromField(args.at(1));
    // The number serves the console lines and the transfer. Whether it may be connected to is
    // decided further down, from the text of the same field.
    const int port = QRDCCWire::portFromField(args.at(2));
    const quint64 position = args.size() > 3 ? QRDCCWire::sizeFromField(args.at(3)).value_or(0) : 0;
    const std::optional<QRSharedFile> shared = QRSharedFileManager::defaultSFManager()->sharedFileWithName(name, source, 0);
    const QFileInfo info(shared ? shared->filePath() : QString());
    if (!shared || info.isSymLink() || !info.isFile()) {
        consoleLine(connection, QStringLiteral("%1 is ready to receive the file \"%2\"").arg(nick, QRDCCWire::shownName(name)));
        consoleLine(connection, QStringLiteral("The remote client is listening on address %1 and port %2").arg(address).arg(port));
        // The options repeat how the peer asked: SSL and turbo give "-s -t -c", neither gives
        // "-c".
        const QString options = useSSL ? (turbo ? QStringLiteral("-s -t -c") : QStringLiteral("-s -c"))
                                       : (turbo ? QStringLiteral("-t -c") : QStringLiteral("-c"));
        // The first arg fills both %1 with character 2, the IRC code for bold, so the command
        // stands out. Each later call fills the lowest markers left: options and address, then the
        // port, then the nick. With port 5000 and no extras the command reads "/dcc.send -c
        // -i=address -p=5000 nick".
        consoleLine(connection, QStringLiteral("Use %1/dcc.send %2 -i=%3 -p=%4 %5%1 to send the file")
                        .arg(QChar(2))
                        .arg(options, address)
                        .arg(port)
                        .arg(nick));
        return;
    }
    // Tested only once a share was found, because nothing connects before that point. The reason
    // is shown to the user and no refusal is sent.
    if (const QString why = unusableEndpoint(QStringLiteral("DCC Recv"), nick, address, QRDCCWire::trimmedField(args.at(2)));
        !why.isEmpty()) {
        offerLine(connection, why);
        return;
    }
    // A position equal to the size is let through: for a file of 1000 bytes, 1000 passes and 1001
    // is refused.
    if (position > shared->fileSize()) {
        refuseWithError(connection, nick,
                        refusal("RECV")
                            + QStringLiteral("Invalid RECV request: Position %1 is larger than file size").arg(position));
        return;
    }
    runningDCCRequest(sharedFileSender(connection, nick, shared->filePath(), shared->fileSize(), port, address, false,
                                       turbo, useSSL));
}

// --- Answers ---------------------------------------------------------------------------------------

void QRDCCController::offerAnswered(IRCConnection*, int returnCode, const QVariantMap& sheet)
{
    // Voice chat answers are handed over through the event loop of this object, so they are
    // handled after this call has returned. A return code of 1 means accepted, here as below.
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
        // Taking removes the entry, so a second answer with the same number finds nothing and
        // cannot start the offer twice. At most one of the two pointers is set.
        transfer = m_pending.take(number);
        chat = m_pendingChats.take(number);
    }
    if (chat && returnCode == 1)
        runningDCCChat(chat);
    else if (chat)
        rejectOffer(chat->ircConnection(), chat->remoteNickname(), QStringLiteral("CHAT"), QStringLiteral("chat"));
    // A chat was dealt with above, and an unknown number leaves nothing to do, but the question is
    // over in both cases. promptDone is queued so that the next sheet comes after this one has
    // been handled.
    if (!transfer || transfer->usesForSend()) {
        QMetaObject::invokeMethod(this, [this] { promptDone(); }, Qt::QueuedConnection);
        return;
    }
    // What comes after an accepted offer (the question about an existing file, say) is asked
    // once the offer's own prompt has gone, and the next offer's question waits for it.
    QMetaObject::invokeMethod(
        this,
        [this, transfer, returnCode] {
            // checkFile runs only for an accepted offer, since it may ask about an existing file.
            // On refusal the type is worked out again: a passive SEND has negotiation and a token
            // and an active SEND has no negotiation, so both give "SEND"; negotiation without a
            // token gives "RSEND".
            if (returnCode == 1 && transfer->checkFile()) {
                runningDCCRequest(transfer);
            } else {
                // Refused, or no place to store it: the sender's offer ends too.
                rejectOffer(transfer->ircConnection(), transfer->remoteNickname(),
                            transfer->negotiation() && transfer->passiveToken().isEmpty() ? QStringLiteral("RSEND")
                                                                                          : QStringLiteral("SEND"),
                            transfer->offeredFileName());
            }
            // Called last on both paths, so the next offer's question does not appear before this
            // offer is settled.
            promptDone();
        },
        Qt::QueuedConnection);
}

// Finds the offer or resume request that a peer's refusal is about and ends it. Returns true when
// one was found, false when the refusal matches nothing. For files the type is not compared, just
// the connection, nick and name.
bool QRDCCController::offerRejected(IRCConnection* connection, const QString& source, const QString& type,
                                    const QString& argument)
{
    const QString nick = QuorExtension::nickPart(source);
    const bool isChat = type.compare(QLatin1String("CHAT"), Qt::CaseInsensitive) == 0;
    if (isChat) {
        for (const std::shared_ptr<QRDCCChat>& chat : chats()) {
            // A listening chat is one the peer has not joined yet. A chat with the same nick that
            // is already running is left alone, and so is one on another connection.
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
    // Removes one pair of quotes: "my file.txt" in quotes has 13 characters, and the middle 11 are
    // kept. The length test stops a lone quote from counting as both the opening and the closing
    // one.
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    for (const std::shared_ptr<QRDCCSend>& transfer : transfers()) {
        if (transfer->ircConnection() != connection || transfer->remoteNickname().compare(nick, Qt::CaseInsensitive) != 0)
            continue;
        // Sends that are connected or already refused are passed over, so of two open offers of
        // the same name a second refusal can reach the second one.
        if (transfer->usesForSend() && !transfer->isConnected() && !transfer->refused()
            && QRDCCWire::sameOfferedName(name, QRDCCWire::offeredName(transfer->fileName()))) {
            transfer->refuse();
            return true;
        }
        // A receive that asked to resume, refused.
        if (!transfer->usesForSend() && transfer->awaitsResume()
            && QRDCCWire::sameOfferedName(name, transfer->offeredFileName())) {
            transfer->resumeRefused();
            return true;
        }
    }
    return false;
}
