// The channels and queries of a connection: opening, closing, finding them, and rejoining them
// after a reconnect. The list changes on the connection's thread only; readers get copies.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCConnectionWorker.h"
#include "IRCLinePreview.h"
#include "IRCQuery.h"
#include "NotificationCenter.h"
#include "QRAppServices.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QThread>
#include <algorithm>

const QString IRCConnection::ChannelDidJoin = QStringLiteral("ChannelDidJoin");

namespace {

QVariantMap channelInfo(IRCChannel* context)
{
    return {{QStringLiteral("Channel"), QVariant::fromValue(static_cast<QObject*>(context))}};
}

// What "ChannelDidJoin" says: the channel, whether the user asked for it, and whether it was open
// already (joined again after a reconnect, a kick or a part).
QVariantMap joinInfo(IRCChannel* context, JoinAsker asker, bool rejoined)
{
    QVariantMap info = channelInfo(context);
    info.insert(QStringLiteral("AskedByUser"), asker == JoinAsker::User);
    info.insert(QStringLiteral("Rejoined"), rejoined);
    return info;
}

bool hasName(const IRCChannelPtr& context, const QString& name)
{
    // A line names its channel as the channel is named nearly always: equal texts need no folding.
    const QString own = context->contextName();
    return QuorExtension::sameText(own, name) || own.compare(name, Qt::CaseInsensitive) == 0;
}

// The key of a name in the index: names that compare equal ignoring case have the same key.
QString nameKey(const QString& name)
{
    // Most names are folded already (ASCII without capitals): such a name is its own key, found
    // without a walk through the Unicode tables.
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80 || (unit >= u'A' && unit <= u'Z'))
            return name.toCaseFolded();
    }
    return name;
}

bool isClass(const IRCChannelPtr& context, const char* className)
{
    return qstrcmp(context->metaObject()->className(), className) == 0;
}

// Whether a favourite carries settings for the channel of this name.
bool isFavourite(const QString& name)
{
    for (const QVariantMap& favourite : QuorPreferences::sharedPreferences()->channels()) {
        if (favourite.value(QStringLiteral("ChannelName")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Registers a new or rejoined context before anything of it is shown ("ChannelWillJoin"). The
// connection thread waits for the window only when a favourite carries settings for the channel
// (its encryption engine must be in place before its first line); otherwise it goes on at once,
// so a server that joins the client to thousands of channels never holds up the answer to a PING.
void announceContext(IRCChannel* context)
{
    QuorConnectionController::addContextToSharedRegistry(context);
    NotificationCenter::defaultCenter()->postOnMainThread(QuorConnectionController::ChannelWillJoin, context, {},
                                                          isFavourite(context->contextName()));
}

// A channel or query opened again has the engine last set on one of its name, before anything
// of it is shown or handled: its topic, its first line and what the user sends are encrypted as
// before it was left.
void takeRememberedEngine(const IRCConnection& connection, IRCChannel& context)
{
    if (std::shared_ptr<QRCryptEngine> engine = connection.rememberedCryptEngine(context.contextName()))
        context.setCryptEngine(std::move(engine));
}

} // namespace

// --- Opening and closing ----------------------------------------------------------------------------

IRCChannelPtr IRCConnection::addChannel(const QString& name, JoinAsker asker)
{
    if (name.isEmpty())
        return nullptr;
    IRCChannelPtr channel = IRCChannel::channelWithName(name);
    channel->setConnection(this);
    takeRememberedEngine(*this, *channel);
    NotificationCenter* center = NotificationCenter::defaultCenter();
    announceContext(channel.get());
    channel->setIsJoined(true);
    {
        QMutexLocker lock(&m_channelsMutex);
        m_channels.append(channel);
        listedContext(channel);
    }
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    if (preferences->enableLogs() && preferences->channelLog())
        channel->setLog(true);
    center->postOnMainThread(ChannelDidJoin, this, joinInfo(channel.get(), asker, false), false);
    return channel;
}

std::shared_ptr<IRCQuery> IRCConnection::addQuery(const QString& nick)
{
    if (nick.isEmpty())
        return nullptr;
    std::shared_ptr<IRCQuery> query = IRCQuery::queryWithNick(nick);
    query->setConnection(this);
    takeRememberedEngine(*this, *query);
    NotificationCenter* center = NotificationCenter::defaultCenter();
    announceContext(query.get());
    query->setIsJoined(true);
    {
        QMutexLocker lock(&m_channelsMutex);
        m_channels.append(query);
        listedContext(query);
    }
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    if (preferences->enableLogs() && preferences->queryLog())
        query->setLog(true);
    center->postOnMainThread(ChannelDidJoin, this, joinInfo(query.get(), JoinAsker::Program, false), false);
    return query;
}

void IRCConnection::removeChannel(IRCChannel* context)
{
    if (!context)
        return;
    // Held here until the notification is posted: the last release deletes the channel behind
    // everything posted before it.
    IRCChannelPtr removed;
    {
        QMutexLocker lock(&m_channelsMutex);
        const auto found = std::find_if(m_channels.begin(), m_channels.end(),
                                        [context](const IRCChannelPtr& c) { return c.get() == context; });
        if (found == m_channels.end())
            return;
        removed = *found;
        m_channels.erase(found);
        unlistedContext(removed);
        // Kept until the server confirms the part. A query is never parted, so nothing would
        // ever release it: it goes now.
        if (removed->isJoined() && !removed->isQuery())
            m_removedChannels.append(removed);
    }
    removed->setIsJoined(false);
    NotificationCenter::defaultCenter()->postOnMainThread(QuorConnectionController::ChannelDidRemove, this,
                                                          channelInfo(removed.get()), false);
}

void IRCConnection::removeAllChannels()
{
    QMutexLocker lock(&m_channelsMutex);
    for (const IRCChannelPtr& context : std::as_const(m_channels))
        context->setIsJoined(false);
    // The registry still lists them (nothing is posted): they live as long as the connection.
    m_detachedChannels.append(m_channels);
    m_channels.clear();
    m_channelsByName.clear();
    forgetLastLookup();
    m_channelCount = m_queryCount = 0;
}

void IRCConnection::markChannelsNotJoined()
{
    for (const IRCChannelPtr& context : channelsAndQueries())
        context->setIsJoined(false);
}

void IRCConnection::releaseChannels()
{
    QList<IRCChannelPtr> held;
    {
        QMutexLocker lock(&m_channelsMutex);
        held = m_channels + m_removedChannels + m_detachedChannels;
        m_channels.clear();
        m_channelsByName.clear();
        forgetLastLookup();
        m_channelCount = m_queryCount = 0;
        m_removedChannels.clear();
        m_detachedChannels.clear();
    }
    NotificationCenter* center = NotificationCenter::defaultCenter();
    for (const IRCChannelPtr& context : std::as_const(held)) {
        context->setConnection(nullptr);
        // On the main thread this reaches the registry at once, before the context is released.
        center->postOnMainThread(QuorConnectionController::ChannelDidRemove, this, channelInfo(context.get()), false);
    }
}

IRCChannelPtr IRCConnection::removedChannelWithName(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    QMutexLocker lock(&m_channelsMutex);
    for (const IRCChannelPtr& context : m_removedChannels) {
        if (hasName(context, name))
            return context;
    }
    return nullptr;
}

void IRCConnection::freeRemovedChannel(IRCChannel* context)
{
    IRCChannelPtr released;
    QMutexLocker lock(&m_channelsMutex);
    const auto found = std::find_if(m_removedChannels.begin(), m_removedChannels.end(),
                                    [context](const IRCChannelPtr& c) { return c.get() == context; });
    if (found == m_removedChannels.end())
        return;
    released = *found;
    m_removedChannels.erase(found);
    lock.unlock();
    released->setConnection(nullptr);
}

IRCChannelPtr IRCConnection::eventChannelJoin(const QString& name)
{
    const QString contextName = QuorExtension::isChannelName(name) ? name : QuorExtension::nickPart(name);
    if (contextName.isEmpty())
        return nullptr;
    const JoinAsker asker = joinAsker(contextName);
    IRCChannelPtr context = channelOrQueryWithName(contextName);
    if (context) {
        announceContext(context.get());
        NotificationCenter* center = NotificationCenter::defaultCenter();
        context->reinit();
        context->setConnection(this);
        context->setIsJoined(true);
        center->postOnMainThread(ChannelDidJoin, this, joinInfo(context.get(), asker, true), false);
        sayRejoined(context);
    } else if (QuorExtension::isChannelName(contextName)) {
        context = addChannel(contextName, asker);
    } else {
        context = addQuery(contextName);
    }
    if (QRAppServices* services = quor())
        services->playSoundForType(QStringLiteral("Join"));
    return context;
}

void IRCConnection::eventChannelLeave(const QString& name, const QString& reason)
{
    const IRCChannelPtr context = channelOrQueryWithName(name);
    if (!context) {
        // Its join is still on its way: the part goes out behind it.
        QMutexLocker lock(&m_joiningMutex);
        const QString key = nameKey(name);
        const auto asked = m_joinsAsked.find(key);
        if (asked == m_joinsAsked.end())
            return;
        if (--*asked == 0)
            m_joinsAsked.erase(asked);
        if (const auto byUser = m_joinsAskedByUser.find(key); byUser != m_joinsAskedByUser.end() && --*byUser == 0)
            m_joinsAskedByUser.erase(byUser);
        ++m_leftWhileJoining[key];
        lock.unlock();
        sendPART(name, reason);
        return;
    }
    const bool wasJoined = context->isJoined();
    if (QRAppServices* services = quor())
        services->playSoundForType(QStringLiteral("Leave"));
    removeChannel(context.get());
    if (!context->isQuery() && wasJoined)
        sendPART(context->contextName(), reason);
}

void IRCConnection::noteJoinsAsked(const QString& channels, JoinAsker asker)
{
    QMutexLocker lock(&m_joiningMutex);
    for (const QString& name : channels.split(u',', Qt::SkipEmptyParts)) {
        // "JOIN 0" leaves every channel: it names none.
        if (!QuorExtension::isChannelName(name))
            continue;
        ++m_joinsAsked[nameKey(name)];
        if (asker == JoinAsker::User)
            ++m_joinsAskedByUser[nameKey(name)];
    }
}

JoinAsker IRCConnection::joinAsker(const QString& name)
{
    QMutexLocker lock(&m_joiningMutex);
    const auto asked = m_joinsAskedByUser.find(nameKey(name));
    if (asked == m_joinsAskedByUser.end())
        return JoinAsker::Program;
    if (--*asked == 0)
        m_joinsAskedByUser.erase(asked);
    return JoinAsker::User;
}

bool IRCConnection::ownJoinAnswered(const QString& name)
{
    QMutexLocker lock(&m_joiningMutex);
    const QString key = nameKey(name);
    // The server answers in the order it was asked: while a part sent behind a join waits for
    // its answer, this is the answer to that join.
    if (m_leftWhileJoining.contains(key))
        return true;
    const auto asked = m_joinsAsked.find(key);
    if (asked != m_joinsAsked.end() && --*asked == 0)
        m_joinsAsked.erase(asked);
    return false;
}

void IRCConnection::partAnswered(const QString& name)
{
    QMutexLocker lock(&m_joiningMutex);
    const auto left = m_leftWhileJoining.find(nameKey(name));
    if (left != m_leftWhileJoining.end() && --*left == 0)
        m_leftWhileJoining.erase(left);
}

void IRCConnection::closeChannel(IRCChannel* context)
{
    if (!context)
        return;
    const QString name = context->contextName();
    // Without a thread of its own (not started, or ended) the connection has nobody else to
    // change its list.
    if (!worker() || onConnectionThread())
        eventChannelLeave(name);
    else
        performOnConnectionThread([this, name] { eventChannelLeave(name); });
}

void IRCConnection::rejoinChannels()
{
    // The session that asked for the rejoin may have been lost again meanwhile.
    if (!isRegistered())
        return;
    for (const IRCChannelPtr& context : channelsAndQueries()) {
        if (context->isQuery())
            eventChannelJoin(context->contextName());
        else
            sendJOIN(context->contextName(), context->keyedChannel() ? context->channelKey() : QString());
    }
}

void IRCConnection::listedContext(const IRCChannelPtr& context)
{
    forgetLastLookup();
    m_channelsByName.insert(nameKey(context->contextName()), context);
    m_channelCount += isClass(context, "IRCChannel") ? 1 : 0;
    m_queryCount += isClass(context, "IRCQuery") ? 1 : 0;
}

void IRCConnection::unlistedContext(const IRCChannelPtr& context)
{
    forgetLastLookup();
    // Renamed on another thread a moment ago, it may still be filed under its old name.
    if (m_channelsByName.remove(nameKey(context->contextName()), context) == 0)
        m_channelsByName.removeIf([&context](const auto& entry) { return entry.value() == context; });
    m_channelCount -= isClass(context, "IRCChannel") ? 1 : 0;
    m_queryCount -= isClass(context, "IRCQuery") ? 1 : 0;
}

// --- Look-ups -----------------------------------------------------------------------------------------------

// The look-ups go through the index. Names are unique in the list as a rule; where two contexts
// share one (a query renamed to the name of another), the newest in the list is found, as a walk
// from the end of the list finds it.
template <class Predicate>
IRCChannelPtr IRCConnection::contextWithName(const QString& name, Predicate predicate) const
{
    if (name.isEmpty())
        return nullptr;
    const bool ownThread = onConnectionThread();
    if (ownThread && m_indexChanges.load(std::memory_order_acquire) == m_ownLookupIndexChanges
        && QuorExtension::sameText(m_ownLookupName, name)) {
        // The index as it was, so the context is still the one filed under the name, unless it
        // was renamed since (then it is looked up again) or left the list meanwhile.
        if (IRCChannelPtr found = m_ownLookup.lock(); found && found->nameChanges() == m_ownLookupNameChanges) {
            if (!predicate(found))
                return nullptr;
            return found; // moved out: no second reference taken and given back
        }
    }
    QMutexLocker lock(&m_channelsMutex);
    // The same name as last time, its context still filed alone under its key and not renamed
    // since (it may be being renamed): the answer the index would give.
    if (m_lastLookup && QuorExtension::sameText(m_lastLookupName, name)
        && m_lastLookup->nameChanges() == m_lastLookupNameChanges) {
        if (ownThread)
            rememberOwnLookup();
        return predicate(m_lastLookup) ? m_lastLookup : nullptr;
    }
    const QString key = nameKey(name);
    const auto found = m_channelsByName.constFind(key);
    if (found == m_channelsByName.cend())
        return nullptr;
    const IRCChannelPtr& first = found.value();
    // Counted, not stepped over: stepping past a key's last context walks the table to the next
    // filled bucket.
    if (m_channelsByName.count(key) == 1) {
        // Read before the name: a rename after this read is seen by the next look-up.
        const quint64 nameChanges = first->nameChanges();
        if (!hasName(first, name))
            return nullptr;
        // A copy of the name: the asked one may share the block of a whole received line.
        m_lastLookupName = QString(name.constData(), name.size());
        m_lastLookup = first;
        m_lastLookupNameChanges = nameChanges;
        if (ownThread)
            rememberOwnLookup();
        return predicate(first) ? first : nullptr;
    }
    for (auto context = m_channels.crbegin(); context != m_channels.crend(); ++context) {
        if (predicate(*context) && hasName(*context, name))
            return *context;
    }
    return nullptr;
}

void IRCConnection::rememberOwnLookup() const
{
    m_ownLookupName = m_lastLookupName;
    m_ownLookup = m_lastLookup;
    m_ownLookupNameChanges = m_lastLookupNameChanges;
    m_ownLookupIndexChanges = m_indexChanges.load(std::memory_order_relaxed);
}

// --- Lines ahead -----------------------------------------------------------------------------------------

// A burst into a big channel looks up the sender of every line among thousands of members, and the
// look-up waits on memory (the index entry, then the member record and its nick). The transport
// shows the lines a few places ahead, and each is asked for one stage further on every call: its
// index entry now, the member once the entry has come, the member's nick after that. Only lines
// into the channel this thread looked up last are read (a burst stays in one channel), which
// needs no lock of the connection and leaves the look-up's own memory as it is.
void IRCConnection::prepareLine(const char* bytes, quint32 length)
{
    PreparedLine line;
    IRCChannelPtr channel;
    if (onConnectionThread() && m_indexChanges.load(std::memory_order_acquire) == m_ownLookupIndexChanges)
        channel = m_ownLookup.lock();
    if (channel) {
        IRCChannelNickIndex::Prefetch asked[3];
        std::size_t count = 0;
        const std::optional<IRCLinePreview> preview = IRCLinePreview::of(QByteArrayView(bytes, length));
        if (preview && QLatin1StringView(preview->target) == m_ownLookupName) {
            // ASCII, as the preview reads it: the nick the line's handler will decode.
            char16_t nick[IRCLinePreview::maxNickLength];
            std::copy(preview->nick.begin(), preview->nick.end(), nick);
            line = {channel.get(), IRCChannelNickIndex::hashOf(QStringView(nick, preview->nick.size()))};
            asked[count++] = {line.nickHash, 0};
        }
        for (int stage = 1; stage <= 2; ++stage) {
            if (m_preparedLines[stage - 1].channel == channel.get())
                asked[count++] = {m_preparedLines[stage - 1].nickHash, stage};
        }
        if (count > 0)
            channel->prefetchMembers(std::span(asked, count));
    }
    m_preparedLines[1] = m_preparedLines[0];
    m_preparedLines[0] = line;
}

IRCChannelPtr IRCConnection::channelOrQueryWithName(const QString& name) const
{
    return contextWithName(name, [](const IRCChannelPtr&) { return true; });
}

IRCChannelPtr IRCConnection::channelWithName(const QString& name) const
{
    return contextWithName(name, [](const IRCChannelPtr& context) { return !context->isQuery(); });
}

std::shared_ptr<IRCQuery> IRCConnection::queryWithName(const QString& name) const
{
    return std::static_pointer_cast<IRCQuery>(
        contextWithName(name, [](const IRCChannelPtr& context) { return context->isQuery(); }));
}

void IRCConnection::contextDidRename(const IRCChannel* context, const QString& oldName)
{
    QMutexLocker lock(&m_channelsMutex);
    forgetLastLookup();
    // One that left the list meanwhile is not filed again.
    if (std::none_of(m_channels.cbegin(), m_channels.cend(), [context](const IRCChannelPtr& c) { return c.get() == context; }))
        return;
    const QString oldKey = nameKey(oldName);
    auto entry = m_channelsByName.find(oldKey);
    while (entry != m_channelsByName.end() && entry.key() == oldKey && entry.value().get() != context)
        ++entry;
    // Two renames on different threads may come in either order: then it is looked for everywhere.
    if (entry == m_channelsByName.end() || entry.key() != oldKey) {
        for (entry = m_channelsByName.begin(); entry != m_channelsByName.end() && entry.value().get() != context;)
            ++entry;
        if (entry == m_channelsByName.end())
            return;
    }
    IRCChannelPtr renamed = entry.value();
    m_channelsByName.erase(entry);
    m_channelsByName.insert(nameKey(renamed->contextName()), std::move(renamed));
}

QList<IRCChannelPtr> IRCConnection::channelsWithClass(const char* className) const
{
    QList<IRCChannelPtr> found;
    for (const IRCChannelPtr& context : channelsAndQueries()) {
        if (isClass(context, className))
            found.append(context);
    }
    return found;
}

QList<IRCChannelPtr> IRCConnection::channels() const
{
    return channelsWithClass("IRCChannel");
}

QList<IRCChannelPtr> IRCConnection::queries() const
{
    return channelsWithClass("IRCQuery");
}

const QList<IRCChannelPtr> IRCConnection::channelsAndQueries() const
{
    QMutexLocker lock(&m_channelsMutex);
    return m_channels;
}

IRCChannelPtr IRCConnection::channelOrQueryAt(qsizetype index) const
{
    QMutexLocker lock(&m_channelsMutex);
    return index >= 0 && index < m_channels.size() ? m_channels.at(index) : nullptr;
}

int IRCConnection::numberOfChannels() const
{
    QMutexLocker lock(&m_channelsMutex);
    return m_channelCount;
}

int IRCConnection::numberOfQueries() const
{
    QMutexLocker lock(&m_channelsMutex);
    return m_queryCount;
}

int IRCConnection::numberOfChannelsAndQueries() const
{
    QMutexLocker lock(&m_channelsMutex);
    return int(m_channels.size());
}

QList<IRCChannelPtr> IRCConnection::channelsWhereNickIsOn(const QString& nick) const
{
    QList<IRCChannelPtr> found;
    for (const IRCChannelPtr& context : channelsAndQueries()) {
        if (context->hasUser(nick))
            found.append(context);
    }
    return found;
}

std::optional<IRCUser> IRCConnection::userWithNick(const QString& nick) const
{
    for (const IRCChannelPtr& context : channelsAndQueries()) {
        if (std::optional<IRCUser> user = context->userSnapshotWithName(nick))
            return user;
    }
    return std::nullopt;
}

// --- Encryption engines by name -------------------------------------------------------------------

void IRCConnection::rememberCryptEngine(const QString& name, std::shared_ptr<QRCryptEngine> engine)
{
    if (name.isEmpty())
        return;
    const QString key = nameKey(name);
    QMutexLocker lock(&m_cryptEnginesMutex);
    if (engine)
        m_cryptEngines.insert(key, std::move(engine));
    else
        m_cryptEngines.remove(key);
}

std::shared_ptr<QRCryptEngine> IRCConnection::rememberedCryptEngine(const QString& name) const
{
    const QString key = nameKey(name);
    QMutexLocker lock(&m_cryptEnginesMutex);
    return m_cryptEngines.value(key);
}
