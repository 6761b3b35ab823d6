// The host object of the script plug-ins.
#include "QRScriptPluginInterface.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCControlCodes.h"
#include "IRCQuery.h"
#include "QRCommand.h"
#include "QRNetUtils.h"
#include "QRPluginManager.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorThread.h"
#include <QCoreApplication>
#include <atomic>
#include <functional>

namespace {

// Null until setShared is called. Menu work that runs while it is null does nothing.
std::atomic<QRPluginMenuServices*> s_menu{nullptr};

// May be null, so each caller tests it and falls back to its "nothing found" answer, such as 0 or
// a null pointer.
QuorConnectionController* registry()
{
    return QuorConnectionController::sharedConnectionController();
}

// The registry looks contexts up by a text id, while plug-ins hold numbers; this and the overloads
// of idOf convert between the two.
QString idText(uint id)
{
    return QString::number(id);
}

// toUInt answers 0 for text that is empty, not a number or too large for a uint, and 0 is the id
// plug-ins get for "no context".
uint idOf(const QString& id)
{
    return id.toUInt();
}

// Takes null, so a failed lookup can be passed straight in and comes out as id 0.
uint idOf(const QRContext* context)
{
    return context ? uint(context->contextID()) : 0;
}

// Compares the exact class name instead of using a cast, so an object of a derived class that has
// its own meta-object does not match. Null answers false.
bool isClass(const QObject* object, const char* name)
{
    return object && qstrcmp(object->metaObject()->className(), name) == 0;
}

// The result is used without a null test throughout, so the shared parser must exist before a
// plug-in calls in.
QRUserParser* parser()
{
    return QRUserParser::sharedUserParser();
}

// Runs menu work on the main thread: at once there, queued from elsewhere.
void onMainThread(std::function<void()> work)
{
    // Without an application object there is no event loop to queue to, so the work runs in place.
    // Queued work can run after the caller has returned: it must own what it captures and not
    // refer to the caller's locals.
    if (QuorThread::inMainThread() || !QCoreApplication::instance())
        work();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), QuorThread::handedOver(std::move(work)),
                                  Qt::QueuedConnection);
}

// The last line a context showed, read on the main thread that sets it (a connection thread waits
// for the answer; the main thread never waits for a connection thread, so this cannot lock up).
QString lastMessageText(QRContext* context)
{
    QCoreApplication* app = QCoreApplication::instance();
    // The main thread has to read directly: a blocking queued call to the thread one is already on
    // would wait for itself for ever.
    if (QuorThread::inMainThread() || !app)
        return QuorExtension::ircString(context->lastMessage());
    // The context can be destroyed before the main thread gets to the request. The guarded pointer
    // is then null and the answer stays empty.
    QPointer<QRContext> held(context);
    QString text;
    // Capturing text by reference works only because the call blocks until the lambda is done;
    // with a plain queued call the reference would outlive this frame.
    QMetaObject::invokeMethod(app, QuorThread::handedOver([held, &text] {
        if (held)
            text = QuorExtension::ircString(held->lastMessage());
    }), Qt::BlockingQueuedConnection);
    QuorThread::acquireHandOver();
    return text;
}

// The text one getter reads from a channel or a connection; empty text when there is none.
template <typename Found, typename Read>
QString textOf(const Found& found, Read read)
{
    // Works for a shared pointer and a raw one alike, as both can be tested and dereferenced. A
    // shared pointer passed as a temporary lives until the caller's whole expression ends, so a
    // channel stays alive while it is read. The QString made here is a value of its own, whatever
    // the getter returns.
    return found ? QString(std::invoke(read, *found)) : QString();
}

// The flag one getter reads from a connection; false when there is none.
template <typename Found, typename Read>
bool flagOf(const Found& found, Read read)
{
    // The test comes first, so the getter is not invoked on null. A caller can't tell "no
    // connection" from a flag that is off.
    return found && std::invoke(read, *found);
}

} // namespace

QRPluginMenuServices* QRPluginMenuServices::shared()
{
    // The acquire pairs with the release in setShared: a thread that sees the pointer also sees
    // what was written to the object before it was published.
    return s_menu.load(std::memory_order_acquire);
}

void QRPluginMenuServices::setShared(QRPluginMenuServices* services)
{
    s_menu.store(services, std::memory_order_release);
}

// Null for id 0, for an unknown id and for a context whose class is not exactly IRCChannel. The
// caller's shared pointer keeps the channel alive for as long as it works on it, so hold it in a
// local when more than one call is made.
std::shared_ptr<IRCChannel> QRScriptPluginInterface::channel(uint id) const
{
    QuorConnectionController* contexts = registry();
    IRCChannelPtr found = contexts && id ? contexts->channelWithID(idText(id)) : nullptr;
    return isClass(found.get(), "IRCChannel") ? found : nullptr;
}

// The same tests as for a channel, but the pointer that comes back is a plain one and gives the
// caller no ownership: don't store or delete it.
IRCConnection* QRScriptPluginInterface::connection(uint id) const
{
    QuorConnectionController* contexts = registry();
    IRCConnection* found = contexts && id ? contexts->connectionWithID(idText(id)) : nullptr;
    return isClass(found, "IRCConnection") ? found : nullptr;
}

// --- Contexts ----------------------------------------------------------------------------------------

uint QRScriptPluginInterface::context() const
{
    // The current channel wins over the current connection, so the connection's id comes back only
    // when no channel is current, and 0 when there is neither.
    if (const uint channel = currentChannel())
        return channel;
    return currentServer();
}

uint QRScriptPluginInterface::currentServer() const
{
    QuorConnectionController* contexts = registry();
    return contexts ? idOf(contexts->currentConnection()) : 0;
}

// Unlike channelWithName this makes no class check, so an id other than 0 does not promise that
// isChannel answers true for it.
uint QRScriptPluginInterface::currentChannel() const
{
    QuorConnectionController* contexts = registry();
    return contexts ? idOf(contexts->currentChannel().get()) : 0;
}

uint QRScriptPluginInterface::serverWithName(const QString& serverName, const QString& nickname) const
{
    QuorConnectionController* contexts = registry();
    return contexts ? idOf(contexts->idForConnection(serverName, nickname)) : 0;
}

QString QRScriptPluginInterface::localAddress() const
{
    return QRNetUtils::localAddress();
}

void QRScriptPluginInterface::addMenuItem(QObject* item)
{
    QPointer<QObject> held(item);
    // Remembered now because a guarded pointer reads null in two cases by the time the work runs:
    // the item was null from the start, which is passed on to the menu, or it was destroyed while
    // the work waited, which drops the request.
    const bool null = !item;
    onMainThread([held, null] {
        // Looked up when the work runs and not when it is queued, so a service set or cleared in
        // between is the one that counts.
        QRPluginMenuServices* menu = QRPluginMenuServices::shared();
        if (menu && (null || held))
            menu->addMenuItem(held.data());
    });
}

void QRScriptPluginInterface::removeMenuItem(QObject* item)
{
    QPointer<QObject> held(item);
    onMainThread([held] {
        QRPluginMenuServices* menu = QRPluginMenuServices::shared();
        // Here null is dropped in both cases: a removal needs an item that still exists.
        if (menu && held)
            menu->removeMenuItem(held.data());
    });
}

QString QRScriptPluginInterface::nickPart(const QString& address) { return QuorExtension::nickPart(address); }
QString QRScriptPluginInterface::userPart(const QString& address) { return QuorExtension::userPart(address); }
QString QRScriptPluginInterface::hostPart(const QString& address) { return QuorExtension::hostPart(address); }
QString QRScriptPluginInterface::userhostPart(const QString& address) { return QuorExtension::userhostPart(address); }

bool QRScriptPluginInterface::isQuery(uint id) const
{
    QuorConnectionController* contexts = registry();
    return contexts && id && contexts->queryWithID(idText(id));
}

bool QRScriptPluginInterface::isChannel(uint id) const
{
    return channel(id) != nullptr;
}

bool QRScriptPluginInterface::isIRCConnection(uint id) const
{
    return connection(id) != nullptr;
}

// --- Parser ------------------------------------------------------------------------------------------

std::unique_ptr<QRCommand> QRScriptPluginInterface::newCommandWithCode(const QString& code, QRCommand* parent,
                                                                       QRContext* context) const
{
    return std::make_unique<QRCommand>(code, parent, context);
}

bool QRScriptPluginInterface::parseCallbackCommand(QRCommand& frame, QStringList& params, QString& callback) const
{
    return parser()->parseCallbackCommand(frame, params, callback);
}

bool QRScriptPluginInterface::parseCommand(QRCommand& frame) const
{
    return parser()->parseCommand(frame);
}

bool QRScriptPluginInterface::extractFunctionParameters(QRCommand& frame, QStringList& params) const
{
    return parser()->extractFunctionParameters(frame, params);
}

bool QRScriptPluginInterface::parseCommandFinalPart(QRCommand& frame, QString& buffer) const
{
    // Cleared before parsing, so text left in a reused buffer can't be taken for the result of
    // this call. The next method does the same.
    buffer.clear();
    return parser()->parseCmdFinalPart(frame, buffer);
}

bool QRScriptPluginInterface::parseSingleToken(QRCommand& frame, QString& buffer) const
{
    buffer.clear();
    return parser()->parseCmdSingleToken(frame, buffer);
}

void QRScriptPluginInterface::addEvent(const QString& name, QObject* target, const QByteArray& method) const
{
    // An incomplete subscription is ignored without a message, and so is one made while there is
    // no manager. Duplicates are not filtered here: the manager keeps both and calls the method
    // twice.
    if (name.isEmpty() || !target || method.isEmpty() || !m_manager)
        return;
    m_manager->addEvent(name, target, method);
}

void QRScriptPluginInterface::removeEvent(const QString& name, QObject* target, const QByteArray& method) const
{
    // The same tests as in addEvent. One call takes away every entry of the pair, also when it was
    // added several times.
    if (name.isEmpty() || !target || method.isEmpty() || !m_manager)
        return;
    m_manager->removeEvent(name, target, method);
}

QVariantMap QRScriptPluginInterface::switches(const QRCommand& frame) const
{
    // The plug-in gets a copy, so changing it leaves the frame's switches as they are. The map
    // also sorts by key, whereas the frame's hash has no order to rely on.
    QVariantMap copy;
    const QHash<QString, QString>& switches = frame.switches();
    for (auto it = switches.cbegin(); it != switches.cend(); ++it)
        copy.insert(it.key(), it.value());
    return copy;
}

void QRScriptPluginInterface::setArrayReturnValue(QRCommand& frame) const
{
    // Arrays and dictionaries start with the same call, so the frame is not told here which of the
    // two is meant. Start the value before adding entries with addToArrayOrDictionaryReturnValue.
    frame.beginListArrayOrDictionaryReturnIdentifier();
}

void QRScriptPluginInterface::setDictionaryReturnValue(QRCommand& frame) const
{
    frame.beginListArrayOrDictionaryReturnIdentifier();
}

void QRScriptPluginInterface::addToArrayOrDictionaryReturnValue(QRCommand& frame, int index, const QString& value,
                                                                QString& buffer) const
{
    // The index becomes unsigned here, so it must be 0 or more: -1 would turn into 4294967295.
    frame.addListArrayOrDictionaryReturnValue(quint32(index), value, buffer);
}

ushort QRScriptPluginInterface::scannedChar(const QRCommand& frame) const
{
    // The position may equal the buffer's size, which is the end of the code, so the range is
    // tested before reading. Outside it the answer is 0.
    const qsizetype at = frame.parserPtr();
    return at >= 0 && at < frame.commandBuffer().size() ? frame.commandBuffer().at(at).unicode() : 0;
}

ushort QRScriptPluginInterface::scanNext(QRCommand& frame) const
{
    // Stops one past the last character. With "ab" and position 1 the call moves to 2 and returns
    // 0; calling again stays at 2 and returns 0 again, so a loop can end on 0.
    if (frame.parserPtr() < frame.commandBuffer().size())
        frame.setParserPtr(frame.parserPtr() + 1);
    return scannedChar(frame);
}

ushort QRScriptPluginInterface::scanPrevious(QRCommand& frame) const
{
    // At position 0 nothing moves and the first character is returned again. A loop going
    // backwards can't wait for 0 as one going forwards can; it has to watch scanLocation.
    if (frame.parserPtr() > 0)
        frame.setParserPtr(frame.parserPtr() - 1);
    return scannedChar(frame);
}

uint QRScriptPluginInterface::scanLocation(const QRCommand& frame) const
{
    // An absolute position, while setScanLocation takes a distance. To return to a saved place,
    // pass the saved position minus the present one.
    return uint(frame.parserPtr());
}

void QRScriptPluginInterface::setScanLocation(QRCommand& frame, int offset) const
{
    // offset counts from the present position. A target outside the buffer is ignored as a whole,
    // not cut to the nearest end: in a buffer of 5 at position 3, +1 moves to 4, but +2 would be 5
    // and leaves the position at 3. The end itself can thus be reached with scanNext but not from
    // here.
    const qsizetype target = frame.parserPtr() + offset;
    if (offset == 0 || target < 0 || target >= frame.commandBuffer().size())
        return;
    frame.setParserPtr(target);
}

void QRScriptPluginInterface::printWarning(QRCommand& frame, const QString& message) const
{
    frame.warning(message);
}

void QRScriptPluginInterface::printError(QRCommand& frame) const
{
    parser()->printError(frame);
}

void QRScriptPluginInterface::echo(QRContext* context, const QString& message) const
{
    parser()->displayLine(message, {}, context);
}

std::shared_ptr<QRDataContainer> QRScriptPluginInterface::globalDataContainer() const
{
    return parser()->globalDataContainer();
}

// Finds contexts without a class check, so the id may be that of a connection as well as of a
// channel. Null when there is no registry.
QRContext* QRScriptPluginInterface::findContextWithID(const QString& id) const
{
    QuorConnectionController* contexts = registry();
    return contexts ? contexts->contextWithID(id) : nullptr;
}

bool QRScriptPluginInterface::parseDirectCommand(const QString& code, uint id, const QStringList& params) const
{
    // An id that finds nothing does not stop the command: the parser is called with a null
    // context. The same goes for parseUserCommand.
    return parser()->parseCommandBuffer(code, findContextWithID(idText(id)), params);
}

bool QRScriptPluginInterface::parseUserCommand(const QString& text, uint id) const
{
    return parser()->parseUserCommand(text, findContextWithID(idText(id)));
}

// --- Channel -----------------------------------------------------------------------------------------

bool QRScriptPluginInterface::channelCloseLog(uint id) const
{
    const IRCChannelPtr found = channel(id);
    if (!found)
        return false;
    // A log that is already closed still counts as success; false only says that there is no such
    // channel.
    if (found->logIsOpen())
        found->setLog(false);
    return true;
}

bool QRScriptPluginInterface::channelOpenLog(uint id) const
{
    const IRCChannelPtr found = channel(id);
    if (!found)
        return false;
    // An open log is closed first, so the call starts the log anew instead of leaving the running
    // one as it is.
    if (found->logIsOpen())
        found->setLog(false);
    found->setLog(true);
    // Asked again after the attempt, so a log that could not be opened is reported as false.
    return found->logIsOpen();
}

QString QRScriptPluginInterface::channelLogName(uint id) const
{
    const IRCChannelPtr found = channel(id);
    // The path is given only while the log is open; a closed log and an unknown channel both give
    // empty text.
    return found && found->logIsOpen() ? found->logPath() : QString();
}

QString QRScriptPluginInterface::lastMessageOnChannel(uint id) const
{
    const IRCChannelPtr found = channel(id);
    return found ? lastMessageText(found.get()) : QString();
}

namespace {

// The entries shared by infoForUser and usersOnChannel. The keys are what plug-ins look values up
// by, so renaming one breaks them. A user whose host is not known gets the mask that matches
// everyone, so the entry is not empty.
QVariantMap userInfo(const IRCUser& user)
{
    return {{QStringLiteral("QRNickName"), user.nick()},
            {QStringLiteral("QRUserHost"), user.userHost().isEmpty() ? QStringLiteral("*@*") : user.userHost()},
            {QStringLiteral("QRRealName"), user.realname()},
            {QStringLiteral("QRIRCServer"), user.ircServer()},
            {QStringLiteral("QRIRCOperator"), user.ircOp()},
            {QStringLiteral("QRChannelOwner"), user.chanOwner()},
            {QStringLiteral("QRChannelAdmin"), user.chanAdmin()},
            {QStringLiteral("QRChannelOperator"), user.chanOp()},
            {QStringLiteral("QRHalfOperator"), user.halfOp()},
            {QStringLiteral("QRVoice"), user.voice()},
            {QStringLiteral("QRUserOp"), user.userOp()},
            {QStringLiteral("QRAway"), user.away()},
            {QStringLiteral("QRHopCount"), user.hopcount()}};
}

} // namespace

QVariantMap QRScriptPluginInterface::infoForUser(const QString& nick, uint id) const
{
    const IRCChannelPtr found = channel(id);
    // Works on a snapshot of the user, so the values in the map belong to one state even if the
    // channel's list changes meanwhile. An unknown channel and an unknown nick both give an empty
    // map.
    const std::optional<IRCUser> user = found ? found->userSnapshotWithName(nick) : std::nullopt;
    if (!user)
        return {};
    QVariantMap info = userInfo(*user);
    // The key is left out when there is no image, so a plug-in tests whether it is present. The
    // maps of usersOnChannel do not carry it at all.
    if (!user->image().isNull())
        info.insert(QStringLiteral("QRUserImage"), user->image());
    return info;
}

uint QRScriptPluginInterface::numberOfBans(uint id) const
{
    const IRCChannelPtr found = channel(id);
    return found ? uint(found->numberOfBans()) : 0;
}

QStringList QRScriptPluginInterface::bansOnChannel(uint id) const
{
    const IRCChannelPtr found = channel(id);
    return found ? found->banList() : QStringList();
}

uint QRScriptPluginInterface::numberOfUsers(uint id) const
{
    const IRCChannelPtr found = channel(id);
    return found ? uint(found->numberOfUsers()) : 0;
}

QVariantList QRScriptPluginInterface::usersOnChannel(uint id) const
{
    const IRCChannelPtr found = channel(id);
    QVariantList users;
    if (!found)
        return users;
    for (const IRCUser& user : found->users())
        users.append(userInfo(user));
    return users;
}

uint QRScriptPluginInterface::channelLimit(uint id) const
{
    const IRCChannelPtr found = channel(id);
    // 0 stands for "no limit" as well as "no such channel". The test for more than 0 also keeps a
    // negative value from becoming a huge unsigned number.
    return found && found->maxUsers() > 0 ? uint(found->maxUsers()) : 0;
}

QString QRScriptPluginInterface::channelKey(uint id) const
{
    return textOf(channel(id), &IRCChannel::channelKey);
}

int QRScriptPluginInterface::channelModes(uint id) const
{
    const IRCChannelPtr found = channel(id);
    if (!found)
        return 0;
    // One bit for each mode that is on. An invite-only channel with room for 25 users that lets
    // outside messages in, and has no other mode, gives InviteMode | LimitMode. Since 0 is also
    // the answer for an unknown channel, use isChannel to tell the two apart.
    int modes = 0;
    if (found->privateChannel())
        modes |= PrivateMode;
    if (found->secretChannel())
        modes |= SecretMode;
    if (found->moderatedChannel())
        modes |= ModeratedMode;
    if (found->topicOnlyOperator())
        modes |= TopicMode;
    if (found->inviteChannel())
        modes |= InviteMode;
    // The channel keeps whether messages from outside are let in: mode n is its opposite.
    if (!found->outMessagesChannel())
        modes |= NoOutsideMode;
    if (found->keyedChannel())
        modes |= KeyMode;
    // The same bound as in channelLimit, so with the same state LimitMode is set exactly when that
    // method gives a number other than 0.
    if (found->maxUsers() >= 1)
        modes |= LimitMode;
    return modes;
}

double QRScriptPluginInterface::topicDate(uint id) const
{
    const IRCChannelPtr found = channel(id);
    return found ? found->topicDate() : 0.0;
}

QString QRScriptPluginInterface::topicBy(uint id) const
{
    return textOf(channel(id), &IRCChannel::topicBy);
}

QString QRScriptPluginInterface::topic(uint id) const
{
    return textOf(channel(id), &IRCChannel::topic);
}

QString QRScriptPluginInterface::channelName(uint id) const
{
    return textOf(channel(id), &IRCChannel::contextName);
}

uint QRScriptPluginInterface::serverForChannel(uint id) const
{
    const IRCChannelPtr found = channel(id);
    // A channel without a connection gives 0 as well, through the null test in idOf.
    return found ? idOf(found->connection()) : 0;
}

// --- Server ------------------------------------------------------------------------------------------

bool QRScriptPluginInterface::sendRawCommand(const QString& line, uint id) const
{
    // The connection ends the line with CR LF itself and never lets one line carry a second.
    IRCConnection* found = connection(id);
    // False when there is no such connection, and also when the connection itself answers false
    // for the line.
    return found && found->sendCommand(line);
}

int QRScriptPluginInterface::isIgnoredUser(const QString& nick, int typeIndex, uint id) const
{
    IRCConnection* found = connection(id);
    if (!found || typeIndex < 0 || typeIndex > 9)
        return 0;
    // Index 0 to 8 selects a single type as a bit, so 3 gives 8; index 9 stands for all nine
    // together, 0x1FF or 511. Other indexes were turned away above, which also keeps the shift in
    // range.
    const int types = typeIndex == 9 ? 0x1FF : 1 << typeIndex;
    return found->ignoreManager()->isIgnoredNick(nick, types);
}

int QRScriptPluginInterface::numberOfChannels(uint id) const
{
    IRCConnection* found = connection(id);
    // -1 means that there is no such connection, 0 that it has no joined channel. Counting the
    // list of channelsOnServer keeps the number and the names under the same rule.
    return found ? int(channelsOnServer(id).size()) : -1;
}

QStringList QRScriptPluginInterface::channelsOnServer(uint id) const
{
    IRCConnection* found = connection(id);
    QStringList names;
    if (!found)
        return names;
    for (const IRCChannelPtr& channel : found->channels()) {
        // The connection can also hold channels it is not in at present; those are left out.
        if (channel->isJoined())
            names.append(channel->contextName());
    }
    return names;
}

uint QRScriptPluginInterface::queryWithName(const QString& nick, uint id) const
{
    IRCConnection* found = connection(id);
    // The pointer returned by the lookup lives until the end of the full expression, so the query
    // is still held while idOf reads its id.
    return found ? idOf(found->queryWithName(nick).get()) : 0;
}

uint QRScriptPluginInterface::channelWithName(const QString& name, uint id) const
{
    IRCConnection* found = connection(id);
    const IRCChannelPtr channel = found ? found->channelWithName(name) : nullptr;
    // A context found under the name that is not exactly an IRCChannel gives 0. Use
    // channelOrQueryWithName when other kinds should be found too.
    return isClass(channel.get(), "IRCChannel") ? idOf(channel.get()) : 0;
}

uint QRScriptPluginInterface::channelOrQueryWithName(const QString& name, uint id) const
{
    QuorConnectionController* contexts = registry();
    // Id 0 is passed on as empty text and not as "0", so the registry is not asked for a
    // connection numbered 0.
    return contexts ? idOf(contexts->idForChannel(name, id ? idText(id) : QString())) : 0;
}

QString QRScriptPluginInterface::userHost(uint id) const
{
    return textOf(connection(id), &IRCConnection::address);
}

QString QRScriptPluginInterface::realname(uint id) const
{
    return textOf(connection(id), &IRCConnection::realname);
}

QString QRScriptPluginInterface::nickname(uint id) const
{
    return textOf(connection(id), &IRCConnection::nickname);
}

int QRScriptPluginInterface::ircPort(uint id) const
{
    IRCConnection* found = connection(id);
    // -1 marks an unknown connection, as in numberOfChannels, since 0 could be taken for a port
    // value.
    return found ? int(found->serverPort()) : -1;
}

QString QRScriptPluginInterface::hostName(uint id) const
{
    return textOf(connection(id), &IRCConnection::ircServerName);
}

QString QRScriptPluginInterface::displayName(uint id) const
{
    return textOf(connection(id), &IRCConnection::contextName);
}

QString QRScriptPluginInterface::lastMessage(uint id) const
{
    IRCConnection* found = connection(id);
    // Goes through lastMessageText because the line is read on the main thread: a call from
    // another thread blocks until that thread has answered, so hold no lock here that the main
    // thread may need.
    return found ? lastMessageText(found) : QString();
}

QString QRScriptPluginInterface::lastSentNick(uint id) const
{
    return textOf(connection(id), &IRCConnection::lastSentNick);
}

QString QRScriptPluginInterface::lastRecvNick(uint id) const
{
    return textOf(connection(id), &IRCConnection::lastRecvNick);
}

QString QRScriptPluginInterface::lastInvitedChannel(uint id) const
{
    return textOf(connection(id), &IRCConnection::lastInvitedChannel);
}

QString QRScriptPluginInterface::lastIsOnUser(uint id) const
{
    return textOf(connection(id), &IRCConnection::lastIsOnUser);
}

bool QRScriptPluginInterface::serverCloseLog(uint id) const
{
    IRCConnection* found = connection(id);
    if (!found)
        return false;
    // Follows channelCloseLog: closing a log that is not open succeeds, and false means that the
    // connection does not exist.
    if (found->logIsOpen())
        found->setLog(false);
    return true;
}

bool QRScriptPluginInterface::serverOpenLog(uint id) const
{
    IRCConnection* found = connection(id);
    if (!found)
        return false;
    // As in channelOpenLog, an open log is closed and started anew, and the answer is the state
    // found afterwards.
    if (found->logIsOpen())
        found->setLog(false);
    found->setLog(true);
    return found->logIsOpen();
}

QString QRScriptPluginInterface::serverLogName(uint id) const
{
    IRCConnection* found = connection(id);
    return found && found->logIsOpen() ? found->logPath() : QString();
}

bool QRScriptPluginInterface::setAwayMessage(const QString& message, uint id) const
{
    IRCConnection* found = connection(id);
    if (!found)
        return false;
    // Only hands the text to the connection. The true that follows says that the connection
    // exists, not that the user is now away; ask isAway for that.
    found->setAwayMessage(message);
    return true;
}

QString QRScriptPluginInterface::awayMessage(uint id) const
{
    return textOf(connection(id), &IRCConnection::awayMessage);
}

bool QRScriptPluginInterface::isAway(uint id) const
{
    // False for an unknown connection too, as for the two flags below; where the difference
    // matters, call isIRCConnection first.
    return flagOf(connection(id), &IRCConnection::isAway);
}

bool QRScriptPluginInterface::isRegistered(uint id) const
{
    return flagOf(connection(id), &IRCConnection::isRegistered);
}

bool QRScriptPluginInterface::isConnected(uint id) const
{
    return flagOf(connection(id), &IRCConnection::isConnected);
}
