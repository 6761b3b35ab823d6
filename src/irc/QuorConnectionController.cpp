/*
 * Runs each IRC connection on a thread of its own and keeps the registry of open contexts that the
 * program searches by ID, name or class. startConnection builds the connection, its worker and its
 * thread; the new thread registers the connection and starts the worker, and
 * connectionThreadFinished collects what is left on the main thread. Channels enter and leave
 * through notifications. One mutex guards the lists, their indexes and the selection together;
 * closing, sleeping and waking connections work on a copied list with the mutex released.
 */
#include "QuorConnectionController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCConnectionWorker.h"
#include "IRCDCCServices.h"
#include "IRCQuery.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRSleepNotification.h"
#include "QuorPreferences.h"
#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <iterator>
#include <memory>
#include <utility>

const QString QuorConnectionController::ConnectionDidClose = QStringLiteral("ConnectionDidClose");
const QString QuorConnectionController::ChannelWillJoin = QStringLiteral("ChannelWillJoin");
const QString QuorConnectionController::ChannelDidRemove = QStringLiteral("ChannelDidRemove");

namespace {

std::atomic<QuorConnectionController*> s_shared{nullptr};

// Compared with the class name in a context's meta-object, so each string must match its class
// declaration exactly; after a renaming the code would still compile and simply find nothing.
const char* const IRCConnectionClass = "IRCConnection";
const char* const IRCChannelClass = "IRCChannel";
const char* const IRCQueryClass = "IRCQuery";
const char* const DCCChatClass = "QRDCCChat";
const char* const DCCSendClass = "QRDCCSend";

int idFromText(const QString& text)
{
    // "12" gives 12; an empty text, "abc" or a number beyond int such as "3000000000" fails to
    // convert and gives 0, the ID that stands for none.
    bool ok = false;
    const int id = text.toInt(&ok);
    return ok ? id : 0;
}

} // namespace

QuorConnectionController* QuorConnectionController::sharedConnectionController()
{
    if (QuorConnectionController* shared = s_shared.load(std::memory_order_acquire))
        return shared;
    // Made on the main thread, which owns the connection threads; a first call from elsewhere
    // has the main thread make it.
    auto make = [] {
        // Two threads may both find no instance and queue this; the second run sees the first
        // one's instance and makes nothing. The new pointer needs no keeping here: the constructor
        // publishes it and the application object owns it.
        if (!s_shared.load(std::memory_order_acquire))
            new QuorConnectionController(QCoreApplication::instance());
    };
    // The main thread must run it directly, since a blocking queued call to the caller's own
    // thread would deadlock; another thread waits until the main thread's event loop has run it.
    if (QuorThread::inMainThread())
        make();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), QuorThread::handedOver(make),
                                  Qt::BlockingQueuedConnection);
    return s_shared.load(std::memory_order_acquire);
}

QuorConnectionController::QuorConnectionController(QObject* parent) : QRObject(parent)
{
    QuorConnectionController* expected = nullptr;
    // Takes the slot only when it is empty: a further instance works on its own but is not what
    // sharedConnectionController returns.
    s_shared.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, ChannelWillJoin, nullptr, [this](const Notification& n) { channelWillJoin(n); });
    center->addObserver(this, ChannelDidRemove, nullptr, [this](const Notification& n) { channelDidRemove(n); });
    center->addObserver(this, QRSleepNotification::WillSleepNotification, nullptr,
                        [this](const Notification&) { systemWillSleep(); });
    center->addObserver(this, QRSleepNotification::DidWakeNotification, nullptr,
                        [this](const Notification&) { systemDidWake(); });
    // The starting state must be the real one: left at 0, the first LogsDidChange would treat
    // kinds already on as newly turned on and override the choice made for single contexts.
    m_loggedKinds = loggedKinds();
    center->addObserver(this, QStringLiteral("LogsDidChange"), nullptr,
                        [this](const Notification&) { logsDidChange(); });
}

namespace {

// Each kind of context with a log of its own, by class, and the preference that keeps its logs.
struct LogKind {
    const char* className;
    bool (QuorPreferences::*kept)() const;
};
// The position in this table is the kind's bit in loggedKinds: connections 1, channels 2, queries
// 4, DCC chats 8. DCC sends have no row, so logsDidChange leaves them alone.
const LogKind LogKinds[] = {
    {IRCConnectionClass, &QuorPreferences::connectionLog},
    {IRCChannelClass, &QuorPreferences::channelLog},
    {IRCQueryClass, &QuorPreferences::queryLog},
    {DCCChatClass, &QuorPreferences::dccChatLog},
};

} // namespace

unsigned QuorConnectionController::loggedKinds()
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    unsigned kinds = 0;
    if (!preferences || !preferences->enableLogs())
        return kinds;
    // With only the channel and DCC chat logs on, bits 1 and 3 are set and the result is 2 + 8 =
    // 10. With enableLogs off this point is not reached and the result is 0.
    for (size_t i = 0; i < std::size(LogKinds); ++i)
        kinds |= (preferences->*LogKinds[i].kept)() ? 1u << i : 0u;
    return kinds;
}

void QuorConnectionController::logsDidChange()
{
    const unsigned kinds = loggedKinds();
    // The XOR leaves a bit set for each kind that differs. From 10 (channels, chats) to 9
    // (connections, chats) it gives 3: connections open their logs, channels close theirs, and
    // chats are not touched.
    const unsigned changed = std::exchange(m_loggedKinds, kinds) ^ kinds;
    // A kind left as it was keeps each context's own choice ("Log This Channel").
    for (size_t i = 0; i < std::size(LogKinds); ++i) {
        if (!(changed & (1u << i)))
            continue;
        for (QRContext* context : contextsWithClass(LogKinds[i].className))
            context->setLog(kinds & (1u << i));
    }
}

QuorConnectionController::~QuorConnectionController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    QuorConnectionController* self = this;
    // Empties the slot only if this instance holds it, so destroying another instance leaves the
    // shared one in place.
    s_shared.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// --- Connection threads ---------------------------------------------------------------------------

void QuorConnectionController::connectWithProfile(const QVariantMap& profile)
{
    if (QThread::currentThread() == thread())
        startConnection(profile);
    else
        QMetaObject::invokeMethod(this, QuorThread::handedOver([this, profile] { startConnection(profile); }),
                                  Qt::QueuedConnection);
}

void QuorConnectionController::startConnection(const QVariantMap& profile)
{
    // Tested when the start runs rather than when it was asked for, so a request still queued when
    // stopTakingConnections was called is refused too.
    if (!m_takesConnections) {
        SysLog::log(QStringLiteral("Quor: quitting; a connection was not started"));
        return;
    }
    auto* connection = new IRCConnection(profile);
    auto* connectionThread = new QThread;
    connectionThread->setObjectName(QStringLiteral("IRCConnection ") + connection->contextName());
    auto* worker = new IRCConnectionWorker(connection);
    worker->moveToThread(connectionThread);
    connection->attachWorker(worker);
    // The worker is the receiver and has been moved, so this runs on the new thread. Registration
    // comes before worker->start(), so the connection can be looked up by the time its worker
    // begins.
    QObject::connect(connectionThread, &QThread::started, worker, [this, connection, worker] {
        addContext(connection);
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        if (preferences->enableLogs() && preferences->connectionLog())
            connection->setLog(true);
        worker->start();
    });
    // Queued to this object's thread, because the handler changes m_running and waits for the
    // thread, which a thread cannot do for itself.
    QObject::connect(connectionThread, &QThread::finished, this,
                     [this, connectionThread] { connectionThreadFinished(connectionThread); }, Qt::QueuedConnection);
    // Entered before the thread starts, so that even a thread that ends at once is found by
    // connectionThreadFinished.
    m_running.append({connection, worker, connectionThread});
    connectionThread->start();
}

void QuorConnectionController::connectionThreadFinished(QThread* finishedThread)
{
    const auto found = std::find_if(m_running.begin(), m_running.end(),
                                    [finishedThread](const Running& r) { return r.thread == finishedThread; });
    if (found == m_running.end())
        return;
    const Running running = *found;
    m_running.erase(found);
    // The thread has left its event loop; this only lets it release its last objects (the worker
    // deletes itself there).
    running.thread->wait();
    QuorThread::acquireHandOver(); // the worker released it as the thread ended
    // Out of the registry before the deletion, so that no new look-up hands out a connection about
    // to go.
    removeContext(running.connection);
    NotificationCenter::defaultCenter()->postOnMainThread(ConnectionDidClose, running.connection, {}, true);
    delete running.thread;
    running.connection->deleteLater();
}

void QuorConnectionController::checkAutoConnections()
{
    const QList<QVariantMap> profiles = QuorPreferences::sharedPreferences()->connections();
    for (const QVariantMap& profile : profiles) {
        if (profile.value(QStringLiteral("AutoConnect")).toBool())
            connectWithProfile(profile);
    }
}

int QuorConnectionController::numberOfRunningConnections() const
{
    return int(m_running.size());
}

bool QuorConnectionController::closeAllConnectionsAndWait(const QString& reason, int timeoutMs)
{
    closeAllConnections(reason);
    // A connection whose thread has not registered it yet closes as soon as it runs.
    const QList<QRContext*> registered = contexts();
    for (const Running& running : std::as_const(m_running)) {
        if (!registered.contains(running.connection))
            running.connection->closeConnection(reason);
    }
    const QDeadlineTimer deadline(timeoutMs);
    // Ended threads report through queued calls, so m_running can only shrink while events are
    // handled here; a plain blocking wait would use up the timeout and see nothing end.
    while (!m_running.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents can leave the deleteLater calls made inside this loop pending, so the closed
    // connections are deleted explicitly before returning.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return m_running.isEmpty();
}

// --- Registration -----------------------------------------------------------------------------------

bool QuorConnectionController::isClass(const QRContext* context, const char* className)
{
    // A subclass does not match, and a null context gives false, so a failed look-up can be passed
    // straight in. A true answer is what makes the static_casts below valid.
    return context && qstrcmp(context->metaObject()->className(), className) == 0;
}

void QuorConnectionController::addContext(QRContext* context)
{
    if (!context)
        return;
    const int id = context->contextID();
    QMutexLocker lock(&m_mutex);
    // A channel joined again announces itself again: it is still one context.
    if (m_registered.contains(context))
        return;
    m_registered.insert(context, id);
    m_contextsByID.insert(id, context);
    // A list handed out shares its data with these; appending gives this one its own copy then
    // (the reader's list never changes under it), and appends in place otherwise.
    m_contexts.append(context);
    if (isClass(context, IRCConnectionClass) || isClass(context, DCCChatClass))
        m_visibleConnections.append(context);
    // A channel is held while it is registered: a look-up on another thread never finds one that
    // its connection released a moment before.
    if (auto* channel = qobject_cast<IRCChannel*>(context)) {
        // A channel not owned by a shared pointer yields null here: it is then listed, but
        // channelWithID and queryWithID do not find it.
        if (IRCChannelPtr held = channel->weak_from_this().lock())
            m_channels.insert(id, std::move(held));
    }
}

void QuorConnectionController::addContextToSharedRegistry(QRContext* context)
{
    if (QuorConnectionController* shared = s_shared.load(std::memory_order_acquire))
        shared->addContext(context);
}

void QuorConnectionController::removeContextFromSharedRegistry(QRContext* context)
{
    if (QuorConnectionController* shared = s_shared.load(std::memory_order_acquire))
        shared->removeContext(context);
}

void QuorConnectionController::removeContext(QRContext* context)
{
    if (!context)
        return;
    // Released after the lock: the last release of a channel queues its deletion.
    IRCChannelPtr released;
    QMutexLocker lock(&m_mutex);
    // The context may be gone already: it is only compared, never read.
    const auto registered = m_registered.constFind(context);
    if (registered == m_registered.cend())
        return;
    const int id = registered.value();
    m_registered.erase(registered);
    m_contextsByID.remove(id);
    m_contexts.removeOne(context);
    m_visibleConnections.removeOne(context);
    // Null for a context that is no channel. Destroying a channel with the mutex held could
    // deadlock if its destruction came back to the registry, since the mutex is not recursive.
    released = m_channels.take(id);
    lock.unlock();
}

QRContext* QuorConnectionController::addRawContextWithName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    auto* context = new QRContext(this);
    context->setContextName(name);
    addContext(context);
    return context;
}

QList<QRContext*> QuorConnectionController::contexts() const
{
    QMutexLocker lock(&m_mutex);
    return m_contexts;
}

QList<QRContext*> QuorConnectionController::visibleConnections() const
{
    QMutexLocker lock(&m_mutex);
    return m_visibleConnections;
}

bool QuorConnectionController::contextExists(const QRContext* context) const
{
    QMutexLocker lock(&m_mutex);
    return context && m_registered.contains(context);
}

QList<QRContext*> QuorConnectionController::contextsWithClass(const char* className) const
{
    QList<QRContext*> found;
    for (QRContext* context : contexts()) {
        if (isClass(context, className))
            found.append(context);
    }
    return found;
}

// The IRC connections and DCC chats are all among the visible connections, in the order of the
// whole list: the few of them are walked, not every channel.
QList<IRCConnection*> QuorConnectionController::ircConnections() const
{
    QList<IRCConnection*> found;
    for (QRContext* context : visibleConnections()) {
        if (isClass(context, IRCConnectionClass))
            found.append(static_cast<IRCConnection*>(context));
    }
    return found;
}

QList<QRContext*> QuorConnectionController::dccChatConnections() const
{
    QList<QRContext*> found;
    for (QRContext* context : visibleConnections()) {
        if (isClass(context, DCCChatClass))
            found.append(context);
    }
    return found;
}
QList<QRContext*> QuorConnectionController::dccSendConnections() const { return contextsWithClass(DCCSendClass); }

QList<QRContext*> QuorConnectionController::dccConnections() const
{
    return dccChatConnections() + dccSendConnections();
}

QRContext* QuorConnectionController::currentConnection() const
{
    QMutexLocker lock(&m_mutex);
    // The selection is a QPointer: once the selected context is destroyed this gives null rather
    // than an old address.
    return m_currentConnection.data();
}

void QuorConnectionController::setCurrentConnection(QRContext* connection)
{
    QMutexLocker lock(&m_mutex);
    m_currentConnection = connection;
}

IRCChannelPtr QuorConnectionController::currentChannel() const
{
    QMutexLocker lock(&m_mutex);
    return m_currentChannel;
}

void QuorConnectionController::setCurrentChannel(IRCChannelPtr channel)
{
    QMutexLocker lock(&m_mutex);
    std::swap(m_currentChannel, channel);
    lock.unlock();
    // channel, the one selected before, is released here, outside the lock.
}

void QuorConnectionController::channelWillJoin(const Notification& notification)
{
    if (auto* context = qobject_cast<QRContext*>(notification.object.data()))
        addContext(context);
}

void QuorConnectionController::channelDidRemove(const Notification& notification)
{
    removeContext(qobject_cast<QRContext*>(notification.userInfo.value(QStringLiteral("Channel")).value<QObject*>()));
}

// --- Look-ups -----------------------------------------------------------------------------------------

template <class Predicate>
QRContext* QuorConnectionController::firstContext(Predicate predicate) const
{
    // The predicate runs with the mutex held, so one that calls back into the registry would
    // deadlock. The earliest registered match wins.
    QMutexLocker lock(&m_mutex);
    for (QRContext* context : m_contexts) {
        if (predicate(context))
            return context;
    }
    return nullptr;
}

QRContext* QuorConnectionController::contextWithID(const QString& contextID) const
{
    const int id = idFromText(contextID);
    QMutexLocker lock(&m_mutex);
    return m_contextsByID.value(id);
}

IRCConnection* QuorConnectionController::connectionWithID(const QString& contextID) const
{
    const int id = idFromText(contextID);
    QMutexLocker lock(&m_mutex);
    QRContext* context = m_contextsByID.value(id);
    // The class is tested while the mutex is still held, so the context cannot leave the registry
    // between being found and being examined.
    return isClass(context, IRCConnectionClass) ? static_cast<IRCConnection*>(context) : nullptr;
}

IRCChannelPtr QuorConnectionController::firstChannel(int id, const char* className) const
{
    QMutexLocker lock(&m_mutex);
    // The holder is copied under the mutex, so the channel cannot be released between look-up and
    // return. The class name then separates the two kinds that share m_channels: a query's ID
    // passed to channelWithID gives null.
    IRCChannelPtr channel = m_channels.value(id);
    return isClass(channel.get(), className) ? channel : nullptr;
}

IRCChannelPtr QuorConnectionController::channelWithID(const QString& contextID) const
{
    return firstChannel(idFromText(contextID), IRCChannelClass);
}

std::shared_ptr<IRCQuery> QuorConnectionController::queryWithID(const QString& contextID) const
{
    return std::static_pointer_cast<IRCQuery>(firstChannel(idFromText(contextID), IRCQueryClass));
}

QString QuorConnectionController::idForConnection(const QRContext* connection)
{
    return connection ? connection->stringContextID() : QStringLiteral("0");
}

QString QuorConnectionController::idForChannel(const QRContext* channel) { return idForConnection(channel); }
QString QuorConnectionController::idForQuery(const QRContext* query) { return idForConnection(query); }

QString QuorConnectionController::idForContext(const QRContext* context) const
{
    // The registry test compares the address only, so a pointer that is no longer registered gives
    // "0" without being read.
    return contextExists(context) ? context->stringContextID() : QStringLiteral("0");
}

QString QuorConnectionController::idForConnection(const QString& serverName, const QString& nickname) const
{
    if (serverName.isEmpty() && nickname.isEmpty())
        return idForConnection(currentConnection());
    // An omitted part matches everything: with only the nickname "Bob" given, the first connected
    // connection whose nick is "bob" answers, whatever its server.
    for (IRCConnection* connection : ircConnections()) {
        if (!connection->isConnected())
            continue;
        if (!nickname.isEmpty() && nickname.compare(connection->nickname(), Qt::CaseInsensitive) != 0)
            continue;
        if (!serverName.isEmpty() && serverName.compare(connection->ircServerName(), Qt::CaseInsensitive) != 0)
            continue;
        return connection->stringContextID();
    }
    return QStringLiteral("0");
}

QRContext* QuorConnectionController::contextWithName(const QString& name) const
{
    // Names need not be unique, and a context of any class can match; the one registered first is
    // returned.
    return firstContext([&name](QRContext* c) { return c->contextName().compare(name, Qt::CaseInsensitive) == 0; });
}

IRCConnection* QuorConnectionController::connectionWithName(const QString& name) const
{
    return static_cast<IRCConnection*>(firstContext([&name](QRContext* c) {
        // The class belongs in the predicate: tested afterwards, a channel of the same name
        // registered earlier would hide the connection. A null result stays null through the cast.
        return isClass(c, IRCConnectionClass) && c->contextName().compare(name, Qt::CaseInsensitive) == 0;
    }));
}

bool QuorConnectionController::connectionWithNameIsConnected(const QString& name) const
{
    QRContext* context = contextWithName(name);
    return context && context->isConnected();
}

bool QuorConnectionController::connectionWithNameIsRegistered(const QString& name) const
{
    QRContext* context = contextWithName(name);
    return context && context->isRegistered();
}

QVariantMap QuorConnectionController::profileWithID(qlonglong profileID)
{
    for (const QVariantMap& profile : QuorPreferences::sharedPreferences()->connections()) {
        if (profile.value(QStringLiteral("ConnectionID")).toLongLong() == profileID)
            return profile;
    }
    return {};
}

QVariantMap QuorConnectionController::profileForConnectionWithName(const QString& name)
{
    for (const QVariantMap& profile : QuorPreferences::sharedPreferences()->connections()) {
        if (profile.value(QStringLiteral("ConnectionName")).toString() == name)
            return profile;
    }
    return {};
}

IRCConnection* QuorConnectionController::activeConnectionWithProfileID(qlonglong profileID) const
{
    for (IRCConnection* connection : ircConnections()) {
        // Active means registered here; whether it is connected to its server is not tested.
        if (connection->profileID() == profileID)
            return connection;
    }
    return nullptr;
}

// --- Actions ------------------------------------------------------------------------------------------

bool QuorConnectionController::closeConnection(QRContext* context, const QString& reason)
{
    if (isClass(context, IRCConnectionClass))
        return static_cast<IRCConnection*>(context)->closeConnection(reason);
    // DCC chats close through the DCC side that runs them; transfers, channels, queries and plain
    // contexts are left alone.
    if (isClass(context, DCCChatClass)) {
        if (IRCDCCServices* dcc = IRCEngineServices::dccServices())
            return dcc->closeChat(context);
    }
    // True also stands for nothing to close, so closeAllConnections does not log the contexts that
    // are left alone.
    return true;
}

void QuorConnectionController::closeAllConnections(const QString& reason)
{
    // Works on a copy of the list, so a context that registers or leaves during the closing does
    // not disturb the walk, and the mutex is free for it to do so.
    for (QRContext* context : contexts()) {
        if (!closeConnection(context, reason))
            SysLog::log(QStringLiteral("Can't close connection %1!").arg(context->contextName()));
    }
}

namespace {

// Holds the coming sleep until a connection has sent its QUIT.
class SleepHold {
public:
    // Tying hold and release to one object's life means an early return cannot skip the release;
    // copying is barred because a copy would release the same hold twice.
    SleepHold() { QRSleepNotification::holdSleep(); }
    ~SleepHold() { QRSleepNotification::continueSleep(); }
    SleepHold(const SleepHold&) = delete;
    SleepHold& operator=(const SleepHold&) = delete;
};

} // namespace

void QuorConnectionController::systemWillSleep()
{
    for (IRCConnection* connection : ircConnections()) {
        // The hold goes with the work, then with the QUIT the connection sends: it is released
        // once the QUIT has left (or could not), or with the work if the thread already ended.
        auto hold = std::make_shared<SleepHold>();
        // The callback does nothing when called; what matters is the hold it captures. It is
        // moved, not copied, so that the work that ran keeps no share and the callback carries the
        // hold from then on.
        connection->performOnConnectionThread(
            [connection, hold]() mutable { connection->sleepConnection([hold = std::move(hold)] {}); }, true);
    }
}

void QuorConnectionController::systemDidWake()
{
    // Unlike sleep, waking holds nothing back: the work is queued with no hold to release
    // afterwards.
    for (IRCConnection* connection : ircConnections())
        connection->performOnConnectionThread([connection] { connection->wakeupConnection(); }, true);
}
